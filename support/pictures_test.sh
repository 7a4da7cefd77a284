#!/bin/sh
# The committed pictures are what draw-pictures makes, and they decode to what it drew.
#
#   pictures_test.sh SUPPORT_DIR WORK_DIR
#
# draw-pictures writes every drawing twice: as GIF (or ICO) through our own encoder and as PNG
# through zlib. ImageMagick decodes both and must find no pixel that differs. Noise pictures,
# large enough to fill and reset the LZW code table, check the encoder beyond the small icons.
set -eu

support=$1
work=$2
rm -rf "$work"
mkdir -p "$work"

python3 "$support/draw-pictures" --out "$work/drawn" --png "$work/png" --self-test "$work/noise"

failures=0
fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}

for name in MP3.gif M3U.gif Music.gif Folder_Blue.gif background.gif; do
  cmp -s "$support/pictures/$name" "$work/drawn/$name" ||
    fail "support/pictures/$name differs from what draw-pictures makes: run it and commit"
done
cmp -s "$support/tamblo.ico" "$work/drawn/tamblo.ico" ||
  fail "support/tamblo.ico differs from what draw-pictures makes: run it and commit"

# A decoded file against its reference rendering: same size, no pixel different.
same_pixels() {
  differing=$(compare -metric AE "$1" "$2" null: 2>&1) || true
  [ "$differing" = 0 ] || fail "$1 against $2: $differing"
}

# name | width x height, as the pages show it
while IFS='|' read -r name size; do
  same_pixels "$support/pictures/$name.gif" "$work/png/$name.png"
  got=$(identify -format '%wx%h' "$support/pictures/$name.gif" 2>&1) || true
  [ "$got" = "$size" ] || fail "$name.gif is $got, want $size"
done <<EOF
MP3|15x15
M3U|15x15
Music|15x15
Folder_Blue|36x23
background|64x64
EOF

same_pixels "$support/tamblo.ico[0]" "$work/png/tamblo-32.png"
same_pixels "$support/tamblo.ico[1]" "$work/png/tamblo-16.png"
got=$(identify -format '%wx%h:%z ' "$support/tamblo.ico" 2>&1) || true
[ "$got" = "32x32:4 16x16:4 " ] || fail "tamblo.ico holds $got, want 32x32 and 16x16 with 4 bits"

for gif in "$work"/noise/*.gif; do
  same_pixels "$gif" "${gif%.gif}.png"
done

[ "$failures" -eq 0 ] || { printf '%s failure(s)\n' "$failures" >&2; exit 1; }
echo "pictures: all checks passed"
