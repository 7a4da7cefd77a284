#!/bin/sh
# The Windows installer and zip under Wine and Xvfb, in a fresh prefix, as a user gets them: the
# silent install with tamblo-cli.exe on the PATH, the programs' manifests, the Start-menu entry
# (Tamblo in the user's Music folder), Tamblo.exe started from the installed folder (the about
# box, then the window, a run over a copy of the sample tree made from the window), the setting
# ProgrammDir, pages made with the installed tamblo-cli.exe, all checked in headless Chromium;
# the uninstaller refusing while Tamblo runs, then the silent uninstall, and the zip unpacked
# into a folder with a blank and run from there.
#
#   wine_install_test.sh SETUP_EXE ZIP WINTEXT_EXE SOURCE_DIR VERSION
set -eu
setup=$(realpath "$1")
zip=$(realpath "$2")
wintext=$(realpath "$3")
source=$(realpath "$4")
version=$5
. "$source/app/win32/wine_desktop.sh"

# Short paths: the window's directory list shows the start folder's parents without scrolling.
desktop_session tamblo-setup

# No menu entries of the Unix desktop: the Start menu stays inside the prefix.
WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d'
# Wine names Unix files in the charset of LC_CTYPE: the sample's names need UTF-8.
LC_ALL=C.UTF-8
export WINEDLLOVERRIDES LC_ALL
desktop_start

reg_query() {
  out=$(wine reg query "$@" /reg:32 2>/dev/null) || return 1
  printf '%s\n' "$out" | tr -d '\r'
}
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tamblo'
settings_key='HKLM\SOFTWARE\Vorel\Tamblo'
setting() { reg_query "$settings_key" /v "$1" | sed -n "s/^    $1    REG_SZ    //p"; }

python3 "$source/packaging/pe_version.py" "$version" "$setup" || fail "the installer's version"

# The silent install, into the Program Files folder of 32-bit programs, with the PATH.
wine "$setup" /S /PATH >/dev/null 2>&1 || fail "the silent install"
if [ -d "$WINEPREFIX/drive_c/Program Files (x86)" ]; then
  programs='Program Files (x86)'
else
  programs='Program Files'
fi
installed=$WINEPREFIX/drive_c/$programs/Tamblo
win_installed="C:\\$programs\\Tamblo"
files="Tamblo.exe tamblo-cli.exe shelexec.exe MP3.gif M3U.gif Music.gif Folder_Blue.gif background.gif"
for f in $files Uninstall.exe; do
  [ -f "$installed/$f" ] || fail "$win_installed\\$f not installed"
done
python3 "$source/packaging/pe_version.py" "$version" "$installed/Tamblo.exe" "$installed/tamblo-cli.exe" ||
  fail "the programs' version"
python3 "$source/packaging/pe_manifest.py" "$installed/Tamblo.exe" "$installed/tamblo-cli.exe" \
  "$installed/shelexec.exe" || fail "the programs' manifests"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tamblo.lnk"
[ -f "$menu" ] || fail "no Start-menu entry"

# tamblo-cli.exe on the PATH, from any folder, with its help in the terms of Windows.
environment='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
system_path() { reg_query "$environment" /v Path | sed -n 's/^    Path    REG_[A-Z_]*SZ    //p'; }
case ";$(system_path);" in
  *";$win_installed;"*) ;;
  *) fail "the PATH lacks the installed folder: $(system_path)" ;;
esac
help=$(cd "$work" && wine cmd /c 'tamblo-cli.exe --help' 2>/dev/null | tr -d '\r') ||
  fail "tamblo-cli.exe not found on the PATH"
case $help in
  "Usage: tamblo-cli [-r|--subdirs]"*) ;;
  *) fail "usage of tamblo-cli.exe: $(printf '%s\n' "$help" | head -n 3)" ;;
esac
printf '%s\n' "$help" | grep -q -F -- '--exclude ".*"' || fail "help without double quotes: $help"

# The Start-menu entry starts Tamblo in the Music folder of the user who starts it: at the first
# start, with no LastPath, that folder is open. Wine links the folder to the Unix home; here it
# is a folder of its own.
profile=$(wine cmd /c 'echo %USERPROFILE%' 2>/dev/null | tr -d '\r')
music=$(winepath -u "$profile\\Music" 2>/dev/null)
[ -n "$music" ] || fail "no Music folder in $profile"
if [ -L "$music" ]; then rm "$music"; fi
mkdir -p "$music"
wine start 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Tamblo.lnk' >/dev/null 2>&1 ||
  fail "the Start-menu entry does not start"
about=$(win --wait 60 --title Tamblo --contains Version) || fail "no about box from the menu"
click "$about" '"OK"'
main=$(wait_for 'Directory to HTML' 'item [0-9]* "Music" .*selected') || exit 1
click "$main" '"Ende"'
win --wait 20 --title 'Directory to HTML' --gone >/dev/null || fail "still running after Ende"
# The window stores the folder it opened at its first start, as it always has.
[ "$(setting LastPath)" = "$profile\\Music\\" ] || fail "LastPath after the menu: $(setting LastPath)"
# A first start again for the start from the installed folder below.
wine reg delete "$settings_key" /v LastPath /f /reg:32 >/dev/null 2>&1 || fail "reg delete LastPath"
reg_query "$uninstall_key" >"$work/uninstall.txt" || fail "no uninstall entry"
for entry in "DisplayName    REG_SZ    Tamblo" "DisplayVersion    REG_SZ    $version" \
  "UninstallString    REG_SZ    \"$win_installed\\Uninstall.exe\"" \
  "QuietUninstallString    REG_SZ    \"$win_installed\\Uninstall.exe\" /S"; do
  grep -q -x -F "    $entry" "$work/uninstall.txt" || {
    cat "$work/uninstall.txt" >&2
    fail "uninstall entry lacks $entry"
  }
done

# A tree to index below the folder the window starts in.
start=$work/start
mkdir -p "$start"
cp -r "$source/sample/Musik" "$start/Musik"
find "$start" \( -iname Index.html -o -iname Autorun.inf \) -delete
rm -rf "$start/Musik/Autorun"

# Tamblo.exe from the installed folder: the about box, then the window.
cd "$start"
wine "$installed/Tamblo.exe" >"$work/tamblo.log" 2>&1 &
tamblo_pid=$!
about=$(win --wait 60 --title Tamblo --contains Version) || fail "no about box"
printf '%s\n' "$about" | grep -q -F "Version $version" || fail "about box: $about"

click "$about" '"OK"'
main=$(wait_for 'Directory to HTML' 'control 100 .*focus') || exit 1
[ "$(setting ProgrammDir)" = "$win_installed\\" ] ||
  fail "ProgrammDir is \"$(setting ProgrammDir)\", not the installed folder"

# From the window: open Musik, tick "Unterverzeichnisse mit einlesen", "HTML erstellen".
click "$main" 'item [0-9]+ "Musik"'
xdotool key Return
main=$(wait_for 'Directory to HTML' 'item [0-9]* "Anna & Ben"') || exit 1
xdotool key Tab space
main=$(wait_for 'Directory to HTML' 'control 104 .* checked focus') || exit 1
click "$main" '"HTML erstellen"'
for _ in $(seq 100); do
  [ -f "$start/Musik/Klänge/Index.html" ] && break
  sleep 0.2
done
main=$(wait_for 'Directory to HTML' 'control 100 .*focus') || exit 1
click "$main" '"Ende"'
program_ended "after Ende"
tamblo_pid=
cd "$work"
node "$source/tests/e2e/pages_test.mjs" pages --tree "$start/Musik" --wine-prefix "$WINEPREFIX" \
  --work "$work/window" --pictures-in "$installed" || fail "the window's pages"

# The installed command line, started from another folder, takes the installed pictures.
mkdir -p "$work/elsewhere"
cli_pages() {
  mode=$1
  shift
  node "$source/tests/e2e/pages_test.mjs" "$mode" --tamblo "$installed/tamblo-cli.exe" \
    --wine-prefix "$WINEPREFIX" --sample "$source/sample/Musik" --work "$work/cli-$mode" \
    --cwd "$work/elsewhere" "$@" || fail "tamblo-cli.exe $mode"
}
cli_pages pages --pictures-in "$installed"
cli_pages autorun

# The uninstaller runs a copy of itself and returns at once; the copy's process of this prefix.
uninstaller_running() {
  for p in $(pgrep -f 'Au_\.exe' || true); do
    tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -q -x -F "WINEPREFIX=$WINEPREFIX" && return 0
  done
  return 1
}
# While Tamblo runs, the uninstaller refuses: without a window it changes nothing, with its
# window it asks to close Tamblo first.
cd "$start"
wine "$installed/Tamblo.exe" >"$work/tamblo.log" 2>&1 &
tamblo_pid=$!
about=$(win --wait 60 --title Tamblo --contains Version) || fail "no about box"
click "$about" '"OK"'
main=$(wait_for 'Directory to HTML' 'control 100 .*focus') || exit 1
wine "$installed/Uninstall.exe" /S >/dev/null 2>&1 || true
sleep 1
for _ in $(seq 60); do uninstaller_running || break; sleep 0.5; done
for f in $files Uninstall.exe; do
  [ -f "$installed/$f" ] || fail "$f removed while Tamblo runs"
done
reg_query "$uninstall_key" >/dev/null || fail "the uninstall entry removed while Tamblo runs"
[ -f "$menu" ] || fail "the Start-menu entry removed while Tamblo runs"
wine "$installed/Uninstall.exe" >/dev/null 2>&1 &
ask=$(win --wait 60 --title "Tamblo $version Uninstall" --contains 'still running') ||
  fail "the uninstaller does not ask to close Tamblo"
click "$ask" '"Cancel"'
for _ in $(seq 60); do uninstaller_running || break; sleep 0.5; done
[ -f "$installed/Tamblo.exe" ] || fail "Tamblo.exe removed after Cancel"
click "$main" '"Ende"'
program_ended "after Ende"
tamblo_pid=
cd "$work"

# The silent uninstall: wait for its copy's work.
wine "$installed/Uninstall.exe" /S >/dev/null 2>&1 || fail "the silent uninstall"
for _ in $(seq 60); do
  [ ! -e "$installed" ] && ! reg_query "$uninstall_key" >/dev/null && [ -z "$(setting ProgrammDir)" ] &&
    break
  sleep 0.5
done
[ ! -e "$installed" ] || fail "left after uninstalling: $(ls -A "$installed")"
[ ! -e "$menu" ] || fail "the Start-menu entry is left"
reg_query "$uninstall_key" >/dev/null && fail "the uninstall entry is left"
[ -z "$(setting ProgrammDir)" ] || fail "ProgrammDir still names the removed folder"
case ";$(system_path);" in
  *";$win_installed;"*) fail "the PATH still names the removed folder: $(system_path)" ;;
esac
# The user's own settings stay: the last run was the command line's with -a.
[ "$(setting LastPath)" = "Z:$(printf '%s' "$work/cli-autorun/Musik" | tr / '\\')" ] ||
  fail "the user's LastPath did not stay: $(setting LastPath)"

# The zip, unpacked into a folder with a blank: the copy uses its own folder.
mkdir -p "$work/Meine Programme"
(cd "$work/Meine Programme" && unzip -q "$zip")
copy="$work/Meine Programme/$(basename "$zip" .zip)"
for f in $files; do
  [ -f "$copy/$f" ] || fail "the zip lacks $f"
done
node "$source/tests/e2e/pages_test.mjs" pages --tamblo "$copy/tamblo-cli.exe" \
  --wine-prefix "$WINEPREFIX" --sample "$source/sample/Musik" --work "$work/zip" \
  --cwd "$work/elsewhere" --pictures-in "$copy" || fail "tamblo-cli.exe from the zip"
echo "Windows installer and zip passed"
