# Sourced by the build and test scripts. timed_phase NAME COMMAND... runs the
# command and then prints how long it took: the wall time, and the CPU time
# (user + system) of everything it ran, which is what tells the time on a
# machine with fewer cores (a phase that keeps every core busy takes about
# its CPU time divided by the number of cores). The line goes to the
# standard output and, when PELK_PHASE_LOG names a file, is added to it for
# the summary that scripts/test.sh prints at its end. The command's status
# is returned.

# Seconds as "12m05s".
phase_clock() {
  awk -v s="$1" 'BEGIN { s = int(s + 0.5); printf "%dm%02ds", s / 60, s % 60 }'
}

timed_phase() {
  local name=$1
  shift
  local report status=0 real user sys line
  report=$(mktemp)
  local TIMEFORMAT='%R %U %S'
  # The report of "time" goes to the file, the command's standard error
  # where it went.
  { time "$@" 2>&3 3>&-; } 3>&2 2>"$report" || status=$?
  read -r real user sys <"$report" || true
  rm -f "$report"
  line=$(printf '%-18s %s wall, %s CPU (user %s, sys %s) on %s cores%s' "$name:" \
    "$(phase_clock "${real:-0}")" "$(phase_clock "$(awk -v u="${user:-0}" -v s="${sys:-0}" 'BEGIN { print u + s }')")" \
    "$(phase_clock "${user:-0}")" "$(phase_clock "${sys:-0}")" "$(nproc)" \
    "$([ "$status" -eq 0 ] || echo ", FAILED (exit code $status)")")
  echo "== phase $line"
  if [ -n "${PELK_PHASE_LOG:-}" ]; then echo "$line" >>"$PELK_PHASE_LOG"; fi
  return "$status"
}
