// The library of world scripts: Lua 5.1's base, package, table, string and
// math libraries with our own versions of the functions whose work grows
// with their data and of those that load code. Ours behave as Lua 5.1's,
// charge the work they do (the bytes and elements they go through, a string
// converted to a number by its length) to the run's budget, so that a loop
// of such calls on large strings or tables stops as an endless loop does,
// and load only Lua source from the data folders.
#pragma once

#include <string>
#include <vector>

extern "C" {
#include <lua.h>
}

// Opens nothing: replaces, in the opened libraries and from one table,
// pcall, xpcall, error, tonumber, unpack, select, collectgarbage, print,
// loadstring, load and loadfile (dax_lua_source.h), and removes newproxy
// (its finalizers would run script code wherever the collector runs);
// coroutine.resume and wrap; string.byte, char, format, lower, upper,
// reverse, sub, find, match, gmatch, gfind (where Lua has it), gsub and rep
// (dax_lua_pattern.h); table.concat, insert, remove, maxn, foreach,
// foreachi and sort; math.randomseed. Every other math function charges
// the strings it is given by their length, for converting them. Limits
// package as daxLuaRestrictLoading does, with package.path over dirs.
//
// Differences from Lua 5.1: xpcall calls its handler after the protected
// call has returned, as ordinary counted code, and not at all once the run
// is past its limit, so the levels the handler sees (error's level,
// getfenv's) count from xpcall's caller, not from where the error was
// raised; collectgarbage's "stop", "setpause" and "setstepmul" change
// nothing (the budget paces the collector to keep within the memory limit)
// and answer the value in force; a position, count or size beyond the range
// a function takes (an int, or Lua's 64-bit integer) is the nearest one in
// range, and NaN is 0, where Lua 5.1 would wrap it around or take its
// machine's conversion (string.format and math.randomseed still take that
// one, to print and seed as Lua does); unpack of more values than a stack
// holds fails with "too many results to unpack" for every range.
void daxLuaInstallLibrary(lua_State* L, const std::vector<std::string>& dirs);

// Number arguments of our library functions, read as Lua's luaL_check*
// and luaL_opt* read them (raising Lua's errors) but without undefined
// conversions: a string is converted after its bytes are charged; an
// integer is the number truncated toward zero and held to 64 bits (NaN is
// 0); an int is that integer held to int's range.
lua_Number daxLuaNumberArg(lua_State* L, int arg);
lua_Integer daxLuaIntegerArg(lua_State* L, int arg);
lua_Integer daxLuaOptIntegerArg(lua_State* L, int arg, lua_Integer def);
int daxLuaIntArg(lua_State* L, int arg);
int daxLuaOptIntArg(lua_State* L, int arg, int def);
// Lua's 64-bit integer of a number, as daxLuaIntegerArg takes it.
lua_Integer daxLuaToInteger(lua_Number n);
