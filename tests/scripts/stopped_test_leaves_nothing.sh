#!/usr/bin/env bash
# A test that CTest stops at its timeout leaves nothing that fails another
# test, and a test that leaves files behind still fails.
#
# Here a run of CTest is played by hand in a temporary folder of the tests
# of its own: its setup (cmake/ZorTestTemp.cmake), tests run as CTest runs
# them (through tests/support/run_in_temp_folder.sh), and its check. The
# test of the scripts' jobs is stopped in the middle of its first case,
# harder than CTest stops a test: SIGKILL to it and to the script that runs
# it, but not to what it started, which must end by itself. Then every
# process it started ends, another test passes in the same folder, and the
# check passes, keeping the stopped test's folder. A test that leaves a file
# in its folder fails, and the check fails on a file left outside the
# tests' folders.
#
# A stopped test whose processes do not end makes this test wait for them
# until CTest stops it in turn; the last line it printed says so.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
launcher=$here/../support/run_in_temp_folder.sh
temp_script=$here/../../cmake/ZorTestTemp.cmake
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shared=$work/tests
failed=0
passed=0
shopt -s nullglob

# expect NAME CONDITION...: runs the condition (a command) and counts it.
expect() {
  local name=$1
  shift
  if "$@"; then
    echo "ok $name"
    passed=$((passed + 1))
  else
    echo "FAILED $name"
    failed=$((failed + 1))
  fi
}
# The check after the tests, its output in $work/check.log.
check_folder() {
  cmake -DMODE=check "-DDIR=$shared" -P "$temp_script" > "$work/check.log" 2>&1
}
# The test folders run-* kept in the tests' folder, in kept.
list_kept() {
  kept=("$shared"/run-*)
}
# Whether a process runs: neither gone nor a zombie.
runs() {
  local stat
  { read -r stat < "/proc/$1/stat"; } 2> /dev/null || return 1
  stat=${stat##*) }
  [[ "${stat:0:1}" != Z ]]
}
# Whether a process of the given process groups runs.
groups_run() {
  local group member
  for group in "$@"; do
    kill -0 -- "-$group" 2> /dev/null || continue
    for member in $(pgrep -g "$group"); do
      runs "$member" && return 0
    done
  done
  return 1
}

cmake -DMODE=setup "-DDIR=$shared" -P "$temp_script"

# The test of the scripts' jobs, stopped once its first case's script and
# jobs all run.
TMPDIR=$shared bash "$launcher" bash "$here/jobs_end_with_the_script.sh" > "$work/stopped.log" 2>&1 &
launcher_pid=$!
ready=()
while ((${#ready[@]} == 0)) && kill -0 "$launcher_pid" 2> /dev/null; do
  sleep 0.05
  ready=("$shared"/run-*/tmp.*/ctrl_c/ready)
done
stopped_pid=$(pgrep -P "$launcher_pid")
kill -KILL "$launcher_pid" "$stopped_pid"
{ wait "$launcher_pid"; } 2> /dev/null || true
expect stopped_in_its_first_case test ${#ready[@]} -eq 1
list_kept
expect stopped_test_kept_its_folder test ${#kept[@]} -eq 1

echo "waiting for every process the stopped test started to end"
groups=()
for file in "$shared"/run-*/tmp.*/*/groups; do
  mapfile -t -O ${#groups[@]} groups < "$file"
done
while groups_run "${groups[@]}"; do
  sleep 0.1
done
expect what_the_stopped_test_started_ended test ${#groups[@]} -ge 5

# Tests run after it in the same folder: name, command, status, whether
# their folder stays, what their output names.
run_test() {
  local name=$1 command=$2 status=$3 stays=$4 names=$5
  local before rc=0
  list_kept
  before=${#kept[@]}
  TMPDIR=$shared bash "$launcher" bash -c "$command" > "$work/$name.log" 2>&1 || rc=$?
  list_kept
  expect "$name" test "$rc" -eq "$status" -a $((${#kept[@]} - before)) -eq "$stays"
  [[ -z "$names" ]] || expect "${name}_names_it" grep -q "$names" "$work/$name.log"
}
# A test that cleans up after itself, its death tests' folders left in the
# root of its TempDir folders as a death test's child leaves them.
run_test passes_beside_it \
  ': > "$TMPDIR/file" && rm "$TMPDIR/file" && mkdir "$ZOR_TEST_TEMP_ROOT/abcdef"' 0 0 ""
run_test fails_by_itself 'exit 3' 3 0 ""
expect check_passes_beside_a_stopped_test check_folder
expect check_names_the_kept_folder grep -q "run-" "$work/check.log"
run_test leaving_a_file_fails ': > "$TMPDIR/left.txt"' 1 1 "left.txt"

# A file left in the tests' folder outside a test's own.
: > "$shared/stray.txt"
expect check_fails_on_a_file_left_outside eval '! check_folder'
expect check_names_that_file grep -q "stray.txt" "$work/check.log"

echo "$passed passed, $failed failed"
((failed == 0))
