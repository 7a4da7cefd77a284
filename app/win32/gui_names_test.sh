#!/bin/sh
# Names that Win32 rewrites in a plain path (a final dot or blank, device names), an empty disc
# drive, the setting Relative and the caption after a run: tamblo-cli.exe and Tamblo.exe under
# Wine and Xvfb, in a fresh prefix, on a tree made on the Unix side.
#
#   gui_names_test.sh TAMBLO_EXE CLI_EXE WINTEXT_EXE
set -eu

tamblo=$(realpath "$1")
cli=$(realpath "$2")
wintext=$(realpath "$3")
. "$(dirname "$0")/wine_desktop.sh"

desktop_session tamblo-names
LC_ALL=C.UTF-8
export LC_ALL
desktop_start

windows() { printf 'Z:%s' "$1" | tr / '\\'; }
settings='HKLM\SOFTWARE\Vorel\Tamblo'

# The tree, three copies of it: for the command line, for the command line with --relative
# and for the window with the setting Relative.
tree=$work/tree/Namen
mkdir -p "$tree/R.E.M./con" "$tree/com1"
for f in aux.mp3 con.txt nul.mp3 com1.mp3 'Track 01.' 'notes.txt ' plain.mp3 \
  R.E.M./aux.mp3 'R.E.M./Track 02. ' R.E.M./prn R.E.M./con/nul.mid com1/lpt1.wav; do
  printf 'not really sound: %s' "$f" >"$tree/$f"
done
touch -d '2026-03-01 12:00' "$tree" "$tree"/* "$tree"/*/* "$tree"/*/*/*
for copy in a b c; do
  mkdir -p "$work/start/$copy"
  cp -a "$tree" "$work/start/$copy/"
done

# check_tree ROOT: every folder of the tree has its page, with a row for each of its files
# and a link to the page of each of its folders.
check_tree() {
  (cd "$tree" && find . -mindepth 1) | sort | while IFS= read -r entry; do
    name=${entry##*/}
    parent=$1/${entry%/*}
    page=$parent/Index.html
    [ -f "$page" ] || { echo "no page in $parent"; continue; }
    if [ -d "$tree/$entry" ]; then
      [ -f "$1/$entry/Index.html" ] || echo "no page in $1/$entry"
      grep -q -F "$name\\Index.html\">" "$page" || grep -q -F "$name/Index.html\">" "$page" ||
        echo "no link to $entry in $page"
    else
      case $name in *' ') href="${name% }%20" ;; *) href=$name ;; esac
      grep -q -F "$href\">$name</A>" "$page" || echo "no row of $entry in $page"
    fi
  done
}

cli_run() {
  dir=$1
  shift
  wine "$cli" "$@" "$(windows "$dir")" >"$work/cli.log" 2>&1 || {
    cat "$work/cli.log" >&2
    fail "tamblo-cli.exe $* $dir"
  }
  [ ! -s "$work/cli.log" ] || { cat "$work/cli.log" >&2; fail "messages of tamblo-cli.exe $*"; }
}
cli_run "$work/start/a/Namen" -r
problems=$(check_tree "$work/start/a/Namen")
[ -z "$problems" ] || fail "tamblo-cli.exe -r: $problems"
grep -q -F "HREF=\"$(windows "$work/start/a/Namen")\\R.E.M.\\aux.mp3\"" \
  "$work/start/a/Namen/R.E.M./Index.html" || fail "a link of R.E.M. lost its dot"
cli_run "$work/start/b/Namen" -r --relative
problems=$(check_tree "$work/start/b/Namen")
[ -z "$problems" ] || fail "tamblo-cli.exe -r --relative: $problems"

# A drive of type cdrom whose folder goes once the window has listed the drives: a disc drive
# whose disc was taken out.
# The Wine server sees a new drive only when it starts.
mkdir "$work/disc"
wine reg add 'HKLM\Software\Wine\Drives' /v m: /d cdrom /f >/dev/null 2>&1 || fail "reg add m:"
wineserver -k
ln -s "$work/disc" "$WINEPREFIX/dosdevices/m:"
wineserver -p
# The window starts in R.E.M. of the third copy, and its runs are relative.
wine reg add "$settings" /v LastPath /d "$(windows "$work/start/c/Namen/R.E.M.")" /f /reg:32 \
  >/dev/null 2>&1 || fail "reg add LastPath"
wine reg add "$settings" /v Relative /d 1 /f /reg:32 >/dev/null 2>&1 || fail "reg add Relative"
# The pictures that a relative run copies are beside the program, as the installer tells it.
wine reg add "$settings" /v ProgrammDir /d "$(windows "$(dirname "$tamblo")")\\" /f /reg:32 \
  >/dev/null 2>&1 || fail "reg add ProgrammDir"

cd "$work/start"
wine "$tamblo" >"$work/tamblo.log" 2>&1 &
tamblo_pid=$!
about=$(win --wait 60 --title Tamblo --contains Version) || fail "no about box"
click "$about" '"OK"'
# R.E.M. is open and listed: its folder con is shown.
main=$(wait_for 'Directory to HTML' 'item [0-9]* "con"') || exit 1
printf '%s\n' "$main" | grep -q 'item [0-9]* "R.E.M." .*selected' || fail "R.E.M. not open: $main"
printf '%s\n' "$main" | grep -q '^    item [0-9]* "m:"' || fail "no drive m: in the list: $main"
printf '%s\n' "$main" | grep -q '^    item [0-9]* "z:[^"]*" selected$' || fail "drive z: not chosen: $main"

rmdir "$work/disc"

# The empty drive: picked with the keyboard in the closed list, it is not ready; the list goes
# back to z: and R.E.M. stays open.
click "$main" '^  control 102 '
xdotool key Escape m
box=$(win --wait 20 --title Tamblo --contains 'nicht bereit') || fail "no message for the empty drive"
printf '%s\n' "$box" | grep -q '^  control 65535 "Static" "Datenträger nicht bereit" at ' ||
  fail "message for the empty drive: $box"
click "$box" '"OK"'
main=$(wait_for 'Directory to HTML' 'item [0-9]* "z:[^"]*" selected') || exit 1
kill -0 "$tamblo_pid" 2>/dev/null || fail "the program ended after the empty drive"
printf '%s\n' "$main" | grep -q 'item [0-9]* "R.E.M." .*selected' ||
  fail "R.E.M. no longer open: $main"

# Namen opened, "Unterverzeichnisse mit einlesen" ticked, "HTML erstellen".
click "$main" 'item [0-9]+ "Namen"'
xdotool key Return
main=$(wait_for 'Directory to HTML' 'item [0-9]* "com1"') || exit 1
click "$main" '"Unterverzeichnisse mit einlesen"'
main=$(wait_for 'Directory to HTML' 'control 104 .* checked') || exit 1
xid=$(xdotool search --name '^Directory to HTML$' | head -n 1)
[ -n "$xid" ] || fail "no X window named Directory to HTML"

# run_and_watch LISTING DONE: clicks "HTML erstellen" and follows the caption until it is the
# window's own again: the count of pages during the run, then DONE for some seconds.
run_and_watch() {
  captions=$work/captions.txt
  : >"$captions"
  click "$1" '"HTML erstellen"'
  for _ in $(seq 300); do
    xdotool getwindowname "$xid" >>"$captions" 2>/dev/null || echo gone >>"$captions"
    [ "$(tail -n 1 "$captions")" = 'Directory to HTML' ] && grep -q -x -F "$2" "$captions" && break
    sleep 0.1
  done
  shown=$(grep -c -x -F "$2" "$captions" || true)
  uniq "$captions" | awk -v done_text="$2" '
    /^Directory to HTML - [0-9]+ Seiten? geschrieben$/ { if (done) bad = 1; next }
    $0 == done_text { if (done || back) bad = 1; done = 1; next }
    /^Directory to HTML$/ { if (done) back = 1; next }
    { bad = 1 }
    END { exit bad || !done || !back }' ||
    fail "captions, not ending in $2: $(uniq "$captions" | tr '\n' '|')"
  # Read every tenth of a second (and each read takes some time): for some seconds.
  [ "$shown" -ge 20 ] || fail "$2 shown for $shown reads only"
}

# With the setting Relative the window's pages are those of tamblo-cli.exe --relative, byte
# for byte; another program's page stays, and its folder is counted as left out.
printf '<html>a manual</html>' >"$work/start/c/Namen/R.E.M./con/Index.html"
run_and_watch "$main" 'Directory to HTML - fertig: 3 Seiten geschrieben, 1 Ordner ausgelassen'
[ "$(cat "$work/start/c/Namen/R.E.M./con/Index.html")" = '<html>a manual</html>' ] ||
  fail "another program's page was written over"
(cd "$work/start/b" && find Namen -name Index.html | sort) >"$work/pages-b.txt"
(cd "$work/start/c" && find Namen -name Index.html | sort) >"$work/pages-c.txt"
cmp -s "$work/pages-b.txt" "$work/pages-c.txt" || fail "other pages: $(cat "$work/pages-c.txt")"
while read -r page; do
  [ "$page" = Namen/R.E.M./con/Index.html ] && continue
  cmp -s "$work/start/b/$page" "$work/start/c/$page" || fail "$page differs from the command line's"
done <"$work/pages-b.txt"

# One page: com1 alone, without its subdirectories.
main=$(wait_for 'Directory to HTML' 'control 100 .*focus') || exit 1
click "$main" 'item [0-9]+ "com1"'
xdotool key Return
main=$(wait_for 'Directory to HTML' 'item [0-9]* "com1" .*selected') || exit 1
click "$main" '"Unterverzeichnisse mit einlesen"'
main=$(wait_for 'Directory to HTML' 'control 104 "Button" "[^"]*" at [0-9 ]* focus$') || exit 1
rm "$work/start/c/Namen/com1/Index.html"
run_and_watch "$main" 'Directory to HTML - fertig: 1 Seite geschrieben, 0 Ordner ausgelassen'
grep -q -F 'lpt1.wav</A>' "$work/start/c/Namen/com1/Index.html" || fail "no page in com1"

main=$(wait_for 'Directory to HTML' 'control 100 .*focus') || exit 1
click "$main" '"Ende"'
program_ended "after Ende"
status=0
wait "$tamblo_pid" || status=$?
tamblo_pid=
[ "$status" -eq 0 ] || fail "exit status $status"
echo "names, empty drive and caption passed"
