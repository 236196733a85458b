// What a script run is charged besides its Lua instructions: the work of
// library calls and the bytes it allocates, so that a loop of costly calls
// stops as an endless loop does; xpcall's message handler as counted code;
// the pattern matcher's sets; and the collector kept pacing near the
// memory limit, so that garbage does not take the room of a script's data.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "dax2/dax_error.h"
#include "dax2/dax_ini.h"
#include "dax2/dax_lua.h"
#include "dax2/dax_lua_args.h"
#include "dax2/dax_lua_source.h"
#include "dax2/dax_platform.h"
#include "support/allegro_env.h"
#include "support/dax_probe.h"
#include "support/lua_clock.h"
#include "support/lua_count.h"
#include "support/lua_step_clock.h"
#include "support/temp_dir.h"
#include "lua_own.h"

namespace {

// Works (on the processor) for ms milliseconds of the thread's time.
void workMs(uint32_t ms) {
    const uint32_t start = daxThreadCpuMs();
    volatile uint64_t sink = 0;
    while (daxThreadCpuMs() - start < ms) {
        for (int i = 0; i < 10000; ++i) sink = sink + static_cast<uint64_t>(i);
    }
}

class LuaBudgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        zorInitAllegro();
        saved_search_ = dax_config.search_path_;
        dax_config.search_path_ = {tmp_.path()};
        DaxLog::reset();
        lua_.init();
        ASSERT_TRUE(lua_.isOpen());
    }
    void TearDown() override {
        lua_.close();
        while (!daxErrorScript().empty()) {
            daxPopErrorScript();
        }
        daxSetErrorLine(0);
        daxSetErrorFunction("");
        dax_config.search_path_ = saved_search_;
        DaxLog::reset();
    }

    // Writes a script into the search directory and runs it by its name.
    int run(const std::string& name, const std::string& text) {
        tmp_.write(name, text);
        return lua_.run_script(name.c_str(), false);
    }
    std::string globalString(const char* name) {
        lua_State* L = lua_.state();
        lua_getglobal(L, name);
        const char* s = lua_tostring(L, -1);
        std::string out = s ? s : "<nil>";
        lua_pop(L, 1);
        return out;
    }
    double globalNumber(const char* name) {
        lua_State* L = lua_.state();
        lua_getglobal(L, name);
        const double v = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return v;
    }
    // Runs a script that catches a refused allocation, keeping the error
    // in "why", on a fresh state of 8 MB, without a limit of instructions
    // and with one: each run goes through, and global ends as value.
    void expectGoesOnAfterRefusal(const char* name, const std::string& text, const char* global,
                                  const std::string& value) {
        for (const unsigned long instructions : {0ul, 100000000ul}) {
            SCOPED_TRACE(std::string(name) + (instructions ? " with an instruction limit" : " without limits"));
            lua_.close();
            lua_.init();
            lua_.budget().setMemoryLimit(size_t(8) << 20);
            lua_.budget().setInstructionLimit(instructions);
            EXPECT_EQ(0, run(name, text)) << lua_.lastError();
            EXPECT_NE(std::string::npos, globalString("why").find("not enough memory")) << globalString("why");
            EXPECT_EQ(value, globalString(global));
        }
    }
    // Whether the last run failed at the instruction limit, at where.
    bool stoppedAt(const std::string& where) {
        const std::string text =
            where + " stopped after " + std::to_string(lua_.budget().instructionLimit()) + " instructions";
        return lua_.lastError().find(text) != std::string::npos;
    }

    TempDir tmp_;
    DaxLua lua_;
    std::vector<std::string> saved_search_;
};

// A long loop in xpcall's message handler stops at the limit like any
// other (Lua calls its own handler inside the count hook, where no hook
// runs), wherever xpcall is called; a handler never runs once the run is
// past its limit; the next run on the state works. The loops end (after
// about a second) where the limit fails to stop them.
TEST_F(LuaBudgetTest, XpcallHandlerIsCountedCode) {
    lua_.budget().setInstructionLimit(100000);
    struct Case {
        const char* name;
        const char* text;
        const char* where;
    } cases[] = {
        {"handler.lua", "x = 1\nxpcall(error, function()\n  for i = 1, 2^28 do end\nend)\n", "handler.lua:3:"},
        {"caught.lua",
         "for i = 1, 3 do\n  pcall(xpcall, error, function() for i = 1, 2^28 do end end)\nend\nescaped = 1\n",
         "caught.lua:1:"},
        {"body.lua", "xpcall(function()\n  for i = 1, 2^28 do end\nend, function(m) handled = 1 return m end)\n",
         "body.lua:2:"},
        {"co.lua",
         "coroutine.wrap(function()\n  xpcall(error, function() for i = 1, 2^28 do end end)\nend)()\nescaped = 1\n",
         "co.lua:2:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LUA_ERRRUN, run(c.name, c.text));
        EXPECT_TRUE(stoppedAt(c.where)) << lua_.lastError();
        EXPECT_GT(lua_.budget().instructionsCharged(), lua_.budget().instructionLimit());
    }
    EXPECT_EQ("<nil>", globalString("escaped"));
    EXPECT_EQ("<nil>", globalString("handled"));
    EXPECT_EQ(0, run("next.lua", "handled = select(2, xpcall(error, function(m) return 'handled' end))\n"));
    EXPECT_EQ("handled", globalString("handled"));
}

// Our library functions give what Lua 5.1's give, errors and output
// included: each expression runs in a plain Lua state and in the
// runner's.
TEST_F(LuaBudgetTest, LibraryFunctionsMatchLuaOwn) {
    const char* const prelude =
        "function sorted(t, f)\n"
        "  local log = {}\n"
        "  table.sort(t, f and function(a, b) log[#log + 1] = a .. '<' .. b return f(a, b) end)\n"
        "  return table.concat(t, ',') .. ' ' .. table.concat(log, ' ')\n"
        "end\n"
        "function seq(n, m) local t = {} for i = 1, n do t[i] = (i * 7919) % m end return t end\n";
    const char* const expressions[] = {
        // pcall, xpcall
        "pcall(function(...) return select('#', ...), ... end, 1, nil, 3)", "pcall(error, 'e')", "pcall(error)",
        "pcall(function() local t = nil return t.x end)", "pcall()", "pcall(nil)", "pcall(42, 1)",
        "pcall(pcall, error, 'e')", "pcall(unpack, {1, 2, 3})",
        "xpcall(function() return 1, 2, 3 end, print)", "xpcall(function() end, print)",
        "xpcall(function() error('e') end, function(m) return 'h:' .. m end)",
        "xpcall(error, function(m) return m end)", "xpcall(function() error('e', 0) end, function(m) error('x') end)",
        "xpcall(function() error('e') end, function(m) if not X then X = 1 error('x') end return 'again ' .. m end)",
        "xpcall(function() error('e') end, 42)", "xpcall(function() error('e') end, nil)",
        "xpcall(function() return 1 end)", "xpcall(nil, function(m) return m end)",
        "xpcall(function() local t = nil return t.x end, function(m) return m end)",
        "xpcall(function() return xpcall(error, function() return 'inner' end) end, print)",
        "xpcall(function() error('e') end, function() end)", "xpcall(function() error('e') end, function() return 1, 2 end)",
        // error, tonumber, unpack, select, collectgarbage
        "error('x')", "error('x', 0)", "error('x', 2)", "error(42)", "error(nil)", "error()", "error('x', 'y')",
        "tonumber('  12  ')", "tonumber('0x1F')", "tonumber('1e3')", "tonumber('z', 36)", "tonumber('ff', 16)",
        "tonumber(' 11 ', 2)", "tonumber('12a')", "tonumber('', 10)", "tonumber(nil)", "tonumber()",
        "tonumber('1', 1)", "tonumber('1', 37)", "tonumber(5)", "tonumber({})", "tonumber('8', 8)",
        "tonumber(10, 16)", "tonumber(' ', 16)",
        "unpack({1, 2, 3})", "unpack({1, 2, 3}, 2)", "unpack({1, 2, 3}, 2, 5)", "unpack({}, 1, 0)",
        "unpack({1, 2}, -1, 1)", "unpack({}, 1, 1e7)", "unpack(nil)", "unpack({1, 2, 3}, 3, 2)", "unpack({}, 'x')",
        "select('#')", "select('#', 1, nil, 3)", "select(2, 'a', 'b', 'c')", "select(-1, 'a', 'b', 'c')",
        "select(-5, 'a')", "select(5, 'a')", "select(0, 'a')", "select('x', 1)", "select()",
        "collectgarbage('bogus')", "type(collectgarbage('count'))", "collectgarbage('collect')", "collectgarbage()",
        "collectgarbage('restart')", "collectgarbage('count', 'x')",
        // coroutines
        "coroutine.resume(coroutine.create(function(a, b) return a + b end), 1, 2)",
        "coroutine.resume(coroutine.create(function() error('e') end))",
        "(function() local co = coroutine.create(function(x) local y = coroutine.yield(x + 1) return y * 2 end)\n"
        "  return ser(coroutine.resume(co, 1)) .. ser(coroutine.resume(co, 5)) .. ser(coroutine.resume(co)) end)()",
        "coroutine.resume(42)", "coroutine.resume()", "coroutine.wrap(function(x) return x * 2 end)(21)",
        "coroutine.wrap(function() error('w') end)()",
        "(function() local f = coroutine.wrap(function() end) f() return f() end)()", "coroutine.wrap(print)",
        "coroutine.wrap(42)",
        "(function() local co co = coroutine.create(function() return coroutine.resume(co) end)\n"
        "  return coroutine.resume(co) end)()",
        "(function() local a, b a = coroutine.create(function() return coroutine.resume(b) end)\n"
        "  b = coroutine.create(function() return coroutine.resume(a) end) return coroutine.resume(a) end)()",
        "(function() local co = coroutine.create(function() coroutine.yield() end) coroutine.resume(co)\n"
        "  return coroutine.status(co), coroutine.resume(co), coroutine.status(co) end)()",
        // string
        "('abc'):byte()", "('abc'):byte(1, -1)", "('abc'):byte(-1)", "('abc'):byte(10)", "('abc'):byte(0)",
        "('abc'):byte(2, 1)", "(''):byte()", "string.byte()", "('abc'):byte('x')",
        "string.byte(('x'):rep(10000), 1, -1)", "select('#', string.byte(('x'):rep(7000), 1, -1))",
        "string.char()", "string.char(72, 105)", "string.char(256)", "string.char(-1)", "string.char('65')",
        "string.char(65.7)", "string.char('x')",
        "string.format('%d %5.2f %s %q', 3, 1.5, 'x', 'a\"b\\\\\\n\\0c\\r')",
        "string.format('%5s|%-5s|%.2s', 'ab', 'cd', 'efgh')",
        "string.format('%x %X %o %u %c %e %E %g %G %i', 255, 255, 8, 3, 65, 1.5, 1.5, 0.1, 1e20, 7)",
        "string.format('%%')", "string.format('%')", "string.format('%d')", "string.format('%d', 'x')",
        "string.format('%y', 1)", "string.format('%------d', 1)", "string.format('%-----d', 1)",
        "string.format('%123d', 1)", "string.format('%1.123d', 1)", "string.format('%s', ('x'):rep(150))",
        "string.format('%.3s', ('x'):rep(150))", "string.format('%s %s', 1, 2)", "string.format()",
        "string.format('%5.1s|', 'abc')", "string.format('%q', 1/0)", "string.format('%s', nil)",
        "string.format('%d', 2^31)", "string.format('%5c', 65)", "string.format('%-+ #05d', 3)",
        "string.format('%#x %#o', 255, 8)", "string.format('%.0f %10.3e', 2.5, 12345.678)", "string.format(12)",
        "string.format('%s', {}) ~= nil", "string.format('a\\0b%d', 1)", "#string.format('%q', 'a\\0b')",
        "('AbC'):lower()", "('AbC'):upper()", "('abc'):reverse()", "(''):reverse()", "string.upper()",
        "string.lower(12)", "('a\\0B'):lower()", "#('a\\0B'):reverse()",
        "('hello'):sub(2)", "('hello'):sub(2, 3)", "('hello'):sub(-3)", "('hello'):sub(-3, -2)", "('hello'):sub(0)",
        "('hello'):sub(10)", "('hello'):sub(3, 2)", "('hello'):sub(-100, 100)", "('hello'):sub()",
        "('hello'):sub('x')", "string.sub()", "('hello'):sub(2.7)",
        // table
        "table.concat({1, 2, 'x'}, ', ')", "table.concat({})", "table.concat({'a', 'b', 'c'}, '-', 2)",
        "table.concat({'a', 'b', 'c'}, '-', 2, 3)", "table.concat({'a', 'b'}, '-', 3, 2)",
        "table.concat({'a', {}, 'c'})", "table.concat({'a'}, '-', 1, 2)", "table.concat(nil)",
        "table.concat({}, {})", "table.concat({1, 2}, 3)", "table.concat({'a', 'b'}, '', 2, 2)",
        "(function() local t = {1, 2, 3} table.insert(t, 'x') return table.concat(t, ',') end)()",
        "(function() local t = {1, 2, 3} table.insert(t, 1, 'x') return table.concat(t, ',') end)()",
        "(function() local t = {1, 2, 3} table.insert(t, 2, 'x') return table.concat(t, ',') end)()",
        "(function() local t = {1, 2, 3} table.insert(t, 6, 'x') return ser(t[4], t[5], t[6], #t) end)()",
        "(function() local t = {1, 2, 3} table.insert(t, -1, 'x') return ser(t[-1], t[0], t[1], t[4]) end)()",
        "table.insert({}, 1, 2, 3)", "table.insert(nil, 1)", "table.insert({})", "table.insert({}, 'x', 1)",
        "(function() local t = {1, 2, 3} local r = table.remove(t) return r .. ':' .. table.concat(t, ',') end)()",
        "(function() local t = {1, 2, 3} local r = table.remove(t, 1) return r .. ':' .. table.concat(t, ',') end)()",
        "table.remove({})", "table.remove({1, 2}, 5)", "table.remove({1, 2}, 0)", "table.remove(nil)",
        "table.remove({1}, 'x')",
        "table.maxn({1, 2, [10] = 3, [2.5] = 1, x = 20})", "table.maxn({})", "table.maxn({[-1] = 1})",
        "table.maxn()",
        "(function() local r = {} table.foreachi({'a', 'b', 'c'}, function(i, v) r[#r + 1] = i .. v end)\n"
        "  return table.concat(r) end)()",
        "table.foreachi({'a', 'b'}, function(i, v) if i == 2 then return v end end)",
        "table.foreach({x = 1}, function(k, v) return k .. v end)", "table.foreach({}, print)",
        "table.foreach({1}, 2)", "table.foreachi(nil, print)",
        "sorted({5, 2, 8, 1, 9, 3})", "sorted({5, 2, 8, 1, 9, 3}, function(a, b) return a > b end)",
        "sorted({'pear', 'apple', 'fig'})", "sorted(seq(60, 13), function(a, b) return a < b end)",
        "sorted(seq(40, 5), function(a, b) return a <= b end)", "sorted(seq(20, 7), function() return true end)",
        "sorted({1, 'x'})", "table.sort({}, 5)", "table.sort(nil)", "sorted({})", "sorted({2, 1})",
        "sorted({3, 1, 2}, function(a, b) return a < b end)",
        // print: each value written as it comes, up to its first NUL
        "print()", "print(1, 'a', nil, true, 2.5, -0)", "print('a\\0b', 'c\\0', '\\0', 'd')",
        "print(1, setmetatable({}, {__tostring = function() error('boom') end}), 3)",
        "print('x', setmetatable({}, {__tostring = function() return {} end}), 'y')",
        "print(setmetatable({}, {__tostring = function() return 42 end}))",
        "print(setmetatable({}, {__tostring = function() return 'p\\0q' end}), 'r')",
        "print('a', setmetatable({}, {__tostring = function() print('inner') return 'b' end}), 'c')",
        "(function() local old = tostring tostring = function(v) return '<' .. old(v) .. '>' end\n"
        "  local r = ser(pcall(print, 1, 'x')) tostring = old return r end)()",
        "(function() local old = tostring tostring = nil local r = ser(pcall(print, 1)) tostring = old return r end)()",
        "print(unpack(seq(300, 10)))",
        // math
        "math.randomseed()", "math.randomseed('x')", "(function() math.randomseed(7) return math.random(1000) end)()",
        "math.max('10', 2)", "math.floor(' 3.5 ')", "math.max()", "math.floor('x')",
        // loading
        "load(nil, {})", "load(nil)", "load(function() return nil end, {})",
        // numbers at their extremes, where Lua's own results are sound
        "unpack({1, 2}, -2^31, -2^31 + 1)", "unpack({1}, -1e300, -1e300)", "unpack({1}, 0/0)",
        "select(-2^31, 'a')", "select(-1e300, 'a')", "select(0/0, 'a')",
        "error('x', 2^40)", "error('x', -2^40)", "error('x', 0/0)", "tonumber('10', 1e300)", "tonumber('10', 0/0)",
        "('abc'):byte(1e300)", "('abc'):byte(-1e300)", "('abc'):byte(0/0)", "('abc'):byte(1, 2^53)",
        "('abc'):sub(-1e300)", "('abc'):sub(0/0)", "('abc'):sub(-2^53, 2^53)", "('abc'):sub(1, -2^63)",
        "string.char(2^31)", "string.char(0/0)", "string.char(-2^31)",
        "string.format('%d', 1e300)", "string.format('%d', -1e300)", "string.format('%d', 0/0)",
        "string.format('%d', 2^63)", "string.format('%d', -2^63)", "string.format('%x', -1)",
        "string.format('%x', 2^64)", "string.format('%x', 0/0)", "string.format('%x', 2^63 + 2^11)",
        "string.format('%u', 1e300)", "string.format('%o', -1e300)", "string.format('%c', 1e300)",
        "string.format('%c', 2^31 + 65)", "string.format('%c', 0/0)", "string.format('%5.2f', 1e300)",
        "string.format('%99.99f', 1e308)", "string.format('%g', 0/0)",
        "table.concat({1, 2}, ',', -2^31, -2^31)", "table.concat({}, ',', 2^31 - 1, 2^31 - 1)",
        "table.concat({1, 2}, ',', 0/0)",
        "(function() local t = {1, 2} return table.remove(t, 2^31), #t end)()",
        "(function() local t = {1, 2} return table.remove(t, -1e300), #t end)()",
        "(function() local t = {1, 2} return table.remove(t, 0/0), #t end)()",
        "('abc'):find('b', -1e300)", "('abc'):find('b', 0/0)", "('abc'):match('b', 2^53)",
        "('abc'):gsub('b', 'x', -1e300)", "('abc'):gsub('b', 'x', 0/0)",
        "('x'):rep(-1e300)", "('x'):rep(0/0)", "('x'):rep(-2^63)",
        "(function() math.randomseed(2^32 + 7) local a = math.random(1000) math.randomseed(7)\n"
        "  return a == math.random(1000) end)()",
        "(function() math.randomseed(1e300) return math.random(1000) end)()",
    };

    expectSameAsLuaOwn(lua_.state(), prelude, expressions);
}

// A position, count or size beyond the range a function takes is the
// nearest one in range (and NaN is 0), where Lua 5.1 wraps it around or
// takes what its machine's conversion gives, and unpack counts in 64 bits:
// Lua's own crashes on the first two ranges below, pushing 2^32 values on
// a stack that was never grown.
TEST_F(LuaBudgetTest, NumbersBeyondTheRangeOfAnArgumentAreHeldToIt) {
    const struct {
        const char* expression;
        const char* result;  // ser(pcall(...))
    } cases[] = {
        {"unpack({}, -2^31, 2^31 - 1)", "boolean:false|string:case:1: too many results to unpack"},
        {"unpack({}, 2^31, 2^31 - 1)", "boolean:true|nil:nil"},
        {"unpack({}, -2^40, 2^40)", "boolean:false|string:case:1: too many results to unpack"},
        {"unpack({}, 1, 2^31)", "boolean:false|string:case:1: too many results to unpack"},
        {"unpack({1}, 1e300)", "boolean:true"},
        {"unpack({1, 2, 3}, 2^32 + 1, 2^32 + 2)", "boolean:true|nil:nil"},
        {"select(2^31, 'a')", "boolean:true"},
        {"select(1e300, 'a')", "boolean:true"},
        {"select(2^32 + 1, 'a', 'b')", "boolean:true"},
        {"tonumber('10', 2^32 + 10)", "boolean:false|string:case:1: bad argument #2 to 'tonumber' (base out of range)"},
        {"('abc'):byte(-2^63, 2^63)", "boolean:true|number:97|number:98|number:99"},
        {"('abc'):sub(1e300)", "boolean:true|string:"},
        {"('abc'):sub(2, 1e300)", "boolean:true|string:bc"},
        {"('abc'):sub(2^63)", "boolean:true|string:"},
        {"string.char(2^32 + 65)", "boolean:false|string:case:1: bad argument #1 to 'char' (invalid value)"},
        {"string.char(1e300)", "boolean:false|string:case:1: bad argument #1 to 'char' (invalid value)"},
        {"table.concat({1, 2}, ',', 2^31)", "boolean:true|string:"},
        {"table.concat({1, 2}, ',', 1, 1e300)",
         "boolean:false|string:case:1: invalid value (nil) at index 3 in table for 'concat'"},
        {"(function() local t = {1, 2} table.insert(t, 2^31, 'x') return t[2^31 - 1], #t end)()",
         "boolean:true|string:x|number:2"},
        {"('abc'):find('b', 1e300)", "boolean:true|nil:nil"},
        {"('abc'):gsub('b', 'x', 1e300)", "boolean:true|string:axc|number:1"},
        {"('abc'):gsub('b', 'x', 2^32)", "boolean:true|string:axc|number:1"},
        {"collectgarbage('step', 2^40)", "boolean:true|boolean:true"},
    };
    ASSERT_EQ("", luaEvalText(lua_.state(), std::string(luaSerFunction()) + "return ''"));
    for (const auto& c : cases) {
        EXPECT_EQ(c.result, luaPcallText(lua_.state(), c.expression)) << c.expression;
    }
}

// A loop of one costly library call per round stops at the limit, at the
// line of the call, after a bounded number of rounds: each round is
// charged the bytes and elements the call goes through, and the bytes it
// allocates.
TEST_F(LuaBudgetTest, LibraryWorkCountsAgainstTheLimit) {
    const unsigned long limit = 5000000;
    lua_.budget().setInstructionLimit(limit);
    struct Case {
        const char* name;
        const char* setup;  // one line
        const char* call;   // one line
        int most_rounds;
    } cases[] = {
        // 256 kB: at least 32,768 instructions for reading it or making
        // one of its size, 262,144 for working on each character.
        {"upper", "", "local t = s:upper()", 160},
        {"lower", "", "local t = s:lower()", 160},  // pieces of s: found, not made
        {"randomseed", "", "math.randomseed(rounds)", 20000},
        {"reverse", "", "local t = s:reverse()", 160},
        {"sub", "", "local t = s:sub(1)", 160},  // found, not made
        {"concat", "", "local t = s .. rounds", 160},
        {"rep", "", "local t = s:rep(2)", 40},
        {"format", "", "local t = ('%s'):format(s)", 160},
        {"quoted", "", "local t = ('%q'):format(s)", 20},
        {"error", "", "local ok = pcall(error, s)", 160},
        {"loadstring", "local text = '--' .. s", "loadstring(text)", 160},
        {"tonumber", "local digits = ('1'):rep(2^18)", "tonumber(digits)", 160},
        {"collect", "", "collectgarbage()", 160},
        {"step", "", "collectgarbage('step', 2^10)", 200},
        {"table.concat", "local p = {} for i = 1, 1024 do p[i] = s:sub(1, 256) end", "local t = table.concat(p)",
         160},
        {"sort", "local t = {} for i = 1, 10000 do t[i] = i end", "table.sort(t)", 200},
        {"sort strings", "local t = {s .. 'b', s .. 'a', s .. 'c'}", "table.sort(t)", 100},
        // Against the pivot of each partition as well.
        {"sort many strings", "local t = {} for i = 1, 256 do t[i] = s:sub(1, 2^15) .. (i * 37 % 256) end",
         "table.sort(t)", 0},
        {"byte", "", "local b = {s:byte(1, 4000)}", 1250},
        {"unpack", "local t = {} for i = 1, 4000 do t[i] = i end", "local n = select('#', unpack(t))", 1250},
        {"select", "local t = {} for i = 1, 4000 do t[i] = i end", "local n = select(2, unpack(t))", 1250},
        {"char", "local t = {} for i = 1, 4000 do t[i] = 65 end", "local c = string.char(unpack(t))", 1250},
        {"insert", "local t = {} for i = 1, 100000 do t[i] = i end", "table.insert(t, 1, 0) table.remove(t, 1)",
         100},
        {"maxn", "local t = {} for i = 1, 100000 do t[i] = i end", "local n = table.maxn(t)", 200},
        {"foreachi", "local t = {} for i = 1, 100000 do t[i] = i end", "table.foreachi(t, getmetatable)", 200},
        {"foreach", "local t = {} for i = 1, 100000 do t[i] = i end", "table.foreach(t, getmetatable)", 200},
        {"coroutine", "", "coroutine.wrap(function() local t = s:upper() end)()", 20},
        {"handler", "", "xpcall(error, function() local t = s:upper() end)", 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = std::string("rounds = 0 s = ('a'):rep(2^18)\n") + c.setup + "\nwhile true do\n  " +
                                 c.call + "\n  rounds = rounds + 1\nend\n";
        EXPECT_EQ(LUA_ERRRUN, run("budget.lua", text));
        // A call that pcall catches stops at the next instruction.
        EXPECT_TRUE(stoppedAt("budget.lua:4:") || stoppedAt("budget.lua:5:")) << lua_.lastError();
        EXPECT_GT(lua_.budget().instructionsCharged(), limit);
        EXPECT_LE(globalNumber("rounds"), c.most_rounds);
    }
    // Scripts that work within the limit are done, and the state goes on.
    EXPECT_EQ(0, run("ok.lua",
                     "local s = ('a'):rep(2^16)\n"
                     "for i = 1, 5 do local t = s:upper() .. table.concat({s, s}) end\n"
                     "done = 1\n"));
    EXPECT_EQ(1, globalNumber("done"));
    EXPECT_LT(lua_.budget().instructionsCharged(), limit);
}

// Testing a character against a set goes through the set: a long set is
// charged its length at every test, also in %f.
TEST_F(LuaBudgetTest, PatternSetsChargeTheirLength) {
    lua_.budget().setInstructionLimit(1000000);
    const std::string setup = "local s = ('a'):rep(20000)\nlocal set = '[' .. ('b'):rep(20000) .. ']'\n";
    for (const char* call : {"found = s:find(set)", "found = s:find('%f' .. set)", "found = s:match(set .. '*b')"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(LUA_ERRRUN, run("set.lua", setup + call + "\n"));
        EXPECT_TRUE(stoppedAt("set.lua:3:")) << lua_.lastError();
    }
    EXPECT_EQ("<nil>", globalString("found"));
    // A set within reason is matched.
    EXPECT_EQ(0, run("ok.lua", "found = (('a'):rep(1000) .. 'xb'):find('[b-z]+')\n"));
    EXPECT_EQ(1001, globalNumber("found"));
}

// Steps that count little but take long (comparing two long strings with
// '<', a function of the program that works a while) stop at the time
// limit alone, with the script and the limit; the next run on the state
// works. They run on the real clock (the thread's processor time) and the
// deadline's timer: each loop takes seconds of it on any machine, far past
// the limit however late the timer's signal comes, and ends by itself
// where the limit fails to stop it. The next run goes on the stopped
// clock.
TEST_F(LuaBudgetTest, LoopsOfStepsThatCountLittleStopAtTheTimeLimit) {
    lua_.registerFunction("slow", [](lua_State*) -> int {
        workMs(2);
        return 0;
    });
    lua_.budget().setInstructionLimit(0);
    lua_.budget().setTimeLimit(100);
    struct Case {
        const char* name;
        const char* text;
    } cases[] = {
        {"compare.lua",
         "local a = string.rep('a', 4000000) .. 'b'\n"
         "local b = string.rep('a', 4000000) .. 'c'\n"
         "for i = 1, 20000 do\n  local x = a < b\nend\n"},
        {"program.lua", "for i = 1, 5000 do\n  slow()\nend\n"},
        {"caught.lua", "for i = 1, 5000 do\n  pcall(slow)\nend\n"},
    };
    {
        const LuaClockScope real(kRealLuaClock);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(LUA_ERRRUN, run(c.name, c.text));
            const std::string& error = lua_.lastError();
            EXPECT_NE(std::string::npos, error.find(std::string(c.name) + ":")) << error;
            EXPECT_NE(std::string::npos, error.find(" seconds, the longest one run may take is 0.1 seconds")) << error;
        }
    }
    EXPECT_EQ(0, run("next.lua", "slow()\ndone = 1\n"));
    EXPECT_EQ(1.0, globalNumber("done"));
}

// The naps the script below took, and whether the deadline armed the hook
// of every instruction while one of them worked.
int g_naps = 0;
bool g_armed_in_nap = false;

// The deadline stops a run inside a single step that takes long, however
// few instructions it has: a function of the program that works past the
// deadline sees the hook of every instruction set before it returns, and
// the run stops at the very next instruction, on the same line. It runs on
// the real clock and the deadline's timer. A nap works until the timer's
// signal for at least two seconds, twenty times the limit, so that a late
// signal still comes within it. A machine stalled for the whole limit in
// the few instructions before the first nap stops the run before it: such
// a try shows nothing and is made again (a deadline that comes before the
// first nap every time fails).
TEST_F(LuaBudgetTest, TheDeadlineStopsARunAtItsNextInstruction) {
    lua_.registerFunction("nap", [](lua_State* L) -> int {
        ++g_naps;
        // Works until the deadline has armed the hook, 2000 milliseconds
        // of the thread's time at most.
        for (int ms = 0; ms < 2000 && !g_armed_in_nap; ++ms) {
            workMs(1);
            g_armed_in_nap = lua_gethookcount(L) == 1;
        }
        return 0;
    });
    lua_.budget().setInstructionLimit(0);
    lua_.budget().setTimeLimit(100);
    {
        const LuaClockScope real(kRealLuaClock);
        // Ten naps on one line: no count of a thousand instructions comes
        // between them.
        int rc = 0;
        int tries = 0;
        do {
            g_naps = 0;
            g_armed_in_nap = false;
            rc = run("naps.lua", "x = 1\nnap() nap() nap() nap() nap() nap() nap() nap() nap() nap()\n");
        } while (rc == LUA_ERRRUN && g_naps == 0 && ++tries < 20);
        EXPECT_EQ(LUA_ERRRUN, rc);
        EXPECT_TRUE(g_armed_in_nap);
        EXPECT_EQ(1, g_naps);
        EXPECT_NE(std::string::npos, lua_.lastError().find("naps.lua:2: stopped after ")) << lua_.lastError();
        EXPECT_NE(std::string::npos, lua_.lastError().find("the longest one run may take is 0.1 seconds"))
            << lua_.lastError();
    }
    // The next run starts afresh: nothing of the deadline stays.
    EXPECT_EQ(0, run("next.lua", "done = 1\n"));
    EXPECT_EQ(1.0, globalNumber("done"));
}

// The clock of a test: it moves only when a script calls advance(ms).
uint32_t g_test_now = 0;
uint32_t testClock() { return g_test_now; }

// Opens lua afresh with advance(ms), which moves testClock from 0, a
// memory limit of megabytes and one other limit: 2 seconds when timed,
// else the instructions.
void openLimitedState(DaxLua& lua, size_t megabytes, bool timed, unsigned long instructions) {
    lua.close();
    lua.init();
    lua.registerFunction("advance", [](lua_State* L) -> int {
        g_test_now += static_cast<uint32_t>(lua_tonumber(L, 1));
        return 0;
    });
    lua.budget().setMemoryLimit(megabytes << 20);
    lua.budget().setInstructionLimit(timed ? 0 : instructions);
    lua.budget().setTimeLimit(timed ? 2000 : 0);
    g_test_now = 0;
}

// Each limit holds without the other, as the clock says: with no
// instruction limit a run stops at its time limit however few instructions
// it took (the clock is read every few instructions and where work is
// charged), and its error gives the time the clock said then; with no time
// limit only the instructions count, whatever the clock says.
TEST_F(LuaBudgetTest, EachLimitHoldsWithoutTheOther) {
    g_test_now = 0;
    const LuaClockScope clock(testClock);
    lua_.registerFunction("advance", [](lua_State* L) -> int {
        g_test_now += static_cast<uint32_t>(lua_tonumber(L, 1));
        return 0;
    });
    lua_.budget().setInstructionLimit(0);
    lua_.budget().setTimeLimit(2000);
    const struct {
        const char* name;
        const char* text;
    } timed[] = {
        {"lines.lua", "rounds = 0\nfor i = 1, 1000 do\n  advance(300)\n  rounds = rounds + 1\nend\n"},
        {"charged.lua", "rounds = 0\nlocal s = ('x'):rep(8000)\nadvance(3000) local t = s:upper() rounds = 1\n"},
    };
    for (const auto& c : timed) {
        SCOPED_TRACE(c.name);
        g_test_now = 0;
        EXPECT_EQ(LUA_ERRRUN, run(c.name, c.text));
        char taken[96];
        std::snprintf(taken, sizeof(taken), "stopped after %.1f seconds, the longest one run may take is 2.0 seconds",
                      g_test_now / 1000.0);
        EXPECT_NE(std::string::npos, lua_.lastError().find(taken)) << lua_.lastError();
        EXPECT_GT(g_test_now, 2000u);
        EXPECT_LT(globalNumber("rounds"), 20);
    }

    lua_.budget().setTimeLimit(0);
    lua_.budget().setInstructionLimit(100000);
    EXPECT_EQ(0, run("late.lua", "advance(3600000)\nfor i = 1, 1000 do advance(3600000) end\n"));
    EXPECT_EQ(LUA_ERRRUN, run("count.lua", "advance(3600000)\nfor i = 1, 2^28 do end\n"));
    EXPECT_TRUE(stoppedAt("count.lua:2:")) << lua_.lastError();
}

// The chain of orChain in a script's text.
const char* const kLuaChain = "'return a\\n' .. string.rep('or a\\n', 20000)";

// The line in "<where>:<line>: <message>", or 0.
int lineAfter(const std::string& error, const std::string& where) {
    if (error.compare(0, where.size() + 1, where + ":") != 0) return 0;
    return std::atoi(error.c_str() + where.size() + 1);
}

// Lua's parser runs no instruction, and its time grows with the square of
// a chain of 'or's: every way a script's source is loaded stops such a
// parse at the first reading of the clock past the deadline, with the
// time the run took. A file names its own line the parse reached (its
// name as Lua's messages give it, a long path by its end), a text the
// line of the script that gave it. A script that catches the error cannot
// go on. Where the limit fails, each parse ends by itself after a second
// or so.
TEST_F(LuaBudgetTest, ParsingStopsAtTheTimeLimitOnEveryRoute) {
    const std::string module = "an_or_chain_in_a_file_whose_path_is_longer_than_lua_keeps_in_messages";
    const std::string file = module + ".lua";
    // The file's name as Lua's own messages give it.
    ASSERT_EQ(LUA_ERRRUN, run(file, "\nerror('here')\n"));
    const std::string error_here = lua_.lastError();
    ASSERT_NE(std::string::npos, error_here.find("...")) << error_here;
    const std::string file_where = error_here.substr(0, error_here.find(":2: here"));
    tmp_.write(file, orChain(20000));

    lua_.budget().setInstructionLimit(0);
    lua_.budget().setTimeLimit(2000);
    const std::string chain = std::string("local s = ") + kLuaChain + "\n";
    const struct {
        const char* name;
        std::string text;
        std::string where;  // the file's name (the line follows), or the script's and line
    } cases[] = {
        {"string.lua", chain + "local f = loadstring(s)\nafter = 1\n", "string.lua:2:"},
        {"reader.lua",
         chain + "local given = false\nlocal f = load(function() if given then return nil end given = true return s "
                 "end)\nafter = 1\n",
         "reader.lua:3:"},
        {"caught.lua", chain + "local ok = pcall(loadstring, s)\nafter = 1\n", "caught.lua:3:"},
        {"loadfile.lua", "local f = loadfile('" + file + "')\nafter = 1\n", file_where},
        {"dofile.lua", "dofile('" + file + "')\nafter = 1\n", file_where},
        {"require.lua", "require('" + module + "')\nafter = 1\n", file_where},
        {"run_script", "", file_where},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestStepClock clock(100);
        lua_.close();
        lua_.init();
        int rc = 0;
        if (c.text.empty()) {
            rc = lua_.run_script(file.c_str(), false);
        } else {
            rc = run(c.name, c.text);
        }
        EXPECT_EQ(LUA_ERRRUN, rc);
        const std::string& error = lua_.lastError();
        EXPECT_NE(std::string::npos, error.find(c.where)) << error;
        EXPECT_NE(std::string::npos, error.find(clock.parsingStop(2000))) << error;
        EXPECT_EQ("<nil>", globalString("after"));
        // The clock is read before each piece of source and every few
        // instructions of the script: the parse stopped after the deadline's
        // twenty readings and a few more, near the start of the chain.
        EXPECT_LE(clock.readings(), 25u);
        if (c.where == file_where) {
            const int line = lineAfter(error, file_where);
            EXPECT_GT(line, 1) << error;
            EXPECT_LE(line, 2 + static_cast<int>(clock.readings() * kDaxLuaSourcePiece / kOrChainLineBytes)) << error;
        }
    }

    // Parsing a script's text is charged by its bytes, so the instruction
    // limit stops a long one too.
    lua_.budget().setTimeLimit(0);
    lua_.budget().setInstructionLimit(400000);
    EXPECT_EQ(LUA_ERRRUN, run("long.lua", "local s = ('x = 1\\n'):rep(100000)\nlocal f = loadstring(s)\n"));
    EXPECT_NE(std::string::npos,
              lua_.lastError().find("long.lua:2: stopped after 400000 instructions while parsing, the most one run "
                                    "may take"))
        << lua_.lastError();
}

// The parser allocates as it reads (the lexer's buffer grows with a long
// literal), and each allocation is charged: a file's parse, whose pieces
// are not charged themselves, reaches the instruction limit that way and
// stops "while parsing", at the line that loaded it. The work of load's
// reader function is the script's own, not the parser's.
TEST_F(LuaBudgetTest, AParseStoppedByItsOwnAllocationsSaysSo) {
    const std::string literal = "s = '" + std::string(1 << 18, 'x') + "'\n";
    tmp_.write("literal.lua", literal);
    lua_.budget().setInstructionLimit(50000);
    const std::string parsing = "stopped after 50000 instructions while parsing, the most one run may take (a "
                                "source too long or too complex?)";
    const std::string script = "stopped after 50000 instructions, the most one run may take (a loop without end?)";
    const struct {
        const char* name;
        std::string text;  // empty: the file runs itself
        std::string where;
        const std::string& error;
    } cases[] = {
        {"run_script", "", "literal.lua:", parsing},
        {"dofile.lua", "x = 1\ndofile('literal.lua')\n", "dofile.lua:2:", parsing},
        {"require.lua", "x = 1\nrequire('literal')\n", "require.lua:2:", parsing},
        {"reader.lua",
         "local f = load(function()\n  local t = {} for i = 1, 2^20 do t[i] = i end\nend)\n", "reader.lua:2:",
         script},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int rc = c.text.empty() ? lua_.run_script("literal.lua", false) : run(c.name, c.text);
        EXPECT_EQ(LUA_ERRRUN, rc);
        EXPECT_NE(std::string::npos, lua_.lastError().find(c.where + " " + c.error)) << lua_.lastError();
        EXPECT_EQ("<nil>", globalString("s"));
    }
}

// A coroutine counts as the thread that runs it, also one that yields
// after a few instructions each time it is resumed: each resume is charged
// what it ran, not nothing and not a whole count step, also for several
// coroutines resumed in turn.
TEST_F(LuaBudgetTest, ACoroutineKeepsCountingBetweenResumes) {
    lua_.budget().setInstructionLimit(1000000000);
    // About a dozen instructions between two yields, and three of the main
    // function's, resumed 100,000 times in all.
    const std::string body =
        "coroutine.wrap(function()\n"
        "  while true do local a, b, c, d, e, f, g, h = 1, 2, 3, 4, 5, 6, 7, 8 coroutine.yield() end\n"
        "end)\n";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"one.lua", "local co = " + body + "for i = 1, 100000 do co() end\n"},
        {"eight.lua", "local cos = {}\nfor k = 1, 8 do cos[k] = " + body +
                          "end\nfor i = 1, 12500 do for k = 1, 8 do cos[k]() end end\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0, run(c.name, c.text)) << lua_.lastError();
        EXPECT_GT(lua_.budget().instructionsCharged(), 100000u * 12);
        EXPECT_LT(lua_.budget().instructionsCharged(), 100000u * 30);
    }
}

// The limit holds however a run spreads its work over coroutines: each
// coroutine below runs at least 600 instructions and ends (or is dropped)
// before Lua's count of a fresh thread would reach a step of the main
// thread, and the run stops within one such step of the limit; so does a
// run that resumes, for 80 instructions each, coroutines an earlier run
// made and left a few instructions into their count. The loops end by
// themselves where the limit fails to stop them.
TEST_F(LuaBudgetTest, CoroutinesAreChargedWhatTheyRunHoweverShort) {
    const unsigned long limit = 1000000;
    const std::string part = "local function part() local x = 0 for i = 1, 300 do x = x + i end return x end\n";
    const struct {
        const char* name;
        const char* loop;
    } cases[] = {
        {"wrap.lua", "for n = 1, 2^16 do coroutine.wrap(part)() done = n end\n"},
        {"resume.lua", "for n = 1, 2^16 do coroutine.resume(coroutine.create(part)) done = n end\n"},
        {"dropped.lua",
         "for n = 1, 2^16 do coroutine.wrap(function() part() coroutine.yield() end)() done = n end\n"},
        {"nested.lua", "coroutine.wrap(function()\n  for n = 1, 2^16 do coroutine.wrap(part)() done = n end\nend)()\n"},
    };
    lua_.budget().setInstructionLimit(limit);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LUA_ERRRUN, run(c.name, "done = 0\n" + part + c.loop));
        EXPECT_NE(std::string::npos, lua_.lastError().find("stopped after 1000000 instructions")) << lua_.lastError();
        EXPECT_LE(globalNumber("done") * 600, limit + kDaxLuaCountStep);
        EXPECT_GT(globalNumber("done"), 0);
    }

    lua_.budget().setInstructionLimit(1000000000);
    ASSERT_EQ(0, run("make.lua",
                     "made = {}\n"
                     "for n = 1, 20000 do\n"
                     "  made[n] = coroutine.wrap(function()\n"
                     "    coroutine.yield()\n"
                     "    local x = 0 for i = 1, 40 do x = x + i end\n"
                     "    coroutine.yield()\n"
                     "  end)\n"
                     "  made[n]()\n"
                     "end\n"))
        << lua_.lastError();
    lua_.budget().setInstructionLimit(limit);
    EXPECT_EQ(LUA_ERRRUN, run("later.lua", "done = 0\nfor n = 1, #made do made[n]() done = n end\n"));
    EXPECT_NE(std::string::npos, lua_.lastError().find("stopped after 1000000 instructions")) << lua_.lastError();
    EXPECT_LE(globalNumber("done") * 80, limit + kDaxLuaCountStep);
}

// Coroutines taking turns are charged what they run, however short their
// turns and however many take them: at least Lua's own count of the run's
// instructions (less the main thread's last count step, which the next run
// is charged) and within a tenth more, so that a scheduler of twenty
// coroutines taking 220,000 turns of about 34 instructions fits a
// trigger's limit of 10 million. Each scheduler does 7 to 7.6 million
// instructions.
TEST_F(LuaBudgetTest, CoroutinesTakingTurnsAreChargedWhatTheyRun) {
    const struct {
        const char* name;
        int coroutines;
        int rounds;  // of the coroutine's loop in a turn: about 3 instructions each
        int turns;
    } cases[] = {
        {"twenty turns of 34", 20, 5, 220000},
        {"eight turns of 34", 8, 5, 220000},
        {"one turn of 34", 1, 5, 220000},
        {"twenty turns of 94", 20, 26, 80000},
        {"twenty turns of 320", 20, 100, 23000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text =
            "local pool = {}\n"
            "for i = 1, " + std::to_string(c.coroutines) + " do\n"
            "  pool[i] = coroutine.create(function()\n"
            "    local x = 0\n"
            "    while true do for j = 1, " + std::to_string(c.rounds) + " do x = x + j * 2 end coroutine.yield(x) end\n"
            "  end)\n"
            "end\n"
            "for i = 1, " + std::to_string(c.turns) + " do coroutine.resume(pool[i % " +
            std::to_string(c.coroutines) + " + 1]) end\n";
        std::string error;
        const unsigned long own = luaOwnInstructionCount(text, nullptr, error);
        ASSERT_EQ("", error);
        EXPECT_GT(own, 7000000u);
        lua_.close();
        lua_.init();
        lua_.budget().setInstructionLimit(10000000);
        ASSERT_EQ(0, run("turns.lua", text)) << lua_.lastError();
        const unsigned long charged = lua_.budget().instructionsCharged();
        EXPECT_GE(charged + kDaxLuaCountStep, own);
        EXPECT_LE(charged, own + own / 10);
    }
}

// Work that goes on inside a coroutine stops at most 100 instructions past
// the limit (a coroutine counts in steps of 100, the main thread in steps
// of 1,000), however the coroutine is run. Each shape stops at a few
// limits, so that no stop falls near a step of 1,000 by chance.
TEST_F(LuaBudgetTest, WorkInACoroutineStopsWithinAHundredInstructionsOfTheLimit) {
    const unsigned long most_past = 100;
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"wrap.lua", "coroutine.wrap(function()\n  local x = 0 while x < 2^40 do x = x + 1 end\nend)()\n"},
        {"resume.lua",
         "local ok, why = coroutine.resume(coroutine.create(function()\n  local x = 0 while x < 2^40 do x = x + 1 end\n"
         "end))\nerror(why, 0)\n"},
        {"nested.lua",
         "coroutine.wrap(function()\n  coroutine.wrap(function() local x = 0 while x < 2^40 do x = x + 1 end end)()\n"
         "end)()\n"},
        {"yields.lua",
         "local co = coroutine.wrap(function()\n"
         "  local x = 0 while x < 2^40 do x = x + 1 if x % 100000 == 0 then coroutine.yield() end end\n"
         "end)\n"
         "for i = 1, 5 do co() end\n"},
    };
    for (const auto& c : cases) {
        for (const unsigned long limit : {1000000ul, 1000237ul, 1000474ul, 1000711ul, 1000948ul}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(limit));
            lua_.budget().setInstructionLimit(limit);
            EXPECT_EQ(LUA_ERRRUN, run(c.name, c.text));
            EXPECT_TRUE(stoppedAt(std::string(c.name) + ":2:")) << lua_.lastError();
            EXPECT_GT(lua_.budget().instructionsCharged(), limit);
            EXPECT_LE(lua_.budget().instructionsCharged(), limit + most_past);
        }
    }
}

// A library call that converts strings to numbers is charged by their
// length: one call given thousands of long numeric strings stops at the
// limit inside the call instead of parsing them all.
TEST_F(LuaBudgetTest, StringsConvertedToNumbersAreChargedByTheirLength) {
    lua_.budget().setInstructionLimit(1000000);
    lua_.registerFunction("takes_int", [](lua_State* L) -> int {
        daxLuaGetInt(L, 1, Tchk_none());
        return 0;
    });
    const std::string setup =
        "local n = ('0'):rep(2^18) .. '65'\n"
        "local t = {} for i = 1, 7000 do t[i] = n end\n";
    const struct {
        const char* name;
        const char* call;
    } cases[] = {
        {"max", "local m = math.max(unpack(t))"},
        {"min", "local m = math.min(unpack(t))"},
        {"floor", "for i = 1, 7000 do local m = math.floor(n) end"},
        {"char", "local c = string.char(unpack(t))"},
        {"format", "local f = string.rep('%d', 7000):format(unpack(t))"},
        {"sub", "for i = 1, 7000 do local p = ('x'):sub(n) end"},
        {"registered", "for i = 1, 7000 do takes_int(n) end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LUA_ERRRUN, run("convert.lua", setup + c.call + "\ndone = 1\n"));
        EXPECT_TRUE(stoppedAt("convert.lua:3:")) << lua_.lastError();
    }
    EXPECT_EQ("<nil>", globalString("done"));
    // A few such conversions are within reason.
    EXPECT_EQ(0, run("ok.lua", "local n = ('0'):rep(1000) .. '65'\ndone = math.max(n, 1) + string.char(n):byte()\n"));
    EXPECT_EQ(130, globalNumber("done"));
}

// An allocation is charged as work, at the rate of copying: a call that
// allocates past the limit is refused, and the run fails with the limit's
// error, not as "not enough memory"; a script that catches it goes no
// further.
TEST_F(LuaBudgetTest, AllocationsAreChargedAndStopAtTheLimit) {
    lua_.budget().setInstructionLimit(1000000);
    struct Case {
        const char* name;
        const char* text;
        const char* where;
    } cases[] = {
        {"rep.lua", "x = 1\nlocal s = string.rep('x', 2^23)\n", "rep.lua:2:"},
        {"table.lua", "local t = {}\nlocal n = 0 repeat n = n + 1 t[n] = {} until false\n", "table.lua:2:"},
        {"caught.lua", "for i = 1, 3 do\n  pcall(string.rep, 'x', 2^23)\nend\nescaped = 1\n", "caught.lua:1:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LUA_ERRRUN, run(c.name, c.text));
        EXPECT_TRUE(stoppedAt(c.where)) << lua_.lastError();
        EXPECT_EQ(std::string::npos, lua_.lastError().find("not enough memory")) << lua_.lastError();
    }
    EXPECT_EQ("<nil>", globalString("escaped"));
    // A string of 2^20 bytes is allocated twice (built, then made a Lua
    // string) and copied once: about three times its bytes in steps of
    // kDaxLuaBytesPerStep.
    EXPECT_EQ(0, run("block.lua", "local s = string.rep('x', 2^20)\n"));
    const unsigned long block = (1u << 20) / kDaxLuaBytesPerStep;
    EXPECT_GE(lua_.budget().instructionsCharged(), 3 * block);
    EXPECT_LT(lua_.budget().instructionsCharged(), 4 * block);
}

// A request larger than the memory limit is a memory error that names the
// limit, whatever the instruction limit allows: string.rep of 2 GB, and a
// refusal inside a coroutine called through coroutine.wrap, whose error
// goes on through its caller.
TEST_F(LuaBudgetTest, RequestsPastTheMemoryLimitAreMemoryErrors) {
    lua_.budget().setInstructionLimit(10000000);
    lua_.budget().setMemoryLimit(size_t(8) << 20);
    const struct {
        const char* name;
        const char* text;
        const char* why;
    } cases[] = {
        {"rep.lua", "x = 1\nlocal s = string.rep('x', 2^31)\n", "rep.lua:2: not enough memory"},
        {"wrap.lua", "x = 1\ncoroutine.wrap(function()\n  local s = ('x'):rep(2^24)\nend)()\n",
         "wrap.lua:3: not enough memory"},
        {"grow.lua", "x = 1\ncoroutine.wrap(function()\n  local t = {} for i = 1, 2^24 do t[i] = i end\nend)()\n",
         "grow.lua:3: not enough memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(0, run(c.name, c.text));
        EXPECT_NE(std::string::npos, lua_.lastError().find(std::string(c.why) + ": a script may use at most 8 MB"))
            << lua_.lastError();
    }
    EXPECT_EQ(0, run("next.lua", "n = #('y'):rep(2^20)\n"));
}

// Garbage does not take the room a script's data needs: a large string is
// made after much garbage, and a loop that makes garbage beside data near
// the limit runs through, while data past the limit still fails. The
// error names the refusal that ended the run, not one the script caught
// before.
TEST_F(LuaBudgetTest, GarbageIsCollectedBeforeTheMemoryLimit) {
    EXPECT_EQ(kDaxLuaMemoryLimit, lua_.budget().memoryLimit());
    EXPECT_EQ(0, run("rep.lua",
                     "local piece = ('g'):rep(8 * 2^20)\n"
                     "local g = {}\n"
                     "for i = 1, 12 do g[i] = piece .. i end\n"
                     "g = nil\n"
                     "big = #string.rep('x', 80 * 2^20)\n"));
    EXPECT_EQ(80 << 20, globalNumber("big"));
    EXPECT_EQ(0, run("near.lua",
                     "local ten = ('t'):rep(10 * 2^20)\n"
                     "local keep = {}\n"
                     "for i = 1, 15 do keep[i] = ten .. i end\n"
                     "for i = 1, 30 do local g = ten .. i end\n"
                     "done = #keep\n"));
    EXPECT_EQ(15, globalNumber("done"));
    EXPECT_EQ(LUA_ERRMEM, run("hold.lua",
                              "local ten = ('t'):rep(10 * 2^20)\n"
                              "local t = {}\n"
                              "for i = 1, 40 do t[i] = ten .. i end\n"));
    EXPECT_NE(std::string::npos,
              lua_.lastError().find("hold.lua:3: not enough memory: a script may use at most 256 MB"))
        << lua_.lastError();

    lua_.budget().setMemoryLimit(size_t(8) << 20);
    EXPECT_EQ(LUA_ERRMEM, run("last.lua",
                              "pcall(string.rep, 'x', 2^30)\n"
                              "x = 1\n"
                              "local s = ('x'):rep(2^30)\n"));
    EXPECT_NE(std::string::npos, lua_.lastError().find("last.lua:3: not enough memory")) << lua_.lastError();
    EXPECT_EQ(0, run("next.lua", "n = #('y'):rep(2^20)\n"));
}

// A script that keeps most of its memory and makes garbage beside it ten
// times the room left, as much as the limit, runs through within the data
// model's instructions: however near the limit its data is, the collector
// still collects its garbage before the limit (one that keeps all it makes
// is refused there: test_lua_loader).
TEST_F(LuaBudgetTest, GarbageBesideDataNearTheMemoryLimitIsCollected) {
    // About 29 MB of tables and strings kept, then 32 MB of small
    // garbage: tables, strings made by concatenation, closures.
    lua_.budget().setMemoryLimit(size_t(32) << 20);
    lua_.budget().setInstructionLimit(200000000);
    EXPECT_EQ(0, run("churn.lua",
                     "keep = {}\n"
                     "for i = 1, 180000 do keep[i] = {i, 'k' .. i} end\n"
                     "held = collectgarbage('count') / 1024\n"
                     "local made = 0\n"
                     "while made < 32 * 2^20 do\n"
                     "  local t = {made, made + 1} local s = 'garbage ' .. made local f = function() return t end\n"
                     "  made = made + 200\n"
                     "end\n"
                     "done = #keep\n"))
        << lua_.lastError();
    EXPECT_EQ(180000, globalNumber("done"));
    EXPECT_GT(globalNumber("held"), 28);
}

// A run stopped for its instructions or its time that held more than half
// its memory says how much, as the collector's work over its data may be
// what took them; one that held less does not.
TEST_F(LuaBudgetTest, AStopSaysHowMuchMemoryTheRunHeldWhenItWasMuch) {
    const LuaClockScope clock(testClock);
    const std::string much = "local t = {} for i = 1, 2^19 do t[i] = i end\n";  // 8 MB
    const std::string little = "local t = {} for i = 1, 2^17 do t[i] = i end\n";  // 2 MB
    const struct {
        const char* name;
        std::string text;
        bool timed;
        bool held;
    } cases[] = {
        {"count.lua", much + "while true do end\n", false, true},
        {"time.lua", much + "while true do advance(100) end\n", true, true},
        {"little.lua", little + "while true do end\n", false, false},
        {"little_time.lua", little + "while true do advance(100) end\n", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openLimitedState(lua_, 12, c.timed, 20000000);
        EXPECT_EQ(LUA_ERRRUN, run(c.name, c.text));
        const std::string& error = lua_.lastError();
        const std::string hint = "(a loop without end?)";
        ASSERT_NE(std::string::npos, error.find(hint)) << error;
        const std::string after = error.substr(error.find(hint) + hint.size());
        if (!c.held) {
            EXPECT_EQ("", after);
            continue;
        }
        // The table's 8 MB and what the state holds beside it.
        unsigned held = 0;
        ASSERT_EQ(1, std::sscanf(after.c_str(), "; it held %u MB of its 12 MB", &held)) << error;
        EXPECT_GE(held, 8u);
        EXPECT_LE(held, 12u);
        EXPECT_EQ(after, "; it held " + std::to_string(held) + " MB of its 12 MB");
    }

    // What a run held is its own: after a run that held much and let it
    // go, a run that holds little says nothing of it.
    lua_.close();
    lua_.init();
    lua_.budget().setMemoryLimit(size_t(12) << 20);
    lua_.budget().setInstructionLimit(20000000);
    EXPECT_EQ(0, run("much.lua", much + "t = nil\ncollectgarbage()\n")) << lua_.lastError();
    EXPECT_EQ(LUA_ERRRUN, run("little.lua", little + "while true do end\n"));
    EXPECT_EQ(std::string::npos, lua_.lastError().find("it held")) << lua_.lastError();
}

// A script whose data fills its memory: once a cycle of the collector
// leaves less than a thirty-second of the room free, none comes again
// before the limit (each would go through all the state holds for a few
// bytes more), and the allocation that would pass it is refused. The
// script notes what the state held as each cycle had ended, a few
// allocations after its end.
TEST_F(LuaBudgetTest, NoCycleComesOnceOneLeavesTheStateNearlyFull) {
    lua_.registerFunction("cycles", [](lua_State* L) -> int {
        const DaxLuaBudget* b = DaxLuaBudget::open();
        lua_pushnumber(L, static_cast<double>(b->cyclesEnded()));
        lua_pushnumber(L, static_cast<double>(b->memoryUsed()));
        return 0;
    });
    const size_t limit = size_t(16) << 20;
    lua_.budget().setMemoryLimit(limit);
    EXPECT_EQ(LUA_ERRMEM, run("fill.lua",
                              "keep, ends = {}, {}\n"
                              "local last = cycles()\n"
                              "for i = 1, 1e9 do\n"
                              "  keep[i] = {i, i, i, i}\n"
                              "  if i % 16 == 0 then\n"
                              "    local c, used = cycles()\n"
                              "    if c ~= last then last = c ends[#ends + 1] = used end\n"
                              "  end\n"
                              "end\n"));
    EXPECT_NE(std::string::npos, lua_.lastError().find("not enough memory: a script may use at most 16 MB"))
        << lua_.lastError();
    lua_State* L = lua_.state();
    lua_getglobal(L, "ends");
    std::vector<double> free_share;
    for (int k = 1; k <= static_cast<int>(lua_objlen(L, -1)); ++k) {
        lua_rawgeti(L, -1, k);
        free_share.push_back(1.0 - lua_tonumber(L, -1) / static_cast<double>(limit));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    ASSERT_GE(free_share.size(), 2u);
    // The cycles came as the data grew, the last one with it nearly full.
    EXPECT_LT(free_share.back(), 1.0 / 32);
    for (size_t k = 0; k + 1 < free_share.size(); ++k) EXPECT_GT(free_share[k], 1.0 / 32) << "cycle " << k;
}

// A run that went past its instruction or time limit ends at once: no
// whole collection of what it left comes after it (which would take as
// long again as its data), and that garbage is collected once a later run
// needs the room. A state full of live data that is refused again and
// again is gone through whole once, not at every run.
TEST_F(LuaBudgetTest, ARunEndsWithinItsLimitCleanupIncluded) {
    const LuaClockScope clock(testClock);
    const std::string garbage = "local g = {} for i = 1, 1e9 do g[i] = {i} %s end\n";
    const struct {
        const char* name;
        const char* step;
        bool timed;
    } cases[] = {
        {"count.lua", "", false},
        {"time.lua", "if i % 1000 == 0 then advance(20) end", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openLimitedState(lua_, 64, c.timed, 3000000);
        char text[160];
        std::snprintf(text, sizeof text, garbage.c_str(), c.step);
        EXPECT_EQ(LUA_ERRRUN, run(c.name, text));
        const size_t left = lua_.budget().memoryUsed();
        EXPECT_GT(left, size_t(8) << 20) << lua_.lastError();
        // The next run that needs the room gets it.
        lua_.budget().setInstructionLimit(0);
        lua_.budget().setTimeLimit(0);
        EXPECT_EQ(0, run("room.lua", "local s = ('x'):rep(24 * 2^20)\ndone = 1\n")) << lua_.lastError();
    }

    // A trigger's days on a state its data fills: refused at once, each.
    lua_.close();
    lua_.init();
    lua_.budget().setMemoryLimit(size_t(16) << 20);
    EXPECT_EQ(LUA_ERRMEM, run("fill.lua",
                              "more = {}\n"
                              "function day() more[#more + 1] = {1, 2, 3} end\n"
                              "function drop() keep = nil end\n"
                              "keep = {}\nfor i = 1, 1e9 do keep[i] = {i} end\n"));
    for (int day = 0; day < 10000 && lua_.runFunction_v_v("day") == 0; ++day) {
    }
    const unsigned long cycles = lua_.budget().cyclesEnded();
    for (int day = 0; day < 5; ++day) {
        EXPECT_NE(0, lua_.runFunction_v_v("day"));
        EXPECT_NE(std::string::npos, lua_.lastError().find("not enough memory")) << lua_.lastError();
    }
    EXPECT_EQ(cycles, lua_.budget().cyclesEnded());
    // Data the script lets go without allocating is found by the cycle
    // the refused runs' steps spread over them (the one under way may have
    // marked it still held, the next one frees it): the room is there
    // again.
    EXPECT_EQ(0, lua_.runFunction_v_v("drop"));
    unsigned refused = 0;
    while (lua_.runFunction_v_v("day") != 0 && refused <= 3 * kDaxLuaFullStateSteps) ++refused;
    EXPECT_LT(refused, 3 * kDaxLuaFullStateSteps);
    EXPECT_EQ(0, lua_.runFunction_v_v("day")) << lua_.lastError();
}

// A trigger whose data fills its state and whose day needs the array that
// holds it to double: the free room is a tenth of the state or more, yet
// less than the array asks for, so every day is refused. The collection
// after the first refused day frees nearly nothing; every later day ends
// with a step of the collector through a kDaxLuaFullStateSteps-th of the
// state, and is charged that, not a whole collection. Once the scripts
// have handed out a thirty-second of the room since (garbage, maybe), the
// next refused day collects whole again and gives that back.
TEST_F(LuaBudgetTest, ADayRefusedOnAFullStateIsNotChargedAWholeCollection) {
    const size_t limit = size_t(16) << 20;
    lua_.budget().setMemoryLimit(limit);
    lua_.budget().setInstructionLimit(10000000);
    EXPECT_EQ(0, run("full.lua",
                     "KEEP = {}\n"
                     "filled = pcall(function() for i = 1, 1e9 do KEEP[i] = {i, i + 1} end end)\n"
                     "function daily() KEEP[#KEEP + 1] = {1} end\n"
                     "function litter() for i = 1, 2000 do local s = ('x'):rep(400) .. i end end\n"))
        << lua_.lastError();
    const size_t held = lua_.budget().memoryUsed();
    EXPECT_GT(limit - held, limit / 10);
    // The first refused day finds out, with a whole collection charged as
    // one, that the state is full of live data.
    EXPECT_NE(0, lua_.runFunction_v_v("daily"));
    EXPECT_NE(std::string::npos, lua_.lastError().find("not enough memory")) << lua_.lastError();
    const size_t whole = lua_.budget().memoryUsed() / kDaxLuaBytesPerStep;
    EXPECT_GE(lua_.budget().instructionsCharged(), whole);
    const unsigned long cycles = lua_.budget().cyclesEnded();
    for (int day = 0; day < 10; ++day) {
        SCOPED_TRACE(day);
        EXPECT_NE(0, lua_.runFunction_v_v("daily"));
        EXPECT_NE(std::string::npos, lua_.lastError().find("not enough memory")) << lua_.lastError();
        EXPECT_GE(lua_.budget().instructionsCharged(), whole / kDaxLuaFullStateSteps);
        EXPECT_LT(lua_.budget().instructionsCharged(), whole / 8);
    }
    EXPECT_EQ(cycles, lua_.budget().cyclesEnded());
    // Garbage of more than a thirty-second of the room, then a refused day:
    // collected whole, the garbage is gone.
    EXPECT_EQ(0, lua_.runFunction_v_v("litter")) << lua_.lastError();
    EXPECT_GT(lua_.budget().memoryUsed(), held + limit / 32);
    EXPECT_NE(0, lua_.runFunction_v_v("daily"));
    EXPECT_GE(lua_.budget().instructionsCharged(), whole);
    EXPECT_EQ(cycles + 1, lua_.budget().cyclesEnded());
    EXPECT_LT(lua_.budget().memoryUsed(), held + limit / 64);
}

// A script that catches a refused allocation goes on with the garbage the
// failed work left collected, before it allocates again, also where it
// runs without a limit of instructions or time and where the refusal came
// in a coroutine it resumed, however deep, and whichever way it caught it
// (pcall, xpcall, a resume, load's reader function). Each script fills the state
// with garbage to the refusal, then makes a string that fits only once
// that garbage is gone.
TEST_F(LuaBudgetTest, AScriptThatCatchesARefusalGoesOnWithItsGarbageCollected) {
    const std::string fill = "function() local parts = {} for i = 1, 100 do parts[i] = m .. i end end";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"pcall.lua", "ok, why = pcall(" + fill + ")\nlocal u = m .. m\nlen = #u\n"},
        {"resume.lua", "ok, why = coroutine.resume(coroutine.create(" + fill + "))\nlocal u = m .. m\nlen = #u\n"},
        {"nested.lua", "coroutine.wrap(function()\n  ok, why = coroutine.resume(coroutine.create(" + fill +
                           "))\n  local u = m .. m\n  len = #u\nend)()\n"},
        {"xpcall.lua", "ok, why = xpcall(" + fill + ", print)\nlocal u = m .. m\nlen = #u\n"},
        {"load.lua", "ok, why = load(" + fill + ")\nlocal u = m .. m\nlen = #u\n"},
    };
    for (const auto& c : cases) {
        expectGoesOnAfterRefusal(c.name, "m = ('m'):rep(2^20)\n" + c.text, "len", std::to_string(2 << 20));
    }
}

// A refusal caught by a script leaves every stack whole, whichever way it
// is caught: the collection of its garbage never shrinks a stack under the
// registers of a function that goes on. Each main function below holds
// 150 registers while a few values are in use where the refusal is caught
// (the catch's results, taken as a list); it then grows a table in a
// coroutine to the limit, whose collections go through the main thread's
// stack, and uses its last register.
TEST_F(LuaBudgetTest, ACaughtRefusalLeavesEveryStackWhole) {
    std::string registers = "local r1";
    for (int i = 2; i <= 150; ++i) registers += ", r" + std::to_string(i);
    const std::string rest =
        "local grow = coroutine.wrap(function() local t = {} for i = 1, 2^30 do t[i] = i end end)\n"
        "ok, why = pcall(grow)\n" +
        registers + "\nr150 = type(caught[2])\nkept = r150\n";
    const std::string rep = "function() return ('x'):rep(2^30) end";
    const struct {
        const char* name;
        std::string caught;
    } cases[] = {
        {"pcall.lua", "local caught = {pcall(string.rep, 'x', 2^30)}\n"},
        {"xpcall.lua", "local caught = {xpcall(" + rep + ", print)}\n"},
        {"resume.lua", "local caught = {coroutine.resume(coroutine.create(" + rep + "))}\n"},
        {"load.lua", "local caught = {load(" + rep + ")}\n"},
    };
    for (const auto& c : cases) {
        expectGoesOnAfterRefusal(c.name, c.caught + rest, "kept", "string");
    }
}

// A cycle of the collector that ends while a script stands at the deepest
// level of C calls Lua allows raises nothing into it, as in plain Lua:
// the budget learns of the cycle's end without a call of its own there.
// Each dive nests pcalls (a C call each) until Lua refuses one more, then
// collects at the bottom or allocates enough there for cycles to end
// there, and notes that it got through.
TEST_F(LuaBudgetTest, ACycleEndingAtTheDeepestCallRaisesNothing) {
    const std::string dive =
        "local function dive(n, bottom)\n"
        "  local ok = pcall(dive, n + 1, bottom)\n"
        "  if not ok and not reached then\n"
        "    reached = n\n"
        "    bottom()\n"
        "    through = through + 1\n"
        "  end\n"
        "end\n"
        "through = 0\n"
        "for i = 1, 50 do reached = nil dive(1, bottom) end\n";
    const struct {
        const char* name;
        const char* bottom;
    } cases[] = {
        {"collect.lua", "function bottom() collectgarbage() end\n"},
        {"allocate.lua", "function bottom() local t = {} for i = 1, 5000 do t[i] = {i} end end\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lua_.close();
        lua_.init();
        EXPECT_EQ(0, run(c.name, c.bottom + dive)) << lua_.lastError();
        EXPECT_EQ(50, globalNumber("through"));
        EXPECT_GT(globalNumber("reached"), 150);
        // Cycles did end down there, and the budget learnt of each.
        EXPECT_GE(lua_.budget().cyclesEnded(), 10u);
    }
}

// pcall and xpcall take the slot of their status before the call: nested
// as deep as the C stack allows, each returns its status before all the
// results of the one it called, which fill more than the stack Lua gives
// a C function (Lua 5.1's own pcall pushes its status past it).
TEST_F(LuaBudgetTest, ProtectedCallsKeepRoomForTheirStatus) {
    ASSERT_EQ(0, run("deep.lua",
                     "local function shape(...)\n"
                     "  local n, r = select('#', ...), {...}\n"
                     "  for i = 1, n - 2 do if r[i] ~= true then return 'not true at ' .. i end end\n"
                     "  return n > 40 and tostring(r[n - 1]) .. ' ' .. type(r[n]) or 'only ' .. n\n"
                     "end\n"
                     "local function deep() return pcall(deep) end\n"
                     "local function deepx() return xpcall(deepx, function(m) return m end) end\n"
                     "p = shape(deep())\n"
                     "x = shape(deepx())\n"))
        << lua_.lastError();
    EXPECT_EQ("false string", globalString("p"));
    EXPECT_EQ("false string", globalString("x"));
}

}  // namespace
