// The main of every test program that can run scripts: GoogleTest's, with
// the scripts' time limits reading a clock that never moves, so that how
// fast the machine is decides no test (support/lua_clock.h).
#include <gtest/gtest.h>

#include "support/lua_clock.h"

namespace {

// Every test starts on the stopped clock, whatever clock the test before
// left installed.
class StoppedLuaClockForEveryTest : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo& /*test*/) override { DaxLuaBudget::setClock(stoppedLuaClock); }
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    DaxLuaBudget::setClock(stoppedLuaClock);
    testing::UnitTest::GetInstance()->listeners().Append(new StoppedLuaClockForEveryTest);
    return RUN_ALL_TESTS();
}
