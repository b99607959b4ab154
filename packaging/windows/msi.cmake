# Builds Zelvik's MSI from the staged files with msitools' wixl:
#   cmake -DWIXL=wixl -DMSIBUILD=msibuild -DFAKETIME=faketime -DSTAGE=FOLDER
#         -DVERSION=1.2.0.0 -DARCH=win64 -DDATE=2026-12-16 -DOUT=FILE.msi
#         -DWXS=packaging/windows/zelvik.wxs -P packaging/windows/msi.cmake
# Every GUID is derived, not drawn, so that the same files give the same
# bytes: the ProductCode from the version and architecture (a new one for
# each version), each component's from its file and the architecture (the
# same for every version, as Windows Installer's component rules ask), and
# the PackageCode from the files themselves (another package, another code).
# wixl draws the package's revision number and stamps it with the time:
# msibuild sets the PackageCode there, and both run at the release's date
# (libfaketime), as the zip's and the installer's files are dated.
cmake_minimum_required(VERSION 3.25)
foreach(variable WIXL MSIBUILD FAKETIME STAGE VERSION ARCH DATE OUT WXS)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "msi.cmake needs -D${variable}=")
  endif()
endforeach()

# wixl runs in the stage folder: every other path made absolute first.
get_filename_component(WXS "${WXS}" ABSOLUTE)
get_filename_component(OUT "${OUT}" ABSOLUTE)
file(REMOVE "${OUT}")

# The UpgradeCode in zelvik.wxs, the namespace of every derived GUID.
set(namespace 6C0B9E5B-2C77-4E0A-9B0B-6A3C4E1D7F21)
macro(derive name text)
  string(UUID ${name} NAMESPACE ${namespace} NAME "${text}" TYPE SHA1 UPPER)
endmacro()

if(ARCH STREQUAL win64)
  set(entry "Zelvik (64-bit)")
  set(wixl_arch x64)
  set(template "x64;1033")
else()
  set(entry "Zelvik (32-bit)")
  set(wixl_arch x86)
  set(template "Intel;1033")
endif()
derive(product_code "product ${VERSION} ${ARCH}")
set(files Zelvik.exe PReadcardDll.dll preadcard-read.exe PReadcardDll.dll.a preadcard.h README.txt
  LICENSE.txt fonts-OFL.txt bridge.conf)
set(entries StartMenuEntry BridgeEntry)
set(defines)
set(contents "${VERSION} ${ARCH}")
foreach(file ${files} ${entries})
  derive(guid "component ${file} ${ARCH}")
  list(APPEND defines -D "Guid_${file}=${guid}")
  if(NOT file IN_LIST entries)
    file(SHA256 "${STAGE}/${file}" hash)
    string(APPEND contents " ${file} ${hash}")
  endif()
endforeach()
file(SHA256 "${WXS}" hash)
string(APPEND contents " zelvik.wxs ${hash}")
derive(package_code "package ${contents}")

set(at_release ${CMAKE_COMMAND} -E env TZ=UTC ${FAKETIME} -f "${DATE} 00:00:00")
execute_process(
  COMMAND ${at_release} ${WIXL} -a ${wixl_arch} -o "${OUT}" -D "Version=${VERSION}"
    -D "Arch=${ARCH}" -D "Entry=${entry}" -D "ProductCode=${product_code}"
    -D "PackageCode=${package_code}" ${defines} "${WXS}"
  WORKING_DIRECTORY "${STAGE}"  # wixl takes the files' names from here, not absolute ones
  COMMAND_ERROR_IS_FATAL ANY)
# What wixl cannot write: the condition that installs the bridge's Startup
# entry when msiexec is given BRIDGESHORTCUT=1, that entry's console
# window minimized (7, SW_SHOWMINNOACTIVE), as the setup program's is, and
# the older version removed after this one is installed, not before (WiX's
# afterInstallFinalize): a bridge.conf that the administrator changed is
# then kept, as Windows Installer keeps a changed unversioned file, where
# removing the older version first would take it away. Each component
# keeps its GUID from version to version, as that asks.
set(queries
  "UPDATE `InstallExecuteSequence` SET `Sequence` = 6601 WHERE `Action` = 'RemoveExistingProducts'")
# wixl of msitools 0.106 (Debian 13) writes a Condition table of its own;
# that of 0.101 (Debian 12) none.
get_filename_component(msitools "${MSIBUILD}" DIRECTORY)
find_program(MSIINFO msiinfo HINTS "${msitools}" REQUIRED)
execute_process(COMMAND ${MSIINFO} tables "${OUT}" OUTPUT_VARIABLE tables COMMAND_ERROR_IS_FATAL ANY)
if(NOT tables MATCHES "(^|\n)Condition(\n|$)")
  list(APPEND queries
    "CREATE TABLE `Condition` (`Feature_` CHAR(38) NOT NULL, `Level` SHORT NOT NULL, `Condition` CHAR(255) PRIMARY KEY `Feature_`, `Level`)")
endif()
list(APPEND queries
  "INSERT INTO `Condition` (`Feature_`, `Level`, `Condition`) VALUES ('Bridge', 1, 'BRIDGESHORTCUT')"
  "UPDATE `Shortcut` SET `ShowCmd` = 7 WHERE `Shortcut` = 'BridgeEntry'")
set(query_options)
foreach(query IN LISTS queries)
  list(APPEND query_options -q "${query}")
endforeach()
execute_process(COMMAND ${at_release} ${MSIBUILD} "${OUT}" ${query_options} COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND ${at_release} ${MSIBUILD} "${OUT}" -s "${entry} ${VERSION}" Tarvek "${template}"
    "{${package_code}}"
  COMMAND_ERROR_IS_FATAL ANY)
if(NOT EXISTS "${OUT}")
  message(FATAL_ERROR "wixl wrote no ${OUT}")
endif()
# Its ProductCode beside it, for deployment tools (msiexec /x, detection).
file(WRITE "${OUT}.productcode" "{${product_code}}\n")
