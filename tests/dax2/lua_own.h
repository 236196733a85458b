// Compares script results and output of a runner's state with Lua 5.1's
// own libraries, for the library functions the runner replaces by its own.
#pragma once

#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

// ser(...): the values as one text of their types and values.
inline const char* luaSerFunction() {
    return "function ser(...)\n"
           "  local out = {}\n"
           "  for i = 1, select('#', ...) do\n"
           "    local v = select(i, ...)\n"
           "    out[#out + 1] = type(v) .. ':' .. tostring(v)\n"
           "  end\n"
           "  return table.concat(out, '|')\n"
           "end\n";
}

// The text chunk returns on L, or why it failed to load or run.
inline std::string luaEvalText(lua_State* L, const std::string& chunk) {
    std::string out;
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=case") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        out = std::string("load or run failed: ") + lua_tostring(L, -1);
    } else {
        out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
    }
    lua_pop(L, 1);
    return out;
}

// ser(pcall(...)) of expression e on L (ser must be defined there).
inline std::string luaPcallText(lua_State* L, const char* e) {
    return luaEvalText(L, std::string("return ser(pcall(function() return ") + e + " end))");
}

// ser(pcall(...)) of expression e on L, then what it wrote to standard
// output.
inline std::string luaPcallTextAndOutput(lua_State* L, const char* e) {
    testing::internal::CaptureStdout();
    const std::string result = luaPcallText(L, e);
    return result + "\nprinted: " + testing::internal::GetCapturedStdout();
}

// Runs prelude, then each expression inside pcall, in a plain Lua state and
// in ours, and expects the same results and the same output: ser(...) of
// the prelude turns pcall's results into one text of their types and
// values.
template <size_t N>
void expectSameAsLuaOwn(lua_State* ours, const std::string& prelude, const char* const (&expressions)[N]) {
    lua_State* plain = luaL_newstate();
    ASSERT_NE(nullptr, plain);
    luaL_openlibs(plain);
    EXPECT_EQ("", luaEvalText(plain, luaSerFunction() + prelude + "return ''"));
    EXPECT_EQ("", luaEvalText(ours, luaSerFunction() + prelude + "return ''"));
    for (const char* e : expressions) {
        EXPECT_EQ(luaPcallTextAndOutput(plain, e), luaPcallTextAndOutput(ours, e)) << e;
    }
    lua_close(plain);
}
