#!/usr/bin/env bash
# Runs the test suites that run scripts, of both builds (build-asan/ and
# build/, as scripts/test.sh leaves them), on one core shared with busy
# loops, so that each test gets a small share of the core, as on a machine
# far busier than ours. A test whose outcome depends on how fast the machine
# is (a script's time limit on the real clock, an assertion on the time
# something took) fails here rather than now and then on a busy machine.
# Run scripts/test.sh first.
#
# First the normal build's suites run at once beside 40 busy loops: each
# test gets a fortieth of the core or less, so a script that takes a
# twentieth of a second alone takes two seconds or more. Then the sanitizer
# build's suites, several times slower by themselves, run at once with the
# normal build's longest ones beside 4 busy loops (a twenty-third to a
# fifth of the core each). The suites take that much longer, so CTest gives
# them four times their usual time before it stops one as hung
# (ZOR_TEST_TIMEOUT_SCALE).
#
# ZOR_STARVED_LOOPS sets how many busy loops share the core with the normal
# build's suites (default 40), ZOR_STARVED_CORE which core (default: the
# last one this shell may use).
set -euo pipefail
cd "$(dirname "$0")/.."

# The suites, by their CTest names (<program>.<Suite>), in both builds: the
# Lua glue, the data model's types, the trigger, the sample world, the
# program that loads it, and the fuzz corpora of scripts and globals.
suites=(
  test_dax2.LuaArgsTest
  test_dax2.LuaCheckers
  test_dax2.LuaFilesTest
  test_dax2.LuaPackagePathTest
  test_dax2.LuaBitmapTest
  test_world.LuaTypesTest
  test_world.TriggerTest
  test_world.SampleWorldTest
  test_world.SampleTownTest
  test_world.MtileTest
  test_world.GameModelTest
  zor_world_headless
  fuzz_content
  fuzz_map
  fuzz_globals
)
# In the normal build alone, with the sanitizer build's suites: the suites
# whose scripts run up to the instruction and memory limits (loops of 200
# million instructions, 180 MB of data). Beside 40 busy loops they would
# take minutes; under the sanitizers, minutes even alone.
longest_suites=(
  test_dax2.LuaTest
  test_dax2.LuaBudgetTest
  test_world.LuaLoaderTest
  test_world.MapLoaderTest
)
later_loops=4

loops=${ZOR_STARVED_LOOPS:-40}
if ! [[ "$loops" =~ ^[0-9]+$ ]] || ((loops < later_loops)); then
  echo "ZOR_STARVED_LOOPS must be a whole number of at least $later_loops, not '$loops'" >&2
  exit 2
fi
if [[ -n "${ZOR_STARVED_CORE:-}" ]]; then
  core=$ZOR_STARVED_CORE
else
  # "pid 123's current affinity list: 0-3,6": its last number.
  allowed=$(taskset -cp $$)
  core=${allowed##*[ ,-]}
fi
if ! [[ "$core" =~ ^[0-9]+$ ]] || ! taskset -c "$core" true 2>/dev/null; then
  echo "ZOR_STARVED_CORE must be the number of a core this shell may use, not '$core'" >&2
  exit 2
fi
for build in build-asan build; do
  if [[ ! -f "$build/CTestTestfile.cmake" ]]; then
    echo "no tests in $build/: run scripts/test.sh first" >&2
    exit 2
  fi
done

# A CTest regular expression of exactly the suites named.
names_regex() {
  local IFS='|'
  local names="$*"
  echo "^(${names//./\\.})\$"
}

# The busy loops and the test runs still going end with the script,
# however it ends: each runs in a process group of its own (job control),
# which is ended whole (a test run with the tests it started). They stay in
# the script's session, where the scheduler shares the core among them
# process by process (a session of its own would get a share of its own).
# Each is waited for once, so no number is reused.
set -m
busy=()
runs=()
stop() {
  local pid
  for pid in "$@"; do
    kill -- "-$pid" 2>/dev/null || true
  done
  for pid in "$@"; do
    wait "$pid" 2>/dev/null || true
  done
}
trap 'stop "${busy[@]}" "${runs[@]}"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Runs the named suites of a build on the core, all at once, logging to
# the build folder; waits for none.
logs=()
start_suites() {
  local build=$1 log=$1/ctest-starved-$2.log
  shift 2
  (cd "$build" && ZOR_TEST_TIMEOUT_SCALE=4 exec taskset -c "$core" \
    ctest --output-on-failure --no-tests=error -R "$(names_regex "$@")" -j $#) > "$log" 2>&1 &
  runs+=($!)
  logs+=("$log")
}
# Waits for the suites started; status becomes 1 when any failed.
status=0
wait_suites() {
  while ((${#runs[@]} > 0)); do
    wait "${runs[0]}" || status=1
    runs=("${runs[@]:1}")
  done
}

echo "== the script suites on core $core: the normal build's beside $loops busy loops, then"
echo "== the sanitizer build's and the normal build's longest beside $later_loops"
start=$SECONDS
for ((i = 0; i < loops; i++)); do
  taskset -c "$core" bash -c 'while :; do :; done' &
  busy+=($!)
done
start_suites build first "${suites[@]}"
wait_suites
stop "${busy[@]:later_loops}"
busy=("${busy[@]:0:later_loops}")
start_suites build-asan all "${suites[@]}"
start_suites build longest "${longest_suites[@]}"
wait_suites
for log in "${logs[@]}"; do
  echo "== $log"
  cat "$log"
done
echo "== starved run: $((SECONDS - start)) s"
exit "$status"
