#!/usr/bin/env bash
# Runs the test suites that run scripts, of both builds (build-asan/ and
# build/, as scripts/test.sh leaves them), on one core shared with busy
# loops, so that each test gets a small share of the core, as on a machine
# far busier than ours. A test whose outcome depends on how fast the machine
# is (a script's time limit on the real clock, an assertion on the time
# something took) fails here rather than now and then on a busy machine.
# Run scripts/test.sh first.
#
# Every suite of both builds starts at once: they starve each other as the
# busy loops do, and the busy loops keep the last ones starved. At the
# start a test gets about a fortieth of the core, at the end a fifth.
#
# ZOR_STARVED_LOOPS sets how many busy loops share the core (default 4),
# ZOR_STARVED_CORE which core (default: the last one this shell may use).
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
# In the normal build alone: suites whose scripts run up to the instruction
# and memory limits (loops of 200 million instructions, 180 MB of data),
# which under the sanitizers would take minutes on one core.
normal_suites=(
  test_dax2.LuaTest
  test_dax2.LuaBudgetTest
  test_world.LuaLoaderTest
  test_world.MapLoaderTest
)

loops=${ZOR_STARVED_LOOPS:-4}
if ! [[ "$loops" =~ ^[0-9]+$ ]]; then
  echo "ZOR_STARVED_LOOPS must be a whole number, not '$loops'" >&2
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
# however it ends: each runs in a process group of its own, which is ended
# whole (a test run with the tests it started). Each is waited for once,
# so no number is reused.
started=()
stop_started() {
  local pid
  for pid in "${started[@]}"; do
    kill -- "-$pid" 2>/dev/null || true
  done
  for pid in "${started[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
}
trap stop_started EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
for ((i = 0; i < loops; i++)); do
  setsid --wait taskset -c "$core" bash -c 'while :; do :; done' &
  started+=($!)
done

# Starts the named suites of a build on the core, all at once, logging to
# the build folder.
runs=()
start_suites() {
  local build=$1
  shift
  (cd "$build" && exec setsid --wait taskset -c "$core" ctest --output-on-failure --no-tests=error -R "$(names_regex "$@")" \
    -j $#) > "$build/ctest-starved.log" 2>&1 &
  runs+=($!)
  started+=($!)
}

echo "== the script suites of both builds on core $core, shared with $loops busy loops"
start=$SECONDS
start_suites build-asan "${suites[@]}"
start_suites build "${suites[@]}" "${normal_suites[@]}"
status=0
for run in "${runs[@]}"; do
  wait "$run" || status=1
  still=()
  for pid in "${started[@]}"; do
    [[ "$pid" == "$run" ]] || still+=("$pid")
  done
  started=("${still[@]}")
done
for build in build-asan build; do
  echo "== $build: the script suites, starved"
  cat "$build/ctest-starved.log"
done
echo "== starved run: $((SECONDS - start)) s"
exit "$status"
