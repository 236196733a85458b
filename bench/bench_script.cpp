// A world script's tight loop run as the game runs a data-model script
// (DaxLua::run_script with the loaders' limits, on the real clock with the
// deadline's timer), against the same file run by plain Lua 5.1 in a plain
// state of the same library; the same for the loop's rounds spread over
// coroutines, one resumed again and again, many short ones, and twenty
// taking short turns; and small tables kept until the memory limit refuses
// the run, against plain Lua building the same data. Beside them what a
// hook is made of, each against the plain loop: Lua's line events with an
// empty hook, its count events at every instruction, every
// kDaxLuaCountStep and every kDaxLuaCoroutineCountStep instructions with an
// empty hook, and a reading of the budget's clock. Then table.sort of
// numbers, of strings and by an order function, against plain Lua's. Last,
// the trigger's day: loops on globals as the trigger runs them, against
// plain Lua running the same function; and a day refused for memory on a
// state its data fills, against plain Lua with the same memory limit.
//
// Run it on one core several times, with glibc keeping the memory it frees
// (else the fill mostly measures the kernel handing out pages), e.g. with
//   GLIBC_TUNABLES=glibc.malloc.trim_threshold=4294967295:glibc.malloc.mmap_threshold=4294967295
// in the environment,
//   taskset -c 3 build/bench/bench_script --benchmark_repetitions=3
// and compare each loop with its plain one of the same run (CPU time):
// BM_WorldScriptLoop with BM_PlainLuaLoop, BM_WorldCoroutineLoop with
// BM_PlainCoroutineLoop, BM_WorldShortCoroutines with
// BM_PlainShortCoroutines, BM_WorldCoroutineTurns with
// BM_PlainCoroutineTurns, BM_WorldMemoryFill with BM_PlainMemoryFill,
// BM_Trigger<Shape> with BM_PlainTrigger<Shape>, BM_WorldSort<Shape> with
// BM_PlainSort<Shape>, BM_TriggerRefusedDay with BM_PlainRefusedDay; to
// compare two builds, alternate their binaries.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "dax2/dax_ini.h"
#include "dax2/dax_lua.h"
#include "dax2/dax_lua_budget.h"
#include "rn_lua_loader.h"
#include "rn_trigger.h"
#include "support/lua_clock.h"
#include "support/temp_dir.h"

namespace {

// The loop: one line, two instructions a round (an addition and the
// loop's step), one line event a round where lines are hooked.
const char* const kLoopFile = "loop.lua";
std::string loopText(int64_t rounds) {
    return "local x = 0 for i = 1, " + std::to_string(rounds) + " do x = x + i end\nresult = x\n";
}

// The loop's rounds in a coroutine that yields after every 100, resumed by
// the main function until it is done: most instructions run in the
// coroutine, and it is resumed once every 200 of them.
std::string coroutineLoopText(int64_t rounds) {
    return "local co = coroutine.wrap(function()\n"
           "  local x = 0\n"
           "  for k = 1, " + std::to_string(rounds / 100) + " do\n"
           "    for i = 1, 100 do x = x + i end\n"
           "    coroutine.yield()\n"
           "  end\n"
           "  result = x\n"
           "end)\n"
           "for k = 1, " + std::to_string(rounds / 100) + " do co() end\n";
}

// The loop's rounds in coroutines of 100 rounds each, a new one every time:
// the cost of making, starting and ending a coroutine.
std::string shortCoroutinesText(int64_t rounds) {
    return "local function part() local x = 0 for i = 1, 100 do x = x + i end return x end\n"
           "local x = 0\n"
           "for k = 1, " + std::to_string(rounds / 100) + " do x = x + coroutine.wrap(part)() end\n"
           "result = x\n";
}

// Twenty coroutines taking turns, each turn about 34 instructions (a
// dozen of them the scheduler's): what a resume costs beside the work.
std::string coroutineTurnsText(int64_t turns) {
    return "local pool = {}\n"
           "for i = 1, 20 do\n"
           "  pool[i] = coroutine.create(function()\n"
           "    local x = 0 while true do for j = 1, 5 do x = x + j * 2 end coroutine.yield(x) end\n"
           "  end)\n"
           "end\n"
           "for i = 1, " + std::to_string(turns) + " do coroutine.resume(pool[i % 20 + 1]) end\n";
}

// Small tables kept until the state holds that many MB (Lua's own count, read
// every 4096 tables): in a world's run that is more than its memory limit
// allows, so the run is refused for memory on the way; plain Lua builds
// the same data.
std::string memoryFillText(int64_t megabytes) {
    return "local p = {}\n"
           "for i = 1, 1e9 do\n"
           "  p[i] = {i, i, i, i}\n"
           "  if i % 4096 == 0 and collectgarbage('count') >= " + std::to_string(megabytes * 1024) + " then break end\n"
           "end\n";
}

using LoopText = std::string (*)(int64_t rounds);

// A folder holding the loop's file, the scripts' search path while it
// lives.
struct LoopFolder {
    explicit LoopFolder(int64_t rounds, LoopText text = loopText) {
        saved = dax_config.search_path_;
        dax_config.search_path_ = {dir.path()};
        dir.write(kLoopFile, text(rounds));
    }
    ~LoopFolder() { dax_config.search_path_ = saved; }
    TempDir dir;
    std::vector<std::string> saved;
};

void worldLoop(benchmark::State& state, LoopText text) {
    LoopFolder folder(state.range(0), text);
    // The real clock and the deadline's timer, as in the game.
    const LuaClockScope real(kRealLuaClock);
    DaxLua lua;
    lua.init();
    lua.budget().setInstructionLimit(kRnScriptMaxInstructions);
    lua.budget().setTimeLimit(kRnScriptMaxMilliseconds);
    for (auto _ : state) {
        if (lua.run_script(kLoopFile, false) != 0) {
            state.SkipWithError(lua.lastError().c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_WorldScriptLoop(benchmark::State& state) { worldLoop(state, loopText); }
BENCHMARK(BM_WorldScriptLoop)->Arg(30000000)->Unit(benchmark::kMillisecond);

void BM_WorldCoroutineLoop(benchmark::State& state) { worldLoop(state, coroutineLoopText); }
BENCHMARK(BM_WorldCoroutineLoop)->Arg(30000000)->Unit(benchmark::kMillisecond);

void BM_WorldShortCoroutines(benchmark::State& state) { worldLoop(state, shortCoroutinesText); }
BENCHMARK(BM_WorldShortCoroutines)->Arg(30000000)->Unit(benchmark::kMillisecond);

void BM_WorldCoroutineTurns(benchmark::State& state) { worldLoop(state, coroutineTurnsText); }
BENCHMARK(BM_WorldCoroutineTurns)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Runs the loop's file in a plain state with the hook given (none: null)
// on every round of the benchmark.
void plainLoop(benchmark::State& state, lua_Hook hook, int mask, int count, LoopText text = loopText) {
    LoopFolder folder(state.range(0), text);
    const std::string path = folder.dir.file(kLoopFile);
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (hook != nullptr) {
        lua_sethook(L, hook, mask, count);
    }
    for (auto _ : state) {
        if (luaL_loadfile(L, path.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
    }
    lua_close(L);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PlainLuaLoop(benchmark::State& state) { plainLoop(state, nullptr, 0, 0); }
BENCHMARK(BM_PlainLuaLoop)->Arg(30000000)->Unit(benchmark::kMillisecond);

void BM_PlainCoroutineLoop(benchmark::State& state) { plainLoop(state, nullptr, 0, 0, coroutineLoopText); }
BENCHMARK(BM_PlainCoroutineLoop)->Arg(30000000)->Unit(benchmark::kMillisecond);

void BM_PlainShortCoroutines(benchmark::State& state) { plainLoop(state, nullptr, 0, 0, shortCoroutinesText); }
BENCHMARK(BM_PlainShortCoroutines)->Arg(30000000)->Unit(benchmark::kMillisecond);

void BM_PlainCoroutineTurns(benchmark::State& state) { plainLoop(state, nullptr, 0, 0, coroutineTurnsText); }
BENCHMARK(BM_PlainCoroutineTurns)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Small tables kept until the memory runs out, as a data model's run: it
// must be refused for memory (the error names the limit), not stopped for
// its instructions or time; the refusal's garbage is collected after it.
void BM_WorldMemoryFill(benchmark::State& state) {
    LoopFolder folder(state.range(0), memoryFillText);
    const LuaClockScope real(kRealLuaClock);
    DaxLua lua;
    lua.init();
    lua.budget().setInstructionLimit(kRnScriptMaxInstructions);
    lua.budget().setTimeLimit(kRnScriptMaxMilliseconds);
    // Once untimed, so that the memory the fill takes is the process's
    // already: each timed run then reuses it (with glibc keeping freed
    // memory), as the plain one's does.
    lua.run_script(kLoopFile, false);
    for (auto _ : state) {
        if (lua.run_script(kLoopFile, false) != LUA_ERRMEM) {
            state.SkipWithError(("not refused for memory: " + lua.lastError()).c_str());
            break;
        }
    }
    state.counters["peak_MB"] = static_cast<double>(lua.budget().memoryPeak() >> 20);
}
BENCHMARK(BM_WorldMemoryFill)->Arg(static_cast<int64_t>(kDaxLuaMemoryLimit >> 20))->Unit(benchmark::kMillisecond);

// The same data built by plain Lua in a fresh state each time, closed
// after (which frees it all, as the world's collection does).
void BM_PlainMemoryFill(benchmark::State& state) {
    LoopFolder folder(state.range(0), memoryFillText);
    const std::string path = folder.dir.file(kLoopFile);
    const auto fill = [&path]() -> std::string {
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        std::string error;
        if (luaL_loadfile(L, path.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) error = lua_tostring(L, -1);
        lua_close(L);
        return error;
    };
    fill();  // untimed, as the world's first run
    for (auto _ : state) {
        const std::string error = fill();
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
}
BENCHMARK(BM_PlainMemoryFill)->Arg(static_cast<int64_t>(kDaxLuaMemoryLimit >> 20))->Unit(benchmark::kMillisecond);

// A hook that does nothing but keep the compiler from dropping it.
int g_hook_calls = 0;
void emptyHook(lua_State*, lua_Debug*) { benchmark::DoNotOptimize(++g_hook_calls); }

// One line event a round.
void BM_PlainLuaLoopLineEvents(benchmark::State& state) { plainLoop(state, emptyHook, LUA_MASKLINE, 0); }
BENCHMARK(BM_PlainLuaLoopLineEvents)->Arg(30000000)->Unit(benchmark::kMillisecond);

// Two count events a round.
void BM_PlainLuaLoopCountEvents(benchmark::State& state) { plainLoop(state, emptyHook, LUA_MASKCOUNT, 1); }
BENCHMARK(BM_PlainLuaLoopCountEvents)->Arg(30000000)->Unit(benchmark::kMillisecond);

// A count event every kDaxLuaCountStep instructions, as a world script's
// run has: what any count hook costs, Lua's test of the count at each
// instruction.
void BM_PlainLuaLoopCountHook(benchmark::State& state) {
    plainLoop(state, emptyHook, LUA_MASKCOUNT, kDaxLuaCountStep);
}
BENCHMARK(BM_PlainLuaLoopCountHook)->Arg(30000000)->Unit(benchmark::kMillisecond);

// A count event every kDaxLuaCoroutineCountStep instructions, as a
// coroutine of a world script's run has.
void BM_PlainLuaLoopCoroutineCountHook(benchmark::State& state) {
    plainLoop(state, emptyHook, LUA_MASKCOUNT, kDaxLuaCoroutineCountStep);
}
BENCHMARK(BM_PlainLuaLoopCoroutineCountHook)->Arg(30000000)->Unit(benchmark::kMillisecond);

// table.sort of an array of n values, taken afresh from a shuffled copy
// each of 10 rounds: numbers or short strings by '<', or numbers by an
// order function. Compare BM_World<Shape> with BM_Plain<Shape>.
std::string sortText(int64_t n, const char* value, const char* order) {
    return "local src, t, seed = {}, {}, 42\n"
           "for i = 1, " + std::to_string(n) + " do seed = (seed * 16807) % 2147483647 src[i] = " + value + " end\n"
           "for round = 1, 10 do\n"
           "  for i = 1, #src do t[i] = src[i] end\n"
           "  table.sort(t" + order + ")\n"
           "end\n";
}
std::string sortNumbersText(int64_t n) { return sortText(n, "seed", ""); }
std::string sortStringsText(int64_t n) { return sortText(n, "'k' .. seed", ""); }
std::string sortOrderedText(int64_t n) { return sortText(n, "seed", ", function(a, b) return a < b end"); }

// The order function's calls are counted instructions: its array is
// smaller, so that the ten rounds keep within the data model's limit.
#define ZOR_SORT_SHAPE(Shape, text, n)                                                         \
    void BM_World##Shape(benchmark::State& state) { worldLoop(state, text); }                   \
    BENCHMARK(BM_World##Shape)->Arg(n)->Unit(benchmark::kMillisecond);                          \
    void BM_Plain##Shape(benchmark::State& state) { plainLoop(state, nullptr, 0, 0, text); }    \
    BENCHMARK(BM_Plain##Shape)->Arg(n)->Unit(benchmark::kMillisecond);
ZOR_SORT_SHAPE(SortNumbers, sortNumbersText, 100000)
ZOR_SORT_SHAPE(SortStrings, sortStringsText, 100000)
ZOR_SORT_SHAPE(SortWithOrder, sortOrderedText, 20000)
#undef ZOR_SORT_SHAPE

// The trigger's day as the game runs it (RnTriggerLua::callTrigger, with
// the trigger's limits on the real clock), against plain Lua 5.1 calling
// the same function of the same file: loops on the globals, each within
// the trigger's instruction limit. Compare BM_Trigger<Shape> with
// BM_PlainTrigger<Shape>.
const char* const kDayFunction = "day";
std::string dayText(const std::string& before, const std::string& body, int64_t rounds) {
    return before + "function day()\n  for i = 1, " + std::to_string(rounds) + " do\n" + body + "\n  end\nend\n";
}
// A global counter.
std::string counterText(int64_t rounds) { return dayText("C = 0\n", "    C = C + 1", rounds); }
// Ten number globals set a round.
std::string tenGlobalsText(int64_t rounds) {
    std::string body;
    for (int g = 1; g <= 10; ++g) body += "    G" + std::to_string(g) + " = i\n";
    return dayText("", body, rounds);
}
// A new table assigned to a global.
std::string tableText(int64_t rounds) { return dayText("", "    T = {i}", rounds); }
// A text built in a global, begun anew once it is long.
std::string textBuildingText(int64_t rounds) {
    return dayText("S = ''\n", "    S = S .. 'x'\n    if #S > 64 then S = '' end", rounds);
}
// A global function called in a loop.
std::string functionCallText(int64_t rounds) {
    return dayText("function F(x) return x + 1 end\nR = 0\n", "    R = F(R)", rounds);
}

void triggerDay(benchmark::State& state, LoopText text) {
    LoopFolder folder(state.range(0), text);
    const LuaClockScope real(kRealLuaClock);
    RnTriggerLua lua;
    lua.registerFunctions();
    if (lua.loadFile(kLoopFile) != 0) state.SkipWithError(lua.lastError().c_str());
    for (auto _ : state) {
        if (lua.callTrigger(kDayFunction, DaxGameTime(72)) != 0) {
            state.SkipWithError(lua.lastError().c_str());
            break;
        }
    }
    lua.close();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
void plainDay(benchmark::State& state, LoopText text) {
    LoopFolder folder(state.range(0), text);
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_loadfile(L, folder.dir.file(kLoopFile).c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        state.SkipWithError(lua_tostring(L, -1));
    }
    for (auto _ : state) {
        lua_getglobal(L, kDayFunction);
        if (lua_pcall(L, 0, 0, 0) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
    }
    lua_close(L);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

#define ZOR_TRIGGER_SHAPE(Shape, text, rounds)                                      \
    void BM_Trigger##Shape(benchmark::State& state) { triggerDay(state, text); }    \
    BENCHMARK(BM_Trigger##Shape)->Arg(rounds)->Unit(benchmark::kMillisecond);       \
    void BM_PlainTrigger##Shape(benchmark::State& state) { plainDay(state, text); } \
    BENCHMARK(BM_PlainTrigger##Shape)->Arg(rounds)->Unit(benchmark::kMillisecond);
ZOR_TRIGGER_SHAPE(Counter, counterText, 2000000)
ZOR_TRIGGER_SHAPE(TenGlobals, tenGlobalsText, 500000)
ZOR_TRIGGER_SHAPE(Table, tableText, 300000)
ZOR_TRIGGER_SHAPE(TextBuilding, textBuildingText, 300000)
ZOR_TRIGGER_SHAPE(FunctionCall, functionCallText, 1000000)
#undef ZOR_TRIGGER_SHAPE

// The trigger's day on a state its data fills, refused day after day: the
// script kept small tables until its memory ran out (235 of its 256 MB),
// and its daily function needs a slot more in the array that holds them,
// which must double and cannot. The world's day runs as the trigger runs
// it, with its limits (the fill ran without them); plain Lua 5.1 calls
// the same function with the same memory limit in its allocator. The
// counter says what each world day is charged in instructions.
const char* const kFullStateText =
    "KEEP = {}\n"
    "FILLED = pcall(function() for i = 1, 1e9 do KEEP[i] = {i, i + 1} end end)\n"
    "function daily() KEEP[#KEEP + 1] = {1} end\n";
std::string fullStateText(int64_t) { return kFullStateText; }

void BM_TriggerRefusedDay(benchmark::State& state) {
    LoopFolder folder(0, fullStateText);
    const LuaClockScope real(kRealLuaClock);
    RnTriggerLua lua;
    lua.registerFunctions();
    const unsigned long instructions = lua.budget().instructionLimit();
    const uint32_t ms = lua.budget().timeLimit();
    lua.budget().setInstructionLimit(0);
    lua.budget().setTimeLimit(0);
    if (lua.loadFile(kLoopFile) != 0) state.SkipWithError(lua.lastError().c_str());
    lua.budget().setInstructionLimit(instructions);
    lua.budget().setTimeLimit(ms);
    unsigned long charged = 0;
    for (auto _ : state) {
        if (lua.callTrigger("daily", DaxGameTime(72)) == 0 ||
            lua.lastError().find("not enough memory") == std::string::npos) {
            state.SkipWithError(("not refused for memory: " + lua.lastError()).c_str());
            break;
        }
        charged = lua.budget().instructionsCharged();
    }
    state.counters["charged"] = static_cast<double>(charged);
    state.counters["held_MB"] = static_cast<double>(lua.budget().memoryUsed() >> 20);
    lua.close();
}
BENCHMARK(BM_TriggerRefusedDay)->Unit(benchmark::kMillisecond);

// Plain Lua's allocator, refusing past kDaxLuaMemoryLimit (ud: the bytes
// held).
void* cappedAllocate(void* ud, void* ptr, size_t osize, size_t nsize) {
    size_t& used = *static_cast<size_t*>(ud);
    if (nsize == 0) {
        std::free(ptr);
        used -= osize;
        return nullptr;
    }
    if (nsize > osize && used - osize + nsize > kDaxLuaMemoryLimit) return nullptr;
    void* block = std::realloc(ptr, nsize);
    if (block != nullptr) used = used - osize + nsize;
    return block != nullptr || nsize > osize ? block : ptr;
}

void BM_PlainRefusedDay(benchmark::State& state) {
    LoopFolder folder(0, fullStateText);
    size_t used = 0;
    lua_State* L = lua_newstate(cappedAllocate, &used);
    luaL_openlibs(L);
    if (luaL_loadfile(L, folder.dir.file(kLoopFile).c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        state.SkipWithError(lua_tostring(L, -1));
    }
    for (auto _ : state) {
        lua_getglobal(L, "daily");
        if (lua_pcall(L, 0, 0, 0) != LUA_ERRMEM) {
            state.SkipWithError("not refused for memory");
            break;
        }
        lua_pop(L, 1);
    }
    state.counters["held_MB"] = static_cast<double>(used >> 20);
    lua_close(L);
}
BENCHMARK(BM_PlainRefusedDay)->Unit(benchmark::kMillisecond);

// A reading of the clock the budget reads, per item.
void BM_BudgetClockReading(benchmark::State& state) {
    const LuaClockScope real(kRealLuaClock);
    for (auto _ : state) {
        benchmark::DoNotOptimize(DaxLuaBudget::now());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BudgetClockReading);

}  // namespace
