#!/bin/sh
# The Debian package as a user gets it: made with CPack, its dependencies declared, installed
# into this machine with dpkg, tamblo run from another folder over copies of the sample tree
# (its pages checked in headless Chromium), then removed, leaving none of its files behind.
# Needs root; a machine with a tamblo package installed already is left alone.
#
#   deb_test.sh BUILD_DIR SOURCE_DIR WORK_DIR VERSION
set -eu
build=$(realpath "$1")
source=$(realpath "$2")
work=$3
version=$4

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if [ "$(id -u)" != 0 ]; then
  echo "SKIP: installing a package needs root"
  exit 77
fi
# One machine, one tamblo package: runs of this test from other build folders wait their turn.
exec 9>/tmp/tamblo-package-test.lock
flock -w 280 9 || fail "another run of this test holds /tmp/tamblo-package-test.lock"
if dpkg-query -W -f '${Status}' tamblo 2>/dev/null | grep -q installed; then
  fail "a tamblo package is installed already: remove it (dpkg -r tamblo) to run this test"
fi

rm -rf "$work"
mkdir -p "$work/elsewhere"
work=$(realpath "$work")
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  fail "cpack"
}
deb=$work/package/tamblo_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$work/package")"

# What the package says of itself and what it holds.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6; do
  printf '%s\n' "$depends" | grep -q "\\b$lib\\b" || fail "Depends lacks $lib: $depends"
done
[ "$(dpkg-deb -f "$deb" Package)" = tamblo ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version)"
dpkg-deb -c "$deb" | awk '{ print $NF }' >"$work/contents"
for f in ./usr/bin/tamblo ./usr/share/man/man1/tamblo.1.gz ./usr/share/doc/tamblo/README.md \
  ./usr/share/doc/tamblo/copyright ./usr/share/doc/tamblo/changelog.gz \
  ./usr/share/tamblo/MP3.gif ./usr/share/tamblo/M3U.gif ./usr/share/tamblo/Music.gif \
  ./usr/share/tamblo/Folder_Blue.gif ./usr/share/tamblo/background.gif \
  ./usr/share/tamblo/shelexec.exe ./usr/share/bash-completion/completions/tamblo \
  ./usr/share/zsh/vendor-completions/_tamblo ./usr/share/fish/vendor_completions.d/tamblo.fish; do
  grep -q -x -F "$f" "$work/contents" || fail "the package lacks $f"
done

# dpkg waits for nobody: another package tool at work holds its lock for a while.
dpkg_retry() {
  for _ in $(seq 60); do
    if dpkg "$@" >>"$work/dpkg.log" 2>&1; then return 0; fi
    grep -q 'lock' "$work/dpkg.log" || break
    sleep 2
  done
  cat "$work/dpkg.log" >&2
  return 1
}
installed=
cleanup() { [ -z "$installed" ] || dpkg -r tamblo >/dev/null 2>&1 || true; }
trap cleanup EXIT
dpkg_retry -i "$deb" || fail "dpkg -i"
installed=1
dpkg-query -L tamblo >"$work/files"

cd "$work/elsewhere"
[ "$(command -v tamblo)" = /usr/bin/tamblo ] || fail "tamblo is not /usr/bin/tamblo: $(command -v tamblo)"
[ "$(tamblo --version)" = "tamblo $version" ] || fail "tamblo --version: $(tamblo --version)"
node "$source/tests/e2e/pages_test.mjs" pages --tamblo /usr/bin/tamblo \
  --sample "$source/sample/Musik" --work "$work/pages" --cwd "$work/elsewhere" \
  --pictures-in /usr/share/tamblo
node "$source/tests/e2e/pages_test.mjs" autorun --tamblo /usr/bin/tamblo \
  --sample "$source/sample/Musik" --work "$work/autorun" --cwd "$work/elsewhere"
if command -v man >/dev/null 2>&1; then
  [ "$(man -w tamblo)" = /usr/share/man/man1/tamblo.1.gz ] || fail "man -w tamblo: $(man -w tamblo)"
fi
cd "$work"

dpkg_retry -r tamblo || fail "dpkg -r"
installed=
dpkg-query -W -f '${Status}' tamblo 2>/dev/null | grep -q ' installed' && fail "still installed"
left=
while IFS= read -r f; do
  # Folders that other packages share (/usr/bin, ...) stay; every file and our own folders go.
  if [ -e "$f" ] && { [ ! -d "$f" ] || case $f in */tamblo) true ;; *) false ;; esac; }; then
    left="$left $f"
  fi
done <"$work/files"
[ -z "$left" ] || fail "left after dpkg -r:$left"
echo "Debian package passed: $(basename "$deb"), $(grep -c . "$work/files") paths, Depends: $depends"
