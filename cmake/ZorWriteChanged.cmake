# zor_write_changed(file text): writes text to file only when it differs
# from what the file holds, so that what depends on the file is made again
# only when its text changes. For the scripts the build runs with -P.
function(zor_write_changed file text)
  set(old "")
  if(EXISTS "${file}")
    file(READ "${file}" old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE "${file}" "${text}")
  endif()
endfunction()
