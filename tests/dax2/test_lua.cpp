// The Lua runner: state set-up and the one-open-at-a-time rule, the system
// functions, running scripts and script functions, and how failures inside
// registered functions reach the script and the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include <dlfcn.h>

#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "dax2/dax_bitmap.h"
#include "dax2/dax_error.h"
#include "dax2/dax_ini.h"
#include "dax2/dax_lua.h"
#include "dax2/dax_lua_source.h"
#include "dax2/dax_msg.h"
#include "nex/texcept.h"
#include "support/allegro_env.h"
#include "support/dax_probe.h"
#include "support/lua_step_clock.h"
#include "support/temp_dir.h"
#include "support/text_checks.h"
#include "lua_own.h"

namespace {

class LuaTest : public ::testing::Test {
protected:
    void SetUp() override {
        zorInitAllegro();
        saved_level_ = dax_config.debug_level_;
        saved_ltype_ = dax_config.debug_ltype_;
        saved_log_ = dax_config.log_path_;
        saved_search_ = dax_config.search_path_;
        saved_language_ = dax_config.language_;
        dax_config.debug_level_ = 4;
        dax_config.debug_ltype_ = 1;
        dax_config.log_path_.clear();
        dax_config.search_path_ = {tmp_.path()};
        dax_config.language_ = "en";
        DaxLog::reset();
        lua_.init();
        ASSERT_TRUE(lua_.isOpen());
    }
    void TearDown() override {
        lua_.close();
        // Each holder gives back its own charge as it drops what it holds.
        dax_strings.clearWorldTexts();
        EXPECT_EQ(0u, DaxLuaBudget::keptBytes());
        while (!daxErrorScript().empty()) {
            daxPopErrorScript();
        }
        daxSetErrorLine(0);
        daxSetErrorFunction("");
        dax_config.debug_level_ = saved_level_;
        dax_config.debug_ltype_ = saved_ltype_;
        dax_config.log_path_ = saved_log_;
        dax_config.search_path_ = saved_search_;
        dax_config.language_ = saved_language_;
        DaxLog::reset();
    }

    // Writes a script into the search directory and runs it by its name.
    int run(const std::string& name, const std::string& text) {
        tmp_.write(name, text);
        return lua_.run_script(name.c_str(), false);
    }

    // The first logged line that starts with prefix, or "".
    std::string loggedStarting(const std::string& prefix) {
        for (const auto& l : consoleTexts()) {
            if (l.compare(0, prefix.size(), prefix) == 0) return l;
        }
        return "";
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
        lua_getglobal(lua_.state(), name);
        const double v = lua_tonumber(lua_.state(), -1);
        lua_pop(lua_.state(), 1);
        return v;
    }
    int globalType(const char* name) {
        lua_getglobal(lua_.state(), name);
        int t = lua_type(lua_.state(), -1);
        lua_pop(lua_.state(), 1);
        return t;
    }

    TempDir tmp_;
    DaxLua lua_;
    int saved_level_ = 0, saved_ltype_ = 0;
    std::string saved_log_, saved_language_;
    std::vector<std::string> saved_search_;
};

// A registered function that returns where the error context points:
// "function|script|line".
int whereAmI(lua_State* L) {
    std::string s = daxErrorFunction() + "|" + daxErrorScript() + "|" + std::to_string(daxErrorLine());
    lua_pushstring(L, s.c_str());
    return 0;
}

TEST_F(LuaTest, InitOpensLibrariesListsBuiltinsAndRegistersSystemFunctions) {
    lua_State* L = lua_.state();
    EXPECT_EQ(&lua_, DaxLua::current());
    for (const char* f : {"logmsg", "logerr", "import_language_strings", "add_author", "dofile",
                          "dofileopt", "save_images", "open_file", "read_file", "read_bitmap"}) {
        EXPECT_EQ(LUA_TFUNCTION, globalType(f)) << f;
        EXPECT_TRUE(loggedLine(std::string("register function ") + f)) << f;
    }
    // The tile functions come only with registerTileFunctions.
    EXPECT_EQ(LUA_TNIL, globalType("read_1tile__"));
    lua_.registerTileFunctions();
    for (const char* f : {"set_iso_tile_size", "set_rect_tile_size", "read_ground_tile", "read_1tile__",
                          "read_mtile__"}) {
        EXPECT_EQ(LUA_TFUNCTION, globalType(f)) << f;
        EXPECT_TRUE(loggedLine(std::string("register function ") + f)) << f;
    }
    // Only the five libraries: no io, no os.
    for (const char* lib : {"string", "table", "math", "package"}) {
        EXPECT_EQ(LUA_TTABLE, globalType(lib)) << lib;
    }
    EXPECT_EQ(LUA_TNIL, globalType("io"));
    EXPECT_EQ(LUA_TNIL, globalType("os"));

    auto listed = [&](const char* name) {
        lua_getglobal(L, name);
        bool in = lua_.isListedGlobal(lua_topointer(L, -1));
        lua_pop(L, 1);
        return in;
    };
    EXPECT_TRUE(listed("print"));
    EXPECT_TRUE(listed("string"));
    EXPECT_TRUE(listed("_G"));
    EXPECT_FALSE(listed("logmsg"));  // registered after the listing
    EXPECT_FALSE(listed("dofile"));  // ours replaces the built-in one

    const std::vector<std::string> order = {"lua initialized successfully", "system key=print",
                                            "lua global functions and tables listed",
                                            "register function logmsg", "system functions registered"};
    auto lines = consoleTexts();
    size_t at = 0;
    for (const auto& l : lines) {
        if (at < order.size() && l == order[at]) ++at;
    }
    EXPECT_EQ(order.size(), at) << "missing or out of order: " << (at < order.size() ? order[at] : "");
}

TEST_F(LuaTest, ClosedRunnerCanBeOpenedAgainAndByAnotherOne) {
    lua_.close();
    EXPECT_FALSE(lua_.isOpen());
    EXPECT_EQ(nullptr, DaxLua::current());
    EXPECT_TRUE(lua_.builtinGlobals().empty());
    {
        DaxLua other;
        other.init();
        EXPECT_EQ(&other, DaxLua::current());
    }
    EXPECT_EQ(nullptr, DaxLua::current());
    lua_.init();
    EXPECT_EQ(&lua_, DaxLua::current());
    EXPECT_FALSE(lua_.builtinGlobals().empty());
}

TEST_F(LuaTest, OnlyOneRunnerIsOpenAtATime) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(lua_.init(), "dax2/dax_lua:508 lp_lua already initialized");
    EXPECT_DEATH(
        {
            DaxLua second;
            second.init();
        },
        "dax2/dax_lua:508 lp_lua already initialized");
    // A runner that was never opened may come and go.
    { DaxLua idle; }
    EXPECT_EQ(&lua_, DaxLua::current());
}

TEST_F(LuaTest, LogFunctionsJoinTheirArguments) {
    EXPECT_EQ(0, run("log.lua", "logmsg('a', 1, true)\nlogerr('x', 2.5, nil, {})\nlogmsg()\n"));
    EXPECT_TRUE(loggedLine("LUA: a1?"));
    EXPECT_TRUE(loggedLine("ERR: x2.5??"));
    EXPECT_TRUE(loggedLine("LUA: "));
}

TEST_F(LuaTest, RunScriptReportsMissingFilesAndErrorsAndKeepsTheStack) {
    lua_State* L = lua_.state();
    const int top = lua_gettop(L);
    EXPECT_EQ(0, lua_.run_script("missing.lua", true));
    EXPECT_EQ("", loggedStarting("can't find file"));  // optional: no error line
    EXPECT_EQ(-1, lua_.run_script("missing.lua", false));
    EXPECT_TRUE(loggedLine("can't find file missing.lua"));

    EXPECT_EQ(LUA_ERRSYNTAX, run("syntax.lua", "x = = 1\n"));
    EXPECT_NE("", loggedStarting("LUA ERR: "));
    EXPECT_EQ(LUA_ERRRUN, run("runtime.lua", "local t = nil\nt.x = 1\n"));
    EXPECT_NE("", loggedStarting("LUA ERR: runtime.lua:2:"));
    EXPECT_EQ(LUA_ERRRUN, run("object.lua", "error({})\n"));
    EXPECT_TRUE(loggedLine("LUA ERR: (error object is not a string)"));

    EXPECT_EQ(0, run("results.lua", "return 1, 2, 3\n"));
    EXPECT_EQ(top, lua_gettop(L));

    EXPECT_TRUE(loggedLine("enter run_script(results.lua)"));
    EXPECT_TRUE(loggedLine("loaded file " + tmp_.file("results.lua")));
    EXPECT_NE("", loggedStarting("leave run_script(results.lua): rc=0 runtime="));
    EXPECT_NE("", loggedStarting("leave run_script(runtime.lua): rc=2 runtime="));

    // An absolute name inside a data folder is run; one outside is refused.
    tmp_.write("direct.lua", "direct = 1\n");
    EXPECT_EQ(0, lua_.run_script(tmp_.file("direct.lua").c_str(), false));
    EXPECT_EQ("1", globalString("direct"));
    TempDir other;
    other.write("outside.lua", "outside = 1\n");
    EXPECT_EQ(-1, lua_.run_script(other.file("outside.lua").c_str(), false));
    EXPECT_EQ(LUA_TNIL, globalType("outside"));
}

TEST_F(LuaTest, ScriptErrorsNameScriptLineAndFunction) {
    EXPECT_EQ(LUA_ERRRUN, run("ddm.lua", "logmsg('start')\n-- comment\n\nadd_author(0, 'x')\n"));
    EXPECT_TRUE(loggedLine("LUA ERR: ddm.lua:4: in add_author: number (argument 1) must be from 1 to 2147483647, is 0 "
                           "(too small)"));
    EXPECT_TRUE(loggedLine("ddm.lua:4: in add_author: number (argument 1) must be from 1 to 2147483647, is 0 (too "
                           "small)"));
    // Nothing of the script is left in the error context.
    EXPECT_EQ("", daxErrorFunction());
    EXPECT_EQ("", daxErrorScript());
    EXPECT_EQ(0, daxErrorLine());
    EXPECT_EQ("plain", raisedFor("plain"));
}

TEST_F(LuaTest, FunctionNameIsClearedAfterAFailedCall) {
    lua_.registerFunction("where", whereAmI);
    EXPECT_EQ(0, run("t.lua",
                     "local ok, e = pcall(read_bitmap, {'x'}, {})\n"
                     "err = e\n"
                     "after = where()\n"
                     "ok, e = pcall(dofile)\n"
                     "err2 = e\n"));
    EXPECT_EQ("t.lua:1: in read_bitmap: no bitmap file opened: open_file or read_file opens one", globalString("err"));
    EXPECT_EQ("where|t.lua|3", globalString("after"));
    EXPECT_EQ("t.lua:4: in dofile: wrong number of parameters: 0, expected 1", globalString("err2"));
    EXPECT_EQ("plain", raisedFor("plain"));
}

// A registered function sees the line of the script code that called it,
// wherever that code stands: after a Lua function on other lines returned
// into the same line, inside a function called from elsewhere, behind
// pcall or a library function that calls it, inside a coroutine, in a
// tail call; and its errors name that line.
TEST_F(LuaTest, RegisteredFunctionsSeeTheLineOfTheirCall) {
    lua_.registerFunction("where", whereAmI);
    const struct {
        const char* name;
        const char* text;
        const char* expected;  // the global "at" after the run
    } cases[] = {
        {"returned.lua", "local function g()\n  return 1\nend\nat = where(g())\n", "where|returned.lua|4"},
        {"called.lua", "function f()\n  return where()\nend\n\nat = f()\n", "where|called.lua|2"},
        {"pcall.lua", "local x = 1\nlocal ok\nok, at = pcall(where)\n", "where|pcall.lua|3"},
        {"sort.lua", "local t = {2, 1}\ntable.sort(t, function(a, b)\n  at = where() return a < b end)\n",
         "where|sort.lua|3"},
        {"co.lua", "local co = coroutine.wrap(function()\n  coroutine.yield(1)\n  at = where()\nend)\nco()\nco()\n",
         "where|co.lua|3"},
        {"tail.lua", "local function f()\n  return where()\nend\nat = f()\n", "where|tail.lua|2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(0, run(c.name, c.text)) << lua_.lastError();
        EXPECT_EQ(c.expected, globalString("at"));
    }
    EXPECT_EQ(LUA_ERRRUN, run("raised.lua",
                              "local function n()\n  return 0\nend\n\n"
                              "coroutine.wrap(function()\n  local x = 1\n  add_author(n(), 'x')\nend)()\n"));
    EXPECT_NE(std::string::npos, lua_.lastError().find("raised.lua:7: in add_author: number (argument 1) must be from "
                                                       "1 to 2147483647, is 0 (too small)"))
        << lua_.lastError();
}

TEST_F(LuaTest, NestedScriptsKeepTheirOwnPositions) {
    lua_.registerFunction("where", whereAmI);
    tmp_.write("inner.lua", "local x = 1\ninner = where()\nadd_author(0, 'y')\n");
    EXPECT_EQ(0, run("outer.lua",
                     "local ok, e = pcall(dofile, 'inner.lua')\n"
                     "code = e\n"
                     "outer = where()\n"));
    EXPECT_EQ("where|inner.lua|2", globalString("inner"));
    EXPECT_EQ("where|outer.lua|3", globalString("outer"));
    // The inner run logs its own error and the outer script gets its text.
    EXPECT_TRUE(loggedLine("LUA ERR: inner.lua:3: in add_author: number (argument 1) must be from 1 to 2147483647, is "
                           "0 (too small)"));
    EXPECT_EQ("inner.lua:3: in add_author: number (argument 1) must be from 1 to 2147483647, is 0 (too "
              "small)", globalString("code"));
}

// An error a registered function raises names the line of the script code
// that called it, and the chunk that line is in, as Lua's own messages do
// (Lua 5.1 prints the same chunks and lines for these shapes): a file by
// its name in the data folder, a chunk of text as Lua names it. The
// chunk is the function's, which need not be the running script's.
TEST_F(LuaTest, ARaisedErrorNamesTheChunkItsLineIsIn) {
    tmp_.write("lib.lua", "-- a library of the world's own\n"
                          "function lib_raise() add_author(0, 'x') end\n"
                          "function lib_call(f) f() end\n");
    tmp_.write("mod.lua", "local M = {}\nfunction M.raise() add_author(0, 'x') end\nreturn M\n");
    tmp_.write("mod_raises.lua", "x = 1\nadd_author(0, 'x')\n");
    tmp_.write("raises.lua", "x = 1\n\nadd_author(0, 'x')\n");
    tmp_.write("sub/deep.lua", "function deep_raise()\n  add_author(0, 'x')\nend\n");
    const struct {
        const char* shape;
        const char* function;  // called under pcall on its own line of t.lua
        const char* chunk;     // and the position its error names
        const char* callers = "";  // and the lines that called its function
    } cases[] = {
        {"the script's own code", "function() add_author(0, 'x') end", "t.lua:6:"},
        {"a function of a file run by dofile", "lib_raise", "lib.lua:2:"},
        {"a function of a file in a folder", "deep_raise", "sub/deep.lua:2:"},
        {"a function of a required module", "mod.raise", "mod.lua:2:"},
        {"a required module's own code", "function() require('mod_raises') end", "mod_raises.lua:2:"},
        {"a file's own code run by dofile", "function() dofile('raises.lua') end", "raises.lua:3:"},
        {"a chunk of text", "loadstring(\"\\nadd_author(0, 'x')\")", "[string \"...\"]:2:"},
        {"a chunk of text with a name", "loadstring(\"\\nadd_author(0, 'x')\", 'chunky')", "[string \"chunky\"]:2:"},
        {"a chunk of text named as a file", "loadstring(\"\\nadd_author(0, 'x')\", '=chunky')", "chunky:2:"},
        {"a chunk of text named as a path", "loadstring(\"\\nadd_author(0, 'x')\", '@chunky.lua')", "chunky.lua:2:"},
        {"a chunk of text a file's function runs",
         "function() lib_call(loadstring(\"x = 1\\nadd_author(0, 'x')\")) end", "[string \"x = 1...\"]:2:"},
        {"a file's function a chunk of text runs", "loadstring('lib_call(lib_raise)')", "lib.lua:2:",
         " (called from lib.lua:3, [string \"lib_call(lib_raise)\"]:1)"},
        {"a coroutine of a file's function",
         "function() local ok, e = coroutine.resume(coroutine.create(lib_raise)); error(e, 0) end", "lib.lua:2:"},
    };
    std::string script = "dofile('lib.lua')\ndofile('sub/deep.lua')\nlocal mod = require('mod')\n"
                         "local function catch(f) local ok, e = pcall(f) return e end\n"
                         "caught = {}\n";
    for (const auto& c : cases) script += std::string("caught[#caught + 1] = catch(") + c.function + ")\n";
    ASSERT_EQ(0, run("t.lua", script)) << lua_.lastError();
    lua_State* L = lua_.state();
    lua_getglobal(L, "caught");
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE(cases[i].shape);
        lua_rawgeti(L, -1, static_cast<int>(i) + 1);
        const char* caught = lua_tostring(L, -1);
        EXPECT_EQ(std::string(cases[i].chunk) +
                      " in add_author: number (argument 1) must be from 1 to 2147483647, is 0 (too small)" +
                      cases[i].callers,
                  caught ? caught : "<none>");
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

// A value the script's own functions pass on to a registered function is
// told at the line of the call and with the lines that called that
// function, up to the file's main chunk: the author's helpers (the bundled
// data model draws every building through two) name where the value was
// given. A chain through a library function (pcall) ends there; a tail
// call leaves no line; a deep one is cut to its first lines and its last.
TEST_F(LuaTest, AnErrorNamesTheLinesThatCalledTheScriptsFunction) {
    tmp_.write("h.lua", "-- the helpers' helper\nfunction draw(v)\n  add_author(v, 'x')\nend\n");
    const std::string head = "dofile('h.lua')\n"
                             "local function small(v) draw(v) end\n"
                             "local function large(v)\n"
                             "  small(v)\n"
                             "end\n"
                             "local function tail(v) return draw(v) end\n"
                             "local function deep(n, v) if n == 0 then draw(v) else deep(n - 1, v) end end\n";
    const std::string error = "h.lua:3: in add_author: number (argument 1) must be from 1 to 2147483647, is 0 (too "
                              "small)";
    struct Case {
        const char* last;  // the script's line 8
        std::string says;
    };
    const Case cases[] = {
        {"large(0)", error + " (called from t.lua:2, t.lua:4, t.lua:8)"},
        {"draw(0)", error + " (called from t.lua:8)"},
        {"tail(0)", error + " (called from t.lua:8)"},
        {"deep(20, 0)", error + " (called from t.lua:7, t.lua:7, t.lua:7, t.lua:7, t.lua:7, t.lua:7, ..., t.lua:8)"},
        {"local ok, e = pcall(draw, 0) error(e, 0)", error},
        {"add_author(0, 'x')",
         "t.lua:8: in add_author: number (argument 1) must be from 1 to 2147483647, is 0 (too small)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        EXPECT_EQ(LUA_ERRRUN, run("t.lua", head + c.last + "\n"));
        EXPECT_EQ(c.says, lua_.lastError());
    }
}

TEST_F(LuaTest, TheLastErrorSaysWhyTheRunFailed) {
    TempDir second;
    dax_config.search_path_ = {tmp_.path(), second.path()};
    tmp_.write("bad.lua", "x = 1\nerror('boom')\n");
    tmp_.write("syntax.lua", "x = 1\n\nlocal y = = 2\n");
    const std::string searched = " in " + tmp_.path() + " or " + second.path();
    struct Case {
        const char* name;
        const char* script;  // run as t.lua; null: run name itself
        std::string why;     // the start of the reason; "" for none
    } cases[] = {
        {"missing.lua", nullptr, "can't find file missing.lua" + searched},
        {"syntax.lua", nullptr, "syntax.lua:3: unexpected symbol near '='"},
        {"raised", "x = 1\nadd_author(0, 'x')\n", "t.lua:2: in add_author: number (argument 1) must be from 1 to "
                                                  "2147483647, is 0 (too small)"},
        {"runtime", "local t = nil\nt.x = 1\n", "t.lua:2: attempt to index local 't'"},
        {"not a string", "error({})\n", "t.lua: (error object is not a string)"},
        {"code", "fail_with_code()\n", "t.lua: 7"},
        // The inner script's reason, not the status the outer one got.
        {"nested error", "dofile('bad.lua')\n", "bad.lua:2: boom"},
        // A file dofile cannot open is named at the dofile's line.
        {"nested missing", "x = 1\ndofile('gone.lua')\n", "t.lua:2: in dofile: can't find file gone.lua" + searched},
        {"nested refused", "x = 1\ndofile('/nowhere/gone.lua')\n",
         "t.lua:2: in dofile: can't read file /nowhere/gone.lua: a script may read only files inside the data "
         "folders"},
        // A failure the script caught is not the run's.
        {"caught", "pcall(dofile, 'bad.lua')\n", ""},
        {"good", "x = 1\n", ""},
    };
    lua_.registerFunction("fail_with_code", [](lua_State*) -> int { return 7; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int rc = c.script ? run("t.lua", c.script) : lua_.run_script(c.name, false);
        EXPECT_EQ(rc != 0, !c.why.empty());
        EXPECT_EQ(lua_.lastError().substr(0, c.why.size()), c.why) << lua_.lastError();
        if (c.why.empty()) {
            EXPECT_EQ(lua_.lastError(), "");
        }
    }
    // A missing optional script is no failure; an absolute name was looked
    // for nowhere else, and outside the data folders not even there.
    EXPECT_EQ(0, lua_.run_script("missing.lua", true));
    EXPECT_EQ("", lua_.lastError());
    EXPECT_EQ(-1, lua_.run_script(second.file("missing.lua").c_str(), false));
    EXPECT_EQ("can't find file " + second.file("missing.lua"), lua_.lastError());
    EXPECT_EQ(-1, lua_.run_script("/nowhere/missing.lua", true));
    EXPECT_EQ("can't read file /nowhere/missing.lua: a script may read only files inside the data folders",
              lua_.lastError());
    // The log keeps its own lines.
    EXPECT_TRUE(loggedLine("can't find file missing.lua"));
    EXPECT_TRUE(loggedLine("LUA ERR: bad.lua:2: boom"));
}

TEST_F(LuaTest, DofileAndDofileopt) {
    tmp_.write("good.lua", "good = 5\n");
    tmp_.write("bad.lua", "error('boom')\n");
    EXPECT_EQ(0, run("main.lua",
                     "dofileopt('missing.lua')\n"
                     "reached = 1\n"
                     "local ok, e = pcall(dofile, 'missing.lua')\n"
                     "miss = e\n"
                     "ok, e = pcall(dofile, 'bad.lua')\n"
                     "bad = e\n"
                     "dofile('good.lua')\n"
                     "dofileopt('good.lua')\n"));
    // pcall gets why, as from Lua's own dofile.
    EXPECT_EQ("1", globalString("reached"));
    EXPECT_EQ("main.lua:3: in dofile: can't find file missing.lua in " + tmp_.path(), globalString("miss"));
    EXPECT_EQ("bad.lua:1: boom", globalString("bad"));
    EXPECT_TRUE(loggedLine("LUA ERR: bad.lua:1: boom"));
    EXPECT_EQ("5", globalString("good"));
}

// A run that goes past the instruction limit stops where it loops, with
// the script and line; a pcall in the script cannot keep it going, a script
// it runs shares its count, and every outermost run starts afresh.
TEST_F(LuaTest, InstructionLimitStopsRunsThatLoopWithoutEnd) {
    lua_.budget().setInstructionLimit(100000);
    tmp_.write("half.lua", "for i = 1, 60000 do end\n");
    struct Case {
        const char* name;
        const char* text;
        const char* where;  // "" for a run that ends in time
    };
    const Case cases[] = {
        {"loop.lua", "x = 1\nwhile true do end\n", "loop.lua:2: stopped after 100000 instructions"},
        {"caught.lua", "for i = 1, 3 do pcall(function()\n  while true do end\nend) end\nescaped = 1\n",
         "caught.lua:1: stopped after 100000 instructions"},
        {"nested.lua", "for i = 1, 60000 do end\ndofile('half.lua')\n", "half.lua:1: stopped after"},
        {"once.lua", "dofile('half.lua')\n", ""},
        {"again.lua", "dofile('half.lua')\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int rc = run(c.name, c.text);
        if (*c.where == 0) {
            EXPECT_EQ(0, rc);
            continue;
        }
        EXPECT_EQ(LUA_ERRRUN, rc);
        EXPECT_NE(std::string::npos, lua_.lastError().find(c.where)) << lua_.lastError();
    }
    EXPECT_EQ(LUA_TNIL, globalType("escaped"));

    // A function called by name has the same limit.
    ASSERT_EQ(0, run("f.lua", "function f()\n  local n = 0\n  while true do n = n + 1 end\nend\n"));
    EXPECT_EQ(LUA_ERRRUN, lua_.runFunction_v_v("f"));
    EXPECT_TRUE(loggedContaining("f.lua:3: stopped after 100000 instructions"));
    EXPECT_EQ(0, run("short.lua", "done = 1\n"));
}

TEST_F(LuaTest, InvokeTurnsEveryFailureIntoALuaError) {
    lua_.registerFunction("t_dax", [](lua_State*) -> int { daxRaiseError("dax %d", 1); });
    lua_.registerFunction("t_std", [](lua_State*) -> int { throw std::runtime_error("std bad"); });
    lua_.registerFunction("t_nex", [](lua_State*) -> int { throw nex::tExRange("f.h", 9, 5, 0, 3); });
    lua_.registerFunction("t_other", [](lua_State*) -> int { throw 42; });
    lua_.registerFunction("t_code", [](lua_State*) -> int { return 7; });
    lua_.registerFunction("t_results", [](lua_State* L) -> int {
        lua_pushinteger(L, 11);
        lua_pushstring(L, "r");
        return 0;
    });
    EXPECT_EQ(0, run("t.lua",
                     "ok, e1 = pcall(t_dax)\n"
                     "ok, e2 = pcall(t_std)\n"
                     "ok, e3 = pcall(t_nex)\n"
                     "ok, e4 = pcall(t_other)\n"
                     "ok, e5 = pcall(t_code)\n"
                     "r1, r2, r3 = t_results('arg')\n"));
    EXPECT_EQ("t.lua:1: in t_dax: dax 1", globalString("e1"));
    EXPECT_EQ("t.lua:2: in t_std: std bad", globalString("e2"));
    std::string e3 = globalString("e3");
    EXPECT_EQ(0u, e3.find("t.lua:3: in t_nex: ")) << e3;
    EXPECT_NE(std::string::npos, e3.find("index 5 out of range (0-3)")) << e3;
    EXPECT_EQ("t.lua:4: in t_other: unknown exception", globalString("e4"));
    EXPECT_EQ(LUA_TNUMBER, globalType("e5"));
    EXPECT_EQ("7", globalString("e5"));
    // Results are what the function pushed above its arguments.
    EXPECT_EQ("11", globalString("r1"));
    EXPECT_EQ("r", globalString("r2"));
    EXPECT_EQ(LUA_TNIL, globalType("r3"));
    EXPECT_EQ("", daxErrorFunction());

    // Called straight from C++ (no script run around it to tidy up): the
    // failed function's name is gone from the error context all the same.
    lua_State* L = lua_.state();
    for (const char* f : {"t_dax", "t_std", "t_other", "t_code"}) {
        lua_getglobal(L, f);
        EXPECT_NE(0, lua_pcall(L, 0, 0, 0)) << f;
        lua_pop(L, 1);
        EXPECT_EQ("", daxErrorFunction()) << f;
        EXPECT_EQ("plain", raisedFor("plain")) << f;
    }
}

TEST_F(LuaTest, RunFunctionCallsGlobalsByName) {
    lua_State* L = lua_.state();
    ASSERT_EQ(0, run("f.lua",
                     "function f() called = (called or 0) + 1 end\n"
                     "function g()\n  error('gg')\nend\n"
                     "tbl = {1, {2}}\n"));
    const int top = lua_gettop(L);
    EXPECT_EQ(0, lua_.runFunction_v_v("f"));
    EXPECT_EQ("1", globalString("called"));
    EXPECT_EQ(-1, lua_.runFunction_v_v("nope"));
    EXPECT_TRUE(loggedLine("LUA function nope not found"));
    EXPECT_TRUE(loggedLine("arg 1: nil"));
    EXPECT_EQ(-1, lua_.runFunction_v_v("tbl"));
    EXPECT_TRUE(loggedLine("LUA function tbl not found"));
    EXPECT_TRUE(loggedLine("arg 1: table"));
    EXPECT_TRUE(loggedLine("  idx=1: num 1"));
    EXPECT_TRUE(loggedLine("  idx=2: table"));
    EXPECT_EQ(LUA_ERRRUN, lua_.runFunction_v_v("g"));
    EXPECT_TRUE(loggedLine("LUA ERR: f.lua:3: gg"));
    EXPECT_EQ(top, lua_gettop(L));
    // The line the function ran at does not stick to later errors.
    EXPECT_EQ(0, daxErrorLine());
    EXPECT_EQ("plain", raisedFor("plain"));
}

TEST_F(LuaTest, DumpOfATableThatContainsItselfEnds) {
    lua_State* L = lua_.state();
    ASSERT_EQ(0, run("loop.lua", "loop = {}\nloop[1] = loop\nloop[2] = 'end'\n"));
    lua_getglobal(L, "loop");
    daxLuaDumpStack(L);
    lua_pop(L, 1);
    EXPECT_TRUE(loggedLine("arg 1: table"));
    EXPECT_TRUE(loggedLine("  idx=2: str end"));
}

TEST_F(LuaTest, AddAuthorAndImportedTexts) {
    tmp_.write("mod.en.txt", "990102 Imported text\n");
    EXPECT_EQ(0, run("texts.lua",
                     "add_author(990101, 'Alice')\n"
                     "add_author(990101, 'Bob')\n"
                     "import_language_strings('mod')\n"
                     "ok, e = pcall(import_language_strings, 'nomod')\n"
                     "ok, e2 = pcall(add_author, 1)\n"));
    EXPECT_EQ("Alice", dax_strings.get(990101));
    EXPECT_EQ("Imported text", dax_strings.get(990102));
    EXPECT_EQ("texts.lua:4: in import_language_strings: can't find file nomod.en.txt", globalString("e"));
    EXPECT_EQ("texts.lua:5: in add_author: wrong number of parameters: 1, expected 2", globalString("e2"));
    dax_strings.clearWorldTexts();
}

// The log file's lines that contain part.
size_t logFileLines(const std::string& path, const std::string& part) {
    const std::string log = TempDir::read(path);
    size_t count = 0;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        if (log.substr(at, end - at).find(part) != std::string::npos) ++count;
        at = end + 1;
    }
    return count;
}

// The scripts of one state log at most kDaxLuaMaxLogLines lines through
// logmsg and logerr, then one line says that later ones are dropped: a
// script logging in a loop can fill neither the log file nor the console.
// Lines the log filter drops do not count, and a new state starts afresh.
TEST_F(LuaTest, ScriptsOfAStateLogABoundedNumberOfLines) {
    dax_config.log_path_ = tmp_.file("zt.log");
    DaxLog::reset();
    const std::string flood =
        "local s = ('y'):rep(2000)\n"
        "for i = 1, 3 * %d do\n"
        "  if i %% 2 == 0 then logmsg(i, s) else logerr(i, s) end\n"
        "end\n"
        "after = 1\n";
    char text[256];
    std::snprintf(text, sizeof(text), flood.c_str(), static_cast<int>(kDaxLuaMaxLogLines));
    ASSERT_EQ(0, run("flood.lua", text)) << lua_.lastError();
    EXPECT_EQ("1", globalString("after"));
    EXPECT_EQ(kDaxLuaMaxLogLines + 1, lua_.budget().loggedLines());
    const std::string dropped = "flood.lua:3: logerr: the scripts of this Lua state logged " +
                                std::to_string(kDaxLuaMaxLogLines) +
                                " lines, the most they may; later lines are dropped";
    EXPECT_EQ(1u, logFileLines(dax_config.log_path_, dropped));
    EXPECT_EQ(kDaxLuaMaxLogLines, logFileLines(dax_config.log_path_, " LUA: ") +
                                      logFileLines(dax_config.log_path_, " ERR: "));
    // A later run of the same state stays silent.
    ASSERT_EQ(0, run("more.lua", "logerr('more')\n"));
    EXPECT_EQ(0u, logFileLines(dax_config.log_path_, "ERR: more"));

    lua_.close();
    lua_.init();
    EXPECT_EQ(0u, lua_.budget().loggedLines());
    dax_config.debug_level_ = 1;
    std::snprintf(text, sizeof(text), "for i = 1, 2 * %d do logmsg('quiet', i) end\nlogerr('fresh')\n",
                  static_cast<int>(kDaxLuaMaxLogLines));
    ASSERT_EQ(0, run("fresh.lua", text)) << lua_.lastError();
    EXPECT_EQ(1u, lua_.budget().loggedLines());
    EXPECT_EQ(1u, logFileLines(dax_config.log_path_, "ERR: fresh"));
}

// What the scripts of a state print is bounded as what they log: lines
// past the bound are dropped after one log line that says so, and so are
// bytes, a line that reaches the bound going out cut. A new state starts
// afresh.
TEST_F(LuaTest, ScriptsOfAStatePrintABoundedNumberOfLinesAndBytes) {
    const auto lines = [](const std::string& out) {
        return static_cast<unsigned long>(std::count(out.begin(), out.end(), '\n'));
    };
    const std::string dropped = "the scripts of this Lua state printed " + std::to_string(kDaxLuaMaxPrintLines) +
                                " lines or " + std::to_string(kDaxLuaMaxPrintBytes) +
                                " bytes, the most they may; later output is dropped";
    testing::internal::CaptureStdout();
    const int rc = run("lines.lua", "for i = 1, 3 * " + std::to_string(kDaxLuaMaxPrintLines) +
                                         " do print(i, 'x') end\nafter = 1\n");
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(0, rc) << lua_.lastError();
    EXPECT_EQ("1", globalString("after"));
    EXPECT_EQ(kDaxLuaMaxPrintLines, lines(out));
    EXPECT_EQ(0u, out.find("1\tx\n2\tx\n"));
    EXPECT_TRUE(loggedContaining("lines.lua:1: print: " + dropped));

    lua_.close();
    lua_.init();
    DaxLog::reset();
    testing::internal::CaptureStdout();
    const int rc2 = run("bytes.lua", "local s = ('b'):rep(2^19)\nfor i = 1, 10 do print(s) end\n");
    out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(0, rc2) << lua_.lastError();
    EXPECT_EQ(2u, lines(out));
    EXPECT_GE(out.size(), kDaxLuaMaxPrintBytes);
    EXPECT_LE(out.size(), kDaxLuaMaxPrintBytes + 1);
    EXPECT_TRUE(loggedContaining("bytes.lua:2: print: " + dropped));
}

// What the scripts of one state keep stays counted in the states that
// follow, so that the scripts of a world keep at most the memory limit
// however many states they run in; the room comes back when the program
// drops the world's texts, and the texts go with it.
TEST_F(LuaTest, WhatScriptsKeepCountsInTheStatesThatFollow) {
    const size_t limit = size_t(4) << 20;
    const auto keep = [](int number) {
        return "local s = ('k'):rep(1600 * 1024)\ncollectgarbage()\nadd_author(" + std::to_string(number) + ", s)\n";
    };
    lua_.budget().setMemoryLimit(limit);
    ASSERT_EQ(0, run("first.lua", keep(994001))) << lua_.lastError();
    lua_.close();
    lua_.init();
    lua_.budget().setMemoryLimit(limit);
    EXPECT_NE(0, run("second.lua", keep(994002)));
    EXPECT_NE(std::string::npos, lua_.lastError().find("not enough memory: a script may use at most 4 MB"))
        << lua_.lastError();
    EXPECT_FALSE(dax_strings.hasString(994002));
    dax_strings.clearWorldTexts();
    EXPECT_FALSE(dax_strings.hasString(994001));
    EXPECT_EQ(0u, DaxLuaBudget::keptBytes());
    EXPECT_EQ(0, run("third.lua", keep(994003))) << lua_.lastError();
}

// add_author keeps its texts until the world's texts are dropped, so what
// they take counts against the state's memory limit: a loop of large texts
// under new numbers stops with "not enough memory", its file, line and the
// limit, and the program keeps at most the limit. A number taken already
// costs nothing (its text is not kept again).
TEST_F(LuaTest, AddAuthorTextsCountAgainstTheMemoryLimit) {
    const size_t limit = size_t(1) << 20;
    lua_.budget().setMemoryLimit(limit);
    ASSERT_EQ(0, run("one.lua", "add_author(991000, ('a'):rep(2^15))\n"));
    const size_t one = DaxLuaBudget::keptBytes();
    EXPECT_GE(one, size_t(1) << 15);
    ASSERT_EQ(0, run("again.lua", "for i = 1, 100 do add_author(991000, ('b'):rep(2^15)) end\n"));
    EXPECT_EQ(one, DaxLuaBudget::keptBytes());

    EXPECT_EQ(LUA_ERRRUN, run("authors.lua",
                              "local s = ('x'):rep(2^16)\n"
                              "for i = 1, 1000 do\n"
                              "  add_author(991000 + i, s)\n"
                              "end\n"));
    EXPECT_NE(std::string::npos,
              lua_.lastError().find("authors.lua:3: not enough memory: a script may use at most 1 MB (add_author would "
                                    "keep"))
        << lua_.lastError();
    EXPECT_LE(DaxLuaBudget::keptBytes(), limit);
    size_t kept = 0;
    size_t bytes = 0;
    for (int i = 0; i <= 1000; ++i) {
        if (dax_strings.hasString(991000 + i)) {
            ++kept;
            bytes += dax_strings.get(991000 + i).size();
        }
    }
    EXPECT_LE(bytes, DaxLuaBudget::keptBytes());
    EXPECT_GT(kept, 2u);
    EXPECT_LT(kept, 16u);

    // What was kept leaves the state's own allocations that much less room.
    const size_t room = limit - DaxLuaBudget::keptBytes();
    ASSERT_LT(room + 4096, limit - lua_.budget().memoryUsed());
    EXPECT_EQ(LUA_ERRMEM, run("room.lua", "s = ('y'):rep(" + std::to_string(room + 4096) + ")\n"));
    EXPECT_NE(std::string::npos, lua_.lastError().find("not enough memory")) << lua_.lastError();
    EXPECT_EQ(0, run("room.lua", "s = ('y'):rep(" + std::to_string(room / 4) + ")\n"));
}

// keep returns what it charged, which is what a holder records and gives
// back: nothing for a state the budget does not count. What a new value
// replaces is counted out before the new one is measured, and stays
// charged when the new one is refused.
TEST_F(LuaTest, KeepChargesInPlaceOfWhatTheBytesReplace) {
    const size_t limit = size_t(1) << 20;
    lua_.budget().setMemoryLimit(limit);
    lua_State* L = lua_.state();
    lua_State* co = lua_newthread(L);
    const size_t room = limit - lua_.budget().memoryUsed();
    lua_State* other = luaL_newstate();
    ASSERT_NE(nullptr, other);
    struct Step {
        const char* what;
        lua_State* L;
        size_t bytes;
        size_t replaced;
        size_t charged;  // returned; SIZE_MAX: refused
        size_t kept;     // the count after it
    } steps[] = {
        {"charged", L, 1000, 0, 1000, 1000},
        {"a coroutine of the state", co, 500, 0, 500, 1500},
        {"a state the budget does not count", other, 700, 0, 0, 1500},
        {"no state: the program's own", nullptr, 700, 0, 0, 1500},
        {"more than the room beside what is kept", L, room - 1000, 0, SIZE_MAX, 1500},
        {"the same in place of the first", L, room - 500, 1000, room - 500, room},
        {"refused in place of it: it stays", L, room + 1, room - 500, SIZE_MAX, room},
        {"given back by the program", nullptr, 0, room - 500, 0, 500},
        {"given back for a state not counted", other, 10, 500, 0, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        size_t charged = SIZE_MAX;
        const std::string err = raisedBy([&] { charged = DaxLuaBudget::keep(s.L, s.bytes, s.replaced); }, "");
        EXPECT_EQ(s.charged, charged);
        EXPECT_EQ(s.charged == SIZE_MAX, static_cast<bool>(contains(err, "not enough memory: a script may use at most 1 MB")))
            << err;
        EXPECT_EQ(s.kept, DaxLuaBudget::keptBytes());
    }
    lua_pop(L, 1);
    lua_close(other);
}

// An imported text file stays with the world's texts, so it needs room
// for its size before any of it is read, and for its texts before any is
// kept: a file without room is refused whole. Once read it is charged the
// texts it holds. Dropping the world's texts gives it all back and shows
// the language text it hid.
TEST_F(LuaTest, ImportedTextFilesAreChargedBeforeTheyAreRead) {
    const size_t limit = size_t(1) << 20;
    dax_strings.addString(990300, "language", false);
    std::string big;
    for (int i = 0; big.size() < limit; ++i) big += std::to_string(990300 + i % 10) + " " + std::string(200, 'b') + "\n";
    std::string many;  // small, but too many texts for the room
    for (int i = 0; i < 20000; ++i) many += std::to_string(990400 + i) + " m\n";
    const std::string small = "990300 imported\n# a comment\n990301 one\\two\n";
    tmp_.write("big.en.txt", big);
    tmp_.write("many.en.txt", many);
    tmp_.write("small.en.txt", small);
    lua_.budget().setMemoryLimit(limit);
    const struct {
        const char* name;
        std::string refusal;  // "" for none
        size_t kept;
    } cases[] = {
        {"big", "t.lua:1: not enough memory: a script may use at most 1 MB (import_language_strings would keep " +
                    std::to_string(big.size()) + " bytes more beside 0 kept)",
         0},
        {"many", "(import_language_strings would keep " + std::to_string(20000 * (1 + kDaxKeptTextOverhead)), 0},
        {"small", "", std::string("imported").size() + std::string("one\ntwo").size() + 2 * kDaxKeptTextOverhead},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int rc = run("t.lua", std::string("import_language_strings('") + c.name + "')\n");
        EXPECT_EQ(c.refusal.empty(), rc == 0) << lua_.lastError();
        EXPECT_TRUE(contains(lua_.lastError(), c.refusal)) << lua_.lastError();
        EXPECT_EQ(c.kept, DaxLuaBudget::keptBytes());
        EXPECT_EQ(c.kept, dax_strings.worldTextsKept());
    }
    EXPECT_FALSE(dax_strings.hasString(990401));
    EXPECT_EQ("imported", dax_strings.get(990300));
    EXPECT_EQ("one\ntwo", dax_strings.get(990301));
    dax_strings.clearWorldTexts();
    EXPECT_EQ(0u, DaxLuaBudget::keptBytes());
    EXPECT_EQ("language", dax_strings.get(990300));
    EXPECT_FALSE(dax_strings.hasString(990301));
}

// An import is charged what it holds: a text it replaces gives back its
// charge, so that a script importing the same file again and again (a
// data model run for every game, a trigger each day) keeps it once, and a
// file of shorter texts under the same numbers keeps less.
TEST_F(LuaTest, AnImportIsChargedTheTextsItHoldsOnce) {
    const size_t limit = size_t(4) << 20;
    lua_.budget().setMemoryLimit(limit);
    const auto texts = [](size_t length) {
        std::string file;
        for (int i = 0; i < 2000; ++i) file += std::to_string(996000 + i) + " " + std::string(length, 'a' + i % 26) + "\n";
        return file;
    };
    tmp_.write("same.en.txt", texts(400));
    tmp_.write("short.en.txt", texts(10));
    const size_t held = 2000 * (400 + kDaxKeptTextOverhead);
    for (int run_number = 1; run_number <= 3; ++run_number) {
        SCOPED_TRACE(run_number);
        ASSERT_EQ(0, run("again.lua", "for i = 1, 10 do import_language_strings('same') end\n")) << lua_.lastError();
        EXPECT_EQ(held, DaxLuaBudget::keptBytes());
        EXPECT_EQ(held, dax_strings.worldTextsKept());
    }
    EXPECT_EQ(std::string(400, 'b'), dax_strings.get(996001));
    ASSERT_EQ(0, run("short.lua", "import_language_strings('short')\n")) << lua_.lastError();
    EXPECT_EQ(2000 * (10 + kDaxKeptTextOverhead), DaxLuaBudget::keptBytes());
    EXPECT_EQ(DaxLuaBudget::keptBytes(), dax_strings.worldTextsKept());
    EXPECT_EQ(std::string(10, 'b'), dax_strings.get(996001));
    dax_strings.clearWorldTexts();

    // The main menu's data imports for the program's run, once however
    // often it runs; a game's import of the same number wins while the game
    // lasts, and the main menu's text is the one after it.
    for (int menu_run = 1; menu_run <= 3; ++menu_run) {
        SCOPED_TRACE(menu_run);
        DaxStringMgr::MenuScope scope(dax_strings);
        ASSERT_EQ(0, run("initial_load.lua", "import_language_strings('same')\n")) << lua_.lastError();
        EXPECT_EQ(held, DaxLuaBudget::keptBytes());
        EXPECT_EQ(held, dax_strings.menuTextsKept());
    }
    ASSERT_EQ(0, run("short.lua", "import_language_strings('short')\n")) << lua_.lastError();
    EXPECT_EQ(std::string(10, 'b'), dax_strings.get(996001));
    dax_strings.clearWorldTexts();
    EXPECT_EQ(std::string(400, 'b'), dax_strings.get(996001));
    EXPECT_EQ(held, DaxLuaBudget::keptBytes());
    dax_strings.clearMenuTexts();
    EXPECT_FALSE(dax_strings.hasString(996001));
    EXPECT_EQ(0u, DaxLuaBudget::keptBytes());
}

// Reading a language file takes time as a library call's work does: an
// import is charged each byte in each of its two readings and each text
// it holds, so that a loop of imports stops at the instruction limit, or
// at the time limit alone, at the import's line. An import past a limit
// keeps nothing of its file.
TEST_F(LuaTest, AnImportIsChargedItsWorkAsLibraryWorkIs) {
    std::string file;
    for (int i = 0; i < 2000; ++i) file += std::to_string(998000 + i) + " " + std::string(100, 'a' + i % 26) + "\n";
    tmp_.write("many.en.txt", file);
    const size_t bytes = file.size();
    lua_.budget().setInstructionLimit(1000000000);
    ASSERT_EQ(0, run("one.lua", "import_language_strings('many')\n")) << lua_.lastError();
    EXPECT_GE(lua_.budget().instructionsCharged(), 2 * bytes + 2000);
    dax_strings.clearWorldTexts();

    const std::string loop = "for i = 1, 200 do\n  import_language_strings('many')\n  rounds = rounds + 1\nend\n";
    const struct {
        const char* name;
        unsigned long instructions;  // the limit, 0 for none
        uint32_t ms;                 // the time limit, 0 for none
        const char* script;  // after a line that sets rounds to 0
        std::string stop;    // what the run's error says
    } cases[] = {
        {"a loop of imports", 4000000, 0, loop.c_str(), "t.lua:3: stopped after 4000000 instructions"},
        {"one import past the limit by its bytes", bytes, 0, "import_language_strings('many')\n",
         "t.lua:2: stopped after " + std::to_string(bytes) + " instructions"},
        {"one import past the limit by its texts", 2 * bytes + 1000, 0, "import_language_strings('many')\n",
         "t.lua:2: stopped after " + std::to_string(2 * bytes + 1000) + " instructions"},
        {"a loop of imports past the time limit", 0, 2000, loop.c_str(),
         " seconds, the longest one run may take is 2.0 seconds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lua_.budget().setInstructionLimit(c.instructions);
        lua_.budget().setTimeLimit(c.ms);
        const TestStepClock clock(10);
        EXPECT_EQ(LUA_ERRRUN, run("t.lua", std::string("rounds = 0\n") + c.script));
        EXPECT_TRUE(contains(lua_.lastError(), c.stop)) << lua_.lastError();
        EXPECT_LE(globalNumber("rounds"), 10);
        // The import stopped keeps nothing of its file; the ones before
        // keep it once.
        EXPECT_EQ(dax_strings.hasString(998000), globalNumber("rounds") > 0);
        EXPECT_EQ(DaxLuaBudget::keptBytes(), dax_strings.worldTextsKept());
        dax_strings.clearWorldTexts();
    }
}

// A stream whose bytes change when it is read again from its start, as a
// file rewritten between two readings.
struct ChangingFile {
    std::string first;
    std::string then;
    const std::string* bytes = &first;
    size_t at = 0;
};

ssize_t changingRead(void* cookie, char* buf, size_t size) {
    ChangingFile& f = *static_cast<ChangingFile*>(cookie);
    const size_t n = std::min(size, f.bytes->size() - std::min(f.at, f.bytes->size()));
    std::copy_n(f.bytes->data() + f.at, n, buf);
    f.at += n;
    return static_cast<ssize_t>(n);
}

int changingSeek(void* cookie, off64_t* offset, int whence) {
    ChangingFile& f = *static_cast<ChangingFile*>(cookie);
    if (whence == SEEK_SET) {
        if (*offset == 0 && f.at > 0) f.bytes = &f.then;
        f.at = static_cast<size_t>(*offset);
    } else if (whence == SEEK_CUR) {
        f.at = static_cast<size_t>(static_cast<off64_t>(f.at) + *offset);
    } else {
        return -1;
    }
    *offset = static_cast<off64_t>(f.at);
    return 0;
}

// An import reads its file twice: once to charge its texts, once to keep
// them. A file rewritten in between keeps no more than the first reading
// was charged for, and one log line says so; the count is what is held.
TEST_F(LuaTest, AnImportKeepsNoMoreThanItsFirstReadingWasCharged) {
    ChangingFile changing;
    changing.first = "990701 " + std::string(100, 'a') + "\n";
    for (int i = 0; changing.then.size() + 11 <= changing.first.size(); ++i) {
        changing.then += std::to_string(990710 + i) + " b\n";
    }
    FILE* file = fopencookie(&changing, "r", cookie_io_functions_t{changingRead, nullptr, changingSeek, nullptr});
    ASSERT_NE(nullptr, file);
    const size_t size = changing.first.size();
    const std::string raised = raisedBy(
        [&] { dax_strings.importWorldFile(lua_.state(), file, "changing.en.txt", size); }, "");
    std::fclose(file);
    EXPECT_EQ("", raised);
    ASSERT_EQ(&changing.then, changing.bytes);
    // The first reading's text was charged 100 bytes and a node; the new
    // texts take one byte and a node each: two fit.
    EXPECT_FALSE(dax_strings.hasString(990701));
    EXPECT_EQ((std::vector<bool>{true, true, false, false}),
              (std::vector<bool>{dax_strings.hasString(990710), dax_strings.hasString(990711),
                                 dax_strings.hasString(990712), dax_strings.hasString(990713)}));
    EXPECT_EQ(2 * (1 + kDaxKeptTextOverhead), DaxLuaBudget::keptBytes());
    EXPECT_EQ(DaxLuaBudget::keptBytes(), dax_strings.worldTextsKept());
    EXPECT_TRUE(loggedContaining("changing.en.txt changed while it was read")) << consoleTexts().back();
}

// The authors' texts and imports of the main menu's data, which runs each
// time the menu is shown with no world loaded, stay beyond that run: a new
// game drops only what its own scripts add. Each run of that data forgets
// what the run before added, whatever numbers it used (a script may pick
// them afresh each time), so that its texts are kept once however often
// the menu runs; within one run, and for a game's scripts, a number that
// has a text keeps it.
TEST_F(LuaTest, TheMainMenusTextsStayAndAreKeptOnce) {
    dax_strings.addString(997000, "language", false);
    // Run r also adds and imports texts under numbers of its own.
    const auto menu = [&](int r, char fill) {
        tmp_.write("menu.en.txt", std::to_string(997100 + r) + " " + std::string(3000, fill) + "\n997003 " + fill + "\n");
        DaxStringMgr::MenuScope scope(dax_strings);
        const std::string text = std::string("'") + fill + "'";
        return run("initial_load.lua", "add_author(997001, (" + text + "):rep(4000))\n"
                                       "add_author(997001, 'again')\n"
                                       "add_author(997002, " + text + ")\n"
                                       "add_author(997000, " + text + ")\n"
                                       "add_author(" + std::to_string(997200 + r) + ", (" + text + "):rep(2000))\n"
                                       "import_language_strings('menu')\n");
    };
    ASSERT_EQ(0, menu(1, 'a')) << lua_.lastError();
    const size_t kept = 4000 + 1 + 2000 + 3000 + 1 + 5 * kDaxKeptTextOverhead;
    EXPECT_EQ(kept, DaxLuaBudget::keptBytes());
    for (int r = 2; r <= 4; ++r) {
        const char fill = static_cast<char>('a' + r - 1);
        SCOPED_TRACE(r);
        ASSERT_EQ(0, menu(r, fill)) << lua_.lastError();
        EXPECT_EQ(std::string(4000, fill), dax_strings.get(997001));
        EXPECT_EQ(std::string(1, fill), dax_strings.get(997002));
        EXPECT_EQ(std::string(1, fill), dax_strings.get(997003));
        EXPECT_EQ(std::string(2000, fill), dax_strings.get(997200 + r));
        EXPECT_EQ(std::string(3000, fill), dax_strings.get(997100 + r));
        EXPECT_FALSE(dax_strings.hasString(997200 + r - 1));
        EXPECT_FALSE(dax_strings.hasString(997100 + r - 1));
        EXPECT_EQ(kept, DaxLuaBudget::keptBytes());
        EXPECT_EQ(kept, dax_strings.menuTextsKept());
    }
    EXPECT_EQ("language", dax_strings.get(997000));

    // A game's scripts keep the main menu's texts and add their own, which
    // go with the game.
    ASSERT_EQ(0, run("ddm.lua", "add_author(997001, 'game')\nadd_author(997004, 'game')\n")) << lua_.lastError();
    EXPECT_EQ(std::string(4000, 'd'), dax_strings.get(997001));
    EXPECT_EQ(kept + 4 + kDaxKeptTextOverhead, DaxLuaBudget::keptBytes());
    dax_strings.clearWorldTexts();
    EXPECT_FALSE(dax_strings.hasString(997004));
    EXPECT_EQ("d", dax_strings.get(997002));
    EXPECT_EQ(kept, DaxLuaBudget::keptBytes());

    dax_strings.clearMenuTexts();
    EXPECT_EQ(0u, DaxLuaBudget::keptBytes());
    EXPECT_FALSE(dax_strings.hasString(997001));
}

TEST_F(LuaTest, SaveImagesSetsTheExportFlag) {
    const bool saved = dax_bitmaps.exportFlag();
    EXPECT_EQ(0, run("s.lua", "save_images(1)\n"));
    EXPECT_TRUE(dax_bitmaps.exportFlag());
    EXPECT_EQ(0, run("s.lua", "save_images(0)\nok, e = pcall(save_images, 2)\n"));
    EXPECT_FALSE(dax_bitmaps.exportFlag());
    EXPECT_EQ("s.lua:2: in save_images: on (argument 1) must be 0 or 1, is 2 (too large)", globalString("e"));
    dax_bitmaps.setExportFlag(saved);
}

// The file of the Lua library this program runs on: a real library of C
// functions (luaopen_os among them) that a script could try to load.
std::string luaLibraryFile() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&lua_newstate), &info) == 0 || info.dli_fname == nullptr) return "";
    return info.dli_fname;
}

// Sets the global name of the runner's state to text (bytes as they are).
void setGlobalBytes(lua_State* L, const char* name, const std::string& text) {
    lua_pushlstring(L, text.data(), text.size());
    lua_setglobal(L, name);
}

// A script can reach no native code: package.loadlib is gone and require
// has no loader of C libraries, even when the script points package.cpath
// at a real one (here Lua's own, which would give it os.execute); each try
// ends the script with its file and line. Lua modules in the data folders
// still load through require.
TEST_F(LuaTest, ScriptsCannotLoadNativeCode) {
    const std::string lib = luaLibraryFile();
    ASSERT_NE("", lib);
    setGlobalBytes(lua_.state(), "LIB", lib);
    tmp_.write("cmod.so", "not really a library\n");
    EXPECT_EQ(0, run("paths.lua", "cpath = package.cpath\npath = package.path\nloaders = #package.loaders\n"));
    EXPECT_EQ("", globalString("cpath"));
    EXPECT_EQ(tmp_.path() + "?.lua", globalString("path"));
    EXPECT_EQ("2", globalString("loaders"));  // preload and Lua files
    struct Case {
        const char* name;
        const char* text;
        const char* why;  // what lastError holds after "<name>:<line>: "
    } cases[] = {
        {"loadlib.lua", "x = 1\nlocal open = package.loadlib(LIB, 'luaopen_os')\nopen()\n",
         "loadlib.lua:2: attempt to call field 'loadlib' (a nil value)"},
        {"cpath.lua", "package.cpath = LIB\nlocal os = require 'os'\nos.execute('true')\n",
         "cpath.lua:2: module 'os' not found:"},
        {"loadall.lua", "package.cpath = LIB\nx = 1\nrequire 'os.anything'\n",
         "loadall.lua:3: module 'os.anything' not found:"},
        {"tryc.lua", "x = 1\n\nrequire 'cmod'\n", "tryc.lua:3: module 'cmod' not found:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LUA_ERRRUN, run(c.name, c.text));
        EXPECT_NE(std::string::npos, lua_.lastError().find(c.why)) << lua_.lastError();
        EXPECT_EQ(std::string::npos, lua_.lastError().find(".so'")) << lua_.lastError();
    }
    EXPECT_EQ(LUA_TNIL, globalType("os"));

    // require takes Lua files of the data folders, and nothing else.
    tmp_.write("helper.lua", "return {answer = 42}\n");
    tmp_.write("sub/mod.lua", "return 'sub module'\n");
    EXPECT_EQ(0, run("req.lua",
                     "answer = require('helper').answer\n"
                     "sub = require 'sub.mod'\n"));
    EXPECT_EQ("42", globalString("answer"));
    EXPECT_EQ("sub module", globalString("sub"));
}

TEST(LuaPackagePathTest, NamesEachDataFolderOnce) {
    EXPECT_EQ("", daxLuaPackagePath({}));
    EXPECT_EQ("/a/?.lua;data/?.lua;/b/?.lua", daxLuaPackagePath({"/a/", "data", "/b"}));
    // Names the path cannot hold are left out.
    EXPECT_EQ("/ok/?.lua", daxLuaPackagePath({"/x;y/", "/ok/", "/what?/"}));
}

// The bytes of a precompiled chunk of source, as luac would write them.
std::string precompiled(const char* source) {
    lua_State* P = luaL_newstate();
    std::string out;
    if (luaL_loadstring(P, source) == 0) {
        lua_dump(
            P,
            [](lua_State*, const void* p, size_t n, void* ud) -> int {
                static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
                return 0;
            },
            &out);
    }
    lua_close(P);
    return out;
}

// Precompiled chunks can break out of the Lua machine, so every way of
// loading code takes Lua source only: loadstring, load, loadfile give nil
// and the reason, dofile, require and a script run by the program fail
// with the file. Source loads as before, also after a '#' first line.
TEST_F(LuaTest, PrecompiledChunksAreRefused) {
    const std::string bc = precompiled("pwned = 1");
    ASSERT_FALSE(bc.empty());
    ASSERT_EQ('\033', bc[0]);
    tmp_.write("bc.lua", bc);
    tmp_.write("hashbc.lua", "#!/usr/bin/lua\n" + bc);
    setGlobalBytes(lua_.state(), "BC", bc);
    setGlobalBytes(lua_.state(), "BC_FILE", tmp_.file("bc.lua"));
    setGlobalBytes(lua_.state(), "SRC_FILE", tmp_.file("src.lua"));
    const std::string refused = "precompiled chunk refused, only Lua source is loaded";

    EXPECT_EQ(0, run("try.lua",
                     "local f, e = loadstring(BC)\n"
                     "e1 = tostring(f) .. ' ' .. e\n"
                     "local given = false\n"
                     "f, e = load(function() if given then return nil end given = true return BC end)\n"
                     "e2 = tostring(f) .. ' ' .. e\n"
                     "f, e = loadfile(BC_FILE)\n"
                     "e3 = tostring(f) .. ' ' .. e\n"
                     "e4 = select(2, pcall(dofile, 'bc.lua'))\n"
                     "e5 = select(2, pcall(require, 'bc'))\n"
                     "e6 = select(2, pcall(function() return loadfile() end))\n"
                     "proxy = type(newproxy)\n"));
    EXPECT_EQ(LUA_TNIL, globalType("pwned"));
    EXPECT_EQ("nil " + refused, globalString("e1"));
    EXPECT_EQ("nil " + refused, globalString("e2"));
    EXPECT_EQ("nil " + tmp_.file("bc.lua") + ": " + refused, globalString("e3")) << "loadfile";
    EXPECT_EQ("bc.lua: " + refused, globalString("e4"));
    EXPECT_NE(std::string::npos, globalString("e5").find("error loading module 'bc' from file '" +
                                                         tmp_.file("bc.lua") + "':"))
        << globalString("e5");
    EXPECT_NE(std::string::npos, globalString("e5").find(refused));
    EXPECT_NE(std::string::npos, globalString("e6").find("bad argument #1 to 'loadfile'")) << globalString("e6");
    EXPECT_EQ("nil", globalString("proxy"));

    for (const char* name : {"bc.lua", "hashbc.lua"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(LUA_ERRSYNTAX, lua_.run_script(name, false));
        EXPECT_EQ(std::string(name) + ": " + refused, lua_.lastError());
    }
    EXPECT_EQ(LUA_TNIL, globalType("pwned"));

    // Lua source still loads every way; a '#' first line keeps the lines.
    tmp_.write("src.lua", "#!/usr/bin/lua\nfrom_file = 3\n");
    tmp_.write("hashbad.lua", "#!/usr/bin/lua\nerror('second line')\n");
    EXPECT_EQ(0, run("ok.lua",
                     "a = loadstring('return 1')()\n"
                     "local parts = {'return ', '2'}\n"
                     "b = load(function() return table.remove(parts, 1) end)()\n"
                     "loadfile(SRC_FILE)()\n"
                     "c = from_file\n"));
    EXPECT_EQ("1", globalString("a"));
    EXPECT_EQ("2", globalString("b"));
    EXPECT_EQ("3", globalString("c"));
    EXPECT_EQ(LUA_ERRRUN, lua_.run_script("hashbad.lua", false));
    EXPECT_EQ("hashbad.lua:2: second line", lua_.lastError());
}

// A script that asks for more memory than the limit fails with its file,
// line and the limit; a script's pcall can catch the failure. What the
// failed work left is collected, so the script that caught it and the next
// run have the memory again. The program's own functions are not cut
// short (Lua's error could not pass them), only the script after them.
TEST_F(LuaTest, MemoryLimitStopsScriptsAndTheStateGoesOn) {
    const size_t limit = size_t(8) << 20;
    lua_.budget().setMemoryLimit(limit);
    EXPECT_GT(lua_.budget().memoryUsed(), 0u);
    EXPECT_LT(lua_.budget().memoryUsed(), limit);
    lua_.registerFunction("native_big", [](lua_State* L) -> int {
        const std::string big(9u << 20, 'n');
        lua_pushlstring(L, big.data(), big.size());
        return 0;
    });
    struct Case {
        const char* name;
        const char* text;
        const char* where;  // "" for a run that succeeds
    } cases[] = {
        {"rep.lua", "x = 1\nlocal s = string.rep('x', 2^30)\n", "rep.lua:2:"},
        {"double.lua", "local s = 'x'\nwhile true do\n  s = s .. s\nend\n", "double.lua:3:"},
        {"table.lua", "local t = {}\nfor i = 1, 2^30 do t[i] = i end\n", "table.lua:2:"},
        {"caught.lua",
         "ok, e = pcall(function()\n  local s = 'x'\n  while true do s = s .. s end\nend)\n"
         "caught = e\nlocal big = ('z'):rep(2^20)\ncaught_len = #big\n",
         ""},
        {"native.lua", "native_len = 0\nlocal s = native_big()\nnative_len = #s\nlocal t = s .. 'x'\n",
         "native.lua:4:"},
        {"after.lua", "after = ('y'):rep(2^20) .. 'z'\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int rc = run(c.name, c.text);
        if (*c.where == 0) {
            EXPECT_EQ(0, rc) << lua_.lastError();
            continue;
        }
        EXPECT_EQ(LUA_ERRMEM, rc);
        EXPECT_LT(lua_.budget().memoryUsed(), limit / 2);
        const std::string why = std::string(c.where) + " not enough memory: a script may use at most 8 MB";
        EXPECT_NE(std::string::npos, lua_.lastError().find(why)) << lua_.lastError();
        EXPECT_TRUE(loggedContaining(why));
    }
    EXPECT_EQ("not enough memory", globalString("caught"));
    EXPECT_EQ(std::to_string(1u << 20), globalString("caught_len"));
    EXPECT_EQ(std::to_string(9u << 20), globalString("native_len"));
    EXPECT_EQ((1u << 20) + 1, globalString("after").size());

    // A function called by name, and a script run by a script.
    ASSERT_EQ(0, run("f.lua", "function grow()\n  local s = ('x'):rep(2^30)\nend\n"));
    EXPECT_EQ(LUA_ERRMEM, lua_.runFunction_v_v("grow"));
    EXPECT_TRUE(loggedContaining("f.lua:2: not enough memory: a script may use at most 8 MB"));
    tmp_.write("inner.lua", "x = 1\nlocal s = ('x'):rep(2^30)\n");
    EXPECT_EQ(LUA_ERRRUN, run("outer.lua", "dofile('inner.lua')\n"));
    EXPECT_NE(std::string::npos, lua_.lastError().find("inner.lua:2: not enough memory")) << lua_.lastError();
    EXPECT_EQ(0, run("last.lua", "last = 1\n"));
}

// The default limit: a string doubled in a loop stops at 256 MB.
TEST_F(LuaTest, DefaultMemoryLimitStopsADoubledString) {
    EXPECT_EQ(kDaxLuaMemoryLimit, lua_.budget().memoryLimit());
    EXPECT_EQ(size_t(256) << 20, kDaxLuaMemoryLimit);
    EXPECT_EQ(LUA_ERRMEM, run("grow.lua", "local s = ('x'):rep(2^20)\nwhile true do\n  s = s .. s\nend\n"));
    EXPECT_NE(std::string::npos,
              lua_.lastError().find("grow.lua:3: not enough memory: a script may use at most 256 MB"))
        << lua_.lastError();
    EXPECT_LE(lua_.budget().memoryUsed(), kDaxLuaMemoryLimit);
    EXPECT_EQ(0, run("next.lua", "n = 1\n"));
}

// Matching a pattern counts its steps as instructions: a pattern that
// backtracks for minutes stops at the run's limit where it was called,
// for every pattern function, and a pcall cannot keep the run going. A
// pattern nested too deep for the C stack is an error, not a crash.
TEST_F(LuaTest, PatternMatchingCountsItsSteps) {
    lua_.budget().setInstructionLimit(1000000);
    const std::string setup = "local s = string.rep('a', 400)\nlocal p = '.-.-.-b'\n";
    struct Case {
        const char* name;
        const char* call;
    } cases[] = {
        {"find", "s:find(p)"},
        {"match", "s:match(p)"},
        {"gmatch", "for w in s:gmatch(p) do end"},
        {"gsub", "s:gsub(p, '')"},
        {"plain", "for i = 1, 100 do s:rep(50):find(s:rep(25) .. 'b', 1, true) end"},
        {"caught", "for i = 1, 3 do pcall(string.find, s, p) end\nescaped = 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LUA_ERRRUN, run("p.lua", setup + c.call + "\n"));
        EXPECT_NE(std::string::npos, lua_.lastError().find("p.lua:3: stopped after 1000000 instructions"))
            << lua_.lastError();
    }
    EXPECT_EQ(LUA_TNIL, globalType("escaped"));

    // Work well within the limit is done.
    EXPECT_EQ(0, run("ok.lua",
                     "local text = string.rep('word ', 20000)\n"
                     "words = select(2, text:gsub('%w+', '%0'))\n"
                     "at = text:find('word word', 99000, true)\n"));
    EXPECT_EQ("20000", globalString("words"));
    EXPECT_EQ("99001", globalString("at"));

    EXPECT_EQ(0, run("deep.lua",
                     "local ok, e = pcall(string.find, ('a'):rep(10^4), ('a?'):rep(10^4))\n"
                     "deep = e\n"));
    EXPECT_NE(std::string::npos, globalString("deep").find("pattern too complex")) << globalString("deep");
}

// Our pattern functions give what Lua 5.1's give, errors included: each
// expression runs in a plain Lua state and in the runner's.
TEST_F(LuaTest, PatternFunctionsMatchLuaOwn) {
    const char* const prelude =
        "function all(it)\n"
        "  local r = {}\n"
        "  for a, b, c in it do r[#r + 1] = ser(a, b, c) end\n"
        "  return table.concat(r, ';')\n"
        "end\n";
    const char* const expressions[] = {
        // find: positions, init, plain text
        "('hello world'):find('o w')", "('hello world'):find('o', 6)", "('hello world'):find('l', -3)",
        "('hello world'):find('', 20)", "('hello world'):find('', 12)", "('hello'):find('l', -100)",
        "('a.b'):find('.', 1, true)", "('a+b'):find('+', 1, true)", "('a\\0b'):find('\\0b')",
        "('aab'):find('ab', 1, true)", "('hello'):find('')", "(''):find('')", "('hello'):find('xyz', 1, true)",
        // items, classes, sets, quantifiers, anchors
        "('hello'):find('l+')", "('hello'):match('(h)(e)(l+)')", "('hello'):match('()ll()')",
        "('key = value'):match('^(%w+)%s*=%s*(%w+)$')", "('  trim me  '):match('^%s*(.-)%s*$')",
        "('THE (quick) fox'):find('%((%a+)%)')", "('f(a(b)c)d'):match('%b()')", "('f(a(b c'):match('%b()')",
        "('THE (quick) fox'):find('%f[%a]%a+', 5)", "('hello'):find('%f[%l]')", "('end'):find('%f[%z]')",
        "('a]b'):match('[]]')", "('a-b'):match('[a%-]+')", "('a-z'):match('[%a-]+')",
        "('09afG'):match('[0-9a-f]+')", "('x^y'):match('[^%^]+')", "('ab12_ '):match('[%w_]+')",
        "('abcabc'):match('(abc)%1')", "('abab'):find('(a)(b)%2')", "('aaa'):match('a-b')",
        "('aaab'):match('a-b')", "('aaab'):match('^a*')", "('aaab'):match('a?a?b')", "('ab'):match('a?a?b')",
        "('abc'):match('^(a)(b)(c)$')", "('abc'):match('.-$')", "('a$b'):match('a$b')", "('ab'):match('^b')",
        "('x y\\tz'):match('%S+%s%S+')", "('A1!'):match('%u%d%p')", "('\\1\\2'):match('%c+')",
        "('a.b'):match('%.')", "('a\\0b'):match('%z')", "('Hello'):match('%L+')", "('ab'):match('(a)(%1)')",
        "('()'):match('%(%)')", "('x=()'):match('=()')", "('aaa'):match('^(a-)a$')",
        // gsub: strings, tables, functions, limits, anchors, quirks
        "('hello world from lua'):gsub('%w+', '<%0>')", "('hello world'):gsub('o', {o = '0'})",
        "('hello world'):gsub('%w+', function(w) return w:upper() end)",
        "('hello world'):gsub('%w+', function(w) end)", "('hello'):gsub('', '-')",
        "('hello'):gsub('l', 'L', 1)", "('abc'):gsub('^a', 'x')", "('aaa'):gsub('^a', 'x')",
        "('abc'):gsub('%w', '%%')", "('abc'):gsub('%w', '%1')", "('abc'):gsub('(%w)', '%1%1')",
        "('abc'):gsub('b', 5)", "('abc'):gsub('b', '%')", "('abc'):gsub('(b)()', '%2')",
        "('abc'):gsub('b', '%x')", "('a b'):gsub('%s', {})", "('abc'):gsub('', '', 0)",
        "('abc'):gsub('b', false and 1 or {b = false})", "('x'):gsub('x', {x = 7})",
        // gmatch and gfind
        "all(('one two  three'):gmatch('%a+'))", "all(('k1=v1, k2=v2'):gmatch('(%w+)=(%w+)'))",
        "all(('abc'):gmatch(''))", "all(('abc'):gmatch('%a*'))", "all(('^a^b'):gmatch('^%a'))",
        "all(('hello'):gmatch('()l'))", "all(string.gfind('a1b2', '%d'))", "string.gfind == string.gmatch",
        // rep
        "string.rep('ab', 3)", "string.rep('', 5)", "string.rep('x', 0)", "string.rep('x', -1)",
        "string.rep('x', 2.7)",
        // errors
        "('a'):find('%')", "('a'):find('[a')", "('a'):find('[a%')", "('a'):find('(a')", "('a'):match('a)')",
        "('a'):find('%1')", "('a'):find('%0')", "('aa'):find('(a)%2')", "('a'):find('%b')",
        "('a'):find('%ba')", "('a'):find('%fa')", "('a'):gsub('a', true)", "('a'):gsub('(a)', '%2')",
        "('a'):gsub('a', function() return {} end)", "('a'):match(string.rep('(a)', 33))",
        "(('a'):rep(40)):match(string.rep('(a)', 33))", "('x'):find()", "string.find(nil, 'x')",
        "string.gmatch('x')", "string.rep('x')", "('a'):gsub()", "('a'):gsub('a')",
        "all(('a'):gmatch('(a'))", "('a()'):match('()%1')",
        // deep patterns within the C stack
        "(('a'):rep(300)):find(('a?'):rep(200))", "(('ab'):rep(500)):find(('a*b'):rep(500) .. '$')",
    };

    expectSameAsLuaOwn(lua_.state(), prelude, expressions);
}

}  // namespace
