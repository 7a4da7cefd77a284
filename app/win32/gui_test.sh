#!/bin/sh
# Tamblo.exe under Wine and Xvfb, in a fresh prefix, driven with xdotool by mouse and keyboard:
# the about box at the first start, the window's layout, opening a directory, a run over it
# with subdirectories, the settings that the start and the run leave, and "Ende". Then, at a
# second start, a run of some seconds: the window answers and shows its progress meanwhile,
# clicks made during the run count for nothing, and closing the window during a run ends the
# program between two pages.
#
#   gui_test.sh TAMBLO_EXE WINTEXT_EXE SCREENSHOT_PNG
#
# The window is read through wintext.exe (texts, places, states of every control).
# Places are checked at Wine's default of 96 pixels per inch.
set -eu

tamblo=$(realpath "$1")
wintext=$(realpath "$2")
shot=$(realpath "$3")
. "$(dirname "$0")/wine_desktop.sh"

desktop_session tamblo-window

# A display and a prefix of our own.
desktop_start

# The tree to index, below the directory the program starts in.
start=$work/start
mkdir -p "$start/Musik/Rock"
printf 'not really sound' >"$start/Musik/song.mp3"
printf 'text\n' >"$start/Musik/notes.txt"
printf 'more' >"$start/Musik/Rock/track.mp3"
win_start=$(printf 'Z:%s' "$start" | tr / '\\')
# A tree whose run lasts some seconds, also with the threads that read ahead of it: 90
# folders of 40 folders with 8 files each.
big=$start/Gross
for a in $(seq -w 90); do for b in $(seq -w 40); do echo "$big/a$a/b$b"; done; done |
  xargs mkdir -p
for a in $(seq -w 90); do for b in $(seq -w 40); do for f in $(seq 8); do
  echo "$big/a$a/b$b/titel$f.mp3"
done; done; done | xargs touch
big_pages=$((1 + 90 + 90 * 40))
big_files=$((big_pages + 90 * 40 * 8))
# A folder whose file section fails: a socket is listed as a file but cannot be read.
mkdir -p "$start/Kaputt"
printf 'text\n' >"$start/Kaputt/a.txt"
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' \
  "$start/Kaputt/b.mp3"

cd "$start"
wine "$tamblo" >"$work/tamblo.log" 2>&1 &
tamblo_pid=$!

# The first start shows the about box before the window.
about=$(win --wait 60 --title Tamblo --contains Version) || fail "no about box"
text=$(printf '%s\n' "$about" | grep '^  control 65535 "Static"' || true)
printf '%s\n' "$text" | grep -q -F '"Tamblo\r\r ' || fail "about box: $text"
printf '%s\n' "$text" | grep -q -F '\r Version 1.4.0"' || fail "about box: $text"
[ "$(printf '%s\n' "$text" | grep -o -F '\r' | wc -l)" -eq 11 ] || fail "not 12 lines: $text"
[ -z "$(win --title 'Directory to HTML')" ] || fail "the window shows before the about box"
click "$about" '"OK"'

# The window after OK: every control at its place, in twips turned into pixels.
main=$(wait_for 'Directory to HTML' 'control 100 .*focus') || exit 1
px() { echo $(($1 * 96 / 1440)); }
n='\([-0-9]*\)'
rect="$n $n $n $n"
printf '%s\n' "$main" | grep -q "size $(px 8268) $(px 3156)\$" || fail "client size: $main"
# id, caption, left, top, width, height
while read -r id caption left top width height; do
  line=$(printf '%s\n' "$main" | grep "^  control $id " || true)
  [ -n "$line" ] || fail "no control $id"
  caption=$(printf "%s" "$caption" | tr _ " ")
  [ "$caption" = - ] || printf '%s\n' "$line" | grep -q -F "\"$caption\"" ||
    fail "caption of $id: $line"
  set -- $(printf '%s\n' "$line" | sed "s/.* at $rect.*/\\1 \\2 \\3 \\4/")
  want="$(px "$left") $(px "$top") $(px "$width") $(px "$height")"
  got="$1 $2 $(($3 - $1)) $(($4 - $2))"
  [ "$got" = "$want" ] || fail "control $id at $got, not $want"
done <<'EOF'
100 Ende 4284 2592 3828 444
101 HTML_erstellen 108 2592 3828 444
102 - 252 360 3792 288
103 - 4176 360 3828 1968
104 Unterverzeichnisse_mit_einlesen 288 1188 3360 264
105 nur_Sounddateien_(MP3,_M3U,_WAV,_MID) 288 1476 3396 192
106 AUTORUN.INF_und_Bildverzeichnis_erstellen 288 1764 3864 192
107 ? 3960 2592 300 444
108 Verzeichnisauswahl 108 144 8004 2316
EOF
printf '%s\n' "$main" | grep -q '^  control 105 .* checked' &&
  fail "FileFormat ticked at the first start"
# Check_Subdir lies over the frame: it comes first in the Z-order.
order=$(printf '%s\n' "$main" | awk '$1 == "control" { print $2 }' | tr '\n' ' ')
case $order in *104*108*) ;; *) fail "Z-order: $order" ;; esac
printf '%s\n' "$main" | grep -q -F '"Directory to HTML"' || fail "caption"

set -- $(printf '%s\n' "$main" | sed -n "s/^window .* screen $rect .*/\\1 \\2 \\3 \\4/p")
import -window root "$work/screen.png"
convert "$work/screen.png" -crop "$(($3 - $1))x$(($4 - $2))+$1+$2" +repage "$shot"

# The directory list shows the start directory open with its subdirectory. Mouse: pick
# "Musik"; keyboard: Enter opens it, Tab moves to "Unterverzeichnisse mit einlesen", Space
# ticks it, Shift+Tab goes back and Down only highlights "Rock".
click "$main" 'item [0-9]+ "Musik"'
xdotool key Return
main=$(wait_for 'Directory to HTML' 'item [0-9]* "Rock"') || exit 1
printf '%s\n' "$main" | grep -q 'item [0-9]* "Musik" .*selected' || fail "Musik not open: $main"
xdotool key Tab space
main=$(wait_for 'Directory to HTML' 'control 104 .* checked focus') || exit 1
xdotool key shift+Tab Down
main=$(wait_for 'Directory to HTML' 'item [0-9]* "Rock" .*selected') || exit 1

click "$main" '"HTML erstellen"'
for _ in $(seq 100); do
  [ -f "$start/Musik/Rock/Index.html" ] && break
  sleep 0.2
done
main=$(wait_for 'Directory to HTML' 'control 100 .*focus') || exit 1
printf '%s\n' "$main" | grep -q '^  control 101 .*disabled' && fail "HTML erstellen still disabled"
grep -q 'song.mp3' "$start/Musik/Index.html" || fail "Musik's page lacks song.mp3"
grep -q 'track.mp3' "$start/Musik/Rock/Index.html" || fail "Rock's page lacks track.mp3"
[ ! -e "$start/Index.html" ] || fail "a page in the start directory"

# "Ende" ends the program.
click "$main" '"Ende"'
program_ended "after Ende"
status=0
wait "$tamblo_pid" || status=$?
tamblo_pid=
[ "$status" -eq 0 ] || fail "exit status $status"

# The settings as the first start and the run left them.
wine reg query 'HKLM\SOFTWARE\Vorel\Tamblo' /reg:32 2>/dev/null | tr -d '\r' >"$work/reg.txt"
expect() {
  grep -q -x -F "    $1    REG_SZ    $2" "$work/reg.txt" || {
    cat "$work/reg.txt" >&2
    fail "setting $1 is not $2"
  }
}
expect LastPath "$win_start\\Musik"
expect ProgrammDir "$win_start\\"
expect Switch 0
expect SubDirs 1
expect FileFormat 0
expect Autorun 0

# The second start, for the long run in "Gross" (with subdirectories, as stored).
wine "$tamblo" >"$work/tamblo.log" 2>&1 &
tamblo_pid=$!
about=$(win --wait 60 --title Tamblo --contains Version) || fail "no about box at the second start"
click "$about" '"OK"'
main=$(wait_for 'Directory to HTML' 'item [0-9]* "start"') || exit 1
click "$main" 'item [0-9]+ "start"'
xdotool key Return
main=$(wait_for 'Directory to HTML' 'item [0-9]* "Gross"') || exit 1
click "$main" 'item [0-9]+ "Gross"'
xdotool key Return
main=$(wait_for 'Directory to HTML' 'item [0-9]* "a01"') || exit 1
printf '%s\n' "$main" | grep -q '^  control 104 .* checked' || fail "SubDirs not ticked: $main"
xid=$(xdotool search --name '^Directory to HTML$' | head -n 1)
[ -n "$xid" ] || fail "no X window named Directory to HTML"

# pixels COLOR GEOMETRY: how many pixels of that colour a part of the screen shows now.
pixels() {
  import -window root "$work/now.png"
  convert "$work/now.png" -crop "$2" +repage txt:- | grep -c "$1" || true
}
# The inside of "Ende", its edges left out: its text is black while it is enabled, grey when
# disabled. And the whole window on the screen.
set -- $(printf '%s\n' "$main" | sed -n "s/^  control 100 .* at $rect.*/\\1 \\2 \\3 \\4/p")
ende_box="$(($3 - $1 - 12))x$(($4 - $2 - 12))"
left=$1 top=$2
set -- $(printf '%s\n' "$main" | sed -n "s/^window .* client $n $n .*/\\1 \\2/p")
ende_box="$ende_box+$(($1 + left + 6))+$(($2 + top + 6))"
set -- $(printf '%s\n' "$main" | sed -n "s/^window .* screen $rect .*/\\1 \\2 \\3 \\4/p")
window_box="$(($3 - $1))x$(($4 - $2))+$1+$2"
cover_at="+$(($1 + 20))+$(($2 + 20))"
[ "$(pixels '#000000' "$ende_box")" -gt 20 ] || fail "no black text on Ende before the run"

# The caption as the X server has it, every tenth of a second, from now until told to stop.
captions=$work/captions.txt
: >"$captions"
(while [ ! -e "$work/stop-watching" ]; do
  xdotool getwindowname "$xid" 2>/dev/null || echo gone
  sleep 0.1
done) >"$captions" &
watcher=$!

# pages: every page of the tree with its time of change, one a line.
pages() { find "$big" -name Index.html -exec stat -c '%y %n' {} + | sort -k 4; }

# The run, then at once two more clicks on "HTML erstellen", one on "Ende" and one on "?", and
# Enter, which would press "Ende" once the run has given it the focus.
run_start=$(date +%s)
click "$main" '"HTML erstellen"'
click "$main" '"HTML erstellen"'
click "$main" '"HTML erstellen"'
click "$main" '"Ende"'
click "$main" '^  control 107 '
xdotool key Return
# The window answers during the run: its controls and caption read through Wine; a red window
# laid over it for a moment leaves nothing red once the window has painted itself again, with
# "Ende" drawn disabled.
busy=$(timeout 60 wine "$wintext" 2>/dev/null | tr -d '\r') || fail "the window did not answer"
printf '%s\n' "$busy" | grep -q '^window "Directory to HTML - [0-9]* Seiten geschrieben"' ||
  fail "no progress in the caption during the run: $busy"
for id in 100 101 102 103 104 105 106; do
  printf '%s\n' "$busy" | grep -q "^  control $id .*disabled" || fail "control $id enabled: $busy"
done
printf '%s\n' "$busy" | grep -q '^  control 107 .*disabled' && fail "? disabled: $busy"
convert -size 300x150 xc:red "$work/red.png"
display -geometry "$cover_at" "$work/red.png" &
cover=$!
sleep 0.5
[ "$(pixels '#FF0000' "$window_box")" -gt 0 ] || fail "the red window did not cover the window"
kill "$cover"
wait "$cover" 2>/dev/null || true
sleep 0.5
[ "$(pixels '#FF0000' "$window_box")" -eq 0 ] || fail "the window was not repainted during the run"
[ "$(pixels '#000000' "$ende_box")" -eq 0 ] || fail "Ende drawn enabled during the run"
# All of that must have happened during the run, or it shows nothing.
case $(xdotool getwindowname "$xid") in
  *" Seiten geschrieben") watched=$(($(date +%s) - run_start)) ;;
  *) fail "the run ended before it was watched: the tree is too small for this machine" ;;
esac
printf '%s\n' "$busy" | grep -q '^window "Tamblo"' && fail "about box during the run"

main=$(wait_for 'Directory to HTML' 'control 100 .*focus') || exit 1
printf '%s\n' "$main" | grep -q ' disabled' && fail "a control still disabled: $main"
echo "the long run: $big_pages pages in about $(($(date +%s) - run_start)) s, watched for $watched s"
after=$(pages)
sleep 3
touch "$work/stop-watching"
wait "$watcher"
kill -0 "$tamblo_pid" 2>/dev/null || fail "Ende or Enter during the run ended the program"
[ -z "$(win --title Tamblo)" ] || fail "the click on ? during the run opened the about box"
[ "$(pages)" = "$after" ] || fail "pages written again after the run"
[ "$(printf '%s\n' "$after" | wc -l)" -eq "$big_pages" ] || fail "not $big_pages pages"
# The captions: the count of pages grows through one run, then what it did, then the window's
# own caption stays.
awk -v total="$big_pages" '
  /^Directory to HTML - [0-9]+ Seiten? geschrieben$/ {
    if (ended) { print "a run after the run: " $0; bad = 1 }
    if ($5 < last) { print "the count went back: " last " then " $5; bad = 1 }
    if ($5 != last) steps++
    last = $5; next
  }
  /^Directory to HTML - fertig: [0-9]+ Seiten? geschrieben, [0-9]+ Ordner ausgelassen$/ {
    if (steps) ended = 1
    if ($6 != total) { print "pages written: " $0; bad = 1 }
    next
  }
  /^Directory to HTML$/ { if (steps) ended = 1; next }
  { print "caption: " $0; bad = 1 }
  END {
    if (steps < 3) { print "progress seen at " steps " counts only"; bad = 1 }
    if (!ended) { print "the run never ended"; bad = 1 }
    if (last >= total) { print "count " last " beyond " total " pages"; bad = 1 }
    exit bad
  }' "$captions" || fail "captions during the run (see above)"

# Closing the window during a run ends the program once the page being written is complete:
# every page is then whole, the new ones and those the run did not reach.
footer=$(tail -c 64 "$start/Musik/Index.html" | od -An -tx1)
# The files of the long tree given another time, so that its pages differ and the run writes
# them anew: a page that would hold its bytes already is left as it is.
find "$big" -name '*.mp3' -exec touch -d '2020-06-01 12:00' {} +
sleep 1
touch "$work/before-close"
click "$main" '"HTML erstellen"'
# The count holds the pages left as they were (those outside the long tree, and its folders
# of folders): closed past 300, well over 100 of the long tree's are written anew.
for _ in $(seq 300); do
  case $(xdotool getwindowname "$xid" 2>/dev/null) in
    *" - "[3-9][0-9][0-9]" Seiten geschrieben" | *" - "[1-9][0-9][0-9][0-9]" Seiten geschrieben") break ;;
  esac
  sleep 0.1
done
xdotool key alt+F4
program_ended "20 s after the window was closed"
status=0
wait "$tamblo_pid" || status=$?
tamblo_pid=
[ "$status" -eq 0 ] || fail "exit status $status after closing during a run"
newer=$(find "$big" -name Index.html -newer "$work/before-close" | wc -l)
[ "$newer" -ge 100 ] && [ "$newer" -lt "$big_pages" ] ||
  fail "$newer of $big_pages pages written before the end: the close did not stop the run"
find "$big" -name Index.html | while read -r page; do
  [ "$(tail -c 64 "$page" | od -An -tx1)" = "$footer" ] || echo "$page"
done >"$work/broken.txt"
[ ! -s "$work/broken.txt" ] || fail "pages not complete: $(head -n 3 "$work/broken.txt")"
[ "$(find "$big" -type f | wc -l)" -eq "$big_files" ] || fail "files left over in the tree"

# A third start: the message of a failed file section is shown over the window, owned by it,
# and ends the program when closed.
wine "$tamblo" >"$work/tamblo.log" 2>&1 &
tamblo_pid=$!
about=$(win --wait 60 --title Tamblo --contains Version) || fail "no about box at the third start"
click "$about" '"OK"'
main=$(wait_for 'Directory to HTML' 'item [0-9]* "start"') || exit 1
click "$main" 'item [0-9]+ "start"'
xdotool key Return
main=$(wait_for 'Directory to HTML' 'item [0-9]* "Kaputt"') || exit 1
click "$main" 'item [0-9]+ "Kaputt"'
xdotool key Return
main=$(wait_for 'Directory to HTML' 'item [0-9]* "Kaputt" .*selected') || exit 1
click "$main" '"HTML erstellen"'
box=$(win --wait 60 --title Tamblo --contains 'Fehlercode ')
printf '%s\n' "$box" | grep -q '^  control 65535 "Static" "Fehlercode ' ||
  fail "no message of the file section: $box"
printf '%s\n' "$box" | grep -q '^window "Tamblo" .* owner "Directory to HTML' ||
  fail "the message is not owned by the window: $box"
click "$box" '"OK"'
program_ended "after the message"
status=0
wait "$tamblo_pid" || status=$?
tamblo_pid=
[ "$status" -eq 1 ] || fail "exit status $status after the message, want 1"
echo "window test passed"
