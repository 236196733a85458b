#!/usr/bin/env bash
# Installs what is missing, builds the project twice with the tests (in
# build-asan/ with the address and undefined-behaviour sanitizers, and in
# build/ normally) and runs every test of both; the sanitizer tests run while
# the normal build compiles, and the suites that run scripts run once more on
# starved cores beside the normal build's tests (scripts/test-starved.sh). A
# build that runs no test at all fails. ZOR_JOBS
# sets how many compilers and tests run at once (default: every core), for a
# machine shared with other work.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${ZOR_JOBS:-$(nproc 2>/dev/null || echo 2)}
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "ZOR_JOBS must be a whole number of at least 1, not '$jobs'" >&2
  exit 2
fi

scripts/install-deps.sh

echo "== sanitizer build"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZOR_SANITIZE=ON -DZOR_TESTS=ON -DZOR_BENCH=OFF > /dev/null
cmake --build build-asan -j "$jobs"

# The sanitizer tests end on a few long town runs that leave most cores
# idle: the normal build compiles meanwhile. Their report follows the build.
echo "== sanitizer build: every test, while the normal build compiles"
(cd build-asan && ctest --output-on-failure --no-tests=error -j "$jobs") > build-asan/ctest.log 2>&1 &
asan_tests=$!
asan_report() {
  local rc=0
  wait "$asan_tests" || rc=$?
  echo "== sanitizer build: test report"
  cat build-asan/ctest.log
  return "$rc"
}

echo "== normal build"
if ! { cmake -S . -B build -DZOR_TESTS=ON > /dev/null && cmake --build build -j "$jobs"; }; then
  asan_report || true
  exit 1
fi
asan_report

# The normal build's tests, and the suites that run scripts again on three
# cores starved by busy loops (scripts/test-starved.sh, which shows a test
# that races the clock): side by side when other cores are left for the
# tests, the two runs then sharing the tests' temporary folder, made empty
# before both and checked after both.
mapfile -t allowed < <(taskset -cp $$ | sed 's/.*: //; s/,/\n/g' |
  while IFS=- read -r first last; do seq "$first" "${last:-$first}"; done)
if ((${#allowed[@]} < 5)); then
  echo "== normal build: every test"
  (cd build && ctest --output-on-failure --no-tests=error -j "$jobs")
  exec scripts/test-starved.sh
fi
others=$(IFS=,; echo "${allowed[*]:0:${#allowed[@]}-3}")
others_jobs=$((jobs < ${#allowed[@]} - 3 ? jobs : ${#allowed[@]} - 3))
echo "== normal build: every test, on cores $others, beside the starved run"
temp_folder() {
  (cd build && ctest --output-on-failure --no-tests=error -R "^temp_folder_$1\$")
}
temp_folder setup > /dev/null
ZOR_STARVED_BESIDE=1 scripts/test-starved.sh > build/test-starved.log 2>&1 &
starved=$!
# Ended with the script however it ends (a background job ignores Ctrl+C).
trap 'kill "$starved" 2> /dev/null || true' EXIT
rc=0
(cd build && taskset -c "$others" ctest --output-on-failure --no-tests=error -j "$others_jobs" \
  -FA temp_folder -E '^temp_folder_(setup|check)$') || rc=1
starved_rc=0
wait "$starved" || starved_rc=1
trap - EXIT
cat build/test-starved.log
temp_folder check || rc=1
if ((starved_rc != 0)); then
  echo "the starved run failed: a test above raced the clock or failed" >&2
  rc=1
fi
exit "$rc"
