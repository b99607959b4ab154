#!/bin/bash
# Authenticode signatures as scripts/build-windows --sign makes them
# (packaging/windows/sign), with a throwaway certificate authority and
# code-signing certificate made here, on copies of a build's shipped files:
#   - osslsigncode verify accepts every signed program, DLL, NSIS installer
#     and MSI against that authority, with a SHA-256 digest;
#   - with the signature taken off again, the programs and DLL are the
#     unsigned bytes, the installer too but for its PE checksum (which the
#     signature updates), and the MSI holds the same tables and streams;
#   - a signed file keeps the date of the file it signs;
#   - a wrong password fails and leaves the file as it was.
# Usage: signing.sh SOURCE_DIR WINDOWS_BUILD_DIR (one architecture's)
set -uo pipefail
src=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
cd "$work" || exit 1

# The authority and the signer's certificate, in a PKCS#12 with a password.
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
    -subj "/CN=Zelvik test authority" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr \
    -subj "/CN=Zelvik test signer" 2>/dev/null
printf 'extendedKeyUsage=codeSigning\nkeyUsage=critical,digitalSignature\n' >signer.ext
openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out signer.pem \
    -days 2 -extfile signer.ext 2>/dev/null
openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -out signer.p12 \
    -passout pass:'throw away' 2>/dev/null || fail "no PKCS#12 file"

mkdir unsigned signed
unzip -q -j "$(echo "$build"/zelvik-*.zip)" -d unsigned
cp "$build"/zelvik-*-setup.exe "$build"/zelvik-*.msi unsigned/
files=(Zelvik.exe PReadcardDll.dll preadcard-read.exe)
files+=("$(basename "$(echo "$build"/zelvik-*-setup.exe)")" "$(basename "$(echo "$build"/zelvik-*.msi)")")
# The release's date on every file (as the zip gives them), which signing
# keeps: a signed file is dated as the file it signs.
touch -d '2026-12-16 00:00:00 UTC' "${files[@]/#/unsigned/}"
cp -p "${files[@]/#/unsigned/}" signed/

ZELVIK_SIGN_P12=$work/signer.p12 ZELVIK_SIGN_PASSWORD='throw away' \
    "$src/packaging/windows/sign" "${files[@]/#/signed/}" || fail "packaging/windows/sign failed"

# The PE checksum's offset: 88 bytes into the PE header.
checksum_offset() {
    echo $(($(od -An -tu4 -j 60 -N 4 "$1") + 88))
}
for file in "${files[@]}"; do
    [ "$(stat -c %Y "signed/$file")" = "$(stat -c %Y "unsigned/$file")" ] ||
        fail "$file: signed on $(date -r "signed/$file"), not the file's own date"
    out=$(osslsigncode verify -CAfile ca.pem -in "signed/$file" 2>&1) ||
        fail "$file: osslsigncode verify: $(tail -3 <<<"$out")"
    grep -qi "sha256" <<<"$out" || fail "$file: not a SHA-256 digest: $out"
    osslsigncode remove-signature -in "signed/$file" -out "$file.bare" >/dev/null 2>&1 ||
        fail "$file: the signature does not come off"
    case $file in
        *.msi)
            for form in unsigned bare; do
                mkdir "$file.$form.dump"
                if [ $form = bare ]; then input=$file.bare; else input=unsigned/$file; fi
                msidump -s -t -d "$file.$form.dump" "$input" >/dev/null 2>&1
            done
            diff -r -x '_SummaryInformation*' -x 'DigitalSignature*' "$file.unsigned.dump" \
                "$file.bare.dump" >/dev/null || fail "$file: other tables or streams once unsigned"
            ;;
        *-setup.exe)
            # NSIS's data follows the PE image; the signature goes after it,
            # on an 8-byte boundary, so the zeros that align it stay.
            offset=$(checksum_offset "unsigned/$file")
            size=$(stat -c %s "unsigned/$file")
            padding=$(($(stat -c %s "$file.bare") - size))
            cmp <(head -c "$offset" "unsigned/$file"; tail -c +$((offset + 5)) "unsigned/$file") \
                <(head -c "$size" "$file.bare" | { head -c "$offset"; tail -c +5; }) >/dev/null &&
                [ "$padding" -ge 0 ] && [ "$padding" -lt 8 ] &&
                [ -z "$(tail -c "$padding" "$file.bare" | tr -d '\0')" ] ||
                fail "$file: other bytes than the PE checksum and alignment once unsigned"
            ;;
        *) cmp -s "unsigned/$file" "$file.bare" || fail "$file: other bytes once unsigned" ;;
    esac
done

# A wrong password: a failure, and the file as it was.
cp unsigned/Zelvik.exe wrong.exe
if ZELVIK_SIGN_P12=$work/signer.p12 ZELVIK_SIGN_PASSWORD=wrong "$src/packaging/windows/sign" \
    wrong.exe 2>/dev/null; then
    fail "a wrong password signed"
fi
cmp -s unsigned/Zelvik.exe wrong.exe || fail "a failed signing changed the file"

[ "$failures" -eq 0 ] && echo "every shipped file signs, verifies, and is the same once unsigned"
exit $((failures > 0))
