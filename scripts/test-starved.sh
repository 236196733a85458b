#!/usr/bin/env bash
# Runs the test suites that run scripts, of both builds (build-asan/ and
# build/, as scripts/test.sh leaves them), on cores shared with busy loops,
# so that each test gets a small share of a core, as on a machine far busier
# than ours. A test whose outcome depends on how fast the machine is (a
# script's time limit on the real clock, an assertion on the time something
# took) fails here rather than now and then on a busy machine. Run
# scripts/test.sh first.
#
# Three cores, side by side, each with busy loops of its own. On the
# first, the normal build's suites run at once beside 40 busy loops: each
# test gets a fortieth of the core or less, so a script that takes a
# twentieth of a second alone takes two seconds or more. On the second, the
# normal build's longest suites (which would take minutes beside 40) run
# beside 4 busy loops, a tenth of the core each; on the third, the
# sanitizer build's suites, several times slower by themselves, beside 4
# (a twentieth to a fifth of the core each). The suites take that much
# longer, so CTest gives them four times their usual time before it stops
# one as hung (ZOR_TEST_TIMEOUT_SCALE). The two runs of the normal build
# share its tests' temporary folder, which is made empty before them and
# checked after both, as one run of CTest does.
#
# With ZOR_STARVED_BESIDE=1 (scripts/test.sh sets it when it runs the
# normal build's other tests on the other cores meanwhile) the temporary
# folder is left to the caller, who makes it empty before both and checks
# it after both.
#
# ZOR_STARVED_LOOPS sets how many busy loops share the first core (default
# 40), ZOR_STARVED_CORE which core that is (default: the last one this
# shell may use); the other two are the cores this shell may use before it
# (the same ones again on a machine of fewer).
set -euo pipefail
cd "$(dirname "$0")/.."

# The suites, by their CTest names (<program>.<Suite>), in both builds: the
# Lua glue, the data model's types, the trigger, the sample world, the
# program that loads it, the world checker, and the fuzz corpora of
# scripts and globals.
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
  test_world.CheckWorldTest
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
# The cores this shell may use, one a line: "pid 123's current affinity
# list: 0-3,6" gives 0 1 2 3 6.
allowed_cores() {
  local list range
  list=$(taskset -cp $$)
  list=${list##*: }
  for range in ${list//,/ }; do
    seq "${range%-*}" "${range#*-}"
  done
}
mapfile -t allowed < <(allowed_cores)
core=${ZOR_STARVED_CORE:-${allowed[-1]}}
if ! [[ "$core" =~ ^[0-9]+$ ]] || ! taskset -c "$core" true 2>/dev/null; then
  echo "ZOR_STARVED_CORE must be the number of a core this shell may use, not '$core'" >&2
  exit 2
fi
# The first core and the two before it among those allowed, round.
cores=("$core")
for ((i = ${#allowed[@]} - 1; i >= 0 && ${#cores[@]} < 3; i--)); do
  [[ "${allowed[i]}" != "$core" ]] && cores+=("${allowed[i]}")
done
while ((${#cores[@]} < 3)); do
  cores+=("${cores[${#cores[@]} - 1]}")
done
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

# Runs the named suites of a build on a core, all at once, logging to the
# build folder, with CTest's further arguments (after "--"); waits for none.
# The run's number is left in last_run.
logs=()
start_suites() {
  local on=$1 build=$2 log=$2/ctest-starved-$3.log
  shift 3
  local names=() extra=()
  while (($# > 0)) && [[ "$1" != "--" ]]; do
    names+=("$1")
    shift
  done
  (($# > 0)) && extra=("${@:2}")
  (cd "$build" && ZOR_TEST_TIMEOUT_SCALE=4 exec taskset -c "$on" \
    ctest --output-on-failure --no-tests=error -R "$(names_regex "${names[@]}")" -j ${#names[@]} "${extra[@]}") \
    > "$log" 2>&1 &
  last_run=$!
  runs+=("$last_run")
  logs+=("$log")
}
# Starts count busy loops on a core.
start_loops() {
  local on=$1 count=$2 i
  for ((i = 0; i < count; i++)); do
    taskset -c "$on" bash -c 'while :; do :; done' &
    busy+=($!)
  done
}
# Runs one test of the normal build's temporary folder (setup or check).
temp_folder() {
  (cd build && ctest --output-on-failure --no-tests=error -R "^temp_folder_$1\$") > "build/ctest-starved-$1.log" 2>&1 ||
    { cat "build/ctest-starved-$1.log"; status=1; }
}

echo "== the script suites: the normal build's on core ${cores[0]} beside $loops busy loops and its"
echo "== longest on core ${cores[1]} beside $later_loops; the sanitizer build's on core ${cores[2]} beside $later_loops"
start=$SECONDS
status=0
beside=${ZOR_STARVED_BESIDE:-0}
[[ "$beside" == 1 ]] || temp_folder setup
start_loops "${cores[0]}" "$loops"
start_loops "${cores[1]}" "$later_loops"
start_loops "${cores[2]}" "$later_loops"
start_suites "${cores[0]}" build first "${suites[@]}" -- -FA temp_folder
start_suites "${cores[1]}" build longest "${longest_suites[@]}" -- -FA temp_folder
start_suites "${cores[2]}" build-asan all "${suites[@]}"
while ((${#runs[@]} > 0)); do
  wait "${runs[0]}" || status=1
  runs=("${runs[@]:1}")
done
[[ "$beside" == 1 ]] || temp_folder check
for log in "${logs[@]}"; do
  echo "== $log"
  cat "$log"
done
echo "== starved run: $((SECONDS - start)) s"
exit "$status"
