#!/bin/bash
# The Windows binaries' imports and exports, read with objdump, for each
# build folder given (64-bit and 32-bit):
# - PReadcardDll.dll exports exactly the library's functions, by their plain
#   names (no stdcall "@N" on 32-bit);
# - Zelvik.exe imports the window's three by name from PReadcardDll.dll,
#   so that the loader binds them when the program starts, and
#   preadcard-read.exe the handles' functions and the words only (it opens no port);
# - all three are built with ASLR and DEP (and high-entropy ASLR on 64-bit), and
#   carry no link time; both programs are Terminal-Server aware;
# - every program and DLL that ships carries a version resource of the
#   release's version, and every program a manifest that runs it as the
#   user who starts it (asInvoker) on every Windows it names, and turns on
#   the System32-only DLL search first thing;
# - every .exe and .dll in the zip imports only Windows' own DLLs and ours
#   (no compiler runtime), and the zip holds no other DLL than ours; the
#   library imports no winscard.dll (it takes System32's by path);
# - the README.txt that ships beside them is UTF-8 with a byte order mark
#   and CRLF lines, which Notepad on Windows 7 shows rightly.
# Usage: binaries.sh BUILD_DIR...
set -euo pipefail
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

system_dlls='^(KERNEL32|USER32|GDI32|ADVAPI32|COMCTL32|ole32|OLEAUT32|msvcrt|OLEACC|WS2_32|MSWSOCK)\.(dll|DLL)$'

for dir in "$@"; do
    # ASLR and DEP, and high-entropy ASLR on 64-bit
    # (IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA 0x20, DYNAMIC_BASE 0x40,
    # NX_COMPAT 0x100); no link time in the header.
    case $(file -b "$dir/bin/Zelvik.exe") in
        *x86-64*) objdump=x86_64-w64-mingw32-objdump hardening=$((0x160)) ;;
        *) objdump=i686-w64-mingw32-objdump hardening=$((0x140)) ;;
    esac
    dll=$dir/bin/PReadcardDll.dll exe=$dir/bin/Zelvik.exe read=$dir/bin/preadcard-read.exe

    # A row of the name table ends in the name, in binutils 2.40's form
    # ("[   0] CloseReadCardPort") and 2.44's ("[   0] +base[   1]  0000 CloseReadCardPort").
    exports=$($objdump -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
        awk '/^[[:space:]]*\[ *[0-9]+\]/ {print $NF}' | sort | tr '\n' ' ')
    sorted() { printf '%s\n' "$@" | sort | tr '\n' ' '; }
    library=(CloseReadCardPort GetReadCardPort ReadIdCard ReadIdCardInfo PreadcardOpen
        PreadcardRead PreadcardWait PreadcardCancel PreadcardClose PreadcardListReaders
        PreadcardReasonText PreadcardPortText PreadcardVersion)
    [ "$exports" = "$(sorted "${library[@]}")" ] || fail "$dll exports '$exports'"

    for program in "$exe" "$read"; do
        # Rows under the DLL's name: its address, the hint (and in binutils
        # 2.44 the ordinal before it), and last the name.
        imports=$($objdump -p "$program" | awk '/DLL Name: PReadcardDll.dll/ {on = 1; next}
            on && (/DLL Name:/ || NF == 0) {on = 0} on && NF >= 3 && $1 ~ /^[0-9a-f]+$/ {print $NF}' | sort |
            tr '\n' ' ')
        wanted=$(sorted CloseReadCardPort GetReadCardPort ReadIdCard)
        [ "$program" = "$exe" ] || wanted=$(sorted PreadcardOpen PreadcardRead PreadcardWait \
            PreadcardClose PreadcardListReaders PreadcardReasonText PreadcardPortText)
        [ "$imports" = "$wanted" ] || fail "$program imports '$imports' from PReadcardDll.dll"
    done

    for file in "$dll" "$exe" "$read"; do
        headers=$($objdump -p "$file")
        flags=$((0x$(awk '$1 == "DllCharacteristics" {print $2}' <<<"$headers")))
        [ $((flags & hardening)) -eq "$hardening" ] ||
            fail "$file: DllCharacteristics $(printf %X "$flags") lacks $(printf %X "$hardening")"
        # IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE
        [ "$file" = "$dll" ] || [ $((flags & 0x8000)) -ne 0 ] ||
            fail "$file is not Terminal-Server aware"
        [[ $(awk '/^Time\/Date/ {print $NF; exit}' <<<"$headers") == 1970 ]] ||
            fail "$file carries its link time"
    done

    # What the zip ships.
    shipped=$(mktemp -d)
    # The newest zip: a build folder may still hold an earlier version's.
    zip=$(ls -t "$dir"/zelvik-*-win*.zip | head -1)
    unzip -q "$zip" -d "$shipped"
    version=$(basename "$zip")
    version=${version#zelvik-}
    version=${version%-win*.zip}
    while IFS= read -r -d '' file; do
        name=$(basename "$file")
        # Its resources, as windres writes them out again.
        resources=$(${objdump%objdump}windres -i "$file" -O rc 2>&1 | grep -v '^ *0x' || true)
        grep -qF "FILEVERSION ${version//./, }" <<<"$resources" &&
            grep -qF "VALUE \"FileVersion\", \"$version\"" <<<"$resources" &&
            grep -qF "VALUE \"OriginalFilename\", \"$name\"" <<<"$resources" || fail "$name: no version resource of $version"
        case $name in
            *.exe)
                manifest=$(sed -n '/^1 24 /,/^END/p' <<<"$resources")
                for part in 'level=""asInvoker""' '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}' \
                    '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}'; do
                    grep -qF "$part" <<<"$manifest" || fail "$name: the manifest lacks $part"
                done
                grep -qF SetDefaultDllDirectories "$file" ||
                    fail "$name does not restrict its DLL search to System32"
                ;;
        esac
        case $name in
            *.dll | *.DLL) [ "$name" = PReadcardDll.dll ] || fail "the zip ships $name" ;;
        esac
        while read -r import; do
            [[ $import =~ $system_dlls || $import == PReadcardDll.dll ]] ||
                fail "$name in the zip needs $import"
        done < <($objdump -p "$file" | sed -n 's/^\s*DLL Name: //p')
    done < <(find "$shipped" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
    [ -n "$(find "$shipped" -name PReadcardDll.dll)" ] || fail "the zip holds no PReadcardDll.dll"
    rm -rf "$shipped"
    readme=$dir/generated/README.txt
    [ "$(head -c 3 "$readme" | od -An -tx1 | tr -d ' ')" = efbbbf ] ||
        fail "$readme does not begin with a UTF-8 byte order mark"
    grep -q $'\r$' "$readme" || fail "$readme has no CRLF lines"
    echo "$dir: $(basename "$dir") binaries checked"
done
[ "$failures" -eq 0 ]
