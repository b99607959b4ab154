; Zelvik's installer for Windows, built by cmake/Windows.cmake with
;   makensis -DVERSION=... -DARCH=win64|win32 -DSTAGE=folder -DOUTFILE=... zelvik.nsi
; It installs the staged folder, a Start-menu entry and an uninstaller that
; takes all of it away again. /S installs or uninstalls silently. The 64-bit
; and the 32-bit build install side by side, each with its own uninstall
; entry and Start-menu entry; installing again goes into the same folder.
; For all users (an administrator's choice, into Program Files) or for the
; current user alone (no administrator needed, into the user's programs
; folder, with the uninstall entry under HKCU): /AllUsers or /CurrentUser
; chooses; without either, an administrator is asked and anyone else gets
; the install for themselves. Neither installs, upgrades nor uninstalls
; while a program runs from the folder.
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
!include "LogicLib.nsh"

!define PRODUCT "Zelvik"
!if ${ARCH} == "win64"
!define ENTRY "${PRODUCT} (64-bit)"
!else
!define ENTRY "${PRODUCT} (32-bit)"
!endif
; The current user's install, in their programs folder (FOLDERID_UserProgramFiles).
!define USER_DIR "$LOCALAPPDATA\Programs\${ENTRY}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}-${ARCH}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel highest
!if ${ARCH} == "win64"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
!else
InstallDir "$PROGRAMFILES\${PRODUCT}"
!endif
; An upgrade for all users goes where the last one went (each build reads
; its own registry view: the 64-bit installer is a 64-bit program).
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} installer"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) 2026 The Zelvik developers, MIT License"

Page directory "" "" DirectoryLeave
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Sets $R9 to 1 when FILE in $INSTDIR is held by a running program: Windows
; lets nobody write to a running program's file or a loaded DLL.
!macro HELD_CHECK FILE
    ${If} ${FileExists} "$INSTDIR\${FILE}"
        ClearErrors
        FileOpen $R8 "$INSTDIR\${FILE}" a
        ${If} ${Errors}
            StrCpy $R9 1
        ${Else}
            FileClose $R8
        ${EndIf}
    ${EndIf}
!macroend

; Gives up (Abort) while Zelvik, preadcard-read or another program using our
; DLL runs from $INSTDIR, after asking to close it; silently at once.
!macro REFUSE_WHILE_RUNNING PREFIX
Function ${PREFIX}RefuseWhileRunning
again:
    StrCpy $R9 0
    !insertmacro HELD_CHECK "Zelvik.exe"
    !insertmacro HELD_CHECK "preadcard-read.exe"
    !insertmacro HELD_CHECK "PReadcardDll.dll"
    StrCmp $R9 0 done
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "Zelvik is running from $INSTDIR. Close it, then click Retry." /SD IDCANCEL IDRETRY again
    Abort
done:
FunctionEnd
!macroend
!insertmacro REFUSE_WHILE_RUNNING ""
!insertmacro REFUSE_WHILE_RUNNING "un."

Function .onInit
!if ${ARCH} == "win64"
    SetRegView 64
!endif
    ${GetParameters} $R0
    StrCpy $R1 ""
    ClearErrors
    ${GetOptions} $R0 "/CurrentUser" $R2
    ${IfNot} ${Errors}
        StrCpy $R1 user
    ${EndIf}
    ClearErrors
    ${GetOptions} $R0 "/AllUsers" $R2
    ${IfNot} ${Errors}
        StrCpy $R1 all
    ${EndIf}
    UserInfo::GetAccountType
    Pop $R3
    ${If} $R1 == ""
        ${If} $R3 != "Admin"
            StrCpy $R1 user
        ${ElseIf} ${Silent}
            StrCpy $R1 all
        ${Else}
            MessageBox MB_YESNOCANCEL|MB_ICONQUESTION \
                "Install Zelvik for all users of this computer?$\n$\nNo installs it for you alone." \
                IDYES all IDNO user
            Abort
        all:
            StrCpy $R1 all
            Goto chosen
        user:
            StrCpy $R1 user
        chosen:
        ${EndIf}
    ${EndIf}
    ${If} $R1 == all
        ${If} $R3 != "Admin"
            MessageBox MB_OK|MB_ICONSTOP \
                "Installing for all users needs an administrator. Start the installer with /CurrentUser to install for yourself." \
                /SD IDOK
            Abort
        ${EndIf}
        SetShellVarContext all
    ${Else}
        SetShellVarContext current
        ; The folder of the last install for this user, or their programs
        ; folder; unless /D= chose another (NSIS has put it in $INSTDIR).
        ReadRegStr $R4 HKLM "${UNINSTALL_KEY}" "InstallLocation"
!if ${ARCH} == "win64"
        StrCpy $R5 "$PROGRAMFILES64\${PRODUCT}"
!else
        StrCpy $R5 "$PROGRAMFILES\${PRODUCT}"
!endif
        ${If} $INSTDIR == $R5
        ${OrIf} $INSTDIR == $R4
            ReadRegStr $R4 HKCU "${UNINSTALL_KEY}" "InstallLocation"
            ${If} $R4 == ""
                StrCpy $R4 "${USER_DIR}"
            ${EndIf}
            StrCpy $INSTDIR $R4
        ${EndIf}
    ${EndIf}
    Call RefuseWhileRunning
FunctionEnd

; The folder may have changed on the directory page.
Function DirectoryLeave
    Call RefuseWhileRunning
FunctionEnd

Function un.onInit
!if ${ARCH} == "win64"
    SetRegView 64
!endif
    ; A current user's install is the one whose uninstall entry under HKCU
    ; names this folder.
    ReadRegStr $R0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $R0 == $INSTDIR
        SetShellVarContext current
    ${Else}
        SetShellVarContext all
    ${EndIf}
    ; Not while Zelvik runs: its files could not all go.
    Call un.RefuseWhileRunning
FunctionEnd

Section "Zelvik"
    SetOutPath "$INSTDIR"
    File "${STAGE}\Zelvik.exe"
    File "${STAGE}\PReadcardDll.dll"
    File "${STAGE}\README.txt"
    File "${STAGE}\LICENSE.txt"
    File "${STAGE}\fonts-OFL.txt"
    File "${STAGE}\preadcard-read.exe"
    File "${STAGE}\preadcard.h"
    File "${STAGE}\PReadcardDll.dll.a"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\${ENTRY}.lnk" "$INSTDIR\Zelvik.exe"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${ENTRY}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "Tarvek"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Zelvik.exe"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
    Delete "$SMPROGRAMS\${ENTRY}.lnk"
    Delete "$INSTDIR\Zelvik.exe"
    Delete "$INSTDIR\PReadcardDll.dll"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\fonts-OFL.txt"
    Delete "$INSTDIR\preadcard-read.exe"
    Delete "$INSTDIR\preadcard.h"
    Delete "$INSTDIR\PReadcardDll.dll.a"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    ; The user's programs folder, if a per-user install there made it and
    ; it is empty now (for all users, $LOCALAPPDATA is ProgramData's).
    ${If} $INSTDIR == "${USER_DIR}"
        RMDir "$LOCALAPPDATA\Programs"
    ${EndIf}
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
