# Writes what an install holds that names this build, as `zor --version`
# names it: the version and the day the build ran (SOURCE_DATE_EPOCH, when
# set, gives the day instead, for a build that must come out the same).
# Run at every build by the target zor_dist_files:
#
#   cmake -DSOURCE_DIR=<sources> -DOUT=<folder> -DVERSION=<version>
#         -DAPP_ID=<desktop id> -DMAINTAINER=<name <address>>
#         -DFILES_DIR=<the program's files> -DDOC_DIR=<documents>
#         -P ZorDistFiles.cmake
#
# (FILES_DIR and DOC_DIR relative to the prefix, for the manual page.)
#
# OUT/<APP_ID>.metainfo.xml  AppStream data, the release being this build
# OUT/zor.6.gz               the manual page
# OUT/changelog.gz           the Debian changelog of the package
#
# A file is written only when its text changes, so a build on the same day
# changes nothing. Compressed without a name or time in the gzip header
# (gzip -n), so the same text gives the same bytes.

foreach(var SOURCE_DIR OUT VERSION APP_ID MAINTAINER FILES_DIR DOC_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ZorDistFiles.cmake needs -D${var}=...")
  endif()
endforeach()

string(TIMESTAMP ZOR_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP ZOR_CHANGELOG_DATE "%a, %d %b %Y 00:00:00 +0000" UTC)
set(ZOR_VERSION ${VERSION})
set(ZOR_APP_ID ${APP_ID})
set(ZOR_MAINTAINER ${MAINTAINER})
set(ZOR_FILES_DIR ${FILES_DIR})
set(ZOR_DOC_DIR ${DOC_DIR})

include(${CMAKE_CURRENT_LIST_DIR}/ZorWriteChanged.cmake)

# Writes text compressed to file.gz, keeping the plain text beside it as
# file (which says whether the text changed).
function(zor_write_gzip file text)
  set(old "")
  if(EXISTS "${file}")
    file(READ "${file}" old)
  endif()
  if(old STREQUAL text AND EXISTS "${file}.gz")
    return()
  endif()
  file(WRITE "${file}" "${text}")
  execute_process(COMMAND gzip -9 -n -c "${file}" OUTPUT_FILE "${file}.gz.new" RESULT_VARIABLE failed)
  if(failed)
    file(REMOVE "${file}.gz.new")
    message(FATAL_ERROR "can't compress ${file}")
  endif()
  file(RENAME "${file}.gz.new" "${file}.gz")
endfunction()

file(MAKE_DIRECTORY "${OUT}")

file(READ "${SOURCE_DIR}/dist/zor.metainfo.xml.in" text)
string(CONFIGURE "${text}" text @ONLY)
zor_write_changed("${OUT}/${APP_ID}.metainfo.xml" "${text}")

file(READ "${SOURCE_DIR}/dist/zor.6.in" text)
string(CONFIGURE "${text}" text @ONLY)
zor_write_gzip("${OUT}/zor.6" "${text}")

file(READ "${SOURCE_DIR}/dist/changelog.in" text)
string(CONFIGURE "${text}" text @ONLY)
zor_write_gzip("${OUT}/changelog" "${text}")
