#!/usr/bin/env bash
# Starts or stops a virtual X display with the openbox window manager, by process id.
#   xsession.sh start [WxH]   writes the display name to build/xsession/display
#   xsession.sh stop
# Xvfb chooses a free display itself and writes its number once it accepts connections; openbox
# counts as up once it has put _NET_SUPPORTING_WM_CHECK on the root window. If either does not
# come up within the wait (ORVI_XSESSION_WAIT seconds, 60 by default), whatever was started is
# stopped again before the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."
state=build/xsession
mkdir -p "$state"
# Generous: on a loaded two-core machine either can take many seconds.
wait_seconds=${ORVI_XSESSION_WAIT:-60}

start() {
  local size=${1:-1920x1080} display="" deadline
  # A session this script started before would lose its process ids: end it first.
  stop
  trap stop EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  deadline=$((SECONDS + wait_seconds))

  # Made empty here, so the wait below can read it before Xvfb's own redirection has made it.
  : >"$state/xvfb.display"
  # -noreset: by default Xvfb resets when its last client leaves, and a client connecting during
  # that reset is dropped; the polling below connects and leaves while openbox is connecting.
  Xvfb -displayfd 3 -noreset -screen 0 "${size}x24" -nolisten tcp \
    3>"$state/xvfb.display" >"$state/xvfb.log" 2>&1 </dev/null &
  echo $! >"$state/xvfb.pid"
  # Xvfb ends the number with a newline; until then the number may not be whole.
  until [ "$(wc -l <"$state/xvfb.display")" -ge 1 ]; do
    alive xvfb || fail "Xvfb ended before it came up" "$state/xvfb.log"
    [ "$SECONDS" -lt "$deadline" ] || fail "Xvfb did not come up" "$state/xvfb.log"
    sleep 0.1
  done
  display=":$(tr -dc 0-9 <"$state/xvfb.display")"

  DISPLAY=$display openbox --sm-disable >"$state/openbox.log" 2>&1 </dev/null &
  echo $! >"$state/openbox.pid"
  until DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id #"; do
    alive openbox || fail "openbox ended before it came up" "$state/openbox.log"
    alive xvfb || fail "Xvfb ended before openbox came up" "$state/xvfb.log"
    [ "$SECONDS" -lt "$deadline" ] || fail "openbox did not come up" "$state/openbox.log"
    sleep 0.1
  done
  echo "$display" >"$state/display"
  trap - EXIT INT TERM
}

# alive NAME: whether the process in $state/NAME.pid is still running.
alive() {
  local pid
  pid=$(cat "$state/$1.pid" 2>/dev/null) || return 1
  running "$pid"
}

# running PID: whether the process exists and has not ended (a zombie has ended).
running() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

fail() {
  echo "xsession.sh: $1" >&2
  [ -s "$2" ] && sed 's/^/  /' "$2" >&2
  exit 1
}

stop() {
  local f pid
  for f in openbox xvfb; do
    [ -f "$state/$f.pid" ] || continue
    pid=$(cat "$state/$f.pid")
    # The id is only ours while it still names the program started under it.
    if grep -qix "$f" "/proc/$pid/comm" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 50); do running "$pid" || break; sleep 0.1; done
      if running "$pid"; then kill -9 "$pid" 2>/dev/null || true; fi
    fi
    rm -f "$state/$f.pid"
  done
  rm -f "$state/display" "$state/xvfb.display"
}

case "${1:-}" in
  start) start "${2:-}" ;;
  stop) stop ;;
  *) echo "usage: $0 start [WxH] | stop" >&2; exit 2 ;;
esac
