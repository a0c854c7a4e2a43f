#!/usr/bin/env bash
# A fit killed on its way (SIGKILL, in a regression) leaves the fit
# statistics file ("statist.fit") of the fit before it as it was, for the
# shipped program's console fits of the example: both fits, a task that
# writes statistics and one that writes none. (What a fit that runs to its
# end leaves is fit_statistics_runs.sh's.)
#   fit_killed_runs.sh BIN_DIR EXAMPLES_DIR CALCULATED_DIR WORK_DIR
set -euo pipefail
. "$(dirname "$0")/fit_helpers.sh"
settings=(--jmax 10 --iterations 20 --convergence 1e-10 --report fit.out)

# Starts "pelk --fit ch3d.plk ARGS..." (outputs in the file $1) and kills it
# in its regressions: caught while it writes the working file of a pass
# (".Dyad.fit.egn.pelk-tmp-<process>-<n>", ".Ground_Dyad.fit.tir..."), after
# it wrote parametr.bak and before it wrote statistics, stopped there, then
# killed. A run that is not caught is tried again, with the statistics of
# kept.fit put back.
kill_in_regression() {
  local log=$1 fit caught= try
  shift
  for try in $(seq 50); do
    : > marker
    (new_user_in --exec "$PWD/home" "$bin/pelk" --fit ch3d.plk "$@" > "$log" 2>&1) &
    fit=$!
    while kill -0 "$fit" 2> /dev/null; do
      [ parametr.bak -nt marker ] && compgen -G ".*.fit.*.pelk-tmp-$fit-*" > /dev/null || continue
      stop_process "$fit" || break
      if ! compgen -G ".*.fit.*.pelk-tmp-$fit-*" > /dev/null; then
        kill -CONT "$fit"
        continue
      fi
      if [ statist.fit -nt marker ]; then # its own are written: too late
        kill -CONT "$fit"
        break
      fi
      kill -KILL "$fit"
      caught=yes
      break
    done
    wait "$fit" 2> /dev/null || true
    if [ -n "$caught" ]; then
      echo "killed in its regression at try $try"
      return 0
    fi
    cp -p kept.fit statist.fit
  done
  fail "no fit could be caught in its regression: $*"
}

# name | what the user sets first | the fit that writes the statistics kept |
# what the user sets then | the fit killed
# The killed position fits start far from the minimum, so that their
# regressions make many passes.
position_start='set_values "$FIT_START" Dyad.par 2'
position_poor='set_values "$POOR_START" Dyad.par 2'
intensity_start='set_values "$HAMILTONIAN_VALUES" Dyad.par 1; set_values "$INTENSITY_FIT_START" Ground_Dyad.par 2'
cases=(
  "position simple fit|$position_start|--task simple|$position_poor|--task simple"
  "position deletion|$position_start|--task simple|$position_poor|--task delete"
  "intensity simple fit|$intensity_start|--intensities --task simple|$intensity_start|--intensities --task simple"
  "intensity sign scan|$intensity_start|--intensities --task simple|set_values \"\$INTENSITY_FIT_START\" Ground_Dyad.par 3|--intensities --task sign"
)
copy_example "$work/example"
for entry in "${cases[@]}"; do
  IFS='|' read -r name first writer then killed <<< "$entry"
  echo "== $name"
  eval "$first"
  # shellcheck disable=SC2086 # the options are words
  run_fit first.log $writer "${settings[@]}"
  expect_status first.log 0
  [ -f statist.fit ] || fail "$name: the fit before wrote no statistics"
  cp -p statist.fit kept.fit
  eval "$then"
  # shellcheck disable=SC2086
  kill_in_regression killed.log $killed "${settings[@]}"
  [ -f statist.fit ] || fail "$name: killed in its regression, the fit took away the statistics of the fit before"
  cmp -s statist.fit kept.fit || fail "$name: killed in its regression, the fit changed the statistics of the fit before"
done
echo "killed fits: the statistics of the fit before kept"
