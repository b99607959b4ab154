; Zelvik's installer for Windows, built by cmake/Windows.cmake with
;   makensis -DVERSION=... -DARCH=win64|win32 -DSTAGE=folder -DOUTFILE=... zelvik.nsi
; It installs the staged folder, a Start-menu entry and an uninstaller that
; takes all of it away again. /S installs or uninstalls silently. The 64-bit
; and the 32-bit build install side by side, each with its own uninstall
; entry and Start-menu entry; installing again goes into the same folder.
!if ${ARCH} == "win64"
Target amd64-unicode  ; a 64-bit installer for the 64-bit program
!else
Target x86-unicode
!endif
SetCompressor /SOLID lzma
; The files' own times are not stored: the same files make the same installer.
SetDateSave off
ManifestDPIAware true
!include "FileFunc.nsh"

!define PRODUCT "Zelvik"
!if ${ARCH} == "win64"
!define ENTRY "${PRODUCT} (64-bit)"
!else
!define ENTRY "${PRODUCT} (32-bit)"
!endif
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}-${ARCH}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel admin
!if ${ARCH} == "win64"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
!else
InstallDir "$PROGRAMFILES\${PRODUCT}"
!endif
; An upgrade goes where the last install went (each build reads its own
; registry view: the 64-bit installer is a 64-bit program).
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} installer"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) 2026 The Zelvik developers, MIT License"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
!if ${ARCH} == "win64"
    SetRegView 64
!endif
    SetShellVarContext all
FunctionEnd

Function un.onInit
!if ${ARCH} == "win64"
    SetRegView 64
!endif
    SetShellVarContext all
    ; Not while Zelvik runs: its files could not all go. Silently, give up.
running:
    FindWindow $0 "Tfrm_Main" ""
    StrCmp $0 0 not_running
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "Zelvik is running. Close it, then click Retry." /SD IDCANCEL IDRETRY running
    Abort
not_running:
FunctionEnd

Section "Zelvik"
    SetOutPath "$INSTDIR"
    File "${STAGE}\Zelvik.exe"
    File "${STAGE}\PReadcardDll.dll"
    File "${STAGE}\README.txt"
    File "${STAGE}\LICENSE.txt"
    File "${STAGE}\fonts-OFL.txt"
    File "${STAGE}\preadcard-read.exe"
!if ${ARCH} == "win32"
    File "${STAGE}\libgcc_s_dw2-1.dll"
!endif
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\${ENTRY}.lnk" "$INSTDIR\Zelvik.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${ENTRY}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Tarvek"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Zelvik.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
    Delete "$SMPROGRAMS\${ENTRY}.lnk"
    Delete "$INSTDIR\Zelvik.exe"
    Delete "$INSTDIR\PReadcardDll.dll"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\fonts-OFL.txt"
    Delete "$INSTDIR\preadcard-read.exe"
!if ${ARCH} == "win32"
    Delete "$INSTDIR\libgcc_s_dw2-1.dll"
!endif
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
