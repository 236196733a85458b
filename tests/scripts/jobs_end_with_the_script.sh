#!/usr/bin/env bash
# The jobs of scripts/jobs.sh end with the script that started them, however
# it ends: Ctrl+C, a plain kill, a closed terminal or an error.
#
# An outer script (as scripts/test.sh) starts an inner script as a job (as
# scripts/test-starved.sh) and a job of its own; the inner starts two jobs.
# Every job is a shell with a child started in the background, as the busy
# loops are (a background child of a shell without job control ignores
# SIGINT): a job's end must reach that child too. The outer's own job drops
# the first signal it gets and ends on the next, as a job may that is
# signalled before its shell has set its own handlers: the script must
# signal again. The script under test runs as the leader of a process
# group, as a terminal's foreground job does, so Ctrl+C is SIGINT to that
# whole group. A slow script's job has a child that, once signalled, takes
# seconds to end (as a sanitizer program of a test run may): the script must
# wait for it. A hasty script stops itself the moment it has started its
# jobs.
#
# Each job writes its number, which is its process group's, before it starts
# anything. Once the script under test has returned, no process of those
# groups may be left but zombies: only those groups are looked at, so the
# test takes as long on a machine of many processes as on one of few.
#
# A script whose signals to its jobs are lost never returns (it waits for
# its jobs for ever), and neither does this test then: CTest stops it at
# its timeout, and the last line it printed names the case. Nothing it
# started outlives it, however it ends: the children of the jobs wait on a
# pipe that only this test holds open, and end when it is gone.
set -euo pipefail

jobs_sh=$(cd "$(dirname "$0")/../../scripts" && pwd)/jobs.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
passed=0

# The pipe: this test holds both ends and never writes; the scripts get the
# reading end only (ALIVE), whose readers see its end once this test is gone.
mkfifo "$work/alive"
exec {alive_w}<> "$work/alive"
exec {alive_r}< "$work/alive"

# Shared by the scripts under test; CASE is the case's folder.
cat > "$work/common.sh" <<'SCRIPT'
# Waits a twentieth of a second; fails once the test is gone.
pause() {
  local rc=0
  read -r -t 0.05 -u "$ALIVE" _ || rc=$?
  ((rc > 128))
}
# Runs until the test is gone, unless a signal ends it first.
hold() { read -r -u "$ALIVE" _ || true; }
# Writes down this process's number: a job's is its group's.
register() { echo "$BASHPID" >> "$CASE/groups"; }
# How many groups were written down, in groups_seen.
count_groups() {
  local -A seen=()
  local group
  while read -r group; do seen[$group]=1; done < "$CASE/groups"
  groups_seen=${#seen[@]}
}
sleeper() {
  register
  hold &
  wait
}
# Drops the first SIGTERM and ends on the next.
deaf_sleeper() {
  trap 'trap - TERM' TERM
  register
  hold &
  wait || true
  hold &
  wait
}
SCRIPT
cat > "$work/slow.sh" <<'SCRIPT'
set -euo pipefail
source "$JOBS_SH"
source "$WORK/common.sh"
# Its child ends 3 seconds after the first signal, ignoring the others.
slow_sleeper() {
  register
  bash -c 'trap "trap \"\" TERM; sleep 3; exit 0" TERM; touch "$CASE/slow"; read -r -u "$ALIVE" _ & wait' &
  wait
}
register
zor_start_job slow_sleeper
zor_start_job sleeper
until count_groups && [[ -e "$CASE/slow" ]] && ((groups_seen >= 3)); do pause || exit 1; done
> "$CASE/ready"
zor_wait_job "$zor_job"
SCRIPT
cat > "$work/inner.sh" <<'SCRIPT'
set -euo pipefail
source "$JOBS_SH"
source "$WORK/common.sh"
register
zor_start_job sleeper
zor_start_job sleeper
zor_wait_any_job "${zor_running[@]}"
SCRIPT
cat > "$work/outer.sh" <<'SCRIPT'
set -euo pipefail
source "$JOBS_SH"
source "$WORK/common.sh"
inner() { exec bash "$WORK/inner.sh"; }
register
zor_start_job inner
zor_start_job deaf_sleeper
until count_groups && ((groups_seen >= 5)); do pause || exit 1; done
> "$CASE/ready"
[[ "$FAIL" != 1 ]]
zor_wait_job "$zor_job"
SCRIPT
cat > "$work/hasty.sh" <<'SCRIPT'
set -euo pipefail
source "$JOBS_SH"
source "$WORK/common.sh"
zor_start_job sleeper
zor_start_job sleeper
zor_start_job sleeper
kill -TERM $$
zor_wait_job "$zor_job"
SCRIPT

# Whether a process runs: neither gone nor a zombie.
runs() {
  local stat
  { read -r stat < "/proc/$1/stat"; } 2> /dev/null || return 1
  stat=${stat##*) }
  [[ "${stat:0:1}" != Z ]]
}

# run_case NAME SCRIPT STATUS HOW [FAIL]: starts the script in a process
# group of its own; unless it is the hasty one, waits until all its jobs
# run, then ends it as HOW says (group:SIGNAL to its whole group, alone:SIGNAL
# to the script alone, none when it fails by itself, FAIL=1). Checks its exit
# status, how many groups it started and that no process of them is left.
run_case() {
  local name=$1 script=$2 expected=$3 how=$4 fail=${5:-0}
  local dir=$work/$name
  mkdir "$dir"
  : > "$dir/groups"
  printf '%s: ' "$name"
  # The outer script, its inner one and three jobs in all; the slow one and
  # its two.
  local groups=5
  [[ "$script" == slow ]] && groups=3
  set -m
  CASE=$dir WORK=$work JOBS_SH=$jobs_sh ALIVE=$alive_r FAIL=$fail bash "$work/$script.sh" {alive_w}>&- &
  local pid=$!
  set +m
  echo "$pid" >> "$dir/groups"
  if [[ "$script" != hasty ]]; then
    until [[ -e "$dir/ready" ]]; do
      kill -0 "$pid" 2> /dev/null || break
      read -r -t 0.05 -u "$alive_r" _ || true
    done
  fi
  case "$how" in
  group:*) kill -"${how#group:}" -- "-$pid" ;;
  alone:*) kill -"${how#alone:}" "$pid" ;;
  esac
  local rc=0
  wait "$pid" || rc=$?
  local group member leftovers=() left=0
  local -A ours=()
  while read -r group; do ours[$group]=1; done < "$dir/groups"
  for group in "${!ours[@]}"; do
    kill -0 -- "-$group" 2> /dev/null && left=1
  done
  if ((left)); then
    for member in $(IFS=,; pgrep -g "${!ours[*]}"); do
      if runs "$member"; then leftovers+=("$member"); fi
    done
  fi
  local started=${#ours[@]}
  [[ "$script" == hasty ]] && groups=$started
  if ((rc != expected || ${#leftovers[@]} > 0 || started != groups)); then
    echo "FAILED: status $rc (expected $expected), $started process groups (expected $groups)," \
      "left over: ${leftovers[*]:-none}"
    failed=$((failed + 1))
  else
    echo "ok, status $rc, none of $started process groups left"
    passed=$((passed + 1))
  fi
}

# name                         script status how         fails by itself
run_case ctrl_c                outer  130    group:INT
run_case kill                  outer  143    alone:TERM
run_case closed_terminal       outer  129    group:HUP
run_case error_after_the_start outer  1      none        1
run_case slow_to_end           slow   143    alone:TERM
run_case stopped_at_the_start  hasty  143    none

echo "$passed passed, $failed failed"
((failed == 0))
