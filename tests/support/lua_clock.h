// The clock the scripts' time limits read while tests run. Every test
// starts on a clock that never moves (test_main.cpp), so that no time limit
// (a run's, a parse's, the trigger's walk over its globals) can stop a
// script on a slow or busy machine; the instruction and memory limits hold
// as ever. A test about time installs a clock it controls, or the real
// one, for as long as a LuaClockScope lives.
#pragma once

#include <cstdint>

#include "dax2/dax_lua_budget.h"

// A clock that never moves: a run never reaches its deadline.
inline uint32_t stoppedLuaClock() { return 0; }

// For LuaClockScope: the real clock (the thread's own time, as the game
// reads it) and the deadline's timer, for the tests of the timer itself. Such a test holds however late
// the timer's signal comes: what it runs takes far longer than the limit
// at any speed, and a run it expects to succeed runs on the stopped clock.
constexpr DaxLuaClock kRealLuaClock = nullptr;

// Installs a clock of the scripts' time limits while it lives and puts back
// the one before (the stopped clock, in a test) when it ends.
class LuaClockScope {
public:
    explicit LuaClockScope(DaxLuaClock clock) : previous_(DaxLuaBudget::setClock(clock)) {}
    ~LuaClockScope() { DaxLuaBudget::setClock(previous_); }
    LuaClockScope(const LuaClockScope&) = delete;
    LuaClockScope& operator=(const LuaClockScope&) = delete;

private:
    DaxLuaClock previous_;
};
