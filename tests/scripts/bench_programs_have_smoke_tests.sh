#!/usr/bin/env bash
# The configuration stops when a benchmark program would have no smoke test:
# a bench_*.cpp that no zor_bench builds, a program of the benchmarks'
# folder made with add_executable, a program of zor_bench's without its
# smoke test while the tests are on, a zor_bench without SMOKE; and it says
# what to do. Each case configures a small project of its own, in a
# temporary folder, whose bench/ folder uses the project's own zor_bench
# (cmake/ZorBench.cmake) on empty sources; Google Benchmark and the core are
# stand-ins. One build folder serves every case, so the compiler is looked
# at once.
#
#   bench_programs_have_smoke_tests.sh <cmake> <source folder>
set -euo pipefail

cmake=${1:?usage: bench_programs_have_smoke_tests.sh <cmake> <source folder>}
src=${2:?usage: bench_programs_have_smoke_tests.sh <cmake> <source folder>}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/project" "$work/project/bench"
cat > "$work/project/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(scratch LANGUAGES CXX)
list(APPEND CMAKE_MODULE_PATH "$src/cmake")
include(ZorTargets)
if(ZOR_TESTS)
  enable_testing()
endif()
add_library(benchmark::benchmark INTERFACE IMPORTED GLOBAL)
add_library(benchmark::benchmark_main INTERFACE IMPORTED GLOBAL)
add_library(daxcore INTERFACE)
add_subdirectory(bench)
EOF
failed=0

# check NAME TESTS EXPECTED BENCH_CMAKELISTS SOURCE...: configures the
# project with ZOR_TESTS=TESTS, the given bench/CMakeLists.txt and the given
# (empty) sources in bench/. EXPECTED is the start of the message it must
# stop with, or "" when it must configure cleanly.
check() {
  local name=$1 tests=$2 expected=$3 lists=$4
  shift 4
  rm -f "$work/project/bench/"*.cpp
  for file in "$@"; do : > "$work/project/bench/$file"; done
  printf '%s\n' "$lists" > "$work/project/bench/CMakeLists.txt"
  local out status=0
  out=$("$cmake" -S "$work/project" -B "$work/build" -DZOR_TESTS="$tests" 2>&1) || status=$?
  # CMake wraps its messages: one line, single spaces.
  local flat
  flat=$(printf '%s' "$out" | tr '\n' ' ' | tr -s ' ')
  if [ -z "$expected" ]; then
    if [ "$status" -ne 0 ] || [[ $flat == *"CMake Error"* ]]; then
      echo "FAILED $name: it did not configure cleanly:"
      printf '%s\n' "$out"
      failed=1
      return
    fi
  elif [ "$status" -eq 0 ] || [[ $flat != *"$expected"* ]]; then
    echo "FAILED $name: expected the configuration to stop with \"$expected\"; status $status, output:"
    printf '%s\n' "$out"
    failed=1
    return
  fi
  echo "ok $name"
}

main_lib='add_library(zor_benchmain STATIC bench_main.cpp)
target_link_libraries(zor_benchmain PUBLIC daxcore benchmark::benchmark)
include(ZorBench)'
one="zor_bench(bench_one SOURCES bench_one.cpp LIBS daxcore SMOKE \"^BM_One\$\")"
two="zor_bench(bench_two SOURCES bench_two.cpp SMOKE \"^BM_Two\$\")"

check "every program is a zor_bench with SMOKE; the shared main is a library's" ON "" \
  "$main_lib
$one
$two" bench_main.cpp bench_one.cpp bench_two.cpp
check "the same without the tests" OFF "" \
  "$main_lib
$one
$two" bench_main.cpp bench_one.cpp bench_two.cpp
check "a bench_*.cpp listed nowhere" ON \
  "bench/bench_two.cpp is built by no benchmark program: make its program with zor_bench(<name> SOURCES bench_two.cpp" \
  "$main_lib
$one" bench_main.cpp bench_one.cpp bench_two.cpp
check "a shared file in no library" ON \
  "bench/bench_main.cpp is built by no benchmark program" \
  "include(ZorBench)
$one
$two" bench_main.cpp bench_one.cpp bench_two.cpp
check "a program made with add_executable" ON \
  "bench_two is a benchmark program without a smoke test (bench_two_smoke): make it with zor_bench(bench_two SOURCES" \
  "$main_lib
$one
add_executable(bench_two bench_two.cpp)" bench_main.cpp bench_one.cpp bench_two.cpp
check "a program made with add_executable, without the tests" OFF \
  "bench_two is a benchmark program without a smoke test" \
  "$main_lib
$one
add_executable(bench_two bench_two.cpp)" bench_main.cpp bench_one.cpp bench_two.cpp
check "a second program of a benchmark's source" ON \
  "bench_one_again is a benchmark program without a smoke test" \
  "$main_lib
$one
$two
add_executable(bench_one_again bench_one.cpp)" bench_main.cpp bench_one.cpp bench_two.cpp
check "a zor_bench whose smoke test was left out (the tests off for it alone)" ON \
  "bench_two is a benchmark program without a smoke test (bench_two_smoke)" \
  "$main_lib
$one
set(ZOR_TESTS OFF)
$two
set(ZOR_TESTS ON)" bench_main.cpp bench_one.cpp bench_two.cpp
check "a zor_bench without SMOKE" ON \
  "zor_bench(bench_two): name its smallest case with SMOKE" \
  "$main_lib
$one
zor_bench(bench_two SOURCES bench_two.cpp)" bench_main.cpp bench_one.cpp bench_two.cpp
exit "$failed"
