#!/usr/bin/env bash
# Wrong options and option values of every console mode, as a user types
# them: exit code 2, the message on the standard error, nothing on the
# standard output, and no file made or changed. --help lists the exit codes
# and where the tables folder is looked for.
#   console_options.sh BIN_DIR EXAMPLES_DIR WORK_DIR
set -euo pipefail
. "$(dirname "$0")/test_support.sh"
bin=$(absolute "$1")
examples=$(absolute "$2")
work=$(empty_folder "$3")

mkdir -p "$work/home"
cp "$examples/ch3d.plk" "$examples/Ground_Dyad.exp" "$work/"
cd "$work"
snapshot() { find . -path ./home -prune -o -type f ! -name '*.log' -printf '%p %s %T@\n' | sort; }
before=$(snapshot)

# Runs pelk as a new user with the arguments given: `status`, and the two
# outputs apart in out.log and err.log.
run_apart() {
  status=0
  new_user "$bin/pelk" "$@" > out.log 2> err.log || status=$?
}

# Each case: the arguments, then the message expected on the standard error.
check_wrong() {
  local expected=${*: -1}
  local args=("${@:1:$#-1}")
  run_apart "${args[@]}"
  [ "$status" -eq 2 ] || { cat out.log err.log; fail "pelk ${args[*]} exited with $status, not 2"; }
  grep -qF -- "$expected" err.log || { cat err.log; fail "pelk ${args[*]}: no '$expected' on the standard error"; }
  [ ! -s out.log ] || { cat out.log; fail "pelk ${args[*]} wrote to the standard output"; }
  # A wrong option of the fit is followed by the command line of that fit.
  local usage=
  case " ${args[*]} " in
    *" --fit "*" --intensities "* | *" --intensities "*" --fit "*) usage="usage: pelk --fit project.plk --intensities [--task T]" ;;
    *" --fit "*) usage="usage: pelk --fit project.plk [--task T] [--jmax N] [--iterations N] [--convergence X] [--report FILE]" ;;
  esac
  if [ -n "$usage" ]; then
    grep -qxF -- "$usage" <(cut -c1-${#usage} err.log) || { cat err.log; fail "pelk ${args[*]}: no '$usage'"; }
  fi
}

check_wrong --check "No project file given to --check"
check_wrong --build "No project file given to --build"
check_wrong --build --threads 2 "No project file given to --build"
check_wrong --check --check ch3d.plk "Option '--check' is given twice"
check_wrong --build --threads 2 --threads 3 ch3d.plk "Option '--threads' is given twice"
check_wrong --check --threads 2 ch3d.plk "Option '--threads' belongs to --build"
check_wrong --build-tables --offscreen "Option '--offscreen' belongs to the window"
check_wrong --check ch3d.plk --nope "Unknown option '--nope'"
check_wrong --fit "No project file given"
check_wrong --fit ch3d.plk --task '' "Option '--task' needs a value"
check_wrong --fit ch3d.plk --report '' "Option '--report' needs a value"
check_wrong --fit ch3d.plk --intensities --transition '' "Option '--transition' needs a value"
check_wrong --fit ch3d.plk --task simple --task add "Option '--task' is given twice"
check_wrong --fit ch3d.plk --jmax 5 --jmax 6 "Option '--jmax' is given twice"
check_wrong --fit ch3d.plk --intensities --intensities "Option '--intensities' is given twice"
check_wrong --fit ch3d.plk --fit "Option '--fit' is given twice"
check_wrong --fit ch3d.plk --task nope \
  "Unknown task 'nope' of the position fit: give estimates, simple, delete, add or scan (or their numbers, 0 to 4)"
check_wrong --fit ch3d.plk --task add --intensities \
  "Unknown task 'add' of the intensity fit: give estimates, simple, delete or sign (or their numbers, 0 to 3)"
check_wrong --fit ch3d.plk --jmax abc "Wrong J max 'abc': give a whole number"
check_wrong --fit ch3d.plk --jmax -5 \
  "Wrong J max '-5': give a whole number, 0 or more (above 99, the largest J a calculation carries, means 99)"
check_wrong --fit ch3d.plk --iterations 2.5 \
  "Wrong number of iterations '2.5': give a whole number, 1 or more (0 or less: 3; above 100: 100, the most a regression makes)"
check_wrong --fit ch3d.plk --task 10000000 \
  "Unknown task '10000000' of the position fit: give estimates, simple, delete, add or scan (or their numbers, 0 to 4)"
check_wrong --fit ch3d.plk --intensities --transition 99999999999999999999 \
  "The project has no transition '99999999999999999999' (1 transition): give its name, Ground_Dyad, or its number, 1"
# A whole number is taken however large, and judged by the option's range:
# a J max above 99 means 99, a count above 100 means 100. The task named
# after it is the one refused.
for value in "--jmax 10000000" "--jmax 99999999999999999999" "--iterations 10000000" \
  "--iterations 99999999999999999999" "--iterations -10000000"; do
  read -r -a option <<< "$value"
  check_wrong --fit ch3d.plk "${option[@]}" --task nope "Unknown task 'nope' of the position fit"
  expect_no_text err.log "Wrong"
done
check_wrong --fit ch3d.plk --intensities --convergence nan \
  "Wrong convergence criterion 'nan': give a number, such as 1e-10 (a negative one uses the library's own tolerances)"
check_wrong --fit ch3d.plk --lower yes "Option '--lower' belongs to the intensity fit (--intensities)"
check_wrong --fit ch3d.plk --nope "Unknown option '--nope' of --fit"
check_wrong --fit ch3d.plk --threads 2 "Option '--threads' belongs to --build"
check_wrong --fit ch3d.plk --offscreen "Option '--offscreen' belongs to the window; the console modes show none"
check_wrong --fit ch3d.plk --intensities --transition 9 \
  "The project has no transition '9' (1 transition): give its name, Ground_Dyad, or its number, 1"
check_wrong --fit ch3d.plk --intensities --transition 0 "The project has no transition '0' (1 transition)"
check_wrong --fit ch3d.plk --intensities --transition nope "The project has no transition 'nope' (1 transition)"
# The position fit's settings that the dialog alone had.
check_wrong --fit ch3d.plk --polyads 7 \
  "The project has no polyad '7' (2 polyads: 0 Ground, 1 Dyad): give the number or the name of one, or all for All Polyads"
check_wrong --fit ch3d.plk --polyads dyad "The project has no polyad 'dyad' (2 polyads: 0 Ground, 1 Dyad)"
check_wrong --fit ch3d.plk --polyads '' "Option '--polyads' needs a value"
check_wrong --fit ch3d.plk --data lines \
  "Unknown Data Type 'lines': give transitions, levels or all (or their numbers, 0 to 2)"
check_wrong --fit ch3d.plk --data 3 "Unknown Data Type '3'"
check_wrong --fit ch3d.plk --jumps maybe "Option '--jumps' (Assignment Jumps) takes yes or no, not 'maybe'"
check_wrong --fit ch3d.plk --tolerance -0.1 \
  "Wrong EigenValue Separation Tolerance '-0.1': give a number of cm-1, 0 or more (0 keeps every level)"
check_wrong --fit ch3d.plk --tolerance inf "Wrong EigenValue Separation Tolerance 'inf'"
check_wrong --fit ch3d.plk --labels "Option '--labels' needs a value"
check_wrong --fit ch3d.plk --labels a --labels b "Option '--labels' is given twice"
# A blank, a control character or a character beyond ASCII marks nothing:
# with one in the key, every unmarked line would count as marked. The
# character is named as typed when it prints, else by its code.
for case in ' :a blank' '* :a blank' $'\t:a tab' $'1\x01:the character of code 1' "é:the character 'é'" \
  "x→:the character '→'" $'\xc3:the character of code 195' $'\xe2\x86:the character of code 226'; do
  key=${case%%:*}
  check_wrong --fit ch3d.plk --labels "$key" \
    "Wrong Additional selection key of --labels: it holds ${case#*:}, which is no mark"
  grep -qF "which is no mark: marks are printable ASCII characters other than the blank" err.log ||
    { cat err.log; fail "--labels: the refusal does not say what marks are"; }
  check_wrong --fit ch3d.plk --intensities --labels "$key" "Wrong Additional selection key of --labels: it holds "
done
for option in --polyads --data --jumps --tolerance; do
  check_wrong --fit ch3d.plk --intensities "$option" 1 \
    "Option '$option' belongs to the position fit (without --intensities; the intensity fit takes --transition)"
done
[ "$(snapshot)" = "$before" ] || fail "a refused run made or changed a file"

# --help: the usage with the exit codes and the tables folders, exit 0.
run_apart --help
[ "$status" -eq 0 ] || fail "pelk --help exited with $status"
for expected in "Exit codes: 0 done; 1 a failure" "; 2 a wrong" "option or option value" "; 3 a fit that stopped" \
  "The tables folder is tables/ in the working folder, else tables/ beside the program's bin/" \
  "(here: $PWD/tables/, else $(cd "$bin/.." && pwd)/tables/)"; do
  grep -qF -- "$expected" out.log || { cat out.log; fail "pelk --help does not say '$expected'"; }
done
echo "wrong options: exit code 2 with their messages on the standard error"
