; The installer's and the uninstaller's questions and messages, in English
; and in Simplified Chinese; NSIS shows the language of the user's Windows
; where it is one of these, English otherwise. Included by zelvik.nsi, which
; sets $R6 (the all-users install's folder), $R7 (a file) and $R8 (a
; Windows error number) before the messages that name them.
LoadLanguageFile "${NSISDIR}\Contrib\Language files\English.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\SimpChinese.nlf"

LangString AskAllUsers ${LANG_ENGLISH} \
    "Install Zelvik for all users of this computer?$\n$\nNo installs it for you alone."
LangString AskAllUsers ${LANG_SIMPCHINESE} \
    "为这台计算机的所有用户安装 Zelvik 吗？$\n$\n选“否”则只为您自己安装。"

LangString AllUsersNeedAdmin ${LANG_ENGLISH} \
    "Installing for all users needs an administrator. Start the installer with /CurrentUser to install for yourself."
LangString AllUsersNeedAdmin ${LANG_SIMPCHINESE} \
    "为所有用户安装需要管理员。如只为您自己安装，请用 /CurrentUser 启动安装程序。"

LangString AdminMustUpgrade ${LANG_ENGLISH} \
    "Zelvik is installed for all users in $R6. Only an administrator can upgrade it: start this installer as an administrator.$\n$\nTo install a copy for yourself alone instead, start it with /CurrentUser."
LangString AdminMustUpgrade ${LANG_SIMPCHINESE} \
    "Zelvik 已为所有用户安装在 $R6。只有管理员可以升级它：请以管理员身份运行本安装程序。$\n$\n如只为您自己另装一份，请用 /CurrentUser 启动它。"

LangString FileInUse ${LANG_ENGLISH} \
    "$R7 is in use by a running program: Zelvik, preadcard-read or a program that uses PReadcardDll.dll. Close it, then click Retry."
LangString FileInUse ${LANG_SIMPCHINESE} \
    "$R7 正被运行中的程序使用（Zelvik、preadcard-read 或使用 PReadcardDll.dll 的程序）。请关闭该程序，然后点击“重试”。"

LangString AccessDenied ${LANG_ENGLISH} \
    "Windows does not let you change $R7 (access denied). An install for all users is upgraded or removed only by an administrator: start this program as an administrator."
LangString AccessDenied ${LANG_SIMPCHINESE} \
    "Windows 不允许您更改 $R7（拒绝访问）。为所有用户安装的 Zelvik 只能由管理员升级或卸载：请以管理员身份运行本程序。"

LangString CannotWrite ${LANG_ENGLISH} \
    "$R7 cannot be changed (Windows error $R8)."
LangString CannotWrite ${LANG_SIMPCHINESE} \
    "无法更改 $R7（Windows 错误 $R8）。"
