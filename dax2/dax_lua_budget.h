// The library functions of world scripts whose work grows with their data,
// as our own: they behave as Lua 5.1's and charge that work (the bytes and
// elements they go through, kDaxLuaBytesPerStep) to the run's instruction
// limit (DaxLua::chargeWork), so that a loop of such calls on large
// strings or tables stops as an endless loop does instead of holding the
// program for hours. xpcall runs its message handler as counted script
// code, and coroutines count as the thread that runs them.
#pragma once

struct lua_State;

// Replaces, in the opened libraries: xpcall, error, tonumber, unpack,
// select, collectgarbage, print, coroutine.resume and coroutine.wrap;
// string.byte, char, format, lower, upper, reverse and sub; table.concat,
// insert, remove, maxn, foreach, foreachi and sort; math.randomseed.
// Differences from Lua
// 5.1: xpcall calls its handler after the protected call has returned
// (scripts have no debug library, so it sees nothing less) and not at all
// once the run is past its limit; collectgarbage's "stop", "setpause" and
// "setstepmul" change nothing (the runner paces the collector to keep
// within the memory limit) and answer the value in force.
void daxLuaInstallBudgetFunctions(lua_State* L);
