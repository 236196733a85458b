# shellcheck shell=bash
# Sourced by scripts/test.sh and scripts/test-starved.sh, not run: the
# number of jobs (ZOR_JOBS), the cores this shell may use, how many of them
# the starved run takes, and jobs that end with the script however it ends.
#
# A job runs in the background in a process group of its own, so that
# ending the group ends everything the job started: a build with its
# compilers, a test run with its tests (and their X servers), busy loops
# with the shell that started them. Jobs stay in the script's session,
# where the scheduler shares a core among their processes one by one (a
# session of its own would get a share of its own). Once this file is
# sourced, the script ends every job still running, and waits for it,
# before it is gone: when it exits, fails (set -e), is stopped by Ctrl+C
# (SIGINT, which reaches the terminal's foreground group: the script, not
# its jobs), by a plain kill (SIGTERM) or by a closed terminal (SIGHUP).

# The jobs started and not yet waited for, and the last one started.
zor_running=()
zor_job=

# How many compilers and tests run at once: ZOR_JOBS, or every core.
zor_jobs_setting() {
  local jobs=${ZOR_JOBS:-$(nproc 2>/dev/null || echo 2)}
  if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
    echo "ZOR_JOBS must be a whole number of at least 1, not '$jobs'" >&2
    return 2
  fi
  echo "$jobs"
}

# The cores this shell may use, one a line: "pid 123's current affinity
# list: 0-3,6" gives 0 1 2 3 6.
zor_allowed_cores() {
  local list range
  list=$(taskset -cp $$)
  list=${list##*: }
  for range in ${list//,/ }; do
    seq "${range%-*}" "${range#*-}"
  done
}

# How many cores the starved run takes for a number of jobs: a core for
# every two jobs, at least one and at most four, one for each of its groups
# of suites. Its busy loops keep each of those cores wholly busy, however
# many loops share it; fewer cores run its groups more one after another,
# each beside as many loops as on a machine of every core, so the run takes
# longer but starves each test as much.
zor_starved_core_count() {
  local jobs=$1
  local count=$((jobs / 2))
  ((count < 1)) && count=1
  ((count > 4)) && count=4
  echo "$count"
}

# Starts a command (a program or a function of the script) as a job, its
# input from /dev/null (a job outside the terminal's foreground group that
# read the terminal would be stopped); its number is left in zor_job.
zor_start_job() {
  set -m
  "$@" < /dev/null &
  zor_running+=("$!")
  zor_job=$!
  set +m
}

# Forgets a job once it was waited for.
zor_forget_job() {
  local pid kept=()
  for pid in "${zor_running[@]}"; do
    [[ "$pid" == "$1" ]] || kept+=("$pid")
  done
  zor_running=("${kept[@]}")
}

# Waits for a job and returns its status.
zor_wait_job() {
  local rc=0
  wait "$1" || rc=$?
  zor_forget_job "$1"
  return "$rc"
}

# Waits for the first of the jobs given to end: its number is left in
# zor_done, and its status returned.
zor_wait_any_job() {
  local rc=0
  zor_done=
  wait -n -p zor_done "$@" || rc=$?
  zor_forget_job "$zor_done"
  return "$rc"
}

# Sends SIGTERM to a job's whole process group.
zor_signal_job() {
  kill -TERM -- "-$1" 2>/dev/null || kill -TERM "$1" 2>/dev/null || true
}

# Whether a process (a job's first one, say) still runs: neither gone nor
# a zombie.
zor_job_runs() {
  local stat
  { read -r stat < "/proc/$1/stat"; } 2>/dev/null || return 1
  stat=${stat##*) }
  [[ "${stat:0:1}" != Z ]]
}

# Whether a process of a job's process group is left that has not ended (a
# zombie has: one whose parent is gone waits for the system to reap it,
# which can take seconds). Only the group's own processes are looked at, so
# the time it takes does not grow with the machine's other processes: kill
# -0 finds whether the group has any process at all, pgrep lists them.
zor_group_runs() {
  kill -0 -- "-$1" 2>/dev/null || return 1
  local pid
  for pid in $(pgrep -g "$1"); do
    zor_job_runs "$pid" && return 0
  done
  return 1
}

# Ends the jobs given (their whole process groups) and waits for them. A
# job started a moment ago has not yet set its own signal handlers: it
# takes the signal for the script's trap, and either drops it and goes on,
# or runs the trap and exits, leaving what it had started meanwhile. So the
# signal goes again, a fifth of a second apart, until the job's first
# process has ended, and then until no process of its group is left: what
# the job started may take longer to end than the job (a test program of
# a test run, a sanitizer program most of all), and must not outlive the
# script. The first process is waited for before the rest of its group:
# its number stays the group's while a process of the group is left, and
# the group is signalled only once seen to have one.
zor_end_jobs() {
  local pid
  for pid in "$@"; do
    zor_signal_job "$pid"
  done
  for pid in "$@"; do
    while zor_job_runs "$pid"; do
      sleep 0.2
      zor_signal_job "$pid"
    done
    zor_signal_job "$pid"
    wait "$pid" 2>/dev/null || true
    zor_forget_job "$pid"
    while zor_group_runs "$pid"; do
      kill -TERM -- "-$pid" 2>/dev/null || true
      sleep 0.2
    done
  done
}

# On the way out: every job still running ends, uninterrupted by a second
# Ctrl+C. A job whose start a signal interrupted before its number was
# recorded is the shell's last one ($!).
zor_end_all_jobs() {
  trap '' INT TERM HUP
  local all=("${zor_running[@]}")
  [[ -n "${!-}" && "$!" != "$zor_job" ]] && all+=("$!")
  zor_end_jobs "${all[@]}"
}

trap zor_end_all_jobs EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
