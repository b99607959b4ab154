#!/bin/bash
# The NSIS installers under Wine (run by wine-test.sh --script, in a prefix
# of its own, with the installer's own loader in WINELOADER).
#   installer.sh SETUP.exe VERSION
#     - a silent install into a folder of the user's choice puts the
#       program, its DLL, its header and import library, a Start-menu entry
#       and an uninstall entry (in the build's own registry view) in place,
#       and nothing else, and the installed program starts;
#     - installing again goes into the same folder, with one uninstall entry,
#       and leaves the folder as a fresh install would, also where an
#       earlier layout left libgcc_s_dw2-1.dll; uninstalling takes that too;
#     - with that all-users install there, a standard user's installer
#       without a scope writes nothing at all (the same installer built to
#       take its user for a standard one: Wine's user is an administrator),
#       and /CurrentUser gives them a copy of their own in their folder;
#     - installing again while Zelvik runs from that folder gives up before
#       it writes anything; so does uninstalling;
#     - a silent uninstall leaves the prefix's files and registry as they
#       were; so does an install into the default folder (the 64-bit build
#       into the 64-bit Program Files) and its uninstall, with the Start
#       menu entry for typing card numbers that /TypingShortcut adds (and
#       no such entry without it), and with the Startup entry that
#       /BridgeShortcut adds: it names bridge.conf, an upgrade keeps the
#       origins that an administrator wrote there, and the installed
#       preadcard-read.exe serves with that file;
#     - /CurrentUser installs into the user's programs folder, with its
#       Start-menu entry and uninstall entry under the user's own, none in
#       HKLM, and its uninstall leaves the prefix as it was; installing
#       again without a scope upgrades that install, with no second one.
#   installer.sh --beside SETUP64.exe SETUP32.exe
#     - both builds install side by side into their default folders (the
#       second while the first one's Zelvik runs), and removing one leaves
#       the other working, with its Start-menu entry.
set -euo pipefail
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
c=$WINEPREFIX/drive_c
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
user_uninstall='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall'
menu="$c/ProgramData/Microsoft/Windows/Start Menu/Programs"

# What a build's installer is: its name, its bits, its loader, its default
# folder.
describe() {
    case $(file -b "$1") in
        *x86-64*) arch=win64 bits=64 loader=$WINE64 default="$c/Program Files/Zelvik" ;;
        *) arch=win32 bits=32 loader=$WINE32 default="$c/Program Files (x86)/Zelvik" ;;
    esac
    key="$uninstall\\Zelvik-$arch"
    entry="$menu/Zelvik ($bits-bit).lnk"
    typing_entry="$menu/Zelvik card typing ($bits-bit).lnk"
    bridge_entry="$menu/StartUp/Zelvik card bridge ($bits-bit).lnk"
    # The 64-bit installer is a 64-bit program: it runs where no 32-bit
    # program can, and writes the 64-bit registry view.
    case $(basename "$1") in
        *-"$arch"-setup.exe) ;;
        *) fail "$(basename "$1") is a $bits-bit program" ;;
    esac
}
# The build's uninstall key in one registry view (64 or 32).
query() {
    local view=$1 k=$2
    shift 2
    "$WINE64" reg query "$k" "$@" "/reg:$view" 2>/dev/null
}
# Whether the program in folder $1 starts: still running after three seconds.
starts() {
    PREADCARD_READER=sim "$loader" "$1/Zelvik.exe" &
    local started=$!
    sleep 3
    kill -0 "$started" 2>/dev/null
}
stop_all() {
    wineserver -k 2>/dev/null || true
    wineserver -w
}
# What the prefix holds, leaving out what Wine itself changes as it runs.
snapshot() {
    (cd "$c" && find . -path ./windows -prune -o -path '*/Temp' -prune -o -print | sort)
}
# Installs silently (with /D=, last and unquoted, as NSIS wants, if given)
# and waits for it.
install() {
    "$loader" "$setup" /S "$@"
    wineserver -w
}
# Uninstalls silently; the uninstaller runs on from a copy of itself.
remove() {
    "$loader" "$1/uninstall.exe" /S
    wineserver -w
}
same_as_before() {
    snapshot >"$WINEPREFIX/../after.txt"
    diff "$WINEPREFIX/../before.txt" "$WINEPREFIX/../after.txt" >"$WINEPREFIX/../changed.txt" ||
        fail "files changed: $(cat "$WINEPREFIX/../changed.txt")"
}

# Whether a bridge answers /readers on port $1, within a few
# seconds while Wine starts it.
answers() {
    python3 - "$1" <<'PY'
import sys, time, urllib.request
for _ in range(60):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{sys.argv[1]}/readers", timeout=2) as answer:
            sys.exit(0 if answer.status == 200 else 1)
    except OSError:
        time.sleep(0.5)
sys.exit(1)
PY
}
# /BridgeShortcut on the install in folder $1: the Startup entry runs the
# installed preadcard-read.exe on the installed bridge.conf, and an upgrade
# keeps what an administrator wrote into that file.
bridge_shortcut() {
    local dir=$1 conf=$1/bridge.conf port show origin=http://127.0.0.1:1
    install /BridgeShortcut
    [ -f "$bridge_entry" ] || fail "no $(basename "$bridge_entry") with /BridgeShortcut"
    strings -el "$bridge_entry" | grep -qF -- '--config "C:\' || fail "the bridge entry names no --config"
    strings -el "$bridge_entry" | grep -qF 'bridge.conf"' || fail "the bridge entry names no bridge.conf"
    # The link's ShowCommand (its header's bytes 60 to 63): minimized
    # without the focus (7, SW_SHOWMINNOACTIVE), as NSIS writes
    # SW_SHOWMINIMIZED and the MSI's entry is.
    show=$(od -An -tu4 -j60 -N4 "$bridge_entry" | tr -d ' ')
    [ "$show" = 7 ] || fail "the bridge entry's console window is not minimized: ShowCommand $show"
    printf 'allow-origin = ["%s"]\r\n' "$origin" >>"$conf"
    install /BridgeShortcut
    grep -qF "$origin" "$conf" || fail "an upgrade replaced the administrator's bridge.conf"
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    PREADCARD_READER=sim "$loader" "$dir/preadcard-read.exe" --config "$(winepath -w "$conf")" \
        --serve "127.0.0.1:$port" &
    answers "$port" || fail "preadcard-read.exe --config bridge.conf did not serve"
    stop_all
}

one_build() {
    setup=$1
    local version=$2 other_view
    describe "$setup"
    other_view=$((bits == 64 ? 32 : 64))
    # The folder that the user installs into lies in one of their own.
    mkdir -p "$c/Tools"
    snapshot >"$WINEPREFIX/../before.txt"

    install '/D=C:\Tools\Zelvik'
    local dir="$c/Tools/Zelvik" files
    local fresh="LICENSE.txt PReadcardDll.dll PReadcardDll.dll.a README.txt Zelvik.exe bridge.conf fonts-OFL.txt preadcard-read.exe preadcard.h uninstall.exe "
    files=$(cd "$dir" && ls | tr '\n' ' ')
    [ "$files" = "$fresh" ] || fail "installed: $files"
    [ -f "$entry" ] || fail "no Start-menu entry $(basename "$entry")"
    query "$bits" "$key" /v DisplayVersion | grep -qF "$version" ||
        fail "no uninstall entry with the version in the $bits-bit registry view"
    if query "$other_view" "$key" >/dev/null; then
        fail "the uninstall entry is in the $other_view-bit registry view too"
    fi
    query "$bits" "$key" /v EstimatedSize | grep -q REG_DWORD || fail "no EstimatedSize"
    query "$bits" "$key" /v InstallLocation | grep -qF 'C:\Tools\Zelvik' ||
        fail "InstallLocation: $(query "$bits" "$key" /v InstallLocation | tr -d '\r')"
    starts "$dir" || fail "the installed Zelvik.exe did not start"
    stop_all

    # Again, as an upgrade: the same folder, one entry.
    install
    [ ! -e "$c/Program Files/Zelvik" ] && [ ! -e "$c/Program Files (x86)/Zelvik" ] ||
        fail "the second install went into the default folder, not the first one's"
    local entries
    entries=$( (query 64 "$uninstall"; query 32 "$uninstall") | tr -d '\r' | grep -c "\\Zelvik-$arch$" || true)
    [ "$entries" -eq 1 ] || fail "$entries uninstall entries for $arch after installing twice"
    # Over the 32-bit layout of 1.1.0.0, which shipped the compiler's DLL.
    cp "$dir/PReadcardDll.dll" "$dir/libgcc_s_dw2-1.dll"
    install
    files=$(cd "$dir" && ls | tr '\n' ' ')
    [ "$files" = "$fresh" ] || fail "an upgrade over the earlier layout left: $files"

    # A standard user, with the all-users install there.
    local as_user mine
    as_user=$(dirname "$setup")/tests/$(basename "$setup" .exe)-as-user.exe
    mine=$(echo "$c"/users/*/AppData/Local)/Programs/"Zelvik ($bits-bit)"
    snapshot >"$WINEPREFIX/../kept.txt"
    status=0
    "$loader" "$as_user" /S || status=$?
    wineserver -w
    [ "$status" -ne 0 ] || fail "a standard user's upgrade of the all-users install reported success"
    snapshot | diff "$WINEPREFIX/../kept.txt" - >/dev/null ||
        fail "a standard user's upgrade of the all-users install wrote files"
    if query "$bits" "$user_uninstall\\Zelvik-$arch" >/dev/null; then
        fail "a standard user's upgrade of the all-users install wrote an entry of theirs"
    fi
    "$loader" "$as_user" /S /CurrentUser
    wineserver -w
    [ -f "$mine/Zelvik.exe" ] || fail "/CurrentUser beside an all-users install: not in the user's folder"
    query "$bits" "$key" /v InstallLocation | grep -qF 'C:\Tools\Zelvik' ||
        fail "/CurrentUser beside an all-users install changed the all-users entry"
    remove "$mine"

    # Not while it runs: an upgrade gives up before it writes a file (the
    # README keeps a line of ours), and so does the uninstaller.
    PREADCARD_READER=sim "$loader" "$dir/Zelvik.exe" &
    local running=$!
    # Its window up (Wine names the process on it), however long a loaded
    # machine takes: before that, the program may not hold its files yet.
    timeout 120 xdotool search --sync --onlyvisible --pid "$running" >/dev/null 2>&1 ||
        fail "Zelvik.exe's window did not come up"
    echo "kept" >>"$dir/README.txt"
    local status=0
    "$loader" "$setup" /S || status=$?
    [ "$status" -ne 0 ] || fail "an upgrade while Zelvik ran reported success"
    tail -n 1 "$dir/README.txt" | grep -qx kept || fail "an upgrade while Zelvik ran wrote its files"
    "$loader" "$dir/uninstall.exe" /S || true
    sleep 3
    [ -f "$dir/Zelvik.exe" ] && [ -f "$dir/PReadcardDll.dll" ] ||
        fail "uninstalling while Zelvik ran took its files away"
    stop_all

    cp "$dir/PReadcardDll.dll" "$dir/libgcc_s_dw2-1.dll"
    remove "$dir"
    [ ! -e "$dir" ] || fail "left behind: $(cd "$c" && find Tools/Zelvik)"
    [ ! -e "$entry" ] || fail "left behind: the Start-menu entry"
    if query "$bits" "$key" >/dev/null; then
        fail "left behind: the uninstall entry"
    fi
    same_as_before

    # The default folder: the build's own Program Files; the typing entry
    # only when asked for, and taken away with the rest.
    install
    [ -f "$default/Zelvik.exe" ] || fail "the default install is not in ${default#"$c/"}"
    [ ! -e "$typing_entry" ] || fail "a typing entry without /TypingShortcut"
    install /TypingShortcut
    [ -f "$typing_entry" ] || fail "no $(basename "$typing_entry") with /TypingShortcut"
    [ ! -e "$bridge_entry" ] || fail "a bridge entry without /BridgeShortcut"
    bridge_shortcut "$default"
    remove "$default"
    [ ! -e "$bridge_entry" ] || fail "left behind: $(basename "$bridge_entry")"
    same_as_before

    # For the current user alone.
    install /CurrentUser
    [ -f "$mine/Zelvik.exe" ] || fail "/CurrentUser did not install into the user's programs folder"
    [ -f "$(echo "$c"/users/*/AppData/Roaming)/Microsoft/Windows/Start Menu/Programs/Zelvik ($bits-bit).lnk" ] ||
        fail "/CurrentUser: no Start-menu entry of the user's"
    [ ! -e "$entry" ] || fail "/CurrentUser made an entry in everyone's Start menu"
    query "$bits" "$user_uninstall\\Zelvik-$arch" /v InstallLocation | grep -qF 'AppData\Local\Programs' ||
        fail "/CurrentUser: no uninstall entry under HKCU"
    if query "$bits" "$key" >/dev/null; then
        fail "/CurrentUser wrote an uninstall entry into HKLM"
    fi
    starts "$mine" || fail "the user's Zelvik.exe did not start"
    stop_all
    # Again without a scope (an administrator, silently): that install.
    install
    if query "$bits" "$key" >/dev/null || [ -e "$default" ]; then
        fail "installing again without a scope made an all-users copy beside the user's"
    fi
    [ -f "$mine/Zelvik.exe" ] || fail "installing again without a scope took the user's install away"
    remove "$mine"
    same_as_before
    [ "$failures" -eq 0 ] &&
        echo "installer ($arch): installed, upgraded, refused while running, uninstalled cleanly, for all and for one user"
}

beside() {
    local setup64=$1 setup32=$2 dir64 dir32
    snapshot >"$WINEPREFIX/../before.txt"
    describe "$setup64" && setup=$setup64 && install && dir64=$default
    # Another build's Zelvik, running from its own folder, is no reason to wait.
    PREADCARD_READER=sim "$loader" "$dir64/Zelvik.exe" &
    sleep 3
    # (The installer ends when it has installed; wineserver -w would wait
    # for the running Zelvik too.)
    describe "$setup32" && "$loader" "$setup32" /S && dir32=$default
    [ -f "$dir32/Zelvik.exe" ] || fail "the 32-bit build did not install while the 64-bit one ran"
    stop_all
    [ "$(ls "$menu" | grep -c '^Zelvik')" -eq 2 ] || fail "not two Start-menu entries"
    describe "$setup64" && remove "$dir64"
    describe "$setup32"
    starts "$dir32" || fail "removing the 64-bit build broke the 32-bit build's Zelvik"
    stop_all
    [ -f "$entry" ] || fail "removing the 64-bit build took the 32-bit build's Start-menu entry too"
    query 32 "$key" >/dev/null || fail "removing the 64-bit build took the 32-bit build's uninstall entry"
    remove "$dir32"
    same_as_before
    [ "$failures" -eq 0 ] && echo "installers: both builds side by side, each removed alone"
}

if [ "$1" = --beside ]; then
    beside "$2" "$3"
else
    one_build "$1" "$2"
fi
[ "$failures" -eq 0 ]
