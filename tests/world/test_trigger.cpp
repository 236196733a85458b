// The timed script trigger: its schedule through the update queue, the game
// table handed to the script, errors that must not leave the tick, the
// script's global data collected and restored, and the order in which the
// loaders' Lua states and the trigger's state may be open.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "dax2/dax_msg.h"
#include "file_faults.h"
#include "rn_lua_maploader.h"
#include "rn_map.h"
#include "rn_trigger.h"
#include "test_map_loader_fixture.h"
#include "support/fifo.h"
#include "support/lua_clock.h"
#include "support/lua_count.h"
#include "support/lua_step_clock.h"

namespace worldtest {
namespace {

// Tick services that hand script jobs to the trigger.
struct TriggerServices : RnTickServicesIfc {
    void reportSaveError() override {}
    DaxGameTime runScriptJob(const RnObjectID& job, DaxGameTime t) override {
        times.push_back(t.value());
        return rnRunScriptJob(job, t);
    }
    void rollStatistics(bool) override {}
    void logStatistics() override {}
    void autoSave() override {}
    void saveLastSave() override {}
    std::vector<uint32_t> times;
};

class TriggerTest : public ScriptWorldTest {
protected:
    void SetUp() override {
        ScriptWorldTest::SetUp();
        grn_game.setTickServices(&services_);
        grn_map.createEmpty(20);
    }

    // Writes the trigger script and defines the trigger (as set_trigger does).
    void defineTrigger(const std::string& script, const std::string& function = "tick", uint32_t period = 24,
                       uint32_t first = 6) {
        std::string path = tmp_.write("trig.lua", script);
        grn_game.setTrigger(path, function, period, first);
    }

    // The trigger's Lua state (the trigger must be loaded).
    static lua_State* triggerState() {
        DaxLua* open = DaxLua::current();
        return open ? open->state() : nullptr;
    }
    static double globalNumber(const char* name) {
        lua_State* L = triggerState();
        lua_getglobal(L, name);
        double v = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return v;
    }
    static void runScriptText(const std::string& text) {
        lua_State* L = triggerState();
        ASSERT_EQ(0, luaL_loadbuffer(L, text.data(), text.size(), "test"));
        ASSERT_EQ(0, lua_pcall(L, 0, 0, 0));
    }

    // Runs the tick at every game time from..to (inclusive).
    void tickTo(uint32_t to) {
        for (uint32_t t = now_; t <= to; ++t) {
            setNow(t);
            grn_game.update();
        }
        now_ = to + 1;
    }

    TriggerServices services_;
    uint32_t now_ = 0;
};

// The collected entries as one line each: key, kind and value, table
// entries indented by their depth.
std::vector<std::string> describe(const std::vector<RnScriptDataEntry>& data) {
    std::vector<std::string> out;
    int depth = 0;
    for (const RnScriptDataEntry& e : data) {
        if (e.value_kind_ == kRnScriptTableEnd) --depth;
        std::string line(static_cast<size_t>(depth), ' ');
        line += e.key_kind_ == kRnScriptKeyInt ? "[" + std::to_string(e.int_key_) + "]" : e.str_key_;
        switch (e.value_kind_) {
            case kRnScriptNumber: line += " number " + std::to_string(e.num_value_); break;
            case kRnScriptInteger: line += " integer " + std::to_string(e.int_value_); break;
            case kRnScriptString: line += " string " + e.str_value_; break;
            case kRnScriptTableStart: line += " start"; break;
            case kRnScriptTableEnd: line += " end"; break;
            default: line += " ?"; break;
        }
        if (e.value_kind_ == kRnScriptTableStart) ++depth;
        out.push_back(line);
    }
    return out;
}

// The globals as a map from path to value text, so that the order lua_next
// takes does not matter.
void flatten(const std::vector<RnScriptDataEntry>& data, std::map<std::string, std::string>& out) {
    std::vector<std::string> path;
    for (const RnScriptDataEntry& e : data) {
        std::string key = e.key_kind_ == kRnScriptKeyInt ? "[" + std::to_string(e.int_key_) + "]" : e.str_key_;
        if (e.value_kind_ == kRnScriptTableEnd) {
            ASSERT_FALSE(path.empty());
            ASSERT_EQ(path.back(), key);
            path.pop_back();
            continue;
        }
        std::string full;
        for (const std::string& p : path) full += p + ".";
        full += key;
        switch (e.value_kind_) {
            case kRnScriptNumber: out[full] = "n" + std::to_string(e.num_value_); break;
            case kRnScriptInteger: out[full] = "i" + std::to_string(e.int_value_); break;
            case kRnScriptString: out[full] = "s" + e.str_value_; break;
            case kRnScriptTableStart:
                out[full] = "table";
                path.push_back(key);
                break;
            default: out[full] = "?"; break;
        }
    }
    ASSERT_TRUE(path.empty());
}

RnScriptDataEntry entry(int32_t key_kind, const std::string& key, int32_t kind, int32_t i = 0, double n = 0.0,
                        const std::string& s = "") {
    RnScriptDataEntry e;
    e.key_kind_ = key_kind;
    if (key_kind == kRnScriptKeyInt) e.int_key_ = std::stoi(key); else e.str_key_ = key;
    e.value_kind_ = kind;
    e.int_value_ = i;
    e.num_value_ = n;
    e.str_value_ = s;
    return e;
}

TEST_F(TriggerTest, RunsEveryPeriodFromTheFirstDelayAndLogsEachRun) {
    defineTrigger("count = 0\nfunction tick() count = count + 1; last = game.time end\n");
    ASSERT_EQ(0, grn_trigger.loadScript());
    EXPECT_TRUE(grn_trigger.isLoaded());
    tickTo(700);
    EXPECT_EQ((std::vector<uint32_t>{72, 360, 648}), services_.times);
    EXPECT_EQ(3, globalNumber("count"));
    EXPECT_EQ(648, globalNumber("last"));
    EXPECT_TRUE(loggedContaining("trigger starting at 0001/01/01-06:00"));
    EXPECT_TRUE(loggedContaining("trigger starting at 0001/01/02-06:00"));
    EXPECT_TRUE(loggedContaining("trigger starting at 0001/01/03-06:00"));
    EXPECT_TRUE(loggedContaining("trigger ending"));
    DaxGameTime t;
    ASSERT_TRUE(grn_game.updateQueue().pendingTime(RnScriptTrigger::jobId(), t));
    EXPECT_EQ(936u, t.value());
}

TEST_F(TriggerTest, WithoutTriggerNothingIsLoadedOrScheduled) {
    EXPECT_EQ(0, grn_trigger.loadScript());
    EXPECT_FALSE(grn_trigger.isLoaded());
    EXPECT_EQ(nullptr, DaxLua::current());
    EXPECT_TRUE(grn_game.updateQueue().empty());
    EXPECT_EQ(kRnNoWakeTime, grn_trigger.run(72));
    EXPECT_EQ(kRnNoWakeTime, rnRunScriptJob(RnObjectID(RnIdScriptJob, 0, 5), 72));
    EXPECT_TRUE(loggedContaining("unknown script job [32:0,5] dropped"));
}

TEST_F(TriggerTest, GameTableCarriesPopulationCashTimeAndMapSize) {
    defineTrigger("function tick() seen = game.population .. ',' .. game.cash .. ',' .. game.time .. ','"
                  " .. map.size; game.cash = game.cash + 5 end\n");
    ASSERT_EQ(0, grn_trigger.loadScript());
    grn_game.population_ = 42;
    grn_game.money_ = 1000;
    EXPECT_EQ(72u + 288u, grn_trigger.run(72).value());
    lua_State* L = triggerState();
    EXPECT_EQ("42,1000,72,20", luaGlobalString(L, "seen"));
    EXPECT_EQ(1005, grn_game.money_);
}

TEST_F(TriggerTest, PostMsgPostsWithoutPosition) {
    defineTrigger("function tick() post_msg(1900, 'harvest festival') end\n");
    ASSERT_EQ(0, grn_trigger.loadScript());
    size_t before = dax_msgmgr.history().size();
    grn_trigger.run(72);
    ASSERT_EQ(before + 1, dax_msgmgr.history().size());
    EXPECT_EQ(1900, dax_msgmgr.history().back().number_);
    EXPECT_EQ("harvest festival", dax_msgmgr.history().back().text_);
}

// What the trigger posts is bounded in every run and over a long game: a
// run posts at most kRnTriggerMaxMessages messages (one line says what was
// dropped), a text is cut to kRnTriggerMaxMessageText bytes before a
// character of several bytes (one line says so), and the history keeps
// the newest kDaxMsgMaxScriptMessages messages of scripts, so a game that
// runs the trigger every hour holds no more after many days than after
// one.
TEST_F(TriggerTest, PostMsgIsBoundedInEveryRunAndOverAGame) {
    defineTrigger("function tick()\n"
                  "  for i = 1, 1000 do\n"
                  "    post_msg(1900, 'hour ' .. game.time .. ' ' .. i)\n"
                  "  end\n"
                  "end\n"
                  "function long()\n"
                  "  post_msg(1901, 'x' .. ('\\195\\169'):rep(600))\n"
                  "  post_msg(1902, ('y'):rep(2^22))\n"
                  "end\n",
                  "tick", 1, 1);
    ASSERT_EQ(0, grn_trigger.loadScript());
    clearConsole();
    const size_t framework = dax_msgmgr.history().size() - dax_msgmgr.scriptMessages();
    const int runs = 70;
    for (int run = 0; run < runs; ++run) {
        grn_trigger.run(DaxGameTime(static_cast<uint32_t>(12 + run * 12)));
    }
    EXPECT_EQ(kDaxMsgMaxScriptMessages, dax_msgmgr.scriptMessages());
    EXPECT_EQ(framework + kDaxMsgMaxScriptMessages, dax_msgmgr.history().size());
    const DaxMessage& last = dax_msgmgr.history().back();
    EXPECT_EQ("hour " + std::to_string(12 + (runs - 1) * 12) + " " + std::to_string(kRnTriggerMaxMessages),
              last.text_);
    const std::string dropped = "trig.lua:3: post_msg: message 1900 and later ones of this run dropped: one run may "
                                "post at most " + std::to_string(kRnTriggerMaxMessages) + " messages";
    int dropped_lines = 0;
    for (const std::string& line : consoleTexts()) dropped_lines += line == dropped ? 1 : 0;
    EXPECT_EQ(runs, dropped_lines);

    grn_trigger.define(grn_trigger.scriptFile(), "long", 1);
    clearConsole();
    grn_trigger.run(DaxGameTime(12 * 200));
    const auto& h = dax_msgmgr.history();
    ASSERT_GE(h.size(), 2u);
    EXPECT_EQ(1901, h[h.size() - 2].number_);
    EXPECT_EQ(999u, h[h.size() - 2].text_.size());
    EXPECT_EQ(1902, h.back().number_);
    EXPECT_EQ(std::string(kRnTriggerMaxMessageText, 'y'), h.back().text_);
    EXPECT_TRUE(loggedLine("trig.lua:7: post_msg: text of message 1901 cut from 1201 to 999 bytes"));
    EXPECT_TRUE(loggedLine("trig.lua:8: post_msg: text of message 1902 cut from 4194304 to 1000 bytes"));
    EXPECT_EQ(kDaxMsgMaxScriptMessages, dax_msgmgr.scriptMessages());
}

// Money may be 0 or below in play; a script that leaves cash alone must
// still run, and only a cash the script set is checked.
TEST_F(TriggerTest, CashIsCheckedOnlyWhenTheScriptChangedIt) {
    defineTrigger("mode = 'keep'\n"
                  "function tick() runs = (runs or 0) + 1\n"
                  "  if mode == 'zero' then game.cash = 0 elseif mode == 'set' then game.cash = 500 end end\n");
    ASSERT_EQ(0, grn_trigger.loadScript());
    grn_game.money_ = -50;
    EXPECT_EQ(360u, grn_trigger.run(72).value());
    EXPECT_EQ(-50, grn_game.money_);
    EXPECT_EQ(1, globalNumber("runs"));

    runScriptText("mode = 'set'");
    grn_trigger.run(360);
    EXPECT_EQ(500, grn_game.money_);

    // Setting 0 is refused with the reader's message; the money stays and the
    // trigger is scheduled again as usual.
    runScriptText("mode = 'zero'");
    clearConsole();
    EXPECT_EQ(936u, grn_trigger.run(648).value());
    EXPECT_EQ(500, grn_game.money_);
    EXPECT_TRUE(loggedContaining("trig.lua:3: game.cash must be from 1 to 2147483647, is 0 (too small)"));
    EXPECT_TRUE(loggedContaining("trigger tick failed"));
    EXPECT_FALSE(loggedContaining("trigger ending"));
}

// A cash the game refuses is told at the line that gave it last, also
// where the script's own function set it for its caller: the value the
// run ends with is the one checked, and a value set past game.cash
// (rawset, a metatable of the script's own) is told without a line.
// game.cash reads and adds up as a field; pairs(game) lists the other two.
TEST_F(TriggerTest, ARefusedCashIsToldAtTheLineThatSetIt) {
    struct Case {
        const char* script;
        const char* error;  // after the trigger file's path; "" where the run succeeds
        int32_t money;
    };
    const Case cases[] = {
        {"function tick()\n  game.cash = 'rich'\nend\n", ":2: game.cash must be a number, is \"rich\"", 100},
        {"local function pay(v)\n  game.cash = v\nend\nfunction tick()\n  pay(-1)\nend\n",
         ":2: game.cash must be from 1 to 2147483647, is -1 (too small) (called from trig.lua:5)", 100},
        {"function tick()\n  game.cash = 1e12\n  game.population = 0\nend\n",
         ":2: game.cash must be from 1 to 2147483647, is 1000000000000 (too large)", 100},
        {"function tick()\n  game.cash = 0\n  game.cash = game.cash + 700\nend\n", "", 700},
        {"function tick()\n  game.cash = 700\n  game.cash = nil\nend\n", ":3: game.cash must be a number, is nil", 100},
        {"function tick()\n  rawset(game, 'cash', 0)\nend\n", "game.cash must be from 1 to 2147483647, is 0", 100},
        {"setmetatable(game, {})\nfunction tick()\n  game.cash = false\nend\n", "game.cash must be a number, is false",
         100},
        {"function tick()\n  game.cash = game.cash + 1\n  local n = 0\n  for k in pairs(game) do n = n + 1 end\n"
         "  if n ~= 2 or game.population ~= 0 then error('not as documented') end\nend\n",
         "", 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        grn_trigger.reset();
        defineTrigger(c.script);
        ASSERT_EQ(0, grn_trigger.loadScript()) << grn_trigger.loadError();
        grn_game.money_ = 100;
        grn_game.population_ = 0;
        grn_trigger.run(72);
        EXPECT_EQ(c.money, grn_game.money_);
        const std::string& error = grn_trigger.runError();
        if (c.error[0] == '\0') {
            EXPECT_EQ("", error);
        } else if (c.error[0] == ':') {
            EXPECT_EQ(0u, error.find(std::string("trig.lua") + c.error)) << error;
        } else {
            EXPECT_EQ(c.error, error.substr(0, std::strlen(c.error))) << error;
            EXPECT_EQ(std::string::npos, error.find("trig.lua")) << error;
        }
    }
}

// An error inside a run is logged and the game goes on: the next job is
// scheduled and the globals of the last good run are kept for saving.
// A run that fails, by a script error or by a cash the game refuses, leaves
// the money as it was and runs again next period. The script's state keeps
// what the run changed before it failed, and so do the saved globals: a
// game saved after it and loaded goes on as the one played on.
TEST_F(TriggerTest, FailedRunKeepsTheMoneyAndSavesTheGlobalsItsStateKeeps) {
    for (const char* failure : {"game.cash = -1", "error('boom')"}) {
        SCOPED_TRACE(failure);
        grn_trigger.reset();
        services_.times.clear();
        now_ = 0;
        grn_game.updateQueue().clear();
        defineTrigger(std::string("level = 1\nfunction tick() level = level + 1; game.cash = game.cash + 1; if level "
                                  "== 3 then ") +
                      failure + " end end\n");
        ASSERT_EQ(0, grn_trigger.loadScript());
        grn_game.money_ = 100;
        tickTo(72);
        std::map<std::string, std::string> after_first;
        flatten(grn_trigger.scriptData(), after_first);
        EXPECT_EQ("i2", after_first["level"]);
        EXPECT_EQ(101, grn_game.money_);

        clearConsole();
        tickTo(360);  // level 3: the run fails
        EXPECT_TRUE(loggedContaining("boom") || loggedContaining("trigger tick failed"));
        std::map<std::string, std::string> kept;
        flatten(grn_trigger.scriptData(), kept);
        EXPECT_EQ("i3", kept["level"]);
        EXPECT_EQ(3, globalNumber("level"));
        EXPECT_EQ(101, grn_game.money_);

        tickTo(648);  // level 4: fine again
        std::map<std::string, std::string> later;
        flatten(grn_trigger.scriptData(), later);
        EXPECT_EQ("i4", later["level"]);
        EXPECT_EQ(102, grn_game.money_);
        EXPECT_EQ((std::vector<uint32_t>{72, 360, 648}), services_.times);
    }
}

TEST_F(TriggerTest, LuaErrorsAndMissingFunctionsDoNotStopTheTrigger) {
    defineTrigger("function tick() n = (n or 0) + 1; error('boom') end\n");
    ASSERT_EQ(0, grn_trigger.loadScript());
    EXPECT_EQ(360u, grn_trigger.run(72).value());
    EXPECT_TRUE(loggedContaining("boom"));
    EXPECT_TRUE(loggedContaining("trigger ending"));
    EXPECT_EQ(1, globalNumber("n"));

    grn_trigger.define(grn_trigger.scriptFile(), "missing", 24);
    EXPECT_EQ(648u, grn_trigger.run(360).value());
    EXPECT_TRUE(loggedContaining("LUA function missing not found"));
}

// An error a registered function raises in a run of the trigger's function
// names the line that called it and the chunk that line is in, as in a
// script the game runs: the trigger's own file, a file it ran, a chunk of
// text.
TEST_F(TriggerTest, ARunsRaisedErrorNamesTheChunkOfItsLine) {
    tmp_.write("trig_lib.lua", "-- shared by the triggers\nfunction lib_raise() add_author(0, 'x') end\n");
    const struct {
        const char* body;      // of tick()
        const char* position;  // that the run's error names
        const char* callers;   // and the lines of the trigger's code that called its function
    } cases[] = {
        {"  add_author(0, 'x')\n", "trig.lua:3:", ""},
        {"  lib_raise()\n", "trig_lib.lua:2:", " (called from trig.lua:3)"},
        {"  loadstring(\"\\nadd_author(0, 'x')\")()\n", "[string \"...\"]:2:", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        grn_trigger.reset();
        defineTrigger(std::string("dofile('trig_lib.lua')\nfunction tick()\n") + c.body + "end\n");
        ASSERT_EQ(0, grn_trigger.loadScript()) << grn_trigger.loadError();
        grn_trigger.run(72);
        EXPECT_EQ(std::string(c.position) +
                      " in add_author: number (argument 1) must be from 1 to 2147483647, is 0 (too small)" + c.callers,
                  grn_trigger.runError());
    }
}

// A script that loops without end stops at its instruction limit: a run
// is logged with the script's line and the trigger runs again next period;
// a script that loops while it loads fails to load, saying where. The
// loops end, after a few seconds, where the limit fails to stop them.
TEST_F(TriggerTest, ScriptsThatLoopWithoutEndAreStopped) {
    defineTrigger("n = 0\nfunction tick()\n  n = n + 1\n  for i = 1, 2^30 do end\nend\n");
    ASSERT_EQ(0, grn_trigger.loadScript());
    EXPECT_EQ(360u, grn_trigger.run(72).value());
    EXPECT_TRUE(loggedContaining("trig.lua:4: stopped after " + std::to_string(kRnTriggerMaxInstructions) +
                                 " instructions"));
    EXPECT_EQ(648u, grn_trigger.run(360).value());
    EXPECT_EQ(2, globalNumber("n"));

    grn_trigger.reset();
    defineTrigger("x = 1\nwhile x > 0 and x < 2^30 do x = x + 1 end\nfunction tick() end\n");
    EXPECT_NE(0, grn_trigger.loadScript());
    EXPECT_NE(std::string::npos, grn_trigger.loadError().find("trig.lua:2: stopped after")) << grn_trigger.loadError();
    EXPECT_FALSE(grn_trigger.isLoaded());
}

// A trigger that takes turns among coroutines is charged what they run:
// twenty coroutines taking 220,000 turns of about 34 instructions (7.3
// million by Lua's own count) fit its limit of 10 million, charged at
// least Lua's count (less the main thread's last count step) and within a
// tenth more.
TEST_F(TriggerTest, CoroutinesTakingTurnsFitTheTriggersLimit) {
    const std::string script =
        "local pool = {}\n"
        "for i = 1, 20 do\n"
        "  pool[i] = coroutine.create(function()\n"
        "    local x = 0 while true do for j = 1, 5 do x = x + j * 2 end coroutine.yield(x) end\n"
        "  end)\n"
        "end\n"
        "turns = 0\n"
        "function daily()\n"
        "  for i = 1, 220000 do coroutine.resume(pool[i % 20 + 1]) end\n"
        "  turns = turns + 220000\n"
        "end\n";
    std::string error;
    const unsigned long own = luaOwnInstructionCount(script, "daily", error);
    ASSERT_EQ("", error);
    EXPECT_GT(own, 7000000u);
    defineTrigger(script, "daily");
    ASSERT_EQ(0, grn_trigger.loadScript()) << grn_trigger.loadError();
    EXPECT_EQ(360u, grn_trigger.run(72).value());
    EXPECT_EQ("", grn_trigger.runError());
    EXPECT_EQ(220000, globalNumber("turns"));
    const unsigned long charged = DaxLua::current()->budget().instructionsCharged();
    EXPECT_GE(charged + kDaxLuaCountStep, own);
    EXPECT_LE(charged, own + own / 10);
}

// A trigger that loops in xpcall's message handler, or repeats a costly
// library call on a large string, stops at its instruction limit as a
// plain endless loop does, and the trigger runs again the next period.
TEST_F(TriggerTest, HandlersAndCostlyCallsInLoopsAreStopped) {
    const char* const loops[] = {
        "  xpcall(error, function() for i = 1, 2^30 do end end)\n",
        "  for i = 1, 2000 do local t = big:upper() end\n",
    };
    for (const char* loop : loops) {
        SCOPED_TRACE(loop);
        grn_trigger.reset();
        defineTrigger(std::string("n = 0\nbig = string.rep('x', 2^22)\nfunction tick()\n  n = n + 1\n") + loop +
                      "end\n");
        ASSERT_EQ(0, grn_trigger.loadScript());
        clearConsole();
        EXPECT_EQ(360u, grn_trigger.run(72).value());
        EXPECT_TRUE(loggedContaining("trig.lua:5: stopped after " + std::to_string(kRnTriggerMaxInstructions) +
                                     " instructions"));
        EXPECT_EQ(648u, grn_trigger.run(360).value());
        EXPECT_EQ(2, globalNumber("n"));
    }
}

// A long parse stops at the trigger's time limit, as the clock says, with
// the line it reached and the time taken: a trigger script that takes too
// long to parse fails to load, and a run whose loadstring does is logged
// and the trigger runs again the next period. Where the limit fails, each
// parse ends by itself after a second or so.
TEST_F(TriggerTest, LongParsesStopAtTheTriggersTimeLimit) {
    TestStepClock clock(100);
    const std::string stop = clock.parsingStop(kRnTriggerMaxMilliseconds);
    defineTrigger(orChain(20000));
    EXPECT_NE(0, grn_trigger.loadScript());
    EXPECT_FALSE(grn_trigger.isLoaded());
    EXPECT_NE(std::string::npos, grn_trigger.loadError().find("trig.lua:")) << grn_trigger.loadError();
    EXPECT_NE(std::string::npos, grn_trigger.loadError().find(": " + stop)) << grn_trigger.loadError();

    grn_trigger.reset();
    defineTrigger("n = 0\nfunction tick()\n  n = n + 1\n"
                  "  local f = loadstring('return a\\n' .. string.rep('or a\\n', 20000))\n"
                  "  parsed = 1\nend\n");
    ASSERT_EQ(0, grn_trigger.loadScript());
    EXPECT_EQ(360u, grn_trigger.run(72).value());
    EXPECT_TRUE(loggedContaining("trig.lua:4: " + stop));
    EXPECT_EQ(648u, grn_trigger.run(360).value());
    EXPECT_EQ(2, globalNumber("n"));
    EXPECT_EQ(0, globalNumber("parsed"));
}

// A run that asks for more memory than the trigger's state may hold fails
// with the script's line and the limit; the game goes on, the money and
// the saved globals stay as the last good run left them, and the next
// period runs as usual.
TEST_F(TriggerTest, RunPastTheMemoryLimitFailsAndTheTriggerGoesOn) {
    defineTrigger("hoard = false\n"
                  "function tick()\n"
                  "  if hoard then kept = string.rep('x', 9 * 2^20) end\n"
                  "  good = (good or 0) + 1\n"
                  "  game.cash = game.cash + 10\n"
                  "end\n");
    ASSERT_EQ(0, grn_trigger.loadScript());
    DaxLua* runner = DaxLua::current();
    ASSERT_NE(nullptr, runner);
    EXPECT_EQ(kDaxLuaMemoryLimit, runner->budget().memoryLimit());
    const size_t limit = size_t(8) << 20;
    runner->budget().setMemoryLimit(limit);
    grn_game.money_ = 100;
    EXPECT_EQ(360u, grn_trigger.run(72).value());
    EXPECT_EQ(110, grn_game.money_);
    const std::vector<std::string> good = describe(grn_trigger.scriptData());

    runScriptText("hoard = true");
    clearConsole();
    EXPECT_EQ(648u, grn_trigger.run(360).value());
    EXPECT_TRUE(loggedContaining("trig.lua:3: not enough memory: a script may use at most 8 MB"));
    EXPECT_EQ(110, grn_game.money_);
    EXPECT_EQ(good, describe(grn_trigger.scriptData()));
    EXPECT_LT(runner->budget().memoryUsed(), limit);

    runScriptText("hoard = false");
    EXPECT_EQ(936u, grn_trigger.run(648).value());
    EXPECT_EQ(120, grn_game.money_);
    EXPECT_EQ(2, globalNumber("good"));
}

TEST_F(TriggerTest, RunWithoutRunnerIsLoggedNotThrown) {
    defineTrigger("function tick() end\n");
    clearConsole();
    DaxGameTime next;
    EXPECT_NO_THROW(next = grn_trigger.run(72));
    EXPECT_EQ(360u, next.value());
    EXPECT_TRUE(loggedContaining("no LUA runner for trigger definition"));
}

TEST_F(TriggerTest, ScriptThatFailsToLoadLeavesNoStateOpen) {
    defineTrigger("function tick( end\n");
    EXPECT_NE(0, grn_trigger.loadScript());
    EXPECT_TRUE(loggedContaining("error loading script"));
    EXPECT_FALSE(grn_trigger.isLoaded());
    EXPECT_EQ(nullptr, DaxLua::current());
    // A map loader can run afterwards.
    RnLuaMapLoader loader;
    loader.init();
    EXPECT_TRUE(loader.isOpen());
}

// The map script's set_trigger says that the script is missing; its runs
// then are no failures, each period, of a function it cannot define.
TEST_F(TriggerTest, MissingScriptFileCountsAsEmptyAndTheTriggerDoesNotRun) {
    grn_game.setTrigger("nowhere.lua", "tick", 24, 6);
    EXPECT_EQ(0, grn_trigger.loadScript());
    EXPECT_TRUE(grn_trigger.isLoaded());
    EXPECT_TRUE(grn_trigger.scriptMissing());
    EXPECT_EQ(360u, grn_trigger.run(72).value());
    EXPECT_EQ("", grn_trigger.runError());
    EXPECT_FALSE(loggedContaining("LUA function tick not found"));
    EXPECT_FALSE(loggedContaining("trigger starting"));
}

// The trigger's script is read as every file a world names, also when its
// name comes from a saved game rather than from set_trigger: outside the
// data folders it is refused, and a FIFO fails at once; the trigger is then
// not loaded.
TEST_F(TriggerTest, ScriptOutsideTheDataFoldersOrNoRegularFileIsRefused) {
    TempDir outside;
    outside.write("trig.lua", "function tick() ran = 1 end\n");
    TestFifo pipe(tmp_.file("pipe.lua"), "function tick() fed = 1 end\n");
    ASSERT_TRUE(pipe.made());
    const std::pair<std::string, std::string> cases[] = {
        {outside.file("trig.lua"),
         "can't read file " + outside.file("trig.lua") + ": a script may read only files inside the data folders"},
        {"pipe.lua", "can't read file pipe.lua: not a regular file"},
    };
    for (const auto& [script, why] : cases) {
        SCOPED_TRACE(script);
        grn_game.setTrigger(script, "tick", 24, 6);
        EXPECT_NE(0, grn_trigger.loadScript());
        EXPECT_EQ(why, grn_trigger.loadError());
        EXPECT_FALSE(grn_trigger.isLoaded());
        EXPECT_EQ(nullptr, DaxLua::current());
    }
}

// One Lua state at a time: the trigger starts only once the loaders have
// closed theirs, and a loader cannot open beside a running trigger.
TEST_F(TriggerTest, LoaderStatesCloseBeforeTheTriggerStarts) {
    std::string trig = tmp_.write("trig.lua", "function tick() ran = 1 end\n");
    makeImage("maps/g.png", 8, 8, [](int, int) { return grassColour(); });
    std::string map = tmp_.write("maps/m.lua", std::string("load_map('g.png', ") + kColourTable +
                                                   ", 5000, {tolerance = 0})\nset_trigger('" + trig +
                                                   "', 'tick', 24, 6)\n");
    {
        RnLuaMapLoader loader;
        loader.init();
        ASSERT_EQ(0, loader.run(map.c_str(), nullptr));
        // Still open: the trigger refuses to start rather than abort.
        clearConsole();
        EXPECT_NE(0, grn_trigger.loadScript());
        EXPECT_TRUE(loggedContaining("another Lua state is open, can't start the trigger"));
        EXPECT_TRUE(loggedContaining("error loading script"));
        EXPECT_FALSE(grn_trigger.isLoaded());
        EXPECT_EQ(&loader, DaxLua::current());
    }
    EXPECT_EQ(nullptr, DaxLua::current());
    ASSERT_EQ(0, grn_trigger.loadScript());
    EXPECT_TRUE(grn_trigger.isLoaded());

    RnLuaMapLoader late;
    EXPECT_TRUE(contains(raised([&] { late.init(); }), "another Lua state is open"));
    RnTriggerLua second;
    EXPECT_TRUE(contains(raised([&] { second.registerFunctions(); }), "another Lua state is open"));

    // Clearing the game closes the trigger's state.
    grn_game.clear();
    EXPECT_FALSE(grn_trigger.isSet());
    EXPECT_FALSE(grn_trigger.isLoaded());
    EXPECT_EQ(nullptr, DaxLua::current());
    late.init();
    EXPECT_TRUE(late.isOpen());
}

TEST_F(TriggerTest, GlobalsAreCollectedAsAFlatDepthFirstList) {
    defineTrigger("x = 3\ny = 2.5\nt = {1, 'a', k = {z = 1}}\n"
                  "_hidden = 1\nflag = true\nfunction f() end\ngame.extra = 1\n"
                  "function tick() end\n");
    ASSERT_EQ(0, grn_trigger.loadScript());
    grn_trigger.run(72);
    const std::vector<RnScriptDataEntry>& data = grn_trigger.scriptData();
    std::map<std::string, std::string> flat;
    flatten(data, flat);
    std::map<std::string, std::string> expected = {
        {"x", "i3"}, {"y", "n2.500000"}, {"t", "table"}, {"t.[1]", "i1"},
        {"t.[2]", "sa"}, {"t.k", "table"}, {"t.k.z", "i1"},
    };
    EXPECT_EQ(expected, flat);
    EXPECT_EQ(9u, data.size());

    // Depth-first: each table's end follows its contents, carrying its key.
    std::vector<std::string> lines = describe(data);
    auto at = [&](const std::string& line) {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] == line) return static_cast<int>(i);
        }
        return -1;
    };
    EXPECT_LT(at("t start"), at(" k start"));
    EXPECT_LT(at(" k start"), at("  z integer 1"));
    EXPECT_LT(at("  z integer 1"), at(" k end"));
    EXPECT_LT(at(" k end"), at("t end"));
    EXPECT_EQ(at("t end"), at("t start") + 6);

    // The trace of the collected data: one space per open table, "." before
    // a name inside a table, end entries print nothing.
    for (const char* line : {"gd: x=3", "gd: y=2.500000", "gd: t=table", "gd:  [1]=1", "gd:  [2]='a'",
                             "gd:  .k=table", "gd:   .z=1"}) {
        EXPECT_TRUE(loggedLine(line)) << line;
    }
}

// 64-bit Lua values and long strings: what fits 32 bits stays an integer,
// what does not becomes a number; keys that are not 32-bit integers and
// strings longer than a saved slot are refused with a log line, never cut.
TEST_F(TriggerTest, ValuesAreSavedOnlyInFormsThatSurviveASave) {
    defineTrigger("big = 4294967296\nneg = -2147483648\nmax = 2147483647\nfrac = -0.5\n"
                  "keys = {[1.5] = 1, [4294967296] = 2, [-3] = 3}\n"
                  "fits = '123456789012345'\nlong = '1234567890123456'\n"
                  "a_very_long_global_name = 1\nfunction tick() end\n");
    ASSERT_EQ(0, grn_trigger.loadScript());
    grn_trigger.run(72);
    std::map<std::string, std::string> flat;
    flatten(grn_trigger.scriptData(), flat);
    EXPECT_EQ("n4294967296.000000", flat["big"]);
    EXPECT_EQ("i-2147483648", flat["neg"]);
    EXPECT_EQ("i2147483647", flat["max"]);
    EXPECT_EQ("n-0.500000", flat["frac"]);
    EXPECT_EQ("i3", flat["keys.[-3]"]);
    EXPECT_EQ(0u, flat.count("keys.[1]"));
    EXPECT_EQ("s123456789012345", flat["fits"]);
    EXPECT_EQ(0u, flat.count("long"));
    EXPECT_EQ(0u, flat.count("a_very_long_global_name"));
    EXPECT_EQ(7u, flat.size());
    // The two keys of one global: one line, which names one and counts the
    // other.
    EXPECT_TRUE(loggedContaining("global data: key 1.5 is no 32-bit integer, not saved: in keys; keys holds 1 more "
                                 "value that is not saved") ||
                loggedContaining("global data: key 4.29497e+09 is no 32-bit integer, not saved: in keys; keys holds 1 "
                                 "more value that is not saved"));
    EXPECT_TRUE(loggedContaining("global data: text of long is longer than 15 characters, not saved"));
    EXPECT_TRUE(loggedContaining("global data: name a_very_long_global_name is longer than 15 characters, not saved"));
    for (const RnScriptDataEntry& e : grn_trigger.scriptData()) {
        EXPECT_LE(e.str_key_.size(), RnScriptDataEntry::kMaxStringLength);
        EXPECT_LE(e.str_value_.size(), RnScriptDataEntry::kMaxStringLength);
    }
}

// A global of many values that cannot be saved costs one line of log in
// every run, which names the first and counts the rest, not one line per
// value; of many such globals the first kRnScriptMaxSkipLines are named
// and one more line counts the values of the rest. What can be saved is
// saved, and values of keys without a saved form fail no run.
TEST_F(TriggerTest, ValuesLeftOutOfTheSavedGlobalsAreToldInALineForEachGlobal) {
    defineTrigger("fractions = {}\n"
                  "for i = 1, 20000 do fractions[i + 0.5] = i end\n"
                  "fractions.kept = 1\n"
                  "function tick() end\n");
    ASSERT_EQ(0, grn_trigger.loadScript());
    const int runs = 3;
    clearConsole();
    for (int run = 0; run < runs; ++run) grn_trigger.run(DaxGameTime(static_cast<uint32_t>(72 + run * 288)));
    EXPECT_EQ("", grn_trigger.runError());
    std::map<std::string, std::string> flat;
    flatten(grn_trigger.scriptData(), flat);
    EXPECT_EQ("i1", flat["fractions.kept"]);
    EXPECT_EQ(2u, flat.size());
    size_t named = 0;
    for (const std::string& line : consoleTexts()) {
        if (line.find("is no 32-bit integer") == std::string::npos) continue;
        ++named;
        EXPECT_NE(line.find("not saved: in fractions; fractions holds 19999 more values that are not saved"),
                  std::string::npos)
            << line;
    }
    EXPECT_EQ(static_cast<size_t>(runs), named);

    // Fifteen globals of two such values each.
    grn_trigger.reset();
    defineTrigger("for i = 1, 15 do rawset(_G, 'frac' .. i, {[0.5] = 1, [1.5] = 2}) end\n"
                  "function tick() end\n");
    ASSERT_EQ(0, grn_trigger.loadScript());
    clearConsole();
    grn_trigger.run(72);
    named = 0;
    size_t counted = 0;
    for (const std::string& line : consoleTexts()) {
        named += line.find("holds 1 more value that is not saved") != std::string::npos ? 1 : 0;
        counted += line == "global data: " + std::to_string((15 - kRnScriptMaxSkipLines) * 2) +
                               " more values not saved, not named one by one"
                       ? 1
                       : 0;
    }
    EXPECT_EQ(kRnScriptMaxSkipLines, named);
    EXPECT_EQ(1u, counted);
}

// What the trigger's code catches and posts names its files as the world
// names them, never by the player's data folder.
TEST_F(TriggerTest, ACaughtErrorPostedNamesItsFileAsTheWorldDoes) {
    tmp_.write("lib/risky.lua", "function risky()\n  error('no luck')\nend\n");
    defineTrigger("dofile('lib/risky.lua')\n"
                  "function tick()\n"
                  "  local ok, e = pcall(risky)\n"
                  "  post_msg(1901, e)\n"
                  "  ok, e = pcall(function() error('mine') end)\n"
                  "  post_msg(1902, e)\n"
                  "end\n");
    ASSERT_EQ(0, grn_trigger.loadScript());
    grn_trigger.run(72);
    EXPECT_EQ("", grn_trigger.runError());
    const auto& h = dax_msgmgr.history();
    ASSERT_GE(h.size(), 2u);
    EXPECT_EQ("lib/risky.lua:2: no luck", h[h.size() - 2].text_);
    EXPECT_EQ("trig.lua:5: mine", h.back().text_);
}

// A value that cannot be saved in any form (a text too long for the saved
// slot) fails the run: a game saved after it would not go on as this one.
// Its line names the line of the trigger's code that set the global, by
// its name or as a field of _G, in the trigger's file or a file it ran.
// The run's error is one of those lines, logged as the run's failure; each
// global has one line.
TEST_F(TriggerTest, AValueThatCannotBeSavedFailsTheRunAtTheLineThatSetItsGlobal) {
    tmp_.write("trig_lib.lua", "function note_it()\n  lib_note = 'set in the helper, too long'\nend\n");
    defineTrigger("notes = {}\n"
                  "title = 'a title longer than fifteen'\n"
                  "dofile('trig_lib.lua')\n"
                  "function tick()\n"
                  "  last_note = 'a note of 22 characters'\n"
                  "  for i = 1, 6385 do notes[i] = 'a text longer than fifteen' end\n"
                  "  _G.hidden = 'set where Lua cannot tell it'\n"
                  "  note_it()\n"
                  "  count = (count or 0) + 1\n"
                  "end\n");
    ASSERT_EQ(0, grn_trigger.loadScript());
    clearConsole();
    grn_trigger.run(72);
    const std::string failed = "trigger tick failed: ";
    // Each global's line, by what follows the path of its file.
    const std::vector<std::string> expected = {
        "trig.lua:5: global data: text of last_note is longer than 15 characters, not saved",
        "trig.lua:1: global data: text of notes[1] is longer than 15 characters, not saved: notes holds 6384 more "
        "values that are not saved",
        "trig.lua:2: global data: text of title is longer than 15 characters, not saved",
        "trig_lib.lua:2: global data: text of lib_note is longer than 15 characters, not saved",
        "trig.lua:7: global data: text of hidden is longer than 15 characters, not saved",
    };
    std::vector<int> seen(expected.size(), 0);
    int failures = 0;
    for (std::string line : consoleTexts()) {
        if (line.compare(0, failed.size(), failed) == 0) {
            ++failures;
            line.erase(0, failed.size());
            EXPECT_EQ(line, grn_trigger.runError());
        }
        if (line.find("global data:") == std::string::npos) continue;
        bool known = false;
        for (size_t i = 0; i < expected.size(); ++i) {
            // The file goes by its name in the data folder.
            if (line == expected[i]) {
                ++seen[i];
                known = true;
            }
        }
        EXPECT_TRUE(known) << line;
    }
    EXPECT_EQ(std::vector<int>(expected.size(), 1), seen);
    EXPECT_EQ(1, failures);
    EXPECT_EQ(grn_trigger.saveError(), grn_trigger.runError());
    std::map<std::string, std::string> flat;
    flatten(grn_trigger.scriptData(), flat);
    EXPECT_EQ("i1", flat["count"]);
    EXPECT_EQ("table", flat["notes"]);
    EXPECT_EQ(2u, flat.size());

    // The next run, with nothing left that cannot be saved, succeeds.
    runScriptText("notes, title, last_note, lib_note, hidden = nil\nfunction note_it() end\n"
                  "function tick() count = count + 1 end");
    grn_trigger.run(360);
    EXPECT_EQ("", grn_trigger.runError());
    EXPECT_EQ("", grn_trigger.saveError());
}

// A global that cannot be saved is told at a line only where that line
// must have set the value it holds: never where the code assigns it in
// two places, may set globals in a way no line shows (a computed name, an
// alias of the globals, code made from text), or where the value is the
// table a save restored.
TEST_F(TriggerTest, AGlobalIsToldAtALineOnlyWhereThatLineSetItsValue) {
    const std::string long_text = "string.rep('y', 20)";
    struct Case {
        const char* what;
        std::string script;
        bool at_line;  // the line is 3
    };
    const std::vector<Case> cases = {
        {"one assignment", "function tick()\n  local s = " + long_text + "\n  note = s\nend\n", true},
        {"a local of its name elsewhere",
         "function f() local note = 1 note = 2 end\nfunction tick()\n  note = " + long_text + "\nend\n", true},
        {"set again through _G", "note = {}\nfunction tick()\n  _G.note = " + long_text + "\nend\n", false},
        {"assigned in two places", "note = 1\nfunction tick()\n  note = " + long_text + "\nend\n", false},
        {"globals set by a computed name",
         "function tick()\n  rawset(_G, 'x', 1)\n  note = " + long_text + "\nend\n", false},
        {"code made from text",
         "function tick()\n  loadstring('note = ' .. \"" + long_text + "\")()\n  note = note\nend\n", false},
        // The globals reached through package or a module of a computed
        // name: the one statement by name is not what set the value.
        {"package.loaded by a computed name",
         "note = {}\nfunction tick()\n  package.loaded['_' .. 'G'].note = " + long_text + "\nend\n", false},
        {"require of a computed name",
         "note = {}\nfunction tick()\n  require(string.char(95, 71)).note = " + long_text + "\nend\n", false},
        {"a loop over package.loaded",
         "note = {}\nfunction tick()\n  for _, m in pairs(package.loaded) do if m.note then m.note = " + long_text +
             " end end\nend\n",
         false},
        {"package.seeall",
         "note = {}\nfunction tick()\n  local m = {} package.seeall(m) getmetatable(m).__index.note = " + long_text +
             "\nend\n",
         false},
        {"the package module",
         "note = {}\nfunction tick()\n  for _, m in pairs(require('package').loaded) do if m.note then m.note = " +
             long_text + " end end\nend\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        grn_trigger.reset();
        defineTrigger(c.script);
        ASSERT_EQ(0, grn_trigger.loadScript());
        grn_trigger.run(72);
        const std::string text = "global data: text of note is longer than 15 characters, not saved";
        EXPECT_EQ(c.at_line ? "trig.lua:3: " + text : text, grn_trigger.runError());
    }

    // A table restored from a save holds the text: no line of the code set
    // it, though one assigns the global.
    grn_trigger.reset();
    defineTrigger("notes = notes or {}\nfunction tick()\n  notes[1] = " + long_text + "\nend\n");
    ASSERT_EQ(0, grn_trigger.loadScript());
    RnScriptDataEntry start;
    start.key_kind_ = kRnScriptKeyString;
    start.str_key_ = "notes";
    start.value_kind_ = kRnScriptTableStart;
    RnScriptDataEntry end = start;
    end.value_kind_ = kRnScriptTableEnd;
    grn_trigger.scriptData() = {start, end};
    grn_trigger.setRestorePending(true);
    grn_trigger.run(72);
    EXPECT_EQ("global data: text of notes[1] is longer than 15 characters, not saved", grn_trigger.runError());
    // Once the code sets it anew, its line is told.
    runScriptText("notes = nil");
    runScriptText("dofile('" + grn_trigger.scriptFile() + "')");
    grn_trigger.run(360);
    EXPECT_EQ("trig.lua:1: global data: text of notes[1] is longer than 15 characters, not saved",
              grn_trigger.runError());
}

// The line is read from the text each file had when the state loaded it,
// and told only while the file on disk is still that text: a file edited
// since may hold anything at that line.
TEST_F(TriggerTest, AFileEditedSinceItWasLoadedIsToldAtNoLine) {
    const std::string script = "function tick()\n  local s = string.rep('y', 20)\n  note = s\nend\n";
    const std::string text = "global data: text of note is longer than 15 characters, not saved";
    defineTrigger(script);
    ASSERT_EQ(0, grn_trigger.loadScript());
    // The same statement two lines further down on disk, before any global
    // needed a line.
    tmp_.write("trig.lua", "-- edited\n-- since\n" + script);
    grn_trigger.run(72);
    EXPECT_EQ(text, grn_trigger.runError());
    grn_trigger.run(360);
    EXPECT_EQ(text, grn_trigger.runError());
    // Loaded again, the new text is the state's too: it assigns note as
    // the first did, so two statements may have set it.
    runScriptText("dofile('trig.lua')");
    grn_trigger.run(648);
    EXPECT_EQ(text, grn_trigger.runError());
}

// Each file the trigger's state loads is read once, as it loads it: the
// collection after a run that tells where a global was set reads no file,
// however many the state has loaded.
TEST_F(TriggerTest, EachFileIsReadOnceAsTheStateLoadsIt) {
    const int days = 6;
    for (int day = 1; day <= days; ++day) {
        const std::string n = std::to_string(day);
        tmp_.write("day" + n + ".lua", "day_" + n + " = " + n + "\n");
    }
    defineTrigger("day = 0\n"
                  "function tick()\n"
                  "  day = day + 1\n"
                  "  dofile('day' .. day .. '.lua')\n"
                  "  long_note = string.rep('y', 20)\n"
                  "end\n");
    ASSERT_EQ(0, grn_trigger.loadScript());
    // What loading one file takes of the calls on the data folder.
    tmp_.write("day0.lua", "day_0 = 0\n");
    filefaults::arm(tmp_.path());
    runScriptText("dofile('day0.lua')");
    const std::vector<std::string> one_load = filefaults::trace();
    filefaults::disarm();
    ASSERT_FALSE(one_load.empty());
    for (int day = 1; day <= days; ++day) {
        SCOPED_TRACE(day);
        filefaults::arm(tmp_.path());
        grn_trigger.run(DaxGameTime(static_cast<uint32_t>(day * 288)));
        const std::vector<std::string> calls = filefaults::trace();
        filefaults::disarm();
        EXPECT_EQ("trig.lua:5: global data: text of long_note is longer than 15 characters, not saved",
                  grn_trigger.runError());
        // The day's file loaded, and nothing read again.
        EXPECT_EQ(one_load, calls);
    }
}

// The trigger's code runs on its globals as plain Lua runs it: getfenv
// gives them at any level, a metatable of _G sees the code as the caller
// of its metamethods (an error at level 2 names the assigning line, and
// nesting through it goes as deep), and a function given an environment of
// its own keeps to it. The same script run by plain Lua 5.1 gives the same.
TEST_F(TriggerTest, TheTriggersCodeRunsOnItsGlobalsAsPlainLuaRunsIt) {
    const std::string script =
        "function tick()\n"
        "  x = 1\n"
        "  local same = getfenv() == _G and getfenv(1) == _G and getfenv(tick) == _G and getfenv(0) == _G\n"
        "  setmetatable(_G, {__newindex = function(t, k, v) rawset(t, k, v * 10) end})\n"
        "  y = 2\n"
        "  setmetatable(_G, {__newindex = function(t, k, v) error('no global ' .. k, 2) end})\n"
        "  local ok, strict = pcall(function() undeclared = 1 end)\n"
        "  local depth = 0\n"
        "  setmetatable(_G, {__newindex = function(t, k, v) depth = depth + 1 deeper = v end})\n"
        "  local ok2, nested = pcall(function() deeper = 1 end)\n"
        "  setmetatable(_G, nil)\n"
        "  local box = setmetatable({}, {__index = _G})\n"
        "  local function boxed() z = 3 end\n"
        "  setfenv(boxed, box)\n"
        "  boxed()\n"
        "  seen = table.concat({same and 1 or 0, rawget(_G, 'x'), y, box.z, rawget(_G, 'z') == nil and 1 or 0,\n"
        "                       strict, depth, nested}, ',')\n"
        "end\n";
    defineTrigger(script);
    ASSERT_EQ(0, grn_trigger.loadScript());
    grn_trigger.run(72);
    const std::string seen = luaGlobalString(triggerState(), "seen");
    EXPECT_EQ(0u, seen.find("1,1,20,3,1,")) << seen;
    // The strict mode's error names the line of the assignment.
    EXPECT_NE(std::string::npos, seen.find("trig.lua:7: no global undeclared")) << seen;

    // Plain Lua, the same chunk name.
    lua_State* plain = luaL_newstate();
    luaL_openlibs(plain);
    ASSERT_EQ(0, luaL_loadbuffer(plain, script.data(), script.size(), "@trig.lua"));
    ASSERT_EQ(0, lua_pcall(plain, 0, 0, 0));
    lua_getglobal(plain, "tick");
    ASSERT_EQ(0, lua_pcall(plain, 0, 0, 0));
    EXPECT_EQ(luaGlobalString(plain, "seen"), seen);
    lua_close(plain);
}

// A script that does not define the trigger's function is told once, at
// the definition's position, when it loads; its runs then do nothing and
// log nothing. A function that goes after the script loaded is told by
// the run that misses it, once.
TEST_F(TriggerTest, AMissingFunctionIsToldOnceWhereTheTriggerIsDefined) {
    const auto told = [] {
        int n = 0;
        for (const std::string& line : consoleTexts()) n += line.find("function tick not found") != std::string::npos;
        return n;
    };
    defineTrigger("x = 1\nfunction tock() end\n");
    grn_trigger.setDefinedAt("maps/m.lua:3:");
    clearConsole();
    ASSERT_EQ(0, grn_trigger.loadScript());
    EXPECT_TRUE(grn_trigger.functionMissing());
    EXPECT_TRUE(loggedLine("maps/m.lua:3: LUA function tick not found: " + grn_trigger.scriptFile() +
                           " does not define it, the trigger does not run"));
    tickTo(72 + 10 * 288);
    EXPECT_EQ(11u, services_.times.size());
    EXPECT_EQ(1, told());
    EXPECT_EQ("", grn_trigger.runError());

    grn_trigger.reset();
    defineTrigger("function tick() tick = nil end\n");
    clearConsole();
    ASSERT_EQ(0, grn_trigger.loadScript());
    EXPECT_FALSE(grn_trigger.functionMissing());
    grn_trigger.run(72);
    EXPECT_EQ("", grn_trigger.runError());
    grn_trigger.run(360);
    EXPECT_NE(grn_trigger.runError().find("the trigger's function tick is not defined"), std::string::npos);
    grn_trigger.run(648);
    EXPECT_EQ("", grn_trigger.runError());
    EXPECT_EQ(1, told());
}

TEST_F(TriggerTest, NestingIsLimitedWhenCollectingAndRestoring) {
    // Ten levels of tables are kept; eleven are refused.
    defineTrigger("function nest(n) local t = {v = 1} for i = 2, n do t = {t} end return t end\n"
                  "deep = nest(10)\nfunction tick() end\n");
    ASSERT_EQ(0, grn_trigger.loadScript());
    grn_trigger.run(72);
    EXPECT_EQ(21u, grn_trigger.scriptData().size());
    std::vector<RnScriptDataEntry> ten = grn_trigger.scriptData();

    runScriptText("deep = nest(11)");
    clearConsole();
    grn_trigger.run(360);
    EXPECT_TRUE(loggedContaining("global data in LUA nested too deep: 11"));
    EXPECT_EQ(21u, grn_trigger.scriptData().size());


    // Restoring eleven levels (data from a file) is refused the same way.
    std::vector<RnScriptDataEntry> eleven;
    eleven.push_back(entry(kRnScriptKeyString, "deep", kRnScriptTableStart));
    for (int i = 0; i < 10; ++i) eleven.push_back(entry(kRnScriptKeyInt, "1", kRnScriptTableStart));
    RnTriggerLua& lua = *static_cast<RnTriggerLua*>(DaxLua::current());
    EXPECT_TRUE(contains(raised([&] { lua.restoreGlobals(eleven); }), "global data in LUA nested too deep: 11"));
    EXPECT_NO_THROW(lua.restoreGlobals(ten));
}

// The flat list has no references: a table reached twice (from two keys,
// or from itself) would be written once per reference, which grows
// exponentially with shared levels. Such globals are refused as a whole and
// the last good list is kept.
TEST_F(TriggerTest, TableReachedTwiceIsRefusedAndOldDataKept) {
    defineTrigger("keep = 1\nfunction tick() end\n");
    ASSERT_EQ(0, grn_trigger.loadScript());
    grn_trigger.run(72);
    const std::vector<std::string> good = describe(grn_trigger.scriptData());
    ASSERT_EQ(std::vector<std::string>{"keep integer 1"}, good);

    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"a = {v = 1}; b = {inner = a}", "table "},
        {"self = {}; self.me = self", "table self.me is referenced more than once"},
        // Six levels of twenty references each would be 64 million entries.
        {"t = {v = 1} for i = 1, 6 do local u = {} for k = 1, 20 do u[k] = t end t = u end big = t",
         "is referenced more than once"},
    };
    uint32_t at = 360;
    for (const auto& c : cases) {
        runScriptText(c.script);
        clearConsole();
        grn_trigger.run(at);
        at += 288;
        EXPECT_TRUE(loggedContaining(c.error)) << c.script;
        EXPECT_TRUE(loggedContaining("the globals are not saved")) << c.script;
        EXPECT_EQ(good, describe(grn_trigger.scriptData())) << c.script;
        runScriptText("a = nil b = nil self = nil t = nil big = nil");
    }
    // The same values without sharing are saved.
    runScriptText("a = {v = 1}; b = {inner = {v = 1}}");
    grn_trigger.run(at);
    EXPECT_EQ(9u, grn_trigger.scriptData().size());
}

// Every run collects the globals anew and every save carries them: a
// script that keeps more entries than a save takes is refused as a whole,
// and the last good list is kept.
TEST_F(TriggerTest, GlobalsTooManyToSaveAreRefusedAndOldDataKept) {
    defineTrigger("n = 10\nfunction tick() big = {} for i = 1, n do big[i] = i end end\n");
    ASSERT_EQ(0, grn_trigger.loadScript());
    grn_trigger.run(72);
    const std::vector<std::string> good = describe(grn_trigger.scriptData());
    ASSERT_EQ(13u, good.size());  // n, and big with its ten values

    runScriptText("n = " + std::to_string(kRnScriptMaxValues));
    clearConsole();
    grn_trigger.run(360);
    EXPECT_TRUE(loggedContaining("global data in LUA holds more than " + std::to_string(kRnScriptMaxValues) +
                                 " values, the globals are not saved"));
    EXPECT_EQ(good, describe(grn_trigger.scriptData()));

    // Exactly as many entries as a save takes are saved.
    runScriptText("n = " + std::to_string(kRnScriptMaxValues - 3));
    grn_trigger.run(648);
    EXPECT_EQ(kRnScriptMaxValues, grn_trigger.scriptData().size());
}

// The clock of a test: every reading is a tenth of a second later.
uint32_t g_test_now = 0;
uint32_t slowClock() { return g_test_now += 100; }

// Collecting the globals is held to the values of a run's limits, however
// the script made them: past the instruction limit (each value gone through
// counts as a table slot, saved or not) or the time limit, on a count and a
// clock of the walk's own, the globals are not saved, the log says why, and
// the last saved globals stay.
TEST_F(TriggerTest, CollectingTheGlobalsIsBoundedAsARunIs) {
    defineTrigger("big = {}\nfunction tick() end\n");
    ASSERT_EQ(0, grn_trigger.loadScript());
    grn_trigger.run(72);
    const std::vector<std::string> good = describe(grn_trigger.scriptData());
    ASSERT_EQ(2u, good.size());
    runScriptText("for i = 1, 3000 do big[i] = (i % 2 == 0) end");  // none of them saved

    DaxLua* runner = DaxLua::current();
    ASSERT_NE(nullptr, runner);
    runner->budget().setInstructionLimit(4000);
    clearConsole();
    grn_trigger.run(360);
    EXPECT_TRUE(loggedContaining("global data in LUA: collecting went through more than 1000 values, the most a run "
                                 "may, the globals are not saved"));
    EXPECT_EQ(good, describe(grn_trigger.scriptData()));

    runner->budget().setInstructionLimit(kRnTriggerMaxInstructions);
    g_test_now = 0;
    {
        const LuaClockScope clock(slowClock);
        clearConsole();
        grn_trigger.run(648);
    }
    EXPECT_TRUE(loggedContaining("global data in LUA: collecting took longer than 2.0 seconds, the longest a run may, "
                                 "the globals are not saved"));
    EXPECT_EQ(good, describe(grn_trigger.scriptData()));

    // Within both, the values are collected.
    clearConsole();
    grn_trigger.run(936);
    EXPECT_FALSE(loggedContaining("the globals are not saved"));
    EXPECT_EQ(good.size(), describe(grn_trigger.scriptData()).size());
}

// What is collected is exactly what can be restored: a global named by a
// number is skipped (and logged) instead of saved and then refused by the
// restore, which would lose every global after it.
TEST_F(TriggerTest, NumberKeyedGlobalIsSkippedSoRestoreSucceeds) {
    defineTrigger("_G[1] = 5\n_G[2.5] = 1\nname = 'n'\nlist = {7, 8}\nfunction tick() end\n");
    ASSERT_EQ(0, grn_trigger.loadScript());
    clearConsole();
    grn_trigger.run(72);
    EXPECT_TRUE(loggedContaining("global data: global [1] has a number for a name, not saved"));
    std::map<std::string, std::string> saved;
    flatten(grn_trigger.scriptData(), saved);
    EXPECT_EQ((std::map<std::string, std::string>{{"name", "sn"}, {"list", "table"}, {"list.[1]", "i7"},
                                                  {"list.[2]", "i8"}}),
              saved);

    RnTriggerLua& lua = *static_cast<RnTriggerLua*>(DaxLua::current());
    EXPECT_NO_THROW(lua.restoreGlobals(grn_trigger.scriptData()));
}

TEST_F(TriggerTest, RestoreRecreatesTheGlobals) {
    defineTrigger("x = 3\ny = 2.5\nt = {1, 'a', k = {z = 1}}\nfunction tick() end\n");
    ASSERT_EQ(0, grn_trigger.loadScript());
    grn_trigger.run(72);
    std::vector<RnScriptDataEntry> saved = grn_trigger.scriptData();
    std::map<std::string, std::string> before;
    flatten(saved, before);

    // A fresh game with the same definition, as the save loader leaves it.
    std::string script = grn_trigger.scriptFile();
    grn_trigger.reset();
    tmp_.write("trig.lua", "function tick() seen = t.k.z + x end\n");
    grn_trigger.define(script, "tick", 24);
    grn_trigger.scriptData() = saved;
    grn_trigger.setRestorePending(true);
    ASSERT_EQ(0, grn_trigger.loadScript());
    clearConsole();
    grn_trigger.run(360);
    EXPECT_FALSE(grn_trigger.restorePending());
    EXPECT_EQ(4, globalNumber("seen"));
    EXPECT_TRUE(loggedContaining("restore global data for script: 9 entries"));
    EXPECT_TRUE(loggedContaining("restore completed"));
    for (const char* line : {"x=3", "y=2.500000", "t=table", " [1]=1", " [2]='a'", " .k=table", "  .z=1"}) {
        EXPECT_TRUE(loggedLine(line)) << line;
    }

    // Restoring happens before the function runs.
    int restore_line = -1, start_line = -1, i = 0;
    for (const std::string& t : consoleTexts()) {
        if (t.find("restore global data") != std::string::npos) restore_line = i;
        if (t.find("trigger starting") != std::string::npos) start_line = i;
        ++i;
    }
    EXPECT_LT(restore_line, start_line);

    std::map<std::string, std::string> after;
    flatten(grn_trigger.scriptData(), after);
    after.erase("seen");
    EXPECT_EQ(before, after);
}

TEST_F(TriggerTest, RestoreRefusesDataNoScriptCouldHaveMade) {
    defineTrigger("function tick() end\n");
    ASSERT_EQ(0, grn_trigger.loadScript());
    RnTriggerLua& lua = *static_cast<RnTriggerLua*>(DaxLua::current());
    lua_State* L = lua.state();
    int top = lua_gettop(L);
    struct Case {
        std::vector<RnScriptDataEntry> data;
        const char* error;
    };
    const Case cases[] = {
        {{entry(kRnScriptKeyInt, "1", kRnScriptInteger, 5)}, "non-string key is not allowed for global index"},
        {{entry(kRnScriptKeyString, "a", kRnScriptTableEnd)}, "unsupported type found: 5"},
        {{entry(kRnScriptKeyString, "a", 9)}, "unsupported type found: 9"},
        {{entry(kRnScriptKeyString, "t", kRnScriptTableStart), entry(7, "x", kRnScriptInteger)},
         "invalid key type: 7"},
        {{entry(kRnScriptKeyString, "t", kRnScriptTableStart), entry(kRnScriptKeyString, "x", 0)},
         "unsupported type found: 0"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(contains(raised([&] { lua.restoreGlobals(c.data); }), c.error)) << c.error;
        EXPECT_EQ(top, lua_gettop(L)) << c.error;
    }

    // A table without its end entry ends with the data; wide tables are fine.
    std::vector<RnScriptDataEntry> wide{entry(kRnScriptKeyString, "w", kRnScriptTableStart)};
    for (int i = 1; i <= 5000; ++i) wide.push_back(entry(kRnScriptKeyInt, std::to_string(i), kRnScriptInteger, i));
    EXPECT_NO_THROW(lua.restoreGlobals(wide));
    runScriptText("wsum = 0 for i = 1, #w do wsum = wsum + w[i] end");
    EXPECT_EQ(5000.0 * 5001.0 / 2.0, globalNumber("wsum"));
}

TEST_F(TriggerTest, BadSavedDataFailsOneRunOnly) {
    defineTrigger("function tick() runs = (runs or 0) + 1 end\n");
    grn_trigger.scriptData() = {entry(kRnScriptKeyInt, "1", kRnScriptInteger, 5)};
    grn_trigger.setRestorePending(true);
    ASSERT_EQ(0, grn_trigger.loadScript());
    clearConsole();
    EXPECT_EQ(360u, grn_trigger.run(72).value());
    EXPECT_TRUE(loggedContaining("non-string key is not allowed for global index"));
    EXPECT_FALSE(grn_trigger.restorePending());
    grn_trigger.run(360);
    EXPECT_EQ(1, globalNumber("runs"));
}

TEST_F(TriggerTest, ResetForgetsEverything) {
    defineTrigger("x = 1\nfunction tick() end\n");
    ASSERT_EQ(0, grn_trigger.loadScript());
    grn_trigger.run(72);
    EXPECT_FALSE(grn_trigger.scriptData().empty());
    grn_trigger.setRestorePending(true);
    grn_trigger.reset();
    EXPECT_FALSE(grn_trigger.isSet());
    EXPECT_EQ("", grn_trigger.scriptFile());
    EXPECT_EQ("", grn_trigger.functionName());
    EXPECT_TRUE(grn_trigger.scriptData().empty());
    EXPECT_FALSE(grn_trigger.restorePending());
    EXPECT_FALSE(grn_trigger.isLoaded());
    EXPECT_EQ(nullptr, DaxLua::current());
}

}  // namespace
}  // namespace worldtest
