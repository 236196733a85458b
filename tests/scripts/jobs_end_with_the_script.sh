#!/usr/bin/env bash
# The jobs of scripts/jobs.sh end with the script that started them, however
# it ends. An outer script (as scripts/test.sh) starts an inner script as a
# job (as scripts/test-starved.sh) and a job of its own; the inner starts two
# jobs. Every job is a shell with a sleeping child started in the background,
# as the busy loops are (a background child of a shell without job control
# ignores SIGINT): a job's end must reach that child too. The script under
# test runs as the leader of a process group, as a terminal's foreground job
# does, so Ctrl+C is SIGINT to that whole group. A hasty script stops itself
# the moment it has started its jobs, before their shells have set their
# own signal handlers; it runs many times, since that moment is short. A
# slow script's job has a child that, once signalled, takes seconds to end
# (as a sanitizer program of a test run may): the script must wait for it.
#
# Each job writes its number, which is its process group's, before it starts
# anything. Once the script under test has returned, a process of one of
# those groups is left over when it is alive, not a zombie, and has no
# signal pending that ends it: every signal that ends a job must have been
# sent by then.
#
# A script whose signals to its jobs are lost never returns: it sends them
# again and waits for the jobs for ever. So the test waits for a script at
# most `patience` seconds, many times what one takes on the busiest machine,
# and then fails that case and runs no more, instead of hanging until CTest
# gives up on it.
set -euo pipefail

jobs_sh=$(cd "$(dirname "$0")/../../scripts" && pwd)/jobs.sh
work=$(mktemp -d)
failed=0
passed=0
hung=0
patience=30

# Every process group the cases started, ended whatever happened.
cleanup() {
  local group
  for group in $(cat "$work"/*/groups 2> /dev/null); do
    kill -KILL -- "-$group" 2> /dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# The scripts under test; CASE is the case's folder, WORK this test's.
cat > "$work/sleeper.sh" <<'SCRIPT'
sleeper() {
  echo "$BASHPID" >> "$CASE/groups"
  sleep 1000 &
  wait
}
SCRIPT
cat > "$work/slow.sh" <<'SCRIPT'
set -euo pipefail
source "$JOBS_SH"
source "$WORK/sleeper.sh"
# Its child ends 3 seconds after the first signal, ignoring the others.
slow_sleeper() {
  echo "$BASHPID" >> "$CASE/groups"
  bash -c 'trap "trap \"\" TERM; sleep 3; exit 0" TERM; touch "$CASE/slow"; sleep 1000 & wait' &
  wait
}
echo "$$" >> "$CASE/groups"
zor_start_job slow_sleeper
zor_start_job sleeper
until [[ -e "$CASE/slow" ]] && (($(sort -u "$CASE/groups" | wc -l) >= 3)); do sleep 0.05; done
touch "$CASE/ready"
zor_wait_job "$zor_job"
SCRIPT
cat > "$work/inner.sh" <<'SCRIPT'
set -euo pipefail
source "$JOBS_SH"
source "$WORK/sleeper.sh"
echo "$$" >> "$CASE/groups"
zor_start_job sleeper
zor_start_job sleeper
zor_wait_any_job "${zor_running[@]}"
SCRIPT
cat > "$work/outer.sh" <<'SCRIPT'
set -euo pipefail
source "$JOBS_SH"
source "$WORK/sleeper.sh"
inner() { exec bash "$WORK/inner.sh"; }
echo "$$" >> "$CASE/groups"
zor_start_job inner
zor_start_job sleeper
until (($(sort -u "$CASE/groups" | wc -l) >= 5)); do sleep 0.05; done
touch "$CASE/ready"
[[ "$FAIL" != 1 ]]
zor_wait_job "$zor_job"
SCRIPT
cat > "$work/hasty.sh" <<'SCRIPT'
set -euo pipefail
source "$JOBS_SH"
source "$WORK/sleeper.sh"
zor_start_job sleeper
zor_start_job sleeper
zor_start_job sleeper
kill -TERM $$
zor_wait_job "$zor_job"
SCRIPT

# Whether a process lives on with nothing pending that would end it.
left_over() {
  local status
  status=$(< "/proc/$1/status") 2> /dev/null || return 1
  [[ "$status" =~ State:[[:space:]]+Z ]] && return 1
  local line mask
  while read -r line; do
    case "$line" in
    SigPnd:* | ShdPnd:*)
      mask=$((16#${line##*[[:space:]]}))
      # SIGHUP, SIGINT, SIGKILL or SIGTERM: bits 0, 1, 8 and 14.
      ((mask & (1 << 0 | 1 << 1 | 1 << 8 | 1 << 14))) && return 1
      ;;
    esac
  done <<< "$status"
  return 0
}

# Whether a process has ended (gone, or a zombie not yet waited for) within
# the patience's seconds.
ends_in_time() {
  local start=$SECONDS stat
  while stat=$(cat "/proc/$1/stat" 2> /dev/null); do
    stat=${stat##*) }
    [[ "${stat:0:1}" == Z ]] && return 0
    ((SECONDS - start < patience)) || return 1
    sleep 0.05
  done
}

# run_case NAME SCRIPT STATUS HOW [FAIL]: starts the script in a process
# group of its own; unless it is the hasty one, waits until all its jobs
# run, then ends it as HOW says (group:SIGNAL to its whole group, alone:SIGNAL
# to the script alone, none when it fails by itself, FAIL=1). Checks its exit
# status, how many groups it started and that no process of them is left.
run_case() {
  local name=$1 script=$2 expected=$3 how=$4 fail=${5:-0}
  ((hung == 0)) || return 0
  local dir=$work/$name
  mkdir "$dir"
  touch "$dir/groups"
  # The outer script, its inner one and three jobs in all; the inner alone
  # and its two; the slow one and its two.
  local groups=5
  [[ "$script" == inner || "$script" == slow ]] && groups=3
  set -m
  CASE=$dir WORK=$work JOBS_SH=$jobs_sh FAIL=$fail bash "$work/$script.sh" &
  local pid=$!
  set +m
  echo "$pid" >> "$dir/groups"
  if [[ "$script" != hasty ]]; then
    until [[ "$script" == inner || -e "$dir/ready" ]] && (($(sort -u "$dir/groups" | wc -l) >= groups)); do
      kill -0 "$pid" 2> /dev/null || break
      sleep 0.05
    done
  fi
  case "$how" in
  group:*) kill -"${how#group:}" -- "-$pid" ;;
  alone:*) kill -"${how#alone:}" "$pid" ;;
  esac
  local rc=0
  if ! ends_in_time "$pid"; then
    echo "FAILED $name: still running $patience s after it was to end; the cases after it are not run"
    failed=$((failed + 1))
    hung=1
    kill -KILL -- "-$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
    return 0
  fi
  wait "$pid" || rc=$?
  local started leftovers=() member group
  local -A ours=()
  while read -r group; do ours[$group]=1; done < "$dir/groups"
  started=${#ours[@]}
  local stat fields
  for stat in /proc/[0-9]*/stat; do
    member=${stat#/proc/}
    member=${member%/stat}
    # After the name in parentheses: the state, the parent, the group.
    read -r fields 2> /dev/null < "$stat" || continue
    read -r _ _ group _ <<< "${fields##*) }"
    if [[ -n "${ours[$group]-}" ]] && left_over "$member"; then leftovers+=("$member"); fi
  done
  [[ "$script" == hasty ]] && groups=$started
  if ((rc != expected || ${#leftovers[@]} > 0 || started != groups)); then
    echo "FAILED $name: status $rc (expected $expected), $started process groups (expected $groups)," \
      "left over: ${leftovers[*]:-none}"
    failed=$((failed + 1))
  else
    echo "ok $name: status $rc, none of $started process groups left"
    passed=$((passed + 1))
  fi
}

# name                         script status how         fails by itself
run_case ctrl_c                outer  130    group:INT
run_case kill                  outer  143    alone:TERM
run_case closed_terminal       outer  129    group:HUP
run_case error_after_the_start outer  1      none        1
run_case inner_ctrl_c          inner  130    group:INT
run_case inner_kill            inner  143    alone:TERM
run_case slow_to_end           slow   143    alone:TERM
for ((i = 1; i <= 30; i++)); do
  run_case "stopped_at_the_start_$i" hasty 143 none
done

echo "$passed passed, $failed failed"
((failed == 0))
