// The string library's pattern functions as world scripts get them: Lua
// 5.1's patterns, matched by a matcher of our own that counts its steps
// against the run's instruction limit (DaxLua::chargeWork) and bounds its
// recursion, so that a pattern that backtracks for minutes stops as a loop
// does instead of holding the program inside one call.
#pragma once

struct lua_State;

// string.find, match, gmatch (also gfind), gsub and rep as world scripts
// get them (daxLuaInstallLibrary installs them). The pattern functions
// behave as Lua 5.1's; a pattern nested deeper than 5,000 items (quantified
// items and captures, one inside the other; Lua 5.1 sets no bound) fails
// with "pattern too complex" instead of overflowing the C stack, which
// 5,000 take about a quarter of at most. rep of an empty string, or fewer
// than one time, returns "" at once; a result larger than the memory limit
// is a memory error, and rep charges its result's bytes.
int daxLuaFind(lua_State* L);
int daxLuaMatch(lua_State* L);
int daxLuaGmatch(lua_State* L);
int daxLuaGsub(lua_State* L);
int daxLuaRep(lua_State* L);
