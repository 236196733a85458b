// The Lua argument readers and the value checkers: every message, the
// narrowing of Lua numbers to int32, defaults of the optional readers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "dax2/dax_error.h"
#include "dax2/dax_ini.h"
#include "dax2/dax_lua_args.h"
#include "support/allegro_env.h"
#include "support/dax_probe.h"

namespace {

// A bare Lua state whose stack the readers work on, with the log captured
// in the console queue.
class LuaArgsTest : public ::testing::Test {
protected:
    // Stores the three dax_config fields this fixture changes, so TearDown can put them back. It
    // then sets them and resets DaxLog before any Lua runs, so that loggedLine in
    // OptionalReadersLogTheDefaults finds the lines the readers write.
    void SetUp() override {
        // Allegro is brought up first because ColourIsATableOfThreeChannels turns the read colour
        // back into channels with al_unmap_rgba.
        zorInitAllegro();
        saved_level_ = dax_config.debug_level_;
        saved_ltype_ = dax_config.debug_ltype_;
        saved_path_ = dax_config.log_path_;
        dax_config.debug_level_ = 4;
        dax_config.debug_ltype_ = 1;
        dax_config.log_path_.clear();
        DaxLog::reset();
        L = luaL_newstate();
        // The standard libraries give the chunks setmetatable and math.huge, which the cases below
        // use.
        luaL_openlibs(L);
    }
    void TearDown() override {
        // The state is closed before the globals are restored. daxSetErrorLine and
        // daxSetErrorFunction are set back to 0 and empty, so nothing one test leaves there
        // reaches the next.
        lua_close(L);
        daxSetErrorLine(0);
        daxSetErrorFunction("");
        dax_config.debug_level_ = saved_level_;
        dax_config.debug_ltype_ = saved_ltype_;
        dax_config.log_path_ = saved_path_;
        DaxLog::reset();
    }

    // Empties the stack and pushes the values the chunk returns.
    void push(const std::string& chunk) {
        // The stack is emptied first, so the chunk's values always start at index 1. With
        // LUA_MULTRET every returned value is kept: "5, {1}" leaves 5 at index 1 and the table at
        // index 2. An ASSERT here only returns from push; the test body goes on.
        lua_settop(L, 0);
        ASSERT_EQ(0, luaL_loadstring(L, ("return " + chunk).c_str())) << chunk;
        ASSERT_EQ(0, lua_pcall(L, 0, LUA_MULTRET, 0)) << chunk;
    }

    // The message f raises, or "<none>".
    static std::string raised(const std::function<void()>& f) { return raisedBy(f, "<none>"); }

    // Set in SetUp and closed in TearDown, so each test gets a fresh state.
    lua_State* L = nullptr;
    int saved_level_ = 0, saved_ltype_ = 0;
    std::string saved_path_;
};

// Each checker has one row: its range() words, then integers and doubles it must accept or reject.
// The double checks can differ from the integer ones: gt0s rejects the integer 0 but accepts 0.5,
// and still rejects 32767.5 above its top.
TEST(LuaCheckers, AcceptAndRejectAsTheirRangesSay) {
    const Tchk_none none;
    const Tchk_bool boolean;
    const Tchk_gt0s gt0s;
    const Tchk_ge0s ge0s;
    const Tchk_short shrt;
    const Tchk_gt0i gt0i;
    const Tchk_ge0i ge0i;
    const Tchk_range range(-5, 10);
    struct Case {
        const Tchk_Ifc* chk;
        const char* text;
        std::vector<int32_t> ints_ok, ints_bad;
        std::vector<double> nums_ok, nums_bad;
    };
    // Tchk_none has empty range words and accepts every int32 and any finite double tried. The
    // boolean checker rejects 0.5 although 0 and 1 pass.
    const Case cases[] = {
        {&none, "", {INT32_MIN, 0, INT32_MAX}, {}, {-1e300, 0.5, 1e300}, {}},
        {&boolean, "0 or 1", {0, 1}, {-1, 2}, {}, {0.0, 1.0, 0.5}},
        {&gt0s, "from 1 to 32767", {1, 32767}, {0, -1, 32768}, {0.5, 32767.0}, {0.0, 32767.5}},
        {&ge0s, "from 0 to 32767", {0, 32767}, {-1, 32768}, {0.0, 32767.0}, {-0.5, 32768.0}},
        {&shrt, "from -32768 to 32767", {-32768, 32767}, {-32769, 32768}, {-32768.0}, {32767.5}},
        {&gt0i, "from 1 to 2147483647", {1, INT32_MAX}, {0, INT32_MIN}, {1e-9, 2147483647.0}, {0.0, 2147483648.0}},
        {&ge0i, "from 0 to 2147483647", {0, INT32_MAX}, {-1}, {0.0, 2147483647.0}, {-1e-9, 2147483648.0}},
        {&range, "from -5 to 10", {-5, 0, 10}, {-6, 11}, {-5.0, 10.0}, {-5.5, 10.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The range words are compared exactly, because the readers' messages are built from them.
        EXPECT_EQ(c.text, c.chk->range());
        for (int32_t v : c.ints_ok) EXPECT_TRUE(c.chk->checkInt(v)) << v;
        for (int32_t v : c.ints_bad) EXPECT_FALSE(c.chk->checkInt(v)) << v;
        for (double v : c.nums_ok) EXPECT_TRUE(c.chk->checkDouble(v)) << v;
        for (double v : c.nums_bad) EXPECT_FALSE(c.chk->checkDouble(v)) << v;
    }
    // A number read as it is may be a fraction: the words say so where
    // the numbers differ from the integers.
    EXPECT_EQ("a number more than 0 and at most 32767", gt0s.numberRange());
    EXPECT_EQ("a number more than 0 and at most 2147483647", gt0i.numberRange());
    // ge0s gives the same words for numbers as for integers, unlike the two checkers with a lower
    // bound of "more than 0".
    EXPECT_EQ("from 0 to 32767", ge0s.numberRange());
    // NaN passes no bounded checker.
    EXPECT_FALSE(gt0i.checkDouble(std::nan("")));
    // The range checker rejects NaN as well as the fixed-bound ones.
    EXPECT_FALSE(range.checkDouble(std::nan("")));
}

// Narrowing truncates toward zero: 2.7 gives 2 and -2.7 gives -2. It is accepted whenever the
// truncated value fits in int32, so 2147483647.9 gives INT32_MAX. Values just outside, 2^32, NaN
// and both infinities return false instead of wrapping.
TEST(LuaCheckers, NarrowingNeverWraps) {
    struct Case {
        double in;
        bool ok;
        int32_t out;
    };
    const Case cases[] = {
        {2.7, true, 2},
        {-2.7, true, -2},
        {2147483647.9, true, INT32_MAX},
        {-2147483648.5, true, INT32_MIN},
        {2147483648.0, false, 0},
        {-2147483649.0, false, 0},
        {4294967296.0, false, 0},
        {std::nan(""), false, 0},
        {INFINITY, false, 0},
        {-INFINITY, false, 0},
    };
    for (const Case& c : cases) {
        // out is only compared when the call reports success; what it holds after a false return
        // is not checked.
        int32_t out = 0;
        EXPECT_EQ(c.ok, daxLuaNumberToInt32(c.in, out)) << c.in;
        if (c.ok) {
            EXPECT_EQ(c.out, out) << c.in;
        }
    }
}

// daxLuaCheckArgCount and daxLuaCheckArgRange take the count directly, so the pushed "nil" does
// not matter for them. In daxLuaCheckArgRange a maximum of -1 means no upper limit.
// daxLuaCheckTable returns the table's length, and a negative index is named by its absolute
// place: -1 over "5, {1}" is argument 2.
TEST_F(LuaArgsTest, CountAndTableLengthChecks) {
    struct Case {
        const char* values;  // pushed first (the table, if any, is at 1)
        std::function<int(lua_State*)> check;
        const char* error;   // nullptr: passes with result
        int result;
    };
    // The wording changes with the bounds: equal bounds give "have 3 elements", a maximum of -1
    // gives "at least", otherwise "from 0 to 2". Bad bounds raise their own messages before the
    // table is looked at.
    const Case cases[] = {
        {"nil", [](lua_State* L) { return daxLuaCheckArgCount(L, 2, 2); }, nullptr, 2},
        {"nil", [](lua_State* L) { return daxLuaCheckArgCount(L, 2, 3); },
         "wrong number of parameters: 2, expected 3", 0},
        {"nil", [](lua_State* L) { return daxLuaCheckArgRange(L, 0, 1, -1); },
         "wrong number of parameters: 0, expected at least 1", 0},
        {"nil", [](lua_State* L) { return daxLuaCheckArgRange(L, 1, 2, 4); },
         "wrong number of parameters: 1, expected at least 2", 0},
        {"nil", [](lua_State* L) { return daxLuaCheckArgRange(L, 5, 2, 4); },
         "wrong number of parameters: 5, expected from 2 to 4", 0},
        {"nil", [](lua_State* L) { return daxLuaCheckArgRange(L, 9, 2, -1); }, nullptr, 9},
        {"nil", [](lua_State* L) { return daxLuaCheckArgRange(L, 3, 3, 3); }, nullptr, 3},
        {"nil", [](lua_State* L) { return daxLuaCheckArgRange(L, 1, -1, 3); },
         "check_min must not be <0: -1", 0},
        {"nil", [](lua_State* L) { return daxLuaCheckArgRange(L, 1, 3, 2); },
         "check_max must be -1 or at least check_min (3): 2", 0},
        {"{}", [](lua_State* L) { return daxLuaCheckTable(L, 1, 0, 2); }, nullptr, 0},
        {"{1, 2}", [](lua_State* L) { return daxLuaCheckTable(L, 1, 0, 2); }, nullptr, 2},
        {"{1, 2, 3}", [](lua_State* L) { return daxLuaCheckTable(L, 1, 0, 2); },
         "argument 1 must have from 0 to 2 elements, has 3", 0},
        {"{1, 2, 3}", [](lua_State* L) { return daxLuaCheckTable(L, 1, 3, 3); }, nullptr, 3},
        {"{1, 2, 3, 4}", [](lua_State* L) { return daxLuaCheckTable(L, 1, 3, 3); },
         "argument 1 must have 3 elements, has 4", 0},
        {"{1}", [](lua_State* L) { return daxLuaCheckTable(L, 1, 2, -1); },
         "argument 1 must have at least 2 elements, has 1", 0},
        {"{1, 2, 3, 4, 5}", [](lua_State* L) { return daxLuaCheckTable(L, 1, 2, -1); }, nullptr, 5},
        {"5, {1}", [](lua_State* L) { return daxLuaCheckTable(L, -1, 2, -1); },
         "argument 2 must have at least 2 elements, has 1", 0},
        {"5", [](lua_State* L) { return daxLuaCheckTable(L, 1, 0, -1); }, "argument 1 must be a table, is 5", 0},
        {"{}", [](lua_State* L) { return daxLuaCheckTable(L, 1, -2, 3); }, "check_min must not be <0: -2", 0},
        {"{}", [](lua_State* L) { return daxLuaCheckTable(L, 1, 4, 3); },
         "check_max must be -1 or at least check_min (4): 3", 0},
    };
    for (const Case& c : cases) {
        push(c.values);
        // -99 marks a result the check never assigned; it is only compared for cases that pass.
        int result = -99;
        std::string got = raised([&] { result = c.check(L); });
        if (c.error) {
            EXPECT_EQ(c.error, got) << c.values;
        } else {
            EXPECT_EQ("<none>", got) << c.values;
            EXPECT_EQ(c.result, result) << c.values;
        }
    }
}

// One reader call on pushed values: the text it raises, or its value as
// text.
struct ReadCase {
    // The Lua expression list pushed before the read.
    const char* values;
    // Returns the read value as text, through str or num, so int, string and number readers share
    // one table.
    std::function<std::string(lua_State*)> read;
    // Either the expected value text or the exact message raised.
    const char* expected;
};

// The string form quotes its text, so the string '5' and the number 5 print differently, and a
// null pointer prints as null.
std::string str(int v) { return std::to_string(v); }
std::string str(const char* s) { return s ? std::string("'") + s + "'" : "null"; }
// %g keeps these short: 0.5, 0.001 and 1.5 print as written, and 1.0 prints as 1.
std::string num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%g", v);
    return buf;
}

// Messages show the bad value in its Lua form. Strings are in double quotes; nil, booleans and
// numbers are bare; a table prints as "a table". Range failures add "(too small)" or "(too
// large)", but NaN gets neither. Lua's own coercions hold: '12' reads as the integer 12 and 5
// reads as the string '5'.
TEST_F(LuaArgsTest, ReadersReturnValuesOrRaiseTheirMessages) {
    const Tchk_gt0s gt0s;
    const Tchk_none none;
    const Tchk_gt0i gt0i;
    // With Tchk_none the integer reader still states the full int32 range, as "2^31" shows. Field
    // number readers state the checker's number words instead: hw = -1 against gt0i reads "a
    // number more than 0 and at most 2147483647". The optional readers use their default only when
    // the field is absent; a present field of the wrong type or out of range still raises.
    const ReadCase cases[] = {
        // stack arguments
        {"7", [&](lua_State* L) { return str(daxLuaGetInt(L, 1, gt0s)); }, "7"},
        {"'12'", [&](lua_State* L) { return str(daxLuaGetInt(L, 1, gt0s)); }, "12"},
        {"2.7", [&](lua_State* L) { return str(daxLuaGetInt(L, 1, none)); }, "2"},
        {"-2.7", [&](lua_State* L) { return str(daxLuaGetInt(L, 1, none)); }, "-2"},
        {"'abc'", [&](lua_State* L) { return str(daxLuaGetInt(L, 1, gt0s)); },
         "argument 1 must be a number, is \"abc\""},
        {"1, nil", [&](lua_State* L) { return str(daxLuaGetInt(L, 2, gt0s)); },
         "argument 2 must be a number, is nil"},
        {"0", [&](lua_State* L) { return str(daxLuaGetInt(L, 1, gt0s)); },
         "argument 1 must be from 1 to 32767, is 0 (too small)"},
        {"1, 32768", [&](lua_State* L) { return str(daxLuaGetInt(L, -1, gt0s)); },
         "argument 2 must be from 1 to 32767, is 32768 (too large)"},
        {"4294967297", [&](lua_State* L) { return str(daxLuaGetInt(L, 1, gt0i)); },
         "argument 1 must be from 1 to 2147483647, is 4294967297 (too large)"},
        {"2^31", [&](lua_State* L) { return str(daxLuaGetInt(L, 1, none)); },
         "argument 1 must be from -2147483648 to 2147483647, is 2147483648 (too large)"},
        {"0/0", [&](lua_State* L) { return str(daxLuaGetInt(L, 1, gt0i)); }, "argument 1 must be from 1 to 2147483647, "
                                                                             "is nan"},
        {"-math.huge", [&](lua_State* L) { return str(daxLuaGetInt(L, 1, gt0i)); },
         "argument 1 must be from 1 to 2147483647, is -inf (too small)"},
        {"'abc'", [&](lua_State* L) { return str(daxLuaGetString(L, 1)); }, "'abc'"},
        {"5", [&](lua_State* L) { return str(daxLuaGetString(L, 1)); }, "'5'"},
        {"{}", [&](lua_State* L) { return str(daxLuaGetString(L, 1)); }, "argument 1 must be a string, is a table"},
        {"true", [&](lua_State* L) { return str(daxLuaGetString(L, 1)); }, "argument 1 must be a string, is true"},
        // array elements
        {"{3, 'x'}", [&](lua_State* L) { return str(daxLuaGetTableInt(L, 1, 1, gt0s)); }, "3"},
        {"{3, 'x'}", [&](lua_State* L) { return str(daxLuaGetTableInt(L, 1, 2, gt0s)); },
         "element 2 of argument 1 must be a number, is \"x\""},
        {"{3}", [&](lua_State* L) { return str(daxLuaGetTableInt(L, 1, 2, gt0s)); },
         "element 2 of argument 1 must be a number, is nil"},
        {"0, {0}", [&](lua_State* L) { return str(daxLuaGetTableInt(L, 2, 1, gt0s)); },
         "element 1 of argument 2 must be from 1 to 32767, is 0 (too small)"},
        {"{1e10}", [&](lua_State* L) { return str(daxLuaGetTableInt(L, 1, 1, gt0i)); },
         "element 1 of argument 1 must be from 1 to 2147483647, is 10000000000 (too large)"},
        {"7", [&](lua_State* L) { return str(daxLuaGetTableInt(L, 1, 1, gt0s)); }, "argument 1 must be a table, is 7"},
        {"{'a', 2}", [&](lua_State* L) { return str(daxLuaGetTableString(L, 1, 1)); }, "'a'"},
        {"{'a', 2}", [&](lua_State* L) { return str(daxLuaGetTableString(L, 1, 2)); },
         "element 2 of argument 1 must be a string, is 2"},
        // named fields
        {"{w = 4}", [&](lua_State* L) { return str(daxLuaGetFieldInt(L, 1, "w", gt0s)); }, "4"},
        {"{}", [&](lua_State* L) { return str(daxLuaGetFieldInt(L, 1, "w", gt0s)); },
         "missing required field w"},
        {"{w = 'a'}", [&](lua_State* L) { return str(daxLuaGetFieldInt(L, 1, "w", gt0s)); },
         "w must be a number, is \"a\""},
        {"{w = 0}", [&](lua_State* L) { return str(daxLuaGetFieldInt(L, 1, "w", gt0s)); },
         "w must be from 1 to 32767, is 0 (too small)"},
        {"{}", [&](lua_State* L) { return str(daxLuaGetFieldIntOpt(L, 1, "w", gt0s, -1)); }, "-1"},
        {"{w = 'a'}", [&](lua_State* L) { return str(daxLuaGetFieldIntOpt(L, 1, "w", gt0s, 5)); },
         "w must be a number, is \"a\""},
        {"{w = 0}", [&](lua_State* L) { return str(daxLuaGetFieldIntOpt(L, 1, "w", gt0s, 5)); },
         "w must be from 1 to 32767, is 0 (too small)"},
        {"{w = 9}", [&](lua_State* L) { return str(daxLuaGetFieldIntOpt(L, 1, "w", gt0s, 5)); }, "9"},
        {"{hw = 0.5}", [&](lua_State* L) { return num(daxLuaGetFieldNumber(L, 1, "hw", none)); }, "0.5"},
        {"{}", [&](lua_State* L) { return num(daxLuaGetFieldNumber(L, 1, "hw", none)); },
         "missing required field hw"},
        {"{hw = {}}", [&](lua_State* L) { return num(daxLuaGetFieldNumber(L, 1, "hw", none)); },
         "hw must be a number, is a table"},
        // A number read as it is states the range it takes, not the
        // integers'.
        {"{hw = -1}", [&](lua_State* L) { return num(daxLuaGetFieldNumber(L, 1, "hw", gt0i)); },
         "hw must be a number more than 0 and at most 2147483647, is -1 (too small)"},
        {"{hw = 0.001}", [&](lua_State* L) { return num(daxLuaGetFieldNumber(L, 1, "hw", gt0s)); }, "0.001"},
        {"{hw = 0}", [&](lua_State* L) { return num(daxLuaGetFieldNumber(L, 1, "hw", gt0s)); },
         "hw must be a number more than 0 and at most 32767, is 0 (too small)"},
        {"{}", [&](lua_State* L) { return num(daxLuaGetFieldNumberOpt(L, 1, "hw", none, 1.5)); }, "1.5"},
        {"{hw = 0}", [&](lua_State* L) { return num(daxLuaGetFieldNumberOpt(L, 1, "hw", gt0i, 1.5)); },
         "hw must be a number more than 0 and at most 2147483647, is 0 (too small)"},
        {"{n = 'x'}", [&](lua_State* L) { return str(daxLuaGetFieldString(L, 1, "n")); }, "'x'"},
        {"{}", [&](lua_State* L) { return str(daxLuaGetFieldString(L, 1, "n")); },
         "missing required field n"},
        {"{n = 1}", [&](lua_State* L) { return str(daxLuaGetFieldString(L, 1, "n")); },
         "n must be a string, is 1"},
        {"{}", [&](lua_State* L) { return str(daxLuaGetFieldStringOpt(L, 1, "n", "dflt")); }, "'dflt'"},
        {"{}", [&](lua_State* L) { return str(daxLuaGetFieldStringOpt(L, 1, "n", nullptr)); }, "null"},
        {"{n = false}", [&](lua_State* L) { return str(daxLuaGetFieldStringOpt(L, 1, "n", "d")); },
         "n must be a string, is false"},
        {"'t'", [&](lua_State* L) { return str(daxLuaGetFieldInt(L, 1, "w", gt0s)); },
         "argument 1 must be a table, is \"t\""},
    };
    for (const ReadCase& c : cases) {
        push(c.values);
        // The height before the read is kept so a successful reader can be shown to pop everything
        // it pushed.
        const int top = lua_gettop(L);
        std::string got;
        std::string err = raised([&] { got = c.read(L); });
        if (err != "<none>") {
            // On a raise the message is compared in place of a value, and the stack height is not
            // checked.
            got = err;
        } else {
            EXPECT_EQ(top, lua_gettop(L)) << "stack after " << c.values;
        }
        EXPECT_EQ(c.expected, got) << c.values;
    }
}

// The returned pointers are into Lua strings held by the table at index 1. A full collection while
// that table stays on the stack must leave them readable.
TEST_F(LuaArgsTest, ReturnedStringsStayValidWhileTheTableLives) {
    push("{'name', key = 'value'}");
    const char* a = daxLuaGetTableString(L, 1, 1);
    const char* b = daxLuaGetFieldString(L, 1, "key");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_STREQ("name", a);
    EXPECT_STREQ("value", b);
}

// Each optional reader logs its default when the field is missing. The number default 1.0 is
// logged as 1 and the string default is quoted, as in the str helper.
TEST_F(LuaArgsTest, OptionalReadersLogTheDefaults) {
    push("{}");
    daxLuaGetFieldIntOpt(L, 1, "var", Tchk_short(), 1);
    daxLuaGetFieldNumberOpt(L, 1, "hw", Tchk_none(), 1.0);
    daxLuaGetFieldStringOpt(L, 1, "img", "road");
    EXPECT_TRUE(loggedLine("var not given, using default value 1"));
    EXPECT_TRUE(loggedLine("hw not given, using default value 1"));
    EXPECT_TRUE(loggedLine("img not given, using default value 'road'"));
}

// Elements 2 to 5 each fail one rule: four channels, a channel of 256, a number instead of a
// table, and only two channels.
TEST_F(LuaArgsTest, ColourIsATableOfThreeChannels) {
    push("{ {10, 20, 30}, {1, 2, 3, 4}, {1, 2, 256}, 5, {1, 2} }");
    // As a registered function called with the table reads it: the colour
    // is named as an element of the only argument.
    const DaxLuaCallScope call(L, 1);
    unsigned char r = 0, g = 0, b = 0, a = 0;
    al_unmap_rgba(daxLuaGetColor(L, 1, 1), &r, &g, &b, &a);
    EXPECT_EQ(10, r);
    EXPECT_EQ(20, g);
    EXPECT_EQ(30, b);
    // Three channels are read as red, green and blue, and alpha comes out as 255.
    EXPECT_EQ(255, a);
    // A successful colour read leaves only the outer table on the stack.
    EXPECT_EQ(1, lua_gettop(L));
    EXPECT_EQ("element 2 must have 3 elements, has 4", raised([&] { daxLuaGetColor(L, 1, 2); }));
    // A raise may leave values pushed, so the stack goes back to the outer table before the next
    // read.
    lua_settop(L, 1);
    // A channel failure is prefixed with the colour's place. The channel is named by colour and
    // element number and checked against 0 to 255.
    EXPECT_EQ("element 3: blue (element 3) must be from 0 to 255, is 256 (too large)",
              raised([&] { daxLuaGetColor(L, 1, 3); }));
    lua_settop(L, 1);
    EXPECT_EQ("element 4 must be a table, is 5", raised([&] { daxLuaGetColor(L, 1, 4); }));
    lua_settop(L, 1);
    EXPECT_EQ("element 5 must have 3 elements, has 2", raised([&] { daxLuaGetColor(L, 1, 5); }));
}

// Within a call, a value is named by its place among the arguments, as the
// author wrote it: a field by its name, an element by its number, of its
// argument where there are several, after what the caller says it means;
// a nested table's place goes in front, and no stack position of the
// program's is named.
TEST_F(LuaArgsTest, ValuesAreNamedAsTheCallWroteThem) {
    // The checker is shared by reference by every lambda below.
    const Tchk_gt0s gt0s;
    struct Case {
        const char* arguments;
        std::function<void(lua_State*)> read;
        const char* says;
    };
    // The same read names the value "the id (element 1)" with one argument, but adds "of argument
    // 1" once a second argument is pushed.
    const Case cases[] = {
        {"{0}", [&](lua_State* L) { daxLuaGetTableInt(L, 1, 1, gt0s, "the id"); },
         "the id (element 1) must be from 1 to 32767, is 0 (too small)"},
        {"{0}, 1", [&](lua_State* L) { daxLuaGetTableInt(L, 1, 1, gt0s, "the id"); },
         "the id (element 1 of argument 1) must be from 1 to 32767, is 0 (too small)"},
        {"1, 'x'", [&](lua_State* L) { daxLuaGetInt(L, 2, gt0s, "menu"); },
         "menu (argument 2) must be a number, is \"x\""},
        {"{output1 = {5, 0, 4}}, 1",
         [&](lua_State* L) {
             // Pushing a field makes its name the prefix of later messages about the pushed table,
             // as in "output1: the amount (element 2)".
             daxLuaPushField(L, 1, "output1");
             daxLuaGetTableInt(L, -1, 2, gt0s, "the amount");
         },
         "output1: the amount (element 2) must be from 1 to 32767, is 0 (too small)"},
        {"{output1 = {5, 1}}, 1",
         [&](lua_State* L) {
             daxLuaPushField(L, 1, "output1");
             daxLuaCheckTable(L, -1, 3, 3);
         },
         "output1 must have 3 elements, has 2"},
        {"{1, 2, {g0 = {1, 2, 3, 4}}}, 1",
         [&](lua_State* L) {
             // Nested pushes stack their places: the field g0 inside element 3 of argument 1 is
             // named "g0 of element 3 of argument 1".
             daxLuaPushElement(L, 1, 3);
             daxLuaPushField(L, -1, "g0");
             daxLuaCheckTable(L, -1, 3, 3);
         },
         "g0 of element 3 of argument 1 must have 3 elements, has 4"},
        {"{1, 2, {g0 = {1, 2, 3, 4}}}",
         [&](lua_State* L) {
             daxLuaPushElement(L, 1, 3);
             // With a single argument, the pushed element's place is written "element 3:" before
             // the missing-field message.
             daxLuaGetFieldString(L, -1, "image");
         },
         "element 3: missing required field image"},
        {"{w = 1e300}", [&](lua_State* L) { daxLuaGetFieldInt(L, 1, "w", gt0s); },
         "w must be from 1 to 32767, is 1e+300 (too large)"},
        {"{w = 'a very long text that goes on and on and on'}",
         [&](lua_State* L) { daxLuaGetFieldInt(L, 1, "w", gt0s); },
         "w must be a number, is \"a very long text that goes on and on and...\""},
        {"{w = 'two\\nlines'}", [&](lua_State* L) { daxLuaGetFieldInt(L, 1, "w", gt0s); },
         "w must be a number, is \"two\\nlines\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        push(c.arguments);
        // The argument count given to the scope is the number of pushed values. That count decides
        // whether "of argument N" appears, and the scope ends with each iteration.
        const DaxLuaCallScope call(L, lua_gettop(L));
        EXPECT_EQ(c.says, raised([&] { c.read(L); }));
    }
}

// a.range() is read again after b.range(), so b's words cannot have replaced a's; each checker
// keeps its own text.
TEST_F(LuaArgsTest, RangeWordsAreEachCheckersOwn) {
    Tchk_range a(0, 255), b(-3, 3);
    EXPECT_EQ("from 0 to 255", a.range());
    EXPECT_EQ("from -3 to 3", b.range());
    EXPECT_EQ("from 0 to 255", a.range());
}

TEST_F(LuaArgsTest, MetatablesAreNotConsulted) {
    // An __index that raises would jump over the reader's C++ frame; the
    // readers look fields up raw, so it is never called.
    push("setmetatable({}, {__index = function() error('no') end})");
    EXPECT_EQ("missing required field w",
              raised([&] { daxLuaGetFieldInt(L, 1, "w", Tchk_none()); }));
    // The optional reader also sees the field as absent and returns its default without running
    // the raising __index.
    EXPECT_EQ(7, daxLuaGetFieldIntOpt(L, 1, "w", Tchk_none(), 7));
}

}  // namespace
