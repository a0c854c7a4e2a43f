#!/usr/bin/env bash
# Takes the README's screenshot: calculates the bundled example, opens it in
# the desktop program on a virtual X display (Xvfb) and saves the screen as
# docs/pelk-main-window.png.
#   bash scripts/screenshot.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build}
if [ ! -x "$build/bin/pelk" ]; then bash scripts/build.sh programs; fi
bin=$(cd "$build/bin" && pwd)
work=$root/$build/screenshot
shot=$root/docs/pelk-main-window.png

bash examples/calculate.sh "$bin" "$work" > "$root/$build/screenshot.log"
mkdir -p "$root/docs" "$work/config"

# A display no other X server uses.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1000x700x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb=$!
pelk=""
cleanup() {
  if [ -n "$pelk" ]; then kill "$pelk" 2> /dev/null || true; fi
  kill "$xvfb" 2> /dev/null || true
}
trap cleanup EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

# A profile of its own, so that the window has its first-start size (the
# screen's).
cd "$work"
DISPLAY=":$display" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb "$bin/pelk" ch3d.plk > pelk.log 2>&1 &
pelk=$!
sleep 4
DISPLAY=":$display" scrot --overwrite "$shot"
echo "Screenshot saved in $shot ($(du -k "$shot" | cut -f1) kB)"
