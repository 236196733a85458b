# Writes the header that names this build: the project's version and the
# day the build ran (SOURCE_DATE_EPOCH, when set, gives the day instead,
# for a build that must come out the same). Run at every build by the
# target zor_build_date with -DOUT=<header> -DVERSION=<version>; the file
# is written only when its text changes, so only a new day (or version)
# compiles what includes it again.
string(TIMESTAMP day "%b %d %Y" UTC)
set(text "// Written by the build (cmake/ZorBuildDate.cmake): what this build is.\n#pragma once\n#define ZOR_VERSION \"${VERSION}\"\n#define ZOR_BUILD_DATE \"${day}\"\n")
include(${CMAKE_CURRENT_LIST_DIR}/ZorWriteChanged.cmake)
zor_write_changed("${OUT}" "${text}")
