# The Windows build: PReadcardDll.dll from the reader library's sources,
# Zelvik.exe from the Win32 front end (ui/win32/) over the same core, and
# the Win32 test programs that run under Wine (tests/win32/).
enable_language(RC)
include(CTest)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(ZELVIK_WINDOWS_ARCH win64)
else()
  set(ZELVIK_WINDOWS_ARCH win32)
endif()

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

add_compile_options(-Wall -Wextra)
# The C++ runtime linked into each module, so that every shipped file
# imports only Windows' own DLLs: a 32-bit program of another maker that
# loads PReadcardDll.dll from its own folder finds no libgcc there (Windows
# looks for a DLL's imports as for a bare name), or another program's.
# On 32-bit, C++ exceptions unwind with DWARF-2 tables that each module
# registers with its own libgcc, so an exception could not cross from one
# module into another; none does (the library's exports catch everything).
# Only the test double that throws into Zelvik.exe on purpose takes the
# shared libgcc (ZELVIK_SHARED_LIBGCC), which never ships.
add_link_options(
  $<IF:$<BOOL:$<TARGET_PROPERTY:ZELVIK_SHARED_LIBGCC>>,-shared-libgcc,-static-libgcc>
  -static-libstdc++ $<$<CONFIG:Release,MinSizeRel>:-s>)
# Hardening, set here rather than left to binutils' defaults (which
# binaries.sh checks): ASLR, DEP and, on 64-bit, high-entropy ASLR; the
# stack protector and mingw-w64's fortified string functions, with libssp
# linked in statically; and no link time in the PE header, so that the same
# sources give the same files.
add_compile_options(-fstack-protector-strong
  $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>)
add_link_options(-Wl,--dynamicbase -Wl,--nxcompat -Wl,--no-insert-timestamp)
link_libraries(-l:libssp.a)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  add_link_options(-Wl,--high-entropy-va)
endif()
# Windows Vista's API and up; without the rarely used headers, whose
# dialog control macros (grp1, ...) would take the controls' names.
add_compile_definitions(_WIN32_WINNT=0x0600 WINVER=0x0600 WIN32_LEAN_AND_MEAN)

# The functions exported by plain name. On 32-bit Windows stdcall
# names carry "@bytes of arguments": the .def lists them so and --kill-at
# exports them without it, as the Windows API's own DLLs do; the import
# library from dlltool then binds the decorated calls to the plain names.
if(ZELVIK_WINDOWS_ARCH STREQUAL win32)
  foreach(bytes 0 4 8 12 20)
    set(STDCALL_${bytes} "@${bytes}")
  endforeach()
else()
  foreach(bytes 0 4 8 12 20)
    set(STDCALL_${bytes} "")
  endforeach()
endif()
configure_file(preadcard/PReadcardDll.def.in ${CMAKE_BINARY_DIR}/generated/PReadcardDll.def @ONLY)
set(PREADCARD_DEF ${CMAKE_BINARY_DIR}/generated/PReadcardDll.def)

# What every Windows program of ours does alike (windows/): UTF-8 and
# UTF-16, and DLLs from System32 only. Linked statically into the DLL, the
# front end and the companion; it knows none of them.
add_library(zelvik_windows STATIC windows/utf16.cpp windows/system_dlls.cpp)
target_include_directories(zelvik_windows PUBLIC ${CMAKE_SOURCE_DIR})

string(REPLACE "." "," ZELVIK_VERSION_COMMAS ${PROJECT_VERSION})
configure_file(preadcard/PReadcardDll.rc.in ${CMAKE_BINARY_DIR}/generated/PReadcardDll.rc @ONLY)
add_library(preadcard SHARED ${PREADCARD_SOURCES} preadcard/winscard_system32.cpp ${PREADCARD_DEF}
  ${CMAKE_BINARY_DIR}/generated/PReadcardDll.rc)
set_target_properties(preadcard PROPERTIES OUTPUT_NAME PReadcardDll PREFIX "" IMPORT_PREFIX ""
  IMPORT_SUFFIX ".dll.a")
target_compile_definitions(preadcard PRIVATE PREADCARD_BUILDING)
target_link_libraries(preadcard PRIVATE zelvik_windows)
# Its import library, which ships for programs of other makers.
set(PREADCARD_IMPORT_LIB ${CMAKE_BINARY_DIR}/lib/PReadcardDll.dll.a)
if(ZELVIK_WINDOWS_ARCH STREQUAL win32)
  target_link_options(preadcard PRIVATE -Wl,--kill-at)
  add_custom_command(TARGET preadcard POST_BUILD
    COMMAND ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32-dlltool -d ${PREADCARD_DEF} -D PReadcardDll.dll -k
      -l PReadcardDll.dll.a
    # Run in its folder: the archive's member names come from the path.
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/lib
    COMMENT "Import library of PReadcardDll.dll for undecorated stdcall names")
endif()

# The core and the Win32 front end.
add_library(zelvik_reader STATIC ${ZELVIK_CORE_SOURCES})
target_include_directories(zelvik_reader PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_definitions(zelvik_reader PUBLIC UNICODE _UNICODE)
add_library(zelvik_layout STATIC ${ZELVIK_LAYOUT_SOURCES})
target_include_directories(zelvik_layout PUBLIC ${CMAKE_SOURCE_DIR})

configure_file(ui/version.h.in ${CMAKE_BINARY_DIR}/generated/ui/version.h @ONLY)
set(ZELVIK_ICON ${CMAKE_BINARY_DIR}/generated/zelvik.ico)
add_custom_command(OUTPUT ${ZELVIK_ICON}
  COMMAND python3 ${CMAKE_SOURCE_DIR}/scripts/make-ico ${ZELVIK_ICON}
    ${CMAKE_SOURCE_DIR}/packaging/icons/zelvik-16.png ${CMAKE_SOURCE_DIR}/packaging/icons/zelvik-24.png
    ${CMAKE_SOURCE_DIR}/packaging/icons/zelvik-32.png ${CMAKE_SOURCE_DIR}/packaging/icons/zelvik-48.png
    ${CMAKE_SOURCE_DIR}/packaging/icons/zelvik-256.png
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/make-ico
  COMMENT "Main icon from packaging/icons")
configure_file(ui/win32/zelvik.manifest.in ${CMAKE_BINARY_DIR}/generated/zelvik.manifest @ONLY)
configure_file(ui/win32/zelvik.rc.in ${CMAKE_BINARY_DIR}/generated/zelvik.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/generated/zelvik.rc PROPERTIES
  OBJECT_DEPENDS "${ZELVIK_ICON};${CMAKE_BINARY_DIR}/generated/zelvik.manifest;${CMAKE_SOURCE_DIR}/ui/fonts/ZelvikSong.otf;${CMAKE_SOURCE_DIR}/ui/fonts/ZelvikSans.otf")

add_library(zelvik_ui STATIC
  ui/win32/uMain.cpp
  ui/win32/application.cpp
  ui/win32/contrast.cpp
  ui/win32/fonts.cpp
  ui/win32/status_panel.cpp
  ui/win32/window_class.cpp)
target_include_directories(zelvik_ui PUBLIC ${CMAKE_BINARY_DIR}/generated ${CMAKE_SOURCE_DIR}/ui/win32)
target_link_libraries(zelvik_ui PUBLIC zelvik_reader zelvik_layout zelvik_windows gdi32 user32 uuid)

# A program bound to PReadcardDll.dll by name: on 32-bit through the import
# library of undecorated stdcall names.
# Both programs are Terminal-Server aware: on a Remote Desktop session host
# Windows runs them as they are, without its compatibility layer.
function(link_preadcard target)
  target_link_options(${target} PRIVATE -Wl,--tsaware)
  if(ZELVIK_WINDOWS_ARCH STREQUAL win32)
    add_dependencies(${target} preadcard)
    target_link_libraries(${target} PRIVATE ${PREADCARD_IMPORT_LIB})
  else()
    target_link_libraries(${target} PRIVATE preadcard)
  endif()
endfunction()

add_executable(zelvik WIN32 main.cpp ${CMAKE_BINARY_DIR}/generated/zelvik.rc)
set_target_properties(zelvik PROPERTIES OUTPUT_NAME Zelvik)
target_link_libraries(zelvik PRIVATE zelvik_ui zelvik_reader)
link_preadcard(zelvik)

# preadcard-read.exe, the library's command-line companion: a console
# program on the same DLL.
configure_file(tools/win32/preadcard-read.manifest.in ${CMAKE_BINARY_DIR}/generated/preadcard-read.manifest
  @ONLY)
configure_file(tools/win32/preadcard-read.rc.in ${CMAKE_BINARY_DIR}/generated/preadcard-read.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/generated/preadcard-read.rc PROPERTIES
  OBJECT_DEPENDS ${CMAKE_BINARY_DIR}/generated/preadcard-read.manifest)
add_executable(preadcard_read tools/preadcard_read.cpp ${ZELVIK_TOOLS_SOURCES}
  ${ZELVIK_BRIDGE_SOURCES} tools/win32/typist_win32.cpp
  ${CMAKE_BINARY_DIR}/generated/preadcard-read.rc)
set_target_properties(preadcard_read PROPERTIES OUTPUT_NAME preadcard-read)
# --serve: Boost.Asio over Windows' sockets.
target_compile_definitions(preadcard_read PRIVATE BOOST_ASIO_NO_DEPRECATED)
target_link_libraries(preadcard_read PRIVATE zelvik_reader zelvik_windows zelvik_layout ws2_32
  mswsock)
# wmain: the arguments in UTF-16.
target_link_options(preadcard_read PRIVATE -municode)
target_compile_definitions(preadcard_read PRIVATE ZELVIK_VERSION="${PROJECT_VERSION}")
# CLI11 and nlohmann-json are header-only: the Debian packages' headers,
# copied beside the build, so that no other Linux header is on the path.
find_path(ZELVIK_CLI11_DIR CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_path(ZELVIK_JSON_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(COPY ${ZELVIK_CLI11_DIR}/CLI ${ZELVIK_JSON_DIR}/nlohmann
  DESTINATION ${CMAKE_BINARY_DIR}/header-only)
# Boost (Beast, Asio) is header-only too: Debian's headers, reached through
# a link beside the others.
find_path(ZELVIK_BOOST_DIR boost/beast.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(CREATE_LINK ${ZELVIK_BOOST_DIR}/boost ${CMAKE_BINARY_DIR}/header-only/boost SYMBOLIC)
target_include_directories(preadcard_read SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/header-only)
link_preadcard(preadcard_read)

if(BUILD_TESTING)
  add_subdirectory(tests/win32)
endif()

# What ships: one folder with the program, the DLL, a short README and the
# licences, as zelvik-VERSION-ARCH.zip, and an NSIS installer of the same.
set(ZELVIK_PACKAGE zelvik-${PROJECT_VERSION}-${ZELVIK_WINDOWS_ARCH})
set(ZELVIK_STAGE ${CMAKE_BINARY_DIR}/package/${ZELVIK_PACKAGE})
set(ZELVIK_ZIP ${CMAKE_BINARY_DIR}/${ZELVIK_PACKAGE}.zip)
set(ZELVIK_SETUP ${CMAKE_BINARY_DIR}/${ZELVIK_PACKAGE}-setup.exe)
set(VERSION ${PROJECT_VERSION})
set(ARCH ${ZELVIK_WINDOWS_ARCH})
# README.txt takes README.md's section on calling the library as it stands.
file(READ README.md readme)
string(REGEX MATCH "<!-- declarations[^\n]*\n(.*)<!-- /declarations -->" declarations "${readme}")
set(DECLARATIONS "${CMAKE_MATCH_1}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS README.md)
configure_file(packaging/windows/README.txt ${CMAKE_BINARY_DIR}/generated/README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(LICENSE ${CMAKE_BINARY_DIR}/generated/LICENSE.txt COPYONLY)
# The browser bridge's settings, as Linux installs them, in Notepad's line ends.
configure_file(packaging/service/bridge.conf ${CMAKE_BINARY_DIR}/generated/bridge.conf @ONLY
  NEWLINE_STYLE CRLF)
# What ships, in a fixed order.
set(ZELVIK_STAGED LICENSE.txt PReadcardDll.dll PReadcardDll.dll.a README.txt Zelvik.exe
  bridge.conf fonts-OFL.txt preadcard-read.exe preadcard.h)
list(SORT ZELVIK_STAGED)
list(TRANSFORM ZELVIK_STAGED PREPEND ${ZELVIK_STAGE}/ OUTPUT_VARIABLE ZELVIK_STAGED_PATHS)
list(TRANSFORM ZELVIK_STAGED PREPEND ${ZELVIK_PACKAGE}/ OUTPUT_VARIABLE ZELVIK_ZIPPED_PATHS)
find_program(MAKENSIS makensis)
find_program(ZIP zip)
# The MSI, for deployment tools: msitools' wixl and msibuild, at the
# release's date through libfaketime (packaging/windows/msi.cmake).
find_program(WIXL wixl)
find_program(MSIBUILD msibuild)
find_program(FAKETIME faketime)
set(ZELVIK_MSI ${CMAKE_BINARY_DIR}/${ZELVIK_PACKAGE}.msi)
# Signed where a certificate is given (scripts/build-windows --sign): the
# programs and the DLL before they are zipped and packed, then the
# installers. The password comes from the environment at build time.
set(ZELVIK_SIGN_P12 "" CACHE FILEPATH "PKCS#12 file to Authenticode-sign the shipped files with")
set(ZELVIK_SIGN_FILES)
set(ZELVIK_SIGN_INSTALLERS)
set(ZELVIK_SIGN_MSI)
if(ZELVIK_SIGN_P12)
  set(sign ${CMAKE_COMMAND} -E env ZELVIK_SIGN_P12=${ZELVIK_SIGN_P12}
    ${CMAKE_SOURCE_DIR}/packaging/windows/sign)
  set(ZELVIK_SIGN_FILES COMMAND ${sign} ${ZELVIK_STAGE}/Zelvik.exe ${ZELVIK_STAGE}/PReadcardDll.dll
    ${ZELVIK_STAGE}/preadcard-read.exe)
  set(ZELVIK_SIGN_INSTALLERS COMMAND ${sign} ${ZELVIK_SETUP})
  set(ZELVIK_SIGN_MSI COMMAND ${sign} ${ZELVIK_MSI})
endif()
set(ZELVIK_MSI_COMMAND)
set(ZELVIK_MSI_OUTPUT)
if(WIXL AND MSIBUILD AND FAKETIME)
  set(ZELVIK_MSI_OUTPUT ${ZELVIK_MSI})
  set(ZELVIK_MSI_COMMAND COMMAND ${CMAKE_COMMAND} -DWIXL=${WIXL} -DMSIBUILD=${MSIBUILD}
    -DFAKETIME=${FAKETIME} -DSTAGE=${ZELVIK_STAGE} -DVERSION=${PROJECT_VERSION}
    -DARCH=${ZELVIK_WINDOWS_ARCH} -DDATE=${ZELVIK_RELEASE_DATE} -DOUT=${ZELVIK_MSI}
    -DWXS=${CMAKE_SOURCE_DIR}/packaging/windows/zelvik.wxs
    -P ${CMAKE_SOURCE_DIR}/packaging/windows/msi.cmake)
else()
  set(ZELVIK_SIGN_MSI)
endif()
if(MAKENSIS AND ZIP)
  # For the tests alone: the same installer, taking its user for a
  # standard user (the tests' Wine user is an administrator); made by the
  # same command, from the same folder.
  set(ZELVIK_TEST_SETUP_COMMAND)
  set(ZELVIK_SETUP_AS_USER)
  if(BUILD_TESTING)
    set(ZELVIK_SETUP_AS_USER ${CMAKE_BINARY_DIR}/tests/${ZELVIK_PACKAGE}-setup-as-user.exe)
    set(ZELVIK_TEST_SETUP_COMMAND COMMAND ${MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION}
      -DARCH=${ZELVIK_WINDOWS_ARCH} -DSTAGE=${ZELVIK_STAGE} -DOUTFILE=${ZELVIK_SETUP_AS_USER}
      -DACCOUNT_TYPE=User ${CMAKE_SOURCE_DIR}/packaging/windows/zelvik.nsi)
  endif()
  add_custom_command(OUTPUT ${ZELVIK_ZIP} ${ZELVIK_SETUP} ${ZELVIK_SETUP_AS_USER} ${ZELVIK_MSI_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/package ${ZELVIK_ZIP}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZELVIK_STAGE}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:zelvik> $<TARGET_FILE:preadcard>
      $<TARGET_FILE:preadcard_read> ${CMAKE_SOURCE_DIR}/preadcard/preadcard.h
      ${CMAKE_BINARY_DIR}/generated/README.txt ${CMAKE_BINARY_DIR}/generated/LICENSE.txt
      ${CMAKE_BINARY_DIR}/generated/bridge.conf ${ZELVIK_STAGE}
    # For programs of other makers: the header and MinGW's import library.
    COMMAND ${CMAKE_COMMAND} -E copy ${PREADCARD_IMPORT_LIB} ${ZELVIK_STAGE}/PReadcardDll.dll.a
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/ui/fonts/OFL.txt ${ZELVIK_STAGE}/fonts-OFL.txt
    # The same bytes from every build, under any umask, time zone and
    # clock: fixed modes (the programs and the DLL executable), fixed times
    # (the release's date, in UTC), entries in a fixed order, no extra
    # attributes.
    COMMAND chmod 0644 ${ZELVIK_STAGED_PATHS}
    COMMAND chmod 0755 ${ZELVIK_STAGE}/Zelvik.exe ${ZELVIK_STAGE}/PReadcardDll.dll
      ${ZELVIK_STAGE}/preadcard-read.exe
    ${ZELVIK_SIGN_FILES}
    COMMAND ${CMAKE_COMMAND} -E env TZ=UTC touch -d ${ZELVIK_RELEASE_DATE}T00:00:00Z ${ZELVIK_STAGE}
      ${ZELVIK_STAGED_PATHS}
    COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/package env TZ=UTC ${ZIP} -q -X -D ${ZELVIK_ZIP}
      ${ZELVIK_ZIPPED_PATHS}
    COMMAND ${MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DARCH=${ZELVIK_WINDOWS_ARCH}
      -DSTAGE=${ZELVIK_STAGE} -DOUTFILE=${ZELVIK_SETUP} ${CMAKE_SOURCE_DIR}/packaging/windows/zelvik.nsi
    ${ZELVIK_SIGN_INSTALLERS}
    ${ZELVIK_TEST_SETUP_COMMAND}
    ${ZELVIK_MSI_COMMAND}
    ${ZELVIK_SIGN_MSI}
    DEPENDS zelvik preadcard preadcard_read ${CMAKE_SOURCE_DIR}/packaging/windows/zelvik.nsi
      ${CMAKE_SOURCE_DIR}/packaging/windows/zelvik.wxs ${CMAKE_SOURCE_DIR}/packaging/windows/msi.cmake
      ${CMAKE_SOURCE_DIR}/packaging/windows/messages.nsh
      ${CMAKE_SOURCE_DIR}/preadcard/preadcard.h
      ${CMAKE_BINARY_DIR}/generated/README.txt ${CMAKE_BINARY_DIR}/generated/bridge.conf
      ${CMAKE_SOURCE_DIR}/ui/fonts/OFL.txt
    COMMENT "${ZELVIK_PACKAGE}.zip and ${ZELVIK_PACKAGE}-setup.exe")
  add_custom_target(windows_package ALL DEPENDS ${ZELVIK_ZIP} ${ZELVIK_SETUP} ${ZELVIK_SETUP_AS_USER}
    ${ZELVIK_MSI_OUTPUT})
endif()

# Benchmark programs (bench/wine-start): start to first paint under Wine.
add_executable(empty_window WIN32 bench/win32/empty_window.cpp)
target_link_options(empty_window PRIVATE -municode)
add_executable(start_to_paint bench/win32/start_to_paint.cpp)
target_link_options(start_to_paint PRIVATE -municode)
