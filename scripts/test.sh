#!/usr/bin/env bash
# Installs what is missing, builds the project twice with the tests (in
# build-asan/ with the address and undefined-behaviour sanitizers, and in
# build/ optimised, without debug information, which is much of its compile
# time) and runs every test of both; the sanitizer tests run while
# the normal build compiles, and the suites that run scripts run once more on
# starved cores beside the normal build's tests (scripts/test-starved.sh). A
# build that runs no test at all fails. ZOR_JOBS sets how many compilers and
# tests run at once (default: every core), for a machine shared with other
# work; the starved run takes a core for every two of them, at most four
# (scripts/jobs.sh). Ctrl+C, a plain kill or a closed terminal ends every
# build and test run the script started before the script is gone.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh

jobs=$(zor_jobs_setting)

scripts/install-deps.sh

# A long step runs as a job: a signal then ends it with the script at once.
run() {
  zor_start_job "$@"
  zor_wait_job "$zor_job"
}
in_build() {
  cd "$1"
  shift
  exec "$@"
}

echo "== sanitizer build"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZOR_SANITIZE=ON -DZOR_TESTS=ON -DZOR_BENCH=ON > /dev/null
run cmake --build build-asan -j "$jobs"

# The sanitizer tests end on a few long town runs that leave most cores
# idle: the normal build compiles meanwhile. Their report follows the build.
echo "== sanitizer build: every test, while the normal build compiles"
sanitizer_tests() {
  in_build build-asan ctest --output-on-failure --no-tests=error -j "$jobs" > build-asan/ctest.log 2>&1
}
zor_start_job sanitizer_tests
asan_tests=$zor_job
asan_report() {
  local rc=0
  zor_wait_job "$asan_tests" || rc=$?
  echo "== sanitizer build: test report"
  cat build-asan/ctest.log
  return "$rc"
}

echo "== normal build"
if ! { cmake -S . -B build -DZOR_TESTS=ON -DZOR_DEBUG_INFO=OFF > /dev/null && run cmake --build build -j "$jobs"; }; then
  asan_report || true
  exit 1
fi
asan_report

# The normal build's tests, and the suites that run scripts again on
# starved cores (scripts/test-starved.sh, which shows a test that races the
# clock): side by side when at least two of the jobs' cores are left for
# the tests, the two runs then sharing the tests' temporary folder, made
# empty before both and checked after both; else one after the other.
mapfile -t allowed < <(zor_allowed_cores)
usable=$((jobs < ${#allowed[@]} ? jobs : ${#allowed[@]}))
starved_cores=$(zor_starved_core_count "$jobs")
others_count=$((usable - starved_cores))
if ((others_count < 2)); then
  echo "== normal build: every test"
  run in_build build ctest --output-on-failure --no-tests=error -j "$jobs"
  exec scripts/test-starved.sh
fi
others=$(IFS=,; echo "${allowed[*]:0:others_count}")
echo "== normal build: every test, on cores $others, beside the starved run"
temp_folder() {
  (cd build && ctest --output-on-failure --no-tests=error -R "^temp_folder_$1\$")
}
temp_folder setup > /dev/null
starved_run() {
  ZOR_STARVED_BESIDE=1 exec scripts/test-starved.sh > build/test-starved.log 2>&1
}
zor_start_job starved_run
starved=$zor_job
rc=0
run in_build build taskset -c "$others" ctest --output-on-failure --no-tests=error -j "$others_count" \
  -FA temp_folder -E '^temp_folder_(setup|check)$' || rc=1
starved_rc=0
zor_wait_job "$starved" || starved_rc=1
cat build/test-starved.log
temp_folder check || rc=1
if ((starved_rc != 0)); then
  echo "the starved run failed: a test above raced the clock or failed" >&2
  rc=1
fi
exit "$rc"
