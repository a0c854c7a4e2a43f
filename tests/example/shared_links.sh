#!/usr/bin/env bash
# Links that another user makes in a folder shared with others: a sticky
# folder that every user may write in, as /tmp or a group's project folder.
# There another user may put a link under the name of a file that a run is
# about to write, leading to a file of the user's anywhere: here one of mode
# 0600 in a folder that only the user may enter.
#
# For each file that the shipped programs write (a build's levels,
# predictions and parameter files, the project file, a fit's working files
# and report, a table, a console tool's output, and the folder that a run
# locks), reached through such a link (the file itself, or a link of the
# user's own whose way passes through a folder link of the other user's),
# the run is refused, exit code 1, naming the link and its owner; the
# user's file is as it was, and nothing in the shared folder changed. So
# is a link that the other user plants while the run runs, after the check
# the run makes before any work: the write itself refuses it (the table of
# a table build, planted as the build reads the project, under
# REPLACE_AT_OPEN, the build's tests-bin/replace_at_open). The user's own
# links, those of the folder's owner, and links in a folder that is not
# sticky are followed as ever: the file at their end is written.
#
# The user is 65534, the other user 65533 and the folder's owner root, so
# the test runs as root (else it is skipped, and says why); the programs
# run from a place that user can reach (other_user_place).
#   shared_links.sh BIN_DIR WORK_DIR CALCULATED_DIR REPLACE_AT_OPEN
set -euo pipefail
. "$(dirname "$0")/test_support.sh"
bin=$(absolute "$1")
replace_at_open="$(absolute "$(dirname "$4")")/${4##*/}"
examples=$(absolute "$(dirname "$0")/../../examples")
calculated=$(absolute "$3")
other_user_place_or_leave "shared links"
user=65534
other=65533
as() {
  local who=$1
  shift
  setpriv --reuid="$who" --regid="$who" --clear-groups "$@"
}
# Runs the program $1 of the place as the user, with the other arguments;
# while `plant` is set, under replace_at_open, which runs `plant` at the
# first open of a file named $planted_at.
plant=
run_as_user() {
  local program=$1 planting=()
  shift
  [ -z "$plant" ] || planting=("$replace_at_open" "$planted_at" 1 "run=$plant" --)
  new_user_in "$place/home" "${planting[@]}" setpriv --reuid="$user" --regid="$user" --clear-groups \
    timeout 120 "$place/bin/$program" "$@"
}
mkdir -m 755 "$place/home"
chown "$user:$user" "$place/home"

# The user's own folder and the file that the links lead to.
mine="$place/mine"
mkdir -m 700 "$mine"
chown "$user:$user" "$mine"

# What is in the shared folder (names, sizes, times, kinds), but the logs
# and the folders' times, which a lock file made and removed changes.
snapshot() {
  find "$shared" -path "$shared/home" -prune -o -type d -printf '%p\n' -o ! -name '*.log' -printf '%p %s %T@ %y %l\n' |
    sort
}

# Each role: the file written, how the example is made ready ("new": the
# project as distributed, whose Build initialises its parameter files;
# "free": a Hamiltonian parameter freed for a fit), and the command.
# "proj/" stands for the folder of the project, reached through a link.
roles=(
  "Ground.elv||build"
  "Ground_Dyad.prd||build"
  "Dyad.par|new|build"
  "ch3d.plk|new|build"
  "current.par|free|fit"
  "statist.fit|free|fit"
  "run.out|free|fit"
  "tables/K_C3v.tbl||tables"
  "Dyad.par||parcut"
  "proj/||build"
)
# Each way to the user's file: "other" (the other user's link), "chain"
# (the user's link to hop/..., hop the other user's link to the user's
# folder), "planted" (the other user's link, put in place of the file while
# the run runs, after its check before any work), refused; "own" (the
# user's link), "owner" (the folder's owner's link) and "open" (the other
# user's link in a folder that is not sticky), followed.
ways=(other chain planted own owner open)
# The roles tried with the ways that are followed.
followed_roles=" Ground.elv current.par proj/ "
# The roles tried with a planted link, and the file whose first open plants
# it.
planted_roles=" tables/K_C3v.tbl "
planted_at=ch3d.plk

cases=0
for entry in "${roles[@]}"; do
  IFS='|' read -r file ready command <<< "$entry"
  for way in "${ways[@]}"; do
    case $way in
      own | owner | open) [[ $followed_roles == *" $file "* ]] || continue ;;
      planted) [[ $planted_roles == *" $file "* ]] || continue ;;
    esac
    what="$way link at $file, $command"
    shared="$place/shared"
    copy_example_for_other_user "$shared"
    mkdir -p home
    case $ready in
      new) cp "$examples/ch3d.plk" ch3d.plk ;;
      free)
        awk -v values="1=3.0,2=0.7" -v freedom=2 -f "$examples/set_parameters.awk" Dyad.par > Dyad.par.new
        mv Dyad.par.new Dyad.par
        touch -d "@$(($(stat -c %Y ch3d.plk) + 2))" Dyad.par
        ;;
    esac
    chown -R "$user:$user" "$shared"
    chown root:root "$shared" "$shared/tables"
    chmod 1777 "$shared" "$shared/tables"
    [ "$way" != open ] || chmod 0777 "$shared" "$shared/tables"

    # The user's file (`victim`), and what the link leads to: the file, or
    # for the project's folder a copy of it with the file in it. For the
    # project's roles a copy of the project, else notes of the user's own;
    # in the copied folder the predictions are the notes, which a build
    # writes anew.
    rm -rf "${mine:?}"/*
    name=${file%/}
    base=${name##*/}
    victim=$mine/$base
    case $file in
      ch3d.plk) cp ch3d.plk "$victim" ;;
      proj/)
        mkdir "$victim" && cp -a ch3d.plk Dyad.* Ground.* Ground_Dyad.* tables "$victim/"
        victim=$victim/Ground_Dyad.prd
        echo "the user's own notes" > "$victim"
        ;;
      *) echo "the user's own notes" > "$victim" ;;
    esac
    chown -R "$user:$user" "$mine"
    chmod 600 "$victim"
    kept=$(md5sum < "$victim")

    # The link, as its way makes it (planted: the file stays until the run
    # has begun).
    [ "$way" = planted ] || rm -rf "${shared:?}/$name"
    case $way in
      other | open) as "$other" ln -s "$mine/$base" "$shared/$name" ;;
      owner) ln -s "$mine/$base" "$shared/$name" ;;
      own) as "$user" ln -s "$mine/$base" "$shared/$name" ;;
      chain)
        as "$other" ln -s "$mine" "$shared/hop"
        as "$user" ln -s "$shared/hop/$base" "$shared/$name"
        ;;
    esac
    # The link that is not followed, when the way makes one.
    refused=
    case $way in other | planted) refused="$shared/$name" ;; chain) refused="$shared/hop" ;; esac
    before=$(snapshot)

    plant=
    [ "$way" != planted ] ||
      plant="rm -f '$shared/$name' && setpriv --reuid=$other --regid=$other --clear-groups ln -s '$mine/$base' '$shared/$name'"
    status=0
    {
      case $command in
        build)
          if [ "$file" = proj/ ]; then run_as_user pelk --build proj/ch3d.plk; else run_as_user pelk --build ch3d.plk; fi
          ;;
        tables) run_as_user pelk --build-tables ch3d.plk ;;
        fit) run_as_user pelk --fit ch3d.plk --task simple --jmax 5 --report run.out ;;
        parcut) run_as_user parcut Dyad.par QRV ;;
      esac
    } > run.log 2>&1 || status=$?
    if [ "$way" = planted ] && [ "$status" -eq 125 ]; then
      leave_out "$what: replace_at_open cannot follow a command here ($(tail -n 1 run.log))"
      cd "$place"
      continue
    fi
    cases=$((cases + 1))
    before_failures=$failures
    if [ -n "$refused" ]; then
      [ "$status" -eq 1 ] || fail_later "$what: exit code $status, not 1"
      expect_line="the symbolic link '$refused' of the user '$other', in the folder '${refused%/*}'"
      grep -qF "$expect_line" run.log || fail_later "$what: the refusal does not name $refused and its owner"
      [ "$(md5sum < "$victim")" = "$kept" ] || fail_later "$what: the user's file was written through the link"
      # The planted link is the one change the folder may show.
      [ "$way" = planted ] || [ "$(snapshot)" = "$before" ] || {
        diff <(echo "$before") <(snapshot) || true
        fail_later "$what: the shared folder changed"
      }
    else
      [ "$status" -eq 0 ] || fail_later "$what: exit code $status, not 0"
      [ "$(md5sum < "$victim")" != "$kept" ] || fail_later "$what: the file at the end of the link was not written"
      [ -L "$shared/$name" ] || fail_later "$what: the link is gone"
    fi
    [ "$(stat -c '%u %a' "$victim")" = "$user 600" ] || fail_later "$what: the user's file changed its owner or mode"
    left=$(find "$mine" "$shared" -name '.*.pelk-tmp-*')
    [ -z "$left" ] || fail_later "$what: temporaries were left: $left"
    [ "$failures" -eq "$before_failures" ] || cat run.log
    cd "$place"
  done
done
echo "shared links: $cases cases"
passed "shared links: another user's links never followed in a shared folder, the others as ever"
