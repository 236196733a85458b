#!/usr/bin/env bash
# Runs the test suites that run scripts, and the test of the test scripts'
# jobs, of both builds (build-asan/ and build/, as scripts/test.sh leaves
# them), on cores shared with busy loops, so that each test gets a small
# share of a core, as on a machine far busier than ours. A test whose
# outcome depends on how fast the machine is (a script's time limit on the
# real clock, an assertion on the time something took) fails here rather
# than now and then on a busy machine. Run scripts/test.sh first.
#
# Four groups of suites, each run at once on one core beside busy loops of
# its own: the normal build's suites beside 40 busy loops, so that each test
# gets a fortieth of the core or less (a script that takes a twentieth of a
# second alone takes two seconds or more); the normal build's longest
# suites and the jobs' test (which would take minutes beside 40) beside 4,
# a tenth of the core each; the sanitizer build's suites, several times
# slower by themselves, beside 4 (a twentieth to a fifth of the core each);
# and the sanitizer build's longest suites, minutes of work even alone,
# beside 1 (a fifth to a half of the core each). The
# suites take that much longer, so CTest gives them four times their usual
# time before it stops one as hung (ZOR_TEST_TIMEOUT_SCALE).
#
# ZOR_JOBS (as scripts/test.sh reads it; default: every core) sets how
# many cores the run takes: one for every two jobs, at least one and at
# most four, one a group (scripts/jobs.sh). Each core runs one group at a
# time and takes the next group when its own ends, so on fewer cores the
# groups run more one after another: the run takes longer, and each test
# is starved as much. The busy loops and the test runs still going end
# with the script, however it ends (scripts/jobs.sh).
#
# Each build's tests share a temporary folder, which is made empty before
# the groups and checked after all of them, as one run of CTest does. With
# ZOR_STARVED_BESIDE=1 (scripts/test.sh sets it when it runs the normal
# build's other tests on the other cores meanwhile) the normal build's
# folder is left to the caller, who makes it empty before both and checks
# it after both.
#
# ZOR_STARVED_LOOPS sets how many busy loops share a core with the normal
# build's suites (default 40), ZOR_STARVED_CORE the first core taken
# (default: the last one this shell may use); the others are the cores this
# shell may use before it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh

# The suites, by their CTest names (<program>.<Suite>), in both builds: the
# Lua glue, the data model's types, the trigger, the sample world, the
# program that loads it, the world checker, and the fuzz corpora of
# scripts and globals; and the tests whose scripts run on the real clock,
# the time limits of the game (the built program's world checker on the
# sample world and on the reference's example world, and LuaWaitTest's
# days on slow files and beside busy processes; the timer's tests are
# LuaBudgetTest's, below).
suites=(
  test_dax2.LuaArgsTest
  test_dax2.LuaCheckers
  test_dax2.LuaFilesTest
  test_dax2.LuaWaitTest
  test_dax2.LuaPackagePathTest
  test_dax2.LuaBitmapTest
  test_world.LuaTypesTest
  test_world.TriggerTest
  test_world.SampleWorldTest
  test_world.SampleTownTest
  test_world.MtileTest
  test_world.GameModelTest
  test_world.CheckWorldTest
  test_world.CheckWorldProgram
  zor_world_headless
  fuzz_content
  fuzz_map
  fuzz_globals
  zor_check_world
  worlds_doc_example_world
)
# The suites whose scripts run up to the instruction and memory limits
# (loops of 200 million instructions, 180 MB of data): in both builds in
# groups of their own with fewer busy loops, since beside 40 they would
# take minutes.
longest_suites=(
  test_dax2.LuaTest
  test_dax2.LuaBudgetTest
  test_world.LuaLoaderTest
  test_world.MapLoaderTest
)
# The test of the test scripts' jobs (scripts/jobs.sh), which starts and
# ends some hundred processes and runs no program of a build: once, with
# the normal build's longest suites.
jobs_test=scripts_end_their_jobs
later_loops=4

loops=${ZOR_STARVED_LOOPS:-40}
if ! [[ "$loops" =~ ^[0-9]+$ ]] || ((loops < later_loops)); then
  echo "ZOR_STARVED_LOOPS must be a whole number of at least $later_loops, not '$loops'" >&2
  exit 2
fi
jobs=$(zor_jobs_setting)
mapfile -t allowed < <(zor_allowed_cores)
core=${ZOR_STARVED_CORE:-${allowed[-1]}}
if ! [[ "$core" =~ ^[0-9]+$ ]] || ! taskset -c "$core" true 2>/dev/null; then
  echo "ZOR_STARVED_CORE must be the number of a core this shell may use, not '$core'" >&2
  exit 2
fi
# The first core and the ones before it among those allowed, round, as
# many as the jobs give and the shell may use.
count=$(zor_starved_core_count "$jobs")
((count > ${#allowed[@]})) && count=${#allowed[@]}
cores=("$core")
for ((i = ${#allowed[@]} - 1; i >= 0 && ${#cores[@]} < count; i--)); do
  [[ "${allowed[i]}" != "$core" ]] && cores+=("${allowed[i]}")
done
for build in build-asan build; do
  if [[ ! -f "$build/CTestTestfile.cmake" ]]; then
    echo "no tests in $build/: run scripts/test.sh first" >&2
    exit 2
  fi
done

# The groups, in the order the cores take them: the longest first. Each
# is a build, the suites, how many busy loops share its core, and the
# name of its log in the build folder (ctest-starved-<name>.log).
group_build=(build-asan build build build-asan)
group_suites=("${longest_suites[*]}" "${suites[*]}" "${longest_suites[*]} $jobs_test" "${suites[*]}")
group_loops=(1 "$loops" "$later_loops" "$later_loops")
group_log=(longest first longest all)

# A CTest regular expression of exactly the suites named.
names_regex() {
  local IFS='|'
  local names="$*"
  echo "^(${names//./\\.})\$"
}

# Runs the named suites of a build on a core, all at once, logging to the
# given file; the temporary folder is the caller's (-FA).
run_suites() {
  local on=$1 build=$2 log=$3
  shift 3
  cd "$build"
  ZOR_TEST_TIMEOUT_SCALE=4 exec taskset -c "$on" \
    ctest --output-on-failure --no-tests=error -R "$(names_regex "$@")" -j $# -FA temp_folder > "$log" 2>&1
}
# Count busy loops on a core, and the shell that waits for them.
busy_loops() {
  exec taskset -c "$1" bash -c 'for ((i = 0; i < $1; i++)); do while :; do :; done & done; wait' busy "$2"
}
# Runs one test of a build's temporary folder (setup or check).
temp_folder() {
  local build=$1 log=$1/ctest-starved-$2.log
  (cd "$build" && ctest --output-on-failure --no-tests=error -R "^temp_folder_$2\$") > "$log" 2>&1 ||
    { cat "$log"; status=1; }
}

# Starts the next group on a core: its busy loops, then its suites.
next=0
lane_loops=() # by core index: the busy loops of its group
lane_of=()    # by test run: the core index
logs=()
start_group() {
  local lane=$1 g=$next
  next=$((next + 1))
  local log=${group_build[g]}/ctest-starved-${group_log[g]}.log
  zor_start_job busy_loops "${cores[lane]}" "${group_loops[g]}"
  lane_loops[lane]=$zor_job
  # shellcheck disable=SC2086 # the group's suites, one word each
  zor_start_job run_suites "${cores[lane]}" "${group_build[g]}" "$PWD/$log" ${group_suites[g]}
  lane_of[zor_job]=$lane
  logs+=("$log")
  echo "== core ${cores[lane]}: ${group_build[g]}/ ${group_log[g]} suites beside ${group_loops[g]} busy loops"
}

echo "== the script suites on ${#cores[@]} starved core(s): ${cores[*]}"
start=$SECONDS
status=0
beside=${ZOR_STARVED_BESIDE:-0}
temp_folder build-asan setup
[[ "$beside" == 1 ]] || temp_folder build setup
for ((lane = 0; lane < ${#cores[@]} && next < ${#group_build[@]}; lane++)); do
  start_group "$lane"
done
# As a group's run ends, its loops end and its core takes the next group.
while ((${#lane_of[@]} > 0)); do
  zor_wait_any_job "${!lane_of[@]}" || status=1
  lane=${lane_of[zor_done]}
  unset 'lane_of[zor_done]'
  zor_end_jobs "${lane_loops[lane]}"
  if ((next < ${#group_build[@]})); then
    start_group "$lane"
  fi
done
temp_folder build-asan check
[[ "$beside" == 1 ]] || temp_folder build check
for log in "${logs[@]}"; do
  echo "== $log"
  cat "$log"
done
echo "== starved run: $((SECONDS - start)) s"
exit "$status"
