#!/bin/bash
# The apt repository that scripts/package --repo writes, as a desk's apt
# sees it, in an apt root of its own (its own sources, keyring, lists and
# package status; nothing of the machine's apt):
#   - a desk added with the README's zelvik.sources (its URI pointed at the
#     folder, its keyring at the published key) updates cleanly and would
#     install zelvik from it (downloaded, and apt-get -s install);
#   - a newer build published into the same folder upgrades it (apt-get -s
#     upgrade over a status that has the first installed);
#   - a repository signed by another key, and one whose Release was changed
#     after signing, are refused by apt-get update.
# The packages are small stand-ins of zelvik at two versions (the
# repository is what is tested, not the packages, which deb_package tests).
# Usage: apt_repository.sh SOURCE_DIR
set -uo pipefail
src=$1
work=$(mktemp -d)
trap 'gpgconf --kill all 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
export GNUPGHOME=$work/gnupg
mkdir -m 700 "$GNUPGHOME"
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
arch=$(dpkg --print-architecture)

# Two signing keys: the releases' own, and a stranger's.
for who in releases stranger; do
    gpg --batch --quiet --passphrase '' --quick-gen-key "Zelvik $who <$who@example.org>" \
        ed25519 sign never || fail "gpg could not make the $who key"
done

# A stand-in zelvik package at a version.
stand_in() {
    local version=$1 dir=$work/pkg-$1
    mkdir -p "$dir/DEBIAN" "$dir/usr/share/doc/zelvik" "$work/debs-$version"
    printf 'Zelvik %s\n' "$version" >"$dir/usr/share/doc/zelvik/README"
    cat >"$dir/DEBIAN/control" <<CONTROL
Package: zelvik
Version: $version
Architecture: $arch
Section: utils
Priority: optional
Maintainer: Zelvik tests <tests@example.org>
Description: stand-in of zelvik $version
CONTROL
    dpkg-deb --root-owner-group -Zxz --build "$dir" "$work/debs-$version/zelvik_${version}_$arch.deb" \
        >/dev/null
}
stand_in 1.1.0.0
stand_in 1.2.0.0

# A desk's apt, in a root of its own, with the README's source.
desk=$work/desk
mkdir -p "$desk/etc/apt/sources.list.d" "$desk/etc/apt/keyrings" "$desk/etc/apt/apt.conf.d" \
    "$desk/etc/apt/preferences.d" "$desk/var/lib/apt/lists/partial" \
    "$desk/var/cache/apt/archives/partial" "$desk/var/lib/dpkg"
: >"$desk/var/lib/dpkg/status"
sources=$(sed -n '/<!-- apt-sources -->/,/<!-- \/apt-sources -->/p' "$src/README.md" |
    sed -n "/^Types:/,/^Signed-By:/p")
[ -n "$sources" ] || fail "no zelvik.sources in the README"
# The folder served as a desk would reach it: a static web server, here
# Python's on the loopback.
mkdir -p "$work/repo"
python3 -u -m http.server --bind 127.0.0.1 --directory "$work" 0 >"$work/http.log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; gpgconf --kill all 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do
    port=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$work/http.log")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || fail "the web server did not start: $(cat "$work/http.log")"
printf '%s\n' "$sources" |
    sed -e "s|^URIs: .*|URIs: http://127.0.0.1:$port/repo|" -e "s|^Suites: .*|Suites: $suite|" \
        -e "s|^Signed-By: /etc/apt/keyrings/zelvik.gpg|Signed-By: $desk/etc/apt/keyrings/zelvik.gpg|" \
        >"$desk/etc/apt/sources.list.d/zelvik.sources"
apt_desk() {
    apt-get -q -o Dir="$desk" -o Dir::Etc="$desk/etc/apt" -o Dir::State="$desk/var/lib/apt" \
        -o Dir::State::status="$desk/var/lib/dpkg/status" -o Dir::Cache="$desk/var/cache/apt" \
        -o Debug::NoLocking=1 -o APT::Sandbox::User=root "$@"
}
publish() {
    "$src/scripts/package" --repo "$work/repo" --key "$1" --from "$2" >"$work/publish.log" 2>&1 ||
        fail "scripts/package --repo --key $1: $(cat "$work/publish.log")"
    cp "$work/repo/zelvik-archive-keyring.gpg" "$desk/etc/apt/keyrings/zelvik.gpg"
}

# The first release, and a desk that adds it.
publish releases@example.org "$work/debs-1.1.0.0"
for file in InRelease Release Release.gpg; do
    [ -s "$work/repo/dists/$suite/$file" ] || fail "no dists/$suite/$file"
done
out=$(apt_desk update 2>&1) || fail "apt-get update: $out"
[[ $out != *"W:"* && $out != *"E:"* ]] || fail "apt-get update warned: $out"
out=$(apt_desk -s install zelvik 2>&1)
[[ $out == *"Inst zelvik (1.1.0.0 Zelvik:"* ]] || fail "apt-get -s install zelvik: $out"
apt_desk -qq --download-only -y install zelvik >"$work/download.log" 2>&1 &&
    [ -f "$desk/var/cache/apt/archives/zelvik_1.1.0.0_$arch.deb" ] ||
    fail "zelvik 1.1.0.0 was not downloaded from the repository: $(cat "$work/download.log")"

# The next release into the same folder: an upgrade for a desk that has
# the first. Published within the same second as the first (as on a fast
# machine, or a desk that updates right after a publish), its index must
# still be newer, to the second, than the one the desk has: the web
# server's Last-Modified is in whole seconds, and the desk's apt asks
# If-Modified-Since.
first_release=$(stat -c %Y "$work/repo/dists/$suite/InRelease")
touch -d "@$first_release" "$desk"/var/lib/apt/lists/*InRelease
publish releases@example.org "$work/debs-1.2.0.0"
second_release=$(stat -c %Y "$work/repo/dists/$suite/InRelease")
[ "$second_release" -gt "$first_release" ] ||
    fail "the republished InRelease ($second_release) is not newer than the first ($first_release)"
dpkg-deb -f "$work/debs-1.1.0.0/zelvik_1.1.0.0_$arch.deb" >"$desk/var/lib/dpkg/status"
echo "Status: install ok installed" >>"$desk/var/lib/dpkg/status"
out=$(apt_desk update 2>&1) || fail "apt-get update after the second release: $out"
out=$(apt_desk -s upgrade 2>&1)
[[ $out == *"Inst zelvik [1.1.0.0] (1.2.0.0 Zelvik:"* ]] || fail "apt-get -s upgrade: $out"
[ "$(find "$work/repo/pool" -name 'zelvik_*.deb' | wc -l)" -eq 1 ] ||
    fail "the pool holds: $(find "$work/repo/pool" -name '*.deb')"

# Signed by another key than the desk's: refused.
cp -a "$work/repo" "$work/repo-good"
publish stranger@example.org "$work/debs-1.2.0.0"
cp "$work/repo-good/zelvik-archive-keyring.gpg" "$desk/etc/apt/keyrings/zelvik.gpg"
# apt's words differ with its verifier: gpgv (Debian 12) says NO_PUBKEY,
# sqv (Debian 13) "Missing key"; either way the index is not taken.
refused() {
    [[ $1 == *"W: "* || $1 == *"E: "* ]] && [[ $1 == *"NO_PUBKEY"* || $1 == *"Missing key"* ||
        $1 == *"BADSIG"* || $1 == *"signatures were invalid"* || $1 == *"not signed"* ||
        $1 == *"Bad signature"* || $1 == *"signature"*"failed"* ]]
}
out=$(apt_desk update 2>&1)
refused "$out" || fail "a repository signed by another key was taken: $out"

# Changed after signing: refused.
rm -rf "$work/repo"
cp -a "$work/repo-good" "$work/repo"
rm -rf "$desk/var/lib/apt/lists"/*_dists_* 2>/dev/null
for file in InRelease Release; do
    sed -i 's/^Label: Zelvik$/Label: Zelvik (changed)/' "$work/repo/dists/$suite/$file"
done
out=$(apt_desk update 2>&1)
refused "$out" || fail "a Release changed after signing was taken: $out"

# Of two packages, one that reprepro passes over (it has no Section) fails
# the publish, naming it, rather than leave a repository without it beside
# the other.
mkdir -p "$work/pkg-nosection/DEBIAN" "$work/debs-nosection"
sed '/^Section:/d; s/^Package: .*/Package: zelvik-extra/' "$work/pkg-1.2.0.0/DEBIAN/control" \
    >"$work/pkg-nosection/DEBIAN/control"
dpkg-deb --root-owner-group -Zxz --build "$work/pkg-nosection" \
    "$work/debs-nosection/zelvik-extra_1.2.0.0_$arch.deb" >/dev/null
cp "$work/debs-1.2.0.0/zelvik_1.2.0.0_$arch.deb" "$work/debs-nosection/"
if "$src/scripts/package" --repo "$work/repo-skipped" --key releases@example.org \
    --from "$work/debs-nosection" >"$work/skipped.log" 2>&1; then
    fail "a package that reprepro passed over was published: $(cat "$work/skipped.log")"
elif ! grep -q "zelvik-extra" "$work/skipped.log"; then
    fail "the skipped package is not named: $(cat "$work/skipped.log")"
fi

[ "$failures" -eq 0 ] && echo "the apt repository installs, upgrades and refuses as apt does"
exit $((failures > 0))
