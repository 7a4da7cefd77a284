# Sourced by the tests that drive Tamblo.exe under Wine and Xvfb: a scratch folder, a display
# and a fresh Wine prefix of their own, and the window read through wintext.exe and clicked
# with xdotool. The sourcing script sets `wintext` (wintext.exe) and may set WINEDLLOVERRIDES
# before desktop_start; the program under test runs with its output in $work/tamblo.log and
# its process id in `tamblo_pid`.

# desktop_session NAME: the scratch folder /tmp/NAME.XXXXXX as `work`, removed at the exit
# together with the program under test, the Wine server and the display.
desktop_session() {
  work=$(mktemp -d "/tmp/$1.XXXXXX")
  tamblo_pid=
  trap desktop_cleanup EXIT
}

desktop_cleanup() {
  [ -n "${tamblo_pid:-}" ] && kill "$tamblo_pid" 2>/dev/null || true
  desktop_stop
  rm -rf "$work"
}

# program_ended WHAT: waits up to 20 s for the program under test to end, else fails with
# "still running WHAT".
program_ended() {
  for _ in $(seq 100); do
    kill -0 "$tamblo_pid" 2>/dev/null || return 0
    sleep 0.2
  done
  fail "still running $1"
}

# fail MESSAGE: ends the test, showing what the program under test wrote.
fail() {
  printf 'FAIL: %s\n' "$*" >&2
  [ -f "$work/tamblo.log" ] && sed 's/^/tamblo: /' "$work/tamblo.log" >&2
  exit 1
}

# desktop_start: a display, then a prefix in $work/prefix with one Wine server for all starts.
desktop_start() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || fail "Xvfb did not start"
  DISPLAY=:$(cat "$work/display")
  WINEPREFIX=$work/prefix
  WINEDEBUG=-all
  WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
  export DISPLAY WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
  mkdir -p "$WINEPREFIX"
  wineserver -p
  wineboot --init >/dev/null 2>&1 || fail "wineboot"
  # There is no window manager: Wine draws the frames and captions itself.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || fail "reg add"
}

# desktop_stop: ends the Wine server and the display.
desktop_stop() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
}

# win [wintext options]: the listing of a window, without CRs.
win() { wine "$wintext" "$@" 2>/dev/null | tr -d '\r'; }

# click LISTING LINE_PATTERN [xdotool click options]: clicks the middle of the first control
# or item line matching the pattern, in the window of the listing.
click() {
  listing=$1
  pattern=$2
  shift 2
  xy=$(printf '%s\n' "$listing" | awk -v pat="$pattern" '
    /^window / { for (i = 1; i <= NF; i++) if ($i == "client") { ox = $(i + 1); oy = $(i + 2) } }
    $0 ~ pat && !done {
      for (i = 1; i <= NF; i++)
        if ($i == "at") { l = $(i + 1); t = $(i + 2); r = $(i + 3); b = $(i + 4) }
      printf "%d %d\n", ox + (l + r) / 2, oy + (t + b) / 2; done = 1
    }')
  [ -n "$xy" ] || fail "nothing to click for $pattern"
  # shellcheck disable=SC2086
  xdotool mousemove $xy click "$@" 1
}

# wait_for TITLE PATTERN: lists the window until a line matches (a few Wine starts at most).
wait_for() {
  for _ in $(seq 20); do
    listing=$(win --wait 10 --title "$1") || true
    if printf '%s\n' "$listing" | grep -q -- "$2"; then
      printf '%s\n' "$listing"
      return 0
    fi
    sleep 0.5
  done
  printf '%s\n' "$listing" >&2
  fail "window \"$1\" never showed $2"
}
