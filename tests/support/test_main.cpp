// The main of every test program that can run scripts: GoogleTest's, with
// the scripts' time limits reading a clock that never moves, so that how
// fast the machine is decides no test (support/lua_clock.h).
#include <gtest/gtest.h>

#include "support/lua_clock.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    DaxLuaBudget::setClock(stoppedLuaClock);
    return RUN_ALL_TESTS();
}
