# The benchmark programs' helper (bench/CMakeLists.txt).

# zor_bench(<name> SOURCES <sources>... LIBS <libs>... SMOKE <filter> [DISPLAY])
# A benchmark program. With the tests, the CTest test <name>_smoke runs it
# once on the benchmarks of the filter (its smallest case, a single
# iteration: nothing is timed); it passes when the program exits 0 having
# run them, without an error of a benchmark or a sanitizer's report (the
# sanitizers end the program on their first one). Its whole run, exit
# included, is what the test checks: a program that returns from main
# with a world loaded must end cleanly. A DISPLAY program runs under
# xvfb-run, alone, as the tests that open a window do. Like the tests that
# make temporary files, it runs in a temporary folder of its own
# (ZOR_TEST_LAUNCHER).
#
# A benchmark that no test runs is found broken only when someone times
# it, so the folder that makes its programs with zor_bench is checked once
# it is read (zor_check_bench_programs below): every bench_*.cpp of it must
# be built by a zor_bench, and every program of it must be one.
function(zor_bench name)
  cmake_parse_arguments(ZB "DISPLAY" "SMOKE" "SOURCES;LIBS" ${ARGN})
  if(NOT ZB_SMOKE)
    message(FATAL_ERROR "zor_bench(${name}): name its smallest case with SMOKE")
  endif()
  zor_main_for(bench_main zor_benchmain benchmark::benchmark_main ${ZB_LIBS})
  add_executable(${name} ${ZB_SOURCES})
  target_link_libraries(${name} PRIVATE ${ZB_LIBS} benchmark::benchmark ${bench_main})
  target_compile_definitions(${name} PRIVATE ZOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  if(ZOR_SANITIZE)
    # As the test programs (tests/CMakeLists.txt): quicker to link and start.
    target_link_options(${name} PRIVATE -no-pie)
  endif()
  set_property(DIRECTORY APPEND PROPERTY ZOR_BENCH_PROGRAMS ${name})
  get_property(check_due DIRECTORY PROPERTY ZOR_BENCH_CHECK_DUE)
  if(NOT check_due)
    set_property(DIRECTORY PROPERTY ZOR_BENCH_CHECK_DUE TRUE)
    cmake_language(DEFER CALL zor_check_bench_programs)
  endif()
  if(NOT ZOR_TESTS)
    return()
  endif()
  set(command $<TARGET_FILE:${name}> "--benchmark_filter=${ZB_SMOKE}" --benchmark_min_time=0)
  set(timeout 120)
  if(ZOR_SANITIZE)
    set(timeout 480)
  endif()
  if(ZB_DISPLAY)
    find_program(XVFB_RUN xvfb-run REQUIRED)
    add_test(NAME ${name}_smoke COMMAND ${ZOR_TEST_LAUNCHER} ${XVFB_RUN} -a -s "-screen 0 1280x1024x24" ${command})
    set_tests_properties(${name}_smoke PROPERTIES
      LABELS "display;bench" RUN_SERIAL TRUE ENVIRONMENT "${ZOR_DISPLAY_TEST_ENV}")
  else()
    add_test(NAME ${name}_smoke COMMAND ${ZOR_TEST_LAUNCHER} ${command})
    set_tests_properties(${name}_smoke PROPERTIES LABELS "unit;bench" ENVIRONMENT "${ZOR_TEST_ENV}")
  endif()
  # A filter that matches nothing runs nothing and still exits 0; a
  # benchmark that gives up (SkipWithError) does too.
  set_tests_properties(${name}_smoke PROPERTIES
    TIMEOUT ${timeout} FIXTURES_REQUIRED ${ZOR_TEST_FIXTURE}
    FAIL_REGULAR_EXPRESSION "Failed to match any benchmarks;ERROR OCCURRED;ERROR: AddressSanitizer;ERROR: LeakSanitizer;runtime error:")
endfunction()

# zor_check_bench_programs(): run at the end of a folder that calls
# zor_bench. The configuration stops, saying what to do, when a program of
# the folder was made another way (add_executable: it has no smoke test),
# or when a bench_*.cpp of the folder is compiled by none of its targets. A
# bench_*.cpp that a library of the folder compiles is a helper the
# programs share (bench_main.cpp).
function(zor_check_bench_programs)
  file(RELATIVE_PATH dir ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  get_property(programs DIRECTORY PROPERTY ZOR_BENCH_PROGRAMS)
  get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  set(built)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" AND (NOT target IN_LIST programs OR (ZOR_TESTS AND NOT TEST ${target}_smoke)))
      message(FATAL_ERROR "${target} is a benchmark program without a smoke test (${target}_smoke): "
        "make it with zor_bench(${target} SOURCES ... LIBS ... SMOKE <filter>) in ${dir}/CMakeLists.txt, "
        "not with add_executable; SMOKE names its smallest case, which the tests run once "
        "(CONTRIBUTING.md, \"Tests\")")
    endif()
    if(type STREQUAL "EXECUTABLE" OR type MATCHES "_LIBRARY$")
      get_target_property(sources ${target} SOURCES)
      foreach(src IN LISTS sources)
        get_filename_component(src ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        list(APPEND built ${src})
      endforeach()
    endif()
  endforeach()
  file(GLOB on_disk CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench_*.cpp)
  foreach(src IN LISTS on_disk)
    if(NOT src IN_LIST built)
      get_filename_component(file ${src} NAME)
      message(FATAL_ERROR "${dir}/${file} is built by no benchmark program: make its program with "
        "zor_bench(<name> SOURCES ${file} LIBS ... SMOKE <filter>) in ${dir}/CMakeLists.txt, SMOKE "
        "naming its smallest case, which the tests run once (CONTRIBUTING.md, \"Tests\"); a helper "
        "that the programs share goes into a library of the folder, as bench_main.cpp does")
    endif()
  endforeach()
endfunction()
