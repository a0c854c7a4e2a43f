#!/usr/bin/env bash
# The desktop program started where no display can be had (no DISPLAY, no
# WAYLAND_DISPLAY, no platform named) says so and fails with exit code 1,
# instead of being aborted inside the window system's start-up; a wrong
# option there is named with exit code 2.
#   tests/example/no_display.sh BIN_DIR WORK_DIR
set -euo pipefail
. "$(dirname "$0")/test_support.sh"
bin=$(absolute "$1")
cd "$(empty_folder "$2")"

# Runs pelk without a display with the arguments given: `status`, and its
# standard error in err.log.
without_display() {
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin/pelk" "$@" > out.log 2> err.log || status=$?
}

without_display
[ "$status" -eq 1 ] || { cat err.log; fail "pelk without a display ended with exit code $status"; }
grep -q "pelk: no display to show the window on" err.log || { cat err.log; fail "no message"; }
grep -q -- "--offscreen" err.log || { cat err.log; fail "the message does not name --offscreen"; }
# A wrong option is named as such (exit code 2), display or none.
for option in --bogus --version; do
  without_display "$option"
  if [ "$status" -ne 2 ] || ! grep -q -- "Unknown option '$option'" err.log; then
    cat err.log
    fail "pelk $option without a display ended with exit code $status"
  fi
done
echo "no display: refused with its message"
