#!/bin/sh
# A build on a machine with neither GoogleTest nor the cross compiler, from a fresh copy of
# the sources: `cmake --preset native` says so and builds tamblo without tests and without
# the launcher; `tamblo -r -a` then names the missing launcher and where it looked, and writes
# nothing; the package target fails rather than make a package without the launcher.
#
#   bare_build_test.sh SOURCE_DIR WORK_DIR
set -eu
source=$(realpath "$1")
work=$2

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work/src" "$work/config"
work=$(realpath "$work")
tar -C "$source" --exclude=./build --exclude=./.git --exclude=./tests/e2e/node_modules -cf - . |
  tar -C "$work/src" -xf -
cd "$work/src"
# As if neither were installed: find_package and find_program find nothing.
cmake --preset native -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DTAMBLO_MINGW_CC= \
  >"$work/configure.log" 2>&1 || {
  cat "$work/configure.log" >&2
  fail "cmake --preset native"
}
grep -q 'GoogleTest not found' "$work/configure.log" || fail "no note of the missing GoogleTest"
grep -q 'i686-w64-mingw32-gcc not found' "$work/configure.log" ||
  fail "no note of the missing cross compiler"
cmake --build --preset native -j 4 >"$work/build.log" 2>&1 || {
  tail -30 "$work/build.log" >&2
  fail "cmake --build --preset native"
}
built=$work/src/build/native
[ -x "$built/tamblo" ] || fail "no tamblo built"
[ ! -e "$built/tamblo_tests" ] || fail "a test program was built"
[ ! -e "$built/shelexec.exe" ] || fail "a launcher was built"
[ ! -e "$built/CTestTestfile.cmake" ] || fail "tests were set up"
"$built/tamblo" --version | grep -q '^tamblo [0-9]' || fail "tamblo --version"

# -a: refused before anything is written, also the setting LastPath.
cp -r "$source/sample/Musik" "$work/Musik"
find "$work/Musik" -printf '%p %s %T@\n' | sort >"$work/before"
status=0
XDG_CONFIG_HOME="$work/config" LC_ALL=C "$built/tamblo" -r -a "$work/Musik" \
  >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 1 ] || fail "tamblo -r -a: exit status $status"
want="tamblo: -a: shelexec.exe missing from the folder of the support files $built/ (another folder: --program-dir)"
[ "$(cat "$work/err")" = "$want" ] || fail "tamblo -r -a says: $(cat "$work/err")"
find "$work/Musik" -printf '%p %s %T@\n' | sort >"$work/after"
cmp -s "$work/before" "$work/after" || fail "tamblo -r -a wrote: $(diff "$work/before" "$work/after")"
[ -z "$(ls -A "$work/config")" ] || fail "tamblo -r -a wrote its settings"
# Without -a the run goes ahead.
XDG_CONFIG_HOME="$work/config" "$built/tamblo" -r "$work/Musik" || fail "tamblo -r"
[ -f "$work/Musik/Index.html" ] || fail "tamblo -r wrote no page"

status=0
cmake --build --preset native --target package >"$work/package.log" 2>&1 || status=$?
[ "$status" != 0 ] || fail "the package target made a package without the launcher"
grep -q 'The package needs the launcher shelexec.exe' "$work/package.log" ||
  fail "the package target failed without naming the launcher: $(tail -5 "$work/package.log")"
[ -z "$(find "$built" -maxdepth 1 -name '*.deb')" ] || fail "a package was left: $(ls "$built"/*.deb)"
echo "bare build passed: tamblo without tests and launcher, -a refused, no package"
