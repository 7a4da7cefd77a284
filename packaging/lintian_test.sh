#!/bin/sh
# The Debian package as lintian, Debian's own package checker, sees it: no error and no
# warning.
#
#   lintian_test.sh BUILD_DIR WORK_DIR VERSION
set -eu
build=$(realpath "$1")
work=$2
version=$3

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

command -v lintian >/dev/null 2>&1 || fail "lintian is not installed (Debian package lintian)"
rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  fail "cpack"
}
deb=$work/package/tamblo_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$work/package")"
# Its exit status says nothing of warnings: the tags it prints do.
lintian --no-cfg "$deb" >"$work/lintian.out" 2>"$work/lintian.err" || true
if grep -E '^[EW]: ' "$work/lintian.out" >&2; then
  fail "lintian finds the errors and warnings above"
fi
grep -v 'running with root privileges' "$work/lintian.err" >&2 && fail "lintian: see above"
echo "lintian passed: $(basename "$deb"), $(grep -c . "$work/lintian.out") notes below warnings"
