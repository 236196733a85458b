// A run's time on the real clock is its own: the time its thread works and
// the time it waits for what it asked for, a file on a slow file system
// above all, but none of the time other programs hold its processor. Both
// on the real clock and the deadline's timer, beside a file layer that
// waits on purpose (slow_files.h) and busy processes on the test's core.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern "C" {
#include <lua.h>
}

#include "dax2/dax_bitmap.h"
#include "dax2/dax_error.h"
#include "dax2/dax_ini.h"
#include "dax2/dax_lua.h"
#include "dax2/dax_lua_bitmap.h"
#include "dax2/dax_msg.h"
#include "dax2/dax_platform.h"
#include "lua_folder_fixture.h"
#include "slow_files.h"
#include "support/allegro_env.h"
#include "support/bitmaps.h"
#include "support/lua_clock.h"
#include "support/temp_dir.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Busy loops on the core the test's thread runs on, as other programs on a
// busy machine: the thread and they share that core evenly. They end with
// the scope, or with the thread that made them.
class BusyNeighbours {
public:
    explicit BusyNeighbours(int count) {
        sched_getaffinity(0, sizeof(saved_), &saved_);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        sched_setaffinity(0, sizeof(one), &one);
        const pid_t parent = ::getpid();
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (::getppid() != parent) ::_exit(0);
                for (volatile unsigned long n = 0;; n = n + 1) {
                }
            }
            if (pid > 0) children_.push_back(pid);
        }
    }
    ~BusyNeighbours() {
        for (const pid_t pid : children_) ::kill(pid, SIGKILL);
        for (const pid_t pid : children_) ::waitpid(pid, nullptr, 0);
        sched_setaffinity(0, sizeof(saved_), &saved_);
    }
    BusyNeighbours(const BusyNeighbours&) = delete;
    BusyNeighbours& operator=(const BusyNeighbours&) = delete;
    size_t started() const { return children_.size(); }

private:
    cpu_set_t saved_;
    std::vector<pid_t> children_;
};

class LuaWaitTest : public LuaFolderTest {
protected:
    void SetUp() override {
        LuaFolderTest::SetUp();
        if (HasFatalFailure()) return;
        lua_.registerTileFunctions();
    }
    void TearDown() override {
        LuaFolderTest::TearDown();
        dax_bitmaps.clear();
    }
    double globalNumber(const char* name) {
        lua_getglobal(lua_.state(), name);
        const double v = lua_tonumber(lua_.state(), -1);
        lua_pop(lua_.state(), 1);
        return v;
    }
};

// A day whose every call reads files of a file system that takes 20 ms an
// operation (each step of a name's look-up, a read, a close) stops at its
// time limit of 0.6 seconds, at most an operation past it and the close
// of the file it was reading: at most 32 operations, each at least 20 ms
// of the run's time. Unstopped, each day would take seconds. Besides small
// files: a script whose first line (a '#' line, skipped before the parse)
// takes 50 reads, and a language file whose first reading (of two) fits
// within the limit and whose second does not.
TEST_F(LuaWaitTest, ADayOfSlowFileOperationsStopsAtItsTimeLimit) {
    data_.write("one.lua", "x = 1\n");
    data_.write("mod.lua", "return 1\n");
    data_.write("hash.lua", "#" + std::string(400 << 10, 'x') + "\nx = 1\n");
    data_.write("words.en.txt", "998001 one\n998002 two\n");
    std::string many;
    for (int i = 0; i < 13500; ++i) many += std::to_string(980000 + i) + " text\n";
    data_.write("many.en.txt", many);
    ASSERT_TRUE(zorSaveImage(data_.file("sheet.png"), 16, 16, [](int, int) { return al_map_rgb(1, 2, 3); }));
    const struct {
        const char* name;
        const char* call;
    } cases[] = {
        {"dofile", "dofile('one.lua')"},
        {"loadfile", "loadfile('one.lua')"},
        {"require", "package.loaded.mod = nil require('mod')"},
        {"import_language_strings", "import_language_strings('words')"},
        {"open_file", "open_file('sheet.png')"},
        {"a caught dofile", "pcall(dofile, 'one.lua')"},
        {"a long first line", "dofile('hash.lua')"},
        {"a long language file", "import_language_strings('many')"},
    };
    constexpr int kOperationMs = 20;
    constexpr uint32_t kLimit = 600;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lua_.budget().setTimeLimit(0);
        ASSERT_EQ(0, run("day.lua", std::string("function day()\n  for i = 1, 100 do\n    ") + c.call +
                                        "\n    rounds = i\n  end\nend\nrounds = 0\n"))
            << lua_.lastError();
        lua_.budget().setTimeLimit(kLimit);
        int rc = 0;
        int operations = 0;
        {
            const LuaClockScope real(kRealLuaClock);
            const slowfiles::Scope slow(data_.path() + "/", kOperationMs);
            rc = lua_.runFunction_v_v("day");
            operations = slowfiles::calls();
        }
        EXPECT_EQ(LUA_ERRRUN, rc);
        EXPECT_TRUE(contains(lua_.lastError(), "stopped after ")) << lua_.lastError();
        EXPECT_TRUE(contains(lua_.lastError(), ", the longest one run may take is 0.6 seconds")) << lua_.lastError();
        EXPECT_GE(operations, 1);
        EXPECT_LE(operations, static_cast<int>(kLimit) / kOperationMs + 2);
        EXPECT_LT(globalNumber("rounds"), 100);
    }
}

// A long name is looked up one folder at a time, each step an operation
// on the file system: a run past its limit stops between two steps, with
// the name it was opening, and the dofile that named it is where the
// error is.
TEST_F(LuaWaitTest, ALongNameStopsBetweenTheStepsOfItsLookUp) {
    std::string name;
    for (int i = 0; i < 40; ++i) name += "d" + std::to_string(i) + "/";
    name += "deep.lua";
    data_.write(name, "x = 1\n");
    ASSERT_EQ(0, run("long.lua", "function day()\n  dofile('" + name + "')\n  after = 1\nend\n"));
    lua_.budget().setTimeLimit(200);
    int operations = 0;
    int rc = 0;
    {
        const LuaClockScope real(kRealLuaClock);
        const slowfiles::Scope slow(data_.path() + "/", 20);
        rc = lua_.runFunction_v_v("day");
        operations = slowfiles::calls();
    }
    EXPECT_EQ(LUA_ERRRUN, rc);
    EXPECT_TRUE(contains(lua_.lastError(), "long.lua:2: stopped after ")) << lua_.lastError();
    EXPECT_TRUE(contains(lua_.lastError(), " seconds while opening file " + name +
                                               ", the longest one run may take is 0.2 seconds (a file system too "
                                               "slow?)"))
        << lua_.lastError();
    EXPECT_LE(operations, 200 / 20 + 2);
    EXPECT_EQ(0.0, globalNumber("after"));
}

// Other programs that hold the run's processor take none of its time: a
// day that reads files and works while nine busy processes share its core
// goes on until the wall clock has passed its limit three times, and plays,
// having worked far less than its limit itself. It notes whether the busy
// processes took the core as they should (the wall clock ran first).
TEST_F(LuaWaitTest, AnHonestDayBesideBusyProcessesPlays) {
    data_.write("one.lua", "x = 1\n");
    lua_.registerFunction("wall", [](lua_State* L) -> int {
        lua_pushnumber(L, daxMonotonicMs());
        return 0;
    });
    lua_.registerFunction("worked", [](lua_State* L) -> int {
        lua_pushnumber(L, daxThreadCpuMs());
        return 0;
    });
    ASSERT_EQ(0, run("day.lua",
                     "function day()\n"
                     "  dofile('one.lua')\n"
                     "  local w, c = wall(), worked()\n"
                     "  while wall() - w < 900 and worked() - c < 150 do\n"
                     "    for i = 1, 2000 do end\n"
                     "  end\n"
                     "  waited, took = wall() - w, worked() - c\n"
                     "  dofile('one.lua')\n"
                     "end\n"))
        << lua_.lastError();
    lua_.budget().setTimeLimit(300);
    int rc = 0;
    {
        const LuaClockScope real(kRealLuaClock);
        const BusyNeighbours busy(9);
        ASSERT_EQ(9u, busy.started());
        rc = lua_.runFunction_v_v("day");
    }
    EXPECT_EQ(0, rc) << lua_.lastError();
    EXPECT_GE(globalNumber("waited"), 900) << "the busy processes left the day most of its core";
    EXPECT_LT(globalNumber("took"), 150);
}

}  // namespace
