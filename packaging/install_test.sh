#!/bin/sh
# The installed command line as a user gets it: `cmake --install` into a fresh prefix, the
# files where they belong, and the installed tamblo run from a folder of its own (neither the
# build folder nor the prefix) over copies of the sample tree, its pages checked in headless
# Chromium with every picture taken from the prefix.
#
#   install_test.sh BUILD_DIR SOURCE_DIR WORK_DIR
set -eu
build=$(realpath "$1")
source=$(realpath "$2")
work=$3

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work/elsewhere"
work=$(realpath "$work")
# A blank in the prefix, as in "C:\Program Files": every address must keep it whole.
prefix="$work/usr local"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || {
  cat "$work/install.log" >&2
  fail "cmake --install"
}

want="bin/tamblo share/man/man1/tamblo.1.gz share/doc/tamblo/README.md
share/tamblo/MP3.gif share/tamblo/M3U.gif share/tamblo/Music.gif share/tamblo/Folder_Blue.gif
share/tamblo/background.gif share/bash-completion/completions/tamblo
share/zsh/site-functions/_tamblo share/fish/vendor_completions.d/tamblo.fish"
# The launcher comes with the cross compiler only.
[ -f "$build/shelexec.exe" ] && want="$want share/tamblo/shelexec.exe"
for f in $want; do
  [ -f "$prefix/$f" ] || fail "$f not installed"
done
[ -x "$prefix/bin/tamblo" ] || fail "bin/tamblo is not executable"
for f in "$prefix"/share/tamblo/*; do
  cmp -s "$f" "$build/$(basename "$f")" || fail "share/tamblo/$(basename "$f") differs from the build's"
done
"$prefix/bin/tamblo" --version | grep -q "^tamblo [0-9]" || fail "tamblo --version"

# The pages: pictures from the prefix. With -a: the launcher and the pictures copied from it.
node "$source/tests/e2e/pages_test.mjs" pages --tamblo "$prefix/bin/tamblo" \
  --sample "$source/sample/Musik" --work "$work/pages" --cwd "$work/elsewhere" \
  --pictures-in "$prefix/share/tamblo"
# With --relative: the pictures copied from the prefix into the tree, which then moves.
node "$source/tests/e2e/pages_test.mjs" relative --tamblo "$prefix/bin/tamblo" \
  --sample "$source/sample/Musik" --work "$work/relative-pages" --cwd "$work/elsewhere"
if [ -f "$build/shelexec.exe" ]; then
  node "$source/tests/e2e/pages_test.mjs" autorun --tamblo "$prefix/bin/tamblo" \
    --sample "$source/sample/Musik" --work "$work/autorun" --cwd "$work/elsewhere"
  cmp -s "$prefix/share/tamblo/shelexec.exe" "$work/autorun/Musik/Autorun/shelexec.exe" ||
    fail "the disc's launcher is not the installed one"
fi
[ -z "$(ls -A "$work/elsewhere")" ] || fail "tamblo wrote into the folder it ran in"

# A relative program folder, given as the option or as the setting, is taken from the current
# directory: the page names the pictures by their full path.
mkdir -p "$work/relative/tree" "$work/relative/config/tamblo"
cp -r "$prefix/share/tamblo" "$work/relative/Bilder"
printf '%s\n' '# Tamblo settings 1' 'key "SOFTWARE\\Vorel\\Tamblo"' '  "ProgrammDir" sz "Bilder"' end \
  >"$work/relative/setting.txt"
for how in option setting; do
  rm -f "$work/relative/config/tamblo/settings.txt" "$work/relative/tree/Index.html"
  if [ $how = option ]; then
    set -- --program-dir Bilder
  else
    cp "$work/relative/setting.txt" "$work/relative/config/tamblo/settings.txt"
    set --
  fi
  (cd "$work/relative" &&
    XDG_CONFIG_HOME="$work/relative/config" "$prefix/bin/tamblo" "$@" "$work/relative/tree") ||
    fail "tamblo with the program folder as a relative $how"
  grep -q -F "<body background=\"$work/relative/Bilder/background.gif\">" "$work/relative/tree/Index.html" ||
    fail "a relative $how: $(grep background "$work/relative/tree/Index.html")"
done
echo "installed program passed"
