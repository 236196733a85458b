// Loading the sample world's data-model script as the game loads a world's
// script: the file read in small pieces, the run's limits checked between
// them, inside a run with the loaders' limits; and the same text given to
// loadstring. Beside them the bare work: Lua's own luaL_loadfile and
// luaL_loadbuffer of the same file and text in a plain state.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "dax2/dax_ini.h"
#include "dax2/dax_lua.h"
#include "dax2/dax_lua_budget.h"
#include "dax2/dax_lua_source.h"
#include "rn_lua_loader.h"

namespace {

const std::string kData = ZOR_SOURCE_DIR "/data/";
const char* const kScript = "ddm.lua";

std::string scriptText() {
    std::ifstream in(kData + kScript, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A runner's state with the loaders' limits, as the world's scripts run.
struct Runner {
    Runner() {
        dax_config.search_path_ = {kData};
        lua.init();
        lua.budget().setInstructionLimit(kRnScriptMaxInstructions);
        lua.budget().setTimeLimit(kRnScriptMaxMilliseconds);
    }
    DaxLua lua;
};

void BM_LoadScriptFile(benchmark::State& state) {
    Runner runner;
    lua_State* L = runner.lua.state();
    for (auto _ : state) {
        DaxLuaBudget::Run run(runner.lua.budget());
        if (daxLuaLoadSourceFile(L, kScript) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
        lua_pop(L, 1);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * scriptText().size()));
}
BENCHMARK(BM_LoadScriptFile);

void BM_BareLoadScriptFile(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    const std::string path = kData + kScript;
    for (auto _ : state) {
        if (luaL_loadfile(L, path.c_str()) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
        lua_pop(L, 1);
    }
    lua_close(L);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * scriptText().size()));
}
BENCHMARK(BM_BareLoadScriptFile);

// loadstring called by a script, the text already in the state.
void BM_LoadScriptString(benchmark::State& state) {
    Runner runner;
    lua_State* L = runner.lua.state();
    const std::string text = scriptText();
    lua_pushlstring(L, text.data(), text.size());
    lua_setglobal(L, "text");
    const char* const call = "local f = loadstring(text)";
    luaL_loadstring(L, call);
    const int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        DaxLuaBudget::Run run(runner.lua.budget());
        lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
        if (lua_pcall(L, 0, 0, 0) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LoadScriptString);

void BM_BareLoadScriptString(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    const std::string text = scriptText();
    for (auto _ : state) {
        if (luaL_loadbuffer(L, text.data(), text.size(), "text") != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
        lua_pop(L, 1);
    }
    lua_close(L);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BareLoadScriptString);

}  // namespace
