# Run as a script around the tests: the tests' temporary folder DIR made
# empty before them (MODE=setup), and afterwards (MODE=check) removed when
# nothing was left in it; else the check fails naming what was left, which
# stays there for a look until the next setup.
#
# The folders run-XXXXXX are the tests' own (tests/support/run_in_temp_folder.sh):
# one is left only by a test that failed, either CTest stopped it at its
# timeout or it left files there. That test's failure says so: the check
# names the folders, which stay there for a look, and does not fail for
# them, so that it passes beside a test that was stopped.
#
#   cmake -DMODE=setup|check -DDIR=... -P ZorTestTemp.cmake

foreach(var MODE DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ZorTestTemp.cmake needs -D${var}=...")
  endif()
endforeach()

if(MODE STREQUAL "setup")
  file(REMOVE_RECURSE ${DIR})
  file(MAKE_DIRECTORY ${DIR})
elseif(MODE STREQUAL "check")
  if(NOT IS_DIRECTORY ${DIR})
    message(FATAL_ERROR "the tests' temporary folder ${DIR} is gone")
  endif()
  file(GLOB left RELATIVE ${DIR} LIST_DIRECTORIES true ${DIR}/* ${DIR}/.*)
  set(kept)
  foreach(name IN LISTS left)
    if(name MATCHES "^run-[A-Za-z0-9]+$" AND IS_DIRECTORY ${DIR}/${name})
      list(APPEND kept ${name})
    endif()
  endforeach()
  if(kept)
    list(REMOVE_ITEM left ${kept})
    list(SORT kept)
    string(REPLACE ";" "\n  " names "${kept}")
    message("the temporary folders of tests that failed (stopped at their timeout or leaving files) are kept in ${DIR}:\n  ${names}")
  endif()
  if(left)
    list(REMOVE_DUPLICATES left)
    list(SORT left)
    list(LENGTH left count)
    string(REPLACE ";" "\n  " names "${left}")
    message(FATAL_ERROR "the tests left ${count} entries in their temporary folder ${DIR}:\n  ${names}")
  endif()
  if(NOT kept)
    file(REMOVE_RECURSE ${DIR})
  endif()
else()
  message(FATAL_ERROR "ZorTestTemp.cmake: MODE is setup or check, not ${MODE}")
endif()
