; Zelvik's installer for Windows, built by cmake/Windows.cmake with
;   makensis -DVERSION=... -DARCH=win64|win32 -DSTAGE=folder -DOUTFILE=... zelvik.nsi
; It installs the staged folder, a Start-menu entry and an uninstaller that
; takes all of it away again. /S installs or uninstalls silently. The 64-bit
; and the 32-bit build install side by side, each with its own uninstall
; entry and Start-menu entry; installing again goes into the same folder.
; For all users (an administrator's choice, into Program Files) or for the
; current user alone (no administrator needed, into the user's programs
; folder, with the uninstall entry under HKCU): /AllUsers or /CurrentUser
; chooses. Without either, an install of this build that is there already
; is upgraded in place (one for all users only by an administrator; anyone
; else is told so and nothing is written); on a machine without one an
; administrator is asked and anyone else gets the install for themselves.
; Neither installs, upgrades nor uninstalls while a program runs from the
; folder, nor without the rights to change it. Questions and messages are
; in English or Simplified Chinese, as the user's Windows is.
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
!include /CHARSET=UTF8 "messages.nsh"

!define PRODUCT "Zelvik"
!if ${ARCH} == "win64"
!define ENTRY "${PRODUCT} (64-bit)"
!else
!define ENTRY "${PRODUCT} (32-bit)"
!endif
; The current user's install, in their programs folder (FOLDERID_UserProgramFiles).
!define USER_DIR "$LOCALAPPDATA\Programs\${ENTRY}"
!if ${ARCH} == "win64"
!define TYPING_ENTRY "${PRODUCT} card typing (64-bit)"
!else
!define TYPING_ENTRY "${PRODUCT} card typing (32-bit)"
!endif
Var TypingShortcut
!if ${ARCH} == "win64"
!define BRIDGE_ENTRY "${PRODUCT} card bridge (64-bit)"
!else
!define BRIDGE_ENTRY "${PRODUCT} card bridge (32-bit)"
!endif
Var BridgeShortcut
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

; Files that earlier layouts of the folder shipped and this one does not:
; an upgrade and an uninstall take them away. (The 32-bit build of 1.1.0.0
; shipped the compiler's exception support beside the program.)
!macro EARLIER_LAYOUT_DELETE
    Delete "$INSTDIR\libgcc_s_dw2-1.dll"
!macroend

; Sets $R8 to the Windows error of opening FILE in $INSTDIR for writing, 0
; when it opens or is not there ($R7 is its path); does nothing once $R8 is
; set. Nobody may write to a running program's file or a loaded DLL
; (ERROR_SHARING_VIOLATION), and a standard user to no file of an install
; for all users (ERROR_ACCESS_DENIED).
!macro WRITE_CHECK FILE
    ${If} $R8 = 0
    ${AndIf} ${FileExists} "$INSTDIR\${FILE}"
        StrCpy $R7 "$INSTDIR\${FILE}"
        ; GENERIC_WRITE, sharing with every other opener, OPEN_EXISTING
        System::Call 'kernel32::CreateFileW(w R7, i 0x40000000, i 7, p 0, i 3, i 0x80, p 0) p.R9 ?e'
        Pop $R8
        ${If} $R9 != -1
            System::Call 'kernel32::CloseHandle(p R9)'
            StrCpy $R8 0
        ${EndIf}
    ${EndIf}
!macroend

; Takes a final backslash off the folder in VAR: NSIS gives $INSTDIR one
; when it comes from the registry.
!macro NO_FINAL_BACKSLASH VAR
    StrCpy $R2 ${VAR} "" -1
    ${If} $R2 == "\"
        StrCpy ${VAR} ${VAR} -1
    ${EndIf}
!macroend

; Gives up (Abort) when the folder's files cannot be replaced or removed:
; while Zelvik, preadcard-read or another program using our DLL runs from
; $INSTDIR, after asking to close it; for want of rights, saying that an
; administrator is needed. Silently at once.
!macro REFUSE_UNWRITABLE PREFIX
Function ${PREFIX}RefuseUnwritable
again:
    StrCpy $R8 0
    !insertmacro WRITE_CHECK "Zelvik.exe"
    !insertmacro WRITE_CHECK "preadcard-read.exe"
    !insertmacro WRITE_CHECK "PReadcardDll.dll"
    !insertmacro WRITE_CHECK "libgcc_s_dw2-1.dll"
    ${If} $R8 = 32  ; ERROR_SHARING_VIOLATION
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(FileInUse)" /SD IDCANCEL IDRETRY again
        Abort
    ${ElseIf} $R8 = 5  ; ERROR_ACCESS_DENIED
        MessageBox MB_OK|MB_ICONSTOP "$(AccessDenied)" /SD IDOK
        Abort
    ${ElseIf} $R8 <> 0
        MessageBox MB_OK|MB_ICONSTOP "$(CannotWrite)" /SD IDOK
        Abort
    ${EndIf}
FunctionEnd
!macroend
!insertmacro REFUSE_UNWRITABLE ""
!insertmacro REFUSE_UNWRITABLE "un."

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
    ; /TypingShortcut: a Start menu entry that types each card's number
    ; where the keyboard focus is (preadcard-read --type); off by default.
    StrCpy $TypingShortcut 0
    ClearErrors
    ${GetOptions} $R0 "/TypingShortcut" $R2
    ${IfNot} ${Errors}
        StrCpy $TypingShortcut 1
    ${EndIf}
    ; /BridgeShortcut: an entry in the Start menu's Startup folder that
    ; starts the browser bridge at login (preadcard-read --config
    ; bridge.conf, whose allow-origin the administrator fills in); off by
    ; default.
    StrCpy $BridgeShortcut 0
    ClearErrors
    ${GetOptions} $R0 "/BridgeShortcut" $R2
    ${IfNot} ${Errors}
        StrCpy $BridgeShortcut 1
    ${EndIf}
!ifdef ACCOUNT_TYPE
    ; Test builds only: the account type as given, where the test machine
    ; has no standard user to run as.
    StrCpy $R3 "${ACCOUNT_TYPE}"
!else
    UserInfo::GetAccountType
    Pop $R3
!endif
    ; Where this build is installed already: for all users, for this user.
    ReadRegStr $R6 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ReadRegStr $R7 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $R1 == ""
        ; Without a scope an install that is there is upgraded, never
        ; doubled: an administrator's all-users install, else the user's own.
        ${If} $R6 != ""
        ${AndIf} $R3 == "Admin"
            StrCpy $R1 all
        ${ElseIf} $R7 != ""
            StrCpy $R1 user
        ${ElseIf} $R6 != ""
            MessageBox MB_OK|MB_ICONSTOP "$(AdminMustUpgrade)" /SD IDOK
            Abort
        ${ElseIf} $R3 != "Admin"
            StrCpy $R1 user
        ${ElseIf} ${Silent}
            StrCpy $R1 all
        ${Else}
            MessageBox MB_YESNOCANCEL|MB_ICONQUESTION "$(AskAllUsers)" IDYES all IDNO user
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
            MessageBox MB_OK|MB_ICONSTOP "$(AllUsersNeedAdmin)" /SD IDOK
            Abort
        ${EndIf}
        SetShellVarContext all
    ${Else}
        SetShellVarContext current
        ; The folder of the last install for this user, or their programs
        ; folder; unless /D= chose another (NSIS has put it in $INSTDIR).
!if ${ARCH} == "win64"
        StrCpy $R5 "$PROGRAMFILES64\${PRODUCT}"
!else
        StrCpy $R5 "$PROGRAMFILES\${PRODUCT}"
!endif
        !insertmacro NO_FINAL_BACKSLASH $INSTDIR
        !insertmacro NO_FINAL_BACKSLASH $R6
        ${If} $INSTDIR == $R5
        ${OrIf} $INSTDIR == $R6
            ${If} $R7 == ""
                StrCpy $R7 "${USER_DIR}"
            ${EndIf}
            StrCpy $INSTDIR $R7
        ${EndIf}
    ${EndIf}
    Call RefuseUnwritable
FunctionEnd

; The folder may have changed on the directory page.
Function DirectoryLeave
    Call RefuseUnwritable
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
    ; Not while Zelvik runs, nor without the rights: its files could not all go.
    Call un.RefuseUnwritable
FunctionEnd

Section "Zelvik"
    SetOutPath "$INSTDIR"
    !insertmacro EARLIER_LAYOUT_DELETE
    File "${STAGE}\Zelvik.exe"
    File "${STAGE}\PReadcardDll.dll"
    File "${STAGE}\README.txt"
    File "${STAGE}\LICENSE.txt"
    File "${STAGE}\fonts-OFL.txt"
    File "${STAGE}\preadcard-read.exe"
    File "${STAGE}\preadcard.h"
    File "${STAGE}\PReadcardDll.dll.a"
    ; The origins that an administrator wrote there stay across upgrades.
    SetOverwrite off
    File "${STAGE}\bridge.conf"
    SetOverwrite on
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\${ENTRY}.lnk" "$INSTDIR\Zelvik.exe"
    ${If} $TypingShortcut == 1
        CreateShortcut "$SMPROGRAMS\${TYPING_ENTRY}.lnk" "$INSTDIR\preadcard-read.exe" \
            "--watch --quiet --type forward_decimal" "$INSTDIR\Zelvik.exe"
    ${EndIf}
    ${If} $BridgeShortcut == 1
        CreateShortcut "$SMSTARTUP\${BRIDGE_ENTRY}.lnk" "$INSTDIR\preadcard-read.exe" \
            '--config "$INSTDIR\bridge.conf"' "$INSTDIR\Zelvik.exe" 0 SW_SHOWMINIMIZED
    ${EndIf}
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
    Delete "$SMPROGRAMS\${TYPING_ENTRY}.lnk"
    Delete "$SMSTARTUP\${BRIDGE_ENTRY}.lnk"
    Delete "$INSTDIR\Zelvik.exe"
    Delete "$INSTDIR\PReadcardDll.dll"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\fonts-OFL.txt"
    Delete "$INSTDIR\preadcard-read.exe"
    Delete "$INSTDIR\preadcard.h"
    Delete "$INSTDIR\PReadcardDll.dll.a"
    Delete "$INSTDIR\bridge.conf"
    Delete "$INSTDIR\uninstall.exe"
    !insertmacro EARLIER_LAYOUT_DELETE
    RMDir "$INSTDIR"
    ; The user's programs folder, if a per-user install there made it and
    ; it is empty now (for all users, $LOCALAPPDATA is ProgramData's).
    ${If} $INSTDIR == "${USER_DIR}"
        RMDir "$LOCALAPPDATA\Programs"
    ${EndIf}
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
