# The Lua 5.1 every program links: the target zor_lua.
#
# Normally Debian's liblua5.1 (pkg-config lua5.1): the game runs on it. The
# sanitizer build compiles Lua itself instead, from Debian's own source
# package (its patches applied) as Debian builds it (C, errors by longjmp,
# LUA_USE_LINUX, -O2), with the sanitizers and Lua's API checks: Debian's
# library is not instrumented, so the sanitizers could not see a write past
# a block that Lua makes on behalf of our code (a C function pushing past
# the stack it was given, a collection at a point where a stack's top is not
# honest). scripts/install-deps.sh fetches the source into deps/lua5.1/.

if(NOT ZOR_SANITIZE)
  add_library(zor_lua INTERFACE)
  target_link_libraries(zor_lua INTERFACE PkgConfig::LUA51)
  return()
endif()

set(ZOR_LUA_SOURCE "${CMAKE_SOURCE_DIR}/deps/lua5.1" CACHE PATH
  "Debian's source of Lua 5.1 (apt-get source lua5.1), compiled into the sanitizer build")
if(NOT EXISTS "${ZOR_LUA_SOURCE}/src/lapi.c" OR NOT EXISTS "${ZOR_LUA_SOURCE}/.pc/applied-patches")
  message(FATAL_ERROR "The sanitizer build compiles Lua 5.1 from Debian's source package, which is not in "
    "${ZOR_LUA_SOURCE}. Run scripts/install-deps.sh (as root) to fetch it with apt-get source lua5.1, "
    "or set ZOR_LUA_SOURCE to a folder that holds it with its patches applied.")
endif()

# Lua's core and its libraries, without the two programs (lua.c, luac.c
# and print.c), as liblua5.1 holds them.
set(zor_lua_files lapi lcode ldebug ldo ldump lfunc lgc llex lmem lobject lopcodes lparser lstate lstring
  ltable ltm lundump lvm lzio lauxlib lbaselib ldblib liolib lmathlib loslib ltablib lstrlib loadlib linit)
set(zor_lua_sources)
foreach(f IN LISTS zor_lua_files)
  list(APPEND zor_lua_sources ${ZOR_LUA_SOURCE}/src/${f}.c)
endforeach()

# Debian's module paths patch includes a header that its build writes.
set(DEB_HOST_MULTIARCH "${CMAKE_LIBRARY_ARCHITECTURE}")
if(NOT DEB_HOST_MULTIARCH)
  execute_process(COMMAND ${CMAKE_C_COMPILER} -print-multiarch OUTPUT_VARIABLE DEB_HOST_MULTIARCH
    OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/lua/lua5.1-deb-multiarch.h CONTENT
"#ifndef _LUA_DEB_MULTIARCH_
#define _LUA_DEB_MULTIARCH_
#define DEB_HOST_MULTIARCH \"@DEB_HOST_MULTIARCH@\"
#endif
")

add_library(zor_lua STATIC ${zor_lua_sources})
set_target_properties(zor_lua PROPERTIES LINKER_LANGUAGE C)
# Lua's own files are not ours: none of our warnings (-Werror among them),
# and none of its own either, which would only fill the build's output.
get_target_property(zor_lua_options zor_lua COMPILE_OPTIONS)
list(FILTER zor_lua_options EXCLUDE REGEX "^-W|Wnon-virtual-dtor")
set_target_properties(zor_lua PROPERTIES COMPILE_OPTIONS "${zor_lua_options}")
# Optimised as Debian's (a script runs several times faster than unoptimised
# under the sanitizers), and the API checks (assert) kept in every build type.
target_compile_options(zor_lua PRIVATE -O2 -w -UNDEBUG)
target_compile_definitions(zor_lua PRIVATE LUA_USE_LINUX LUA_USE_APICHECK)
# luaH_getnum finds whether an int key lies in a table's array part by
# (unsigned)(key - 1) < size, an int subtraction that wraps for the key
# -2^31, which any script reaches (t[-2^31]); Debian's build wraps it (one
# lea), and the key goes to the hash part as it should. Likewise luaH_get
# and luaH_next turn a number key into an int with a plain cast
# (lua_number2int) and then compare the int with the number: a key beyond
# the int range (t[2^32]) gives the cast no defined value, the x86
# conversion gives INT_MIN, the compare fails and the key goes to the hash
# part. Lua's own reliance, not a fault of ours: the checks of signed
# overflow and of float casts (clang's -fsanitize=undefined holds the
# latter) are left out of that file.
set_source_files_properties(${ZOR_LUA_SOURCE}/src/ltable.c PROPERTIES
  COMPILE_OPTIONS "-fno-sanitize=signed-integer-overflow;-fno-sanitize=float-cast-overflow")
target_include_directories(zor_lua SYSTEM PUBLIC ${ZOR_LUA_SOURCE}/src ${CMAKE_BINARY_DIR}/lua)
target_link_libraries(zor_lua PUBLIC m ${CMAKE_DL_LIBS})
