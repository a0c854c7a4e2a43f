#!/usr/bin/env bash
# The desktop program started where no display can be had (no DISPLAY, no
# WAYLAND_DISPLAY, no platform named) says so and fails with exit code 1,
# instead of being aborted inside the window system's start-up; a wrong
# option there is named with exit code 2.
#   tests/example/no_display.sh BIN_DIR WORK_DIR
set -uo pipefail
bin=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
cd "$work"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin/pelk" > out.log 2> err.log
status=$?
if [ "$status" -ne 1 ]; then
  echo "pelk without a display ended with exit code $status"
  cat err.log
  exit 1
fi
grep -q "pelk: no display to show the window on" err.log || { cat err.log; exit 1; }
grep -q -- "--offscreen" err.log || { cat err.log; exit 1; }
# A wrong option is named as such (exit code 2), display or none.
for option in --bogus --version; do
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin/pelk" "$option" > out.log 2> err.log
  status=$?
  if [ "$status" -ne 2 ] || ! grep -q -- "Unknown option '$option'" err.log; then
    echo "pelk $option without a display ended with exit code $status"
    cat err.log
    exit 1
  fi
done
echo "no display: refused with its message"
