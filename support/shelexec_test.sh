#!/bin/sh
# The launcher under Wine, as autorun starts it from a disc, with a stand-in browser.
#
#   shelexec_test.sh SHELEXEC_EXE OPEN_RECORDER_EXE WORK_DIR
#
# Runs inside an X server (xvfb-run), since the launcher's failures are message boxes; each box
# is found with xdotool and closed with Return. Its text is read from Wine's msgbox trace.
# WINEPREFIX comes from the environment. The stand-in browser is registered for .html and .htm in
# that prefix for the length of the test and removed again at its end.
set -eu

shelexec=$1
recorder=$2
work=$3

[ -n "${DISPLAY:-}" ] || { echo "needs an X server: run under xvfb-run" >&2; exit 2; }
command -v xdotool >/dev/null || { echo "xdotool is missing" >&2; exit 2; }
: "${WINEPREFIX:?WINEPREFIX must name the test prefix}"

failures=0
fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}

# A Unix path as Wine's drive Z: names it.
winpath() {
  printf 'Z:%s' "$1" | tr / '\\'
}
# A Windows path as Wine's traces print it: "\" doubled, "ä" as \00e4.
traced() {
  printf '%s' "$1" | sed -e 's/\\/\\\\/g' -e 's/ä/\\00e4/g'
}

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
log=$work/opened.log
: >"$log"

# The disc: a name with a space and an umlaut, the root page and the launcher in "Autorun".
disc="$work/Meine Disc ä"
mkdir -p "$disc/Autorun" "$disc/Ordner.html"
cp "$shelexec" "$disc/Autorun/shelexec.exe"
echo '<html><body>Wurzel</body></html>' >"$disc/Index.html"
# A page of the same name where the launcher is started: resolving against the current
# directory would open this one.
mkdir -p "$work/anderswo"
echo '<html><body>falsch</body></html>' >"$work/anderswo/Index.html"
# A launcher outside a folder "Autorun" resolves against its own folder.
mkdir -p "$work/Werkzeug/Hilfe"
cp "$shelexec" "$work/Werkzeug/shelexec.exe"
echo '<html><body>Hilfe</body></html>' >"$work/Werkzeug/Hilfe/Seite.HTM"
# A disc root so deep that its page's path is longer than MAX_PATH.
deep=$work/Tiefe
for n in 1 2 3 4 5 6 7 8; do deep="$deep/Ein recht langer Ordnername $n"; done
mkdir -p "$deep/Autorun"
cp "$shelexec" "$deep/Autorun/shelexec.exe"
echo '<html><body>tief</body></html>' >"$deep/Index.html"

reg_file() {
  # UTF-16 with a byte order mark, so paths outside ASCII survive.
  { printf '\357\273\277'; cat; } | iconv -f UTF-8 -t UTF-16LE >"$1"
}
command_value=$(printf '"%s" "%s" "%%1"' "$(winpath "$recorder")" "$(winpath "$log")" |
  sed -e 's/\\/\\\\/g' -e 's/"/\\"/g')
reg_file "$work/register.reg" <<EOF
Windows Registry Editor Version 5.00

[HKEY_CLASSES_ROOT\\.html]
@="Tamblo.TestPage"

[HKEY_CLASSES_ROOT\\.htm]
@="Tamblo.TestPage"

[HKEY_CLASSES_ROOT\\Tamblo.TestPage\\shell\\open\\command]
@="$command_value"
EOF
# The test prefix has no .html or .htm class of its own (it is made without mshtml).
reg_file "$work/unregister.reg" <<'EOF'
Windows Registry Editor Version 5.00

[-HKEY_CLASSES_ROOT\.html]

[-HKEY_CLASSES_ROOT\.htm]

[-HKEY_CLASSES_ROOT\Tamblo.TestPage]
EOF
cleanup() {
  WINEDEBUG=-all wine reg import "$(winpath "$work/unregister.reg")" >/dev/null 2>&1 || true
}
trap cleanup EXIT
trap 'exit 1' INT TERM
WINEDEBUG=-all wine reg import "$(winpath "$work/register.reg")"

# Waits until the recorder's log has N lines: the shell may start the browser after the
# launcher has ended.
wait_for_lines() {
  for _ in $(seq 100); do
    [ "$(wc -l <"$log")" -ge "$1" ] && return 0
    sleep 0.2
  done
  return 1
}

# Runs the launcher from another current directory. Sets status, and message to the text of
# the message box it showed (as Wine traces it; empty when none), after closing the box.
run_launcher() {
  trace=$work/trace.txt
  (cd "$work/anderswo" && WINEDEBUG=-all,+msgbox exec wine "$1" "$2") 2>"$trace" &
  pid=$!
  boxes=0
  for _ in $(seq 150); do
    kill -0 "$pid" 2>/dev/null || break
    box=$(xdotool search --name '^Tamblo$' 2>/dev/null | head -n 1) || box=
    if [ -n "$box" ]; then
      boxes=$((boxes + 1))
      xdotool windowfocus --sync "$box" key Return 2>/dev/null || true
      sleep 0.5
    else
      sleep 0.2
    fi
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    fail "$2: the launcher did not end"
  fi
  status=0
  wait "$pid" || status=$?
  message=$(sed -n 's/.*MSGBOX_OnInit L"\(.*\)"$/\1/p' "$trace")
  if [ "$boxes" -eq 0 ] && [ -n "$message" ]; then
    fail "$2: the message box was not seen on the display"
  fi
}

# The launcher's messages about a file (a Unix path), as traced.
not_found() {
  printf 'Die Seite \\201e%s\\201c wurde nicht gefunden.' "$(traced "$(winpath "$1")")"
}
not_a_page() {
  printf 'Die Datei \\201e%s\\201c ist keine HTML-Seite und wird nicht ge\\00f6ffnet.' \
    "$(traced "$(winpath "$1")")"
}

# launcher | page argument | exit status | page the browser gets | message shown ("" for none)
launcher=$disc/Autorun/shelexec.exe
opened=0
while IFS='|' read -r exe page want_status want_page want_message; do
  run_launcher "$exe" "$page"
  [ "$status" -eq "$want_status" ] || fail "$page: exit status $status, want $want_status"
  [ "$message" = "$want_message" ] || fail "$page: message \"$message\", want \"$want_message\""
  if [ -n "$want_page" ]; then
    opened=$((opened + 1))
    if wait_for_lines "$opened"; then
      got=$(sed -n "${opened}p" "$log")
      [ "$got" = "<$(winpath "$want_page")>" ] ||
        fail "$page: the browser got $got, want <$(winpath "$want_page")>"
    else
      fail "$page: the browser was not started"
      opened=$(wc -l <"$log")
    fi
  fi
done <<EOF
$launcher|.\\Index.html|0|$disc/Index.html|
$work/Werkzeug/shelexec.exe|Hilfe\\Seite.HTM|0|$work/Werkzeug/Hilfe/Seite.HTM|
$deep/Autorun/shelexec.exe|.\\Index.html|0|$deep/Index.html|
$launcher|.\\Fehlt.html|1||$(not_found "$disc/Fehlt.html")
$launcher|.\\Ordner.html|1||$(not_found "$disc/Ordner.html")
$launcher|.\\Autorun\\shelexec.exe|3||$(not_a_page "$disc/Autorun/shelexec.exe")
$launcher|.\\Autorun\\shelexec.exe:x.html|3||$(not_a_page "$disc/Autorun/shelexec.exe:x.html")
EOF

# With no program for HTML pages the shell cannot open the page: the message gives the system's
# reason, its inserts filled in (no "%1" left).
cleanup
run_launcher "$launcher" '.\Index.html'
[ "$status" -eq 4 ] || fail "unassociated page: exit status $status, want 4"
opening=$(printf 'Die Seite \\201e%s\\201c konnte nicht ge\\00f6ffnet werden:\\r\\r' \
  "$(traced "$(winpath "$disc/Index.html")")")
reason=${message#"$opening"}
if [ "$reason" = "$message" ] || [ -z "$reason" ]; then
  fail "unassociated page: message \"$message\", want \"$opening\" and the reason"
fi
case $reason in
  *%* | *'\r' | *'\n') fail "unassociated page: the reason \"$reason\" has an insert or a line end" ;;
esac

# Nothing the launcher started may still be showing a box, and no browser may start late.
if [ -n "$(xdotool search --name '^Tamblo$' 2>/dev/null)" ]; then
  fail "a message box of another process is open: the launcher ran something"
fi
if ! timeout 60 wineserver -w; then
  fail "processes of the prefix are still running"
  wineserver -k
fi
[ "$(wc -l <"$log")" -eq "$opened" ] ||
  fail "the browser was started $(wc -l <"$log") times, want $opened: $(cat "$log")"

[ "$failures" -eq 0 ] || { printf '%s failure(s)\n' "$failures" >&2; exit 1; }
echo "shelexec: all cases passed"
