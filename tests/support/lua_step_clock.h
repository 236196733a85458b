// For tests of the Lua budget's time limit: a clock that moves only when it
// is read, each reading a fixed step later than the one before, so that a
// test sees how far a run got in readings of the clock, never in real
// time; and a source whose parse takes long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "dax2/dax_lua_budget.h"
#include "support/lua_clock.h"

// Installed while it lives (the clock before it comes back after).
class TestStepClock {
public:
    explicit TestStepClock(uint32_t step_ms) : scope_((start(step_ms), &TestStepClock::read)) {}
    TestStepClock(const TestStepClock&) = delete;
    TestStepClock& operator=(const TestStepClock&) = delete;

    // Readings since it was installed.
    static unsigned readings() { return readings_; }

    // "stopped after <s> seconds while parsing, the longest one run may
    // take is <limit> seconds": the error of a parse stopped at a limit of
    // limit_ms, at the first reading past it.
    std::string parsingStop(uint32_t limit_ms) const { return stopText(limit_ms / step_ms_ + 1, limit_ms, "parsing"); }
    // The same for a run stopped while the program worked inside a library
    // ("reading image <path>"): the stop is met at the first reading past
    // the limit and raised once the library has given up, with the time of
    // the reading then, a step later.
    std::string stopWhile(uint32_t limit_ms, const std::string& doing) const {
        return stopText(limit_ms / step_ms_ + 2, limit_ms, doing);
    }

private:
    std::string stopText(uint32_t steps, uint32_t limit_ms, const std::string& doing) const {
        char text[128];
        std::snprintf(text, sizeof(text), "stopped after %.1f seconds while ", steps * step_ms_ / 1000.0);
        std::string out = text + doing;
        std::snprintf(text, sizeof(text), ", the longest one run may take is %.1f seconds", limit_ms / 1000.0);
        return out + text;
    }
    static void start(uint32_t step_ms) {
        step_ms_ = step_ms;
        now_ms_ = 0;
        readings_ = 0;
    }
    static uint32_t read() {
        ++readings_;
        now_ms_ += step_ms_;
        return now_ms_;
    }

    LuaClockScope scope_;
    static inline uint32_t step_ms_ = 0;
    static inline uint32_t now_ms_ = 0;
    static inline unsigned readings_ = 0;
};

// A chunk of "return a" and lines "or a" (kOrChainLineBytes each): Lua's
// parser goes through the whole list of jumps of the chain for each line,
// so its time grows with the square of lines (20,000 take a second or so).
constexpr size_t kOrChainLineBytes = 5;
inline std::string orChain(int lines) {
    std::string text = "return a\n";
    for (int i = 0; i < lines; ++i) text += "or a\n";
    return text;
}
