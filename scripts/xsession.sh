#!/usr/bin/env bash
# Starts or stops a virtual X display with the openbox window manager, by process id.
#   xsession.sh start [WxH]   writes the display name to build/xsession/display
#   xsession.sh stop
set -euo pipefail
cd "$(dirname "$0")/.."
state=build/xsession
mkdir -p "$state"

start() {
  local size=${1:-1920x1080} n
  # A session this script started before would lose its process ids: end it first.
  stop
  for n in $(seq 91 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
  done
  Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp >"$state/xvfb.log" 2>&1 &
  echo $! >"$state/xvfb.pid"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  DISPLAY=":$n" openbox --sm-disable >"$state/openbox.log" 2>&1 &
  echo $! >"$state/openbox.pid"
  echo ":$n" >"$state/display"
  sleep 0.5
}

stop() {
  local f
  for f in openbox xvfb; do
    if [ -f "$state/$f.pid" ]; then
      kill "$(cat "$state/$f.pid")" 2>/dev/null || true
      rm -f "$state/$f.pid"
    fi
  done
}

case "${1:-}" in
  start) start "${2:-}" ;;
  stop) stop ;;
  *) echo "usage: $0 start [WxH] | stop" >&2; exit 2 ;;
esac
