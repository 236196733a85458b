// Lua 5.1's own count of the instructions a script runs, for tests that
// compare what a run is charged with what it ran: the script runs in a
// plain state with Lua's own libraries, every instruction of every thread
// hooked (a coroutine takes the hook of the thread that makes it).
#pragma once

#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace lua_count_detail {
inline unsigned long& counted() {
    static unsigned long n = 0;
    return n;
}
inline void countHook(lua_State*, lua_Debug*) { ++counted(); }
}  // namespace lua_count_detail

// The instructions the global function named function (null: chunk
// itself) takes, called without arguments once chunk has run, in a fresh
// plain state; the error of either, if any, in error.
inline unsigned long luaOwnInstructionCount(const std::string& chunk, const char* function, std::string& error) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_count_detail::counted() = 0;
    lua_sethook(L, lua_count_detail::countHook, LUA_MASKCOUNT, 1);
    error.clear();
    int rc = luaL_loadbuffer(L, chunk.data(), chunk.size(), "=count");
    if (rc == 0) rc = lua_pcall(L, 0, 0, 0);
    if (rc == 0 && function != nullptr) {
        lua_count_detail::counted() = 0;
        lua_getglobal(L, function);
        rc = lua_pcall(L, 0, 0, 0);
    }
    if (rc != 0) error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
    const unsigned long n = lua_count_detail::counted();
    lua_close(L);
    return n;
}
