#include "dax2/dax_lua_budget.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "dax2/dax_error.h"
#include "dax2/dax_msg.h"
#include "dax2/dax_platform.h"

namespace {

DaxLuaBudget* g_open = nullptr;

// What the scripts of every state made the program keep (DaxLuaBudget::keep).
size_t g_kept = 0;

// The clock a test installed, or null for daxMonotonicMs (and the timer).
DaxLuaClock g_clock = nullptr;

// The budget whose run the armed timer's signal stops, or null.
std::atomic<DaxLuaBudget*> g_timed{nullptr};

uint32_t nowMs() { return g_clock ? g_clock() : daxMonotonicMs(); }

// The signal of the deadline's timer: one the C library leaves free.
int deadlineSignal() { return SIGRTMIN + 4; }

// The memory limit in words: whole megabytes where it is one.
void limitText(size_t limit, char* out, size_t size) {
    const size_t mb = size_t(1) << 20;
    if (limit % mb == 0) {
        std::snprintf(out, size, "%zu MB", limit / mb);
    } else {
        std::snprintf(out, size, "%zu bytes", limit);
    }
}

// "script:line:" of the running script of L, else of the error context.
void positionOrScript(lua_State* L, char* out, size_t size) {
    if (daxLuaScriptPosition(L, out, size)) {
        return;
    }
    // The program's own work in a run of no script (a map's preview) has
    // no position.
    const std::string script = daxErrorScript();
    std::snprintf(out, size, "%s%s", script.c_str(), script.empty() ? "" : ":");
}

// "script:line: " of the running script of L, or "": the start of a log
// line about it.
void logPrefix(lua_State* L, char* out, size_t size) {
    if (daxLuaScriptPosition(L, out, size)) {
        const size_t n = std::strlen(out);
        if (n + 1 < size) {
            out[n] = ' ';
            out[n + 1] = '\0';
        }
    } else {
        out[0] = '\0';
    }
}

// Finds the innermost Lua function running on L that stands at a line
// (C functions have none): true, with ar describing it and its line.
bool findScriptLevel(lua_State* L, lua_Debug& ar) {
    for (int level = 0; lua_getstack(L, level, &ar) != 0; ++level) {
        if (lua_getinfo(L, "l", &ar) != 0 && ar.currentline > 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool daxLuaScriptPosition(lua_State* L, char* out, size_t size) {
    lua_Debug ar;
    if (!daxLuaScriptFunction(L, ar)) {
        return false;
    }
    std::snprintf(out, size, "%s:%d:", ar.short_src, ar.currentline);
    return true;
}

bool daxLuaScriptFunction(lua_State* L, lua_Debug& ar) {
    return findScriptLevel(L, ar) && lua_getinfo(L, "S", &ar) != 0;
}

// --- the state --------------------------------------------------------------

DaxLuaBudget::~DaxLuaBudget() { closeState(); }

DaxLuaBudget* DaxLuaBudget::open() { return g_open; }

lua_State* DaxLuaBudget::openState() {
    const size_t limit = memory_.limit;
    memory_ = Memory();
    memory_.limit = limit;
    running_ = nullptr;
    logged_lines_ = 0;
    printed_lines_ = 0;
    printed_bytes_ = 0;
    L_ = lua_newstate(&DaxLuaBudget::allocate, this);
    if (L_ != nullptr) {
        g_open = this;
    }
    return L_;
}

void DaxLuaBudget::closeState() {
    if (g_open == this) {
        g_open = nullptr;
    }
    if (L_ == nullptr) {
        return;
    }
    lua_State* L = L_;
    // Closing only frees: the allocator must no longer pace the collector.
    L_ = nullptr;
    running_ = nullptr;
    lua_close(L);
}

// --- memory -----------------------------------------------------------------

size_t DaxLuaBudget::Memory::room() const { return g_kept < limit ? limit - g_kept : 0; }

void* DaxLuaBudget::allocate(void* ud, void* ptr, size_t osize, size_t nsize) {
    DaxLuaBudget* b = static_cast<DaxLuaBudget*>(ud);
    Memory& m = b->memory_;
    if (nsize == 0) {
        std::free(ptr);
        m.used -= osize;
        return nullptr;
    }
    const bool grows = nsize > osize && b->L_ != nullptr;
    if (grows) {
        // Lua raises its memory error when this returns null. Only the
        // bytes handed out are charged.
        if (m.enforced && !m.raising && m.used - osize + nsize > m.room()) {
            b->noteRefusal(false);
            return nullptr;
        }
        if (!b->chargeAllocation(nsize - osize)) {
            b->noteRefusal(true);
            return nullptr;
        }
    }
    void* block = std::realloc(ptr, nsize);
    if (block == nullptr) {
        // Lua counts on a block that shrinks never to fail: the old one
        // serves.
        return nsize <= osize ? ptr : nullptr;
    }
    m.used = m.used - osize + nsize;
    if (m.used > m.peak) m.peak = m.used;
    if (grows) {
        b->paceCollector();
    }
    return block;
}

bool DaxLuaBudget::chargeAllocation(size_t bytes) {
    if (g_open != this || !limited()) {
        return true;
    }
    // Handing a block out, filling it and collecting it later take about
    // as long as copying it. Above a third of the limit every byte brings
    // the next whole cycle of the collector nearer (paceCollector), a cycle
    // that goes through all the state holds: charge that work with it.
    Memory& m = memory_;
    unsigned long factor = 1;
    const size_t limit = m.room();
    if (m.used > limit / 3) {
        const size_t room = m.used < limit ? limit - m.used : 1;
        factor = static_cast<unsigned long>(2 * m.used / room);
        factor = factor < 1 ? 1 : (factor > 256 ? 256 : factor);
    }
    instructions_ += 1 + static_cast<unsigned long>(bytes / kDaxLuaBytesPerStep) * factor;
    const bool over_count = instruction_limit_ != 0 && instructions_ > instruction_limit_;
    if (!stopped_ && !over_count && !deadline_passed_) {
        return true;
    }
    if (!stopped_) {
        stopped_ = true;
        stopped_parsing_ = parsing_;
        if (!over_count) {
            noteTimedOut(nowMs() - run_start_ms_);
        }
    }
    // The allocator cannot raise the error itself: the next instruction
    // does, and script work goes no further meanwhile.
    hookEveryInstruction(nullptr);
    return !m.enforced || m.raising;
}

void DaxLuaBudget::paceCollector() {
    // Lua 5.1 cannot collect when an allocation fails, so garbage must not
    // fill the room a script's data needs. Above a third of the limit a
    // step of the collector is a whole cycle (step multiplier 0), and a
    // cycle starts once the state has grown from what the last one kept
    // by half the room left (the pause, read at a cycle's end). Below it
    // Lua's own pacing holds: a cycle per doubling, in small steps.
    Memory& m = memory_;
    int pause = 200;
    int stepmul = 200;
    const size_t limit = m.room();
    if (m.used > limit / 3) {
        const double p = 100.0 * (static_cast<double>(limit) + static_cast<double>(m.used)) /
                         (2.0 * static_cast<double>(m.used));
        pause = p < 100.0 ? 100 : (p > 200.0 ? 200 : static_cast<int>(p));
        stepmul = 0;
    }
    if (pause != m.pause) {
        m.pause = pause;
        lua_gc(L_, LUA_GCSETPAUSE, pause);
    }
    if (stepmul != m.stepmul) {
        m.stepmul = stepmul;
        lua_gc(L_, LUA_GCSETSTEPMUL, stepmul);
        if (stepmul == 0) {
            // The cycle the normal pacing planned may start only past the
            // limit: the next safe point runs one now.
            lua_gc(L_, LUA_GCRESTART, 0);
        }
    }
}

void DaxLuaBudget::noteRefusal(bool for_budget) {
    // Where the script stands is taken now, before Lua's error unwinds the
    // stack; the last refusal is the one that can end the run.
    Memory& m = memory_;
    m.collect = true;
    m.refused = true;
    m.for_budget = for_budget;
    lua_State* running = running_.load(std::memory_order_relaxed);
    lua_State* at = (g_open == this && running) ? running : L_;
    if (!at || !daxLuaScriptPosition(at, m.where, sizeof(m.where))) {
        m.where[0] = '\0';
    }
}

DaxLuaMemoryScope::DaxLuaMemoryScope(lua_State* L, bool enforced) : flag_(nullptr), previous_(false) {
    void* ud = nullptr;
    if (lua_getallocf(L, &ud) == &DaxLuaBudget::allocate && ud != nullptr) {
        flag_ = &static_cast<DaxLuaBudget*>(ud)->memory_.enforced;
        previous_ = *flag_;
        *flag_ = enforced;
    }
}

DaxLuaMemoryScope::~DaxLuaMemoryScope() {
    if (flag_) {
        *flag_ = previous_;
    }
}

void DaxLuaBudget::collectAfterRefusal(lua_State* thread) {
    if (!memory_.collect || L_ == nullptr) {
        return;
    }
    collect(thread ? thread : L_);
}

void DaxLuaBudget::collect(lua_State* L) {
    memory_.collect = false;
    // A collection needs a little memory (a smaller string table), which
    // must not be refused halfway.
    DaxLuaMemoryScope unlimited(L, false);
    lua_gc(L, LUA_GCCOLLECT, 0);
}

void DaxLuaBudget::collectCharged(lua_State* L) {
    chargeWork(L, static_cast<unsigned long>(memory_.used / kDaxLuaBytesPerStep));
    collect(L);
}

void DaxLuaBudget::collectCaughtRefusal(lua_State* L) {
    // A run past its limit goes no further: its end collects.
    DaxLuaBudget* b = g_open;
    if (b && b->L_ != nullptr && b->memory_.collect && !pastLimit()) {
        b->collectCharged(L);
    }
}

void DaxLuaBudget::memoryErrorText(const char* where, char* out, size_t size) const {
    char limit[32];
    limitText(memory_.limit, limit, sizeof(limit));
    std::snprintf(out, size, "%s%snot enough memory: a script may use at most %s", where, where[0] ? " " : "",
                  limit);
}

int DaxLuaBudget::explainMemoryError(int rc, const char* name) {
    if (rc != LUA_ERRMEM || !memory_.refused) {
        return rc;
    }
    char message[kDaxMsgBufSize];
    char where[sizeof(memory_.where) + 2];
    if (memory_.where[0] != '\0') {
        std::snprintf(where, sizeof(where), "%s", memory_.where);
    } else {
        std::snprintf(where, sizeof(where), "%.*s:", static_cast<int>(sizeof(where) - 2), name);
    }
    if (memory_.for_budget) {
        limitErrorText(where, message, sizeof(message));
        rc = LUA_ERRRUN;
    } else {
        memoryErrorText(where, message, sizeof(message));
    }
    lua_pop(L_, 1);
    lua_pushstring(L_, message);
    return rc;
}

void DaxLuaBudget::explainCoroutineMemoryError(lua_State* L, int status) {
    DaxLuaBudget* b = g_open;
    if (status != LUA_ERRMEM || b == nullptr || !b->memory_.refused || b->memory_.for_budget) {
        return;
    }
    // Only plain buffers live in this frame: the caller raises next.
    char message[kDaxMsgBufSize];
    b->memoryErrorText(b->memory_.where, message, sizeof(message));
    lua_pop(L, 1);
    lua_pushstring(L, message);
}

void DaxLuaBudget::makeRoom(lua_State* L, size_t bytes) {
    DaxLuaBudget* b = g_open;
    if (!b || b->L_ == nullptr) {
        return;
    }
    Memory& m = b->memory_;
    if (!m.enforced || bytes > m.room() || m.used + bytes <= m.room()) {
        return;
    }
    b->collectCharged(L);
}

// --- what the program keeps -------------------------------------------------

size_t DaxLuaBudget::keep(lua_State* L, size_t bytes, size_t replaced) {
    // What stays kept once the replaced bytes went back.
    const size_t others = g_kept - (replaced < g_kept ? replaced : g_kept);
    DaxLuaBudget* b = g_open;
    void* ud = nullptr;
    if (!L || !b || lua_getallocf(L, &ud) != &DaxLuaBudget::allocate || ud != b) {
        g_kept = others;
        return 0;
    }
    const Memory& m = b->memory_;
    const size_t room = others < m.limit ? m.limit - others : 0;
    if (m.used <= room && bytes <= room - m.used) {
        g_kept = others + bytes;
        return bytes;
    }
    char where[160];
    positionOrScript(L, where, sizeof(where));
    char limit[32];
    limitText(m.limit, limit, sizeof(limit));
    char message[kDaxMsgBufSize];
    std::snprintf(message, sizeof(message),
                  "%s not enough memory: a script may use at most %s (%s would keep %zu bytes more beside %zu kept)",
                  where, limit, daxErrorFunction().c_str(), bytes, others);
    throw DaxException(message);
}

void DaxLuaBudget::release(size_t bytes) { g_kept -= bytes < g_kept ? bytes : g_kept; }

size_t DaxLuaBudget::keptBytes() { return g_kept; }

// --- output -----------------------------------------------------------------

bool DaxLuaBudget::takeLogLine(lua_State* L) {
    if (logged_lines_ > kDaxLuaMaxLogLines) {
        return false;
    }
    if (++logged_lines_ <= kDaxLuaMaxLogLines) {
        return true;
    }
    char where[160];
    logPrefix(L, where, sizeof(where));
    daxLogMessage(1, 1,
                  "%s%s: the scripts of this Lua state logged %lu lines, the most they may; later lines are dropped",
                  where, daxErrorFunction().c_str(), kDaxLuaMaxLogLines);
    return false;
}

bool DaxLuaBudget::beginPrintLine(lua_State* L) {
    if (printed_lines_ > kDaxLuaMaxPrintLines) {
        return false;
    }
    if (printed_lines_ < kDaxLuaMaxPrintLines && printed_bytes_ < kDaxLuaMaxPrintBytes) {
        ++printed_lines_;
        return true;
    }
    // Past the bound: this line is dropped, and the lines from now on.
    printed_lines_ = kDaxLuaMaxPrintLines + 1;
    char where[160];
    logPrefix(L, where, sizeof(where));
    daxLogMessage(1, 1,
                  "%sprint: the scripts of this Lua state printed %lu lines or %zu bytes, the most they may; later "
                  "output is dropped",
                  where, kDaxLuaMaxPrintLines, kDaxLuaMaxPrintBytes);
    return false;
}

size_t DaxLuaBudget::takePrintBytes(size_t bytes) {
    const size_t left = kDaxLuaMaxPrintBytes - printed_bytes_;
    const size_t take = bytes < left ? bytes : left;
    printed_bytes_ += take;
    return take;
}

// --- runs, the count and the clock --------------------------------------------

DaxLuaClock DaxLuaBudget::setClock(DaxLuaClock clock) { return std::exchange(g_clock, clock); }

uint32_t DaxLuaBudget::now() { return nowMs(); }

DaxLuaBudget::Run::Run(DaxLuaBudget& budget) : budget_(budget) {
    DaxLuaBudget& b = budget_;
    if (b.run_depth_++ == 0) {
        b.instructions_ = 0;
        b.run_start_ms_ = nowMs();
        b.stopped_ = false;
        b.timed_out_ = false;
        b.stopped_parsing_ = false;
        b.stopped_doing_[0] = '\0';
        b.elapsed_ms_ = 0;
        b.deadline_passed_ = 0;
        b.armTimer();
        // Without a timer only the clock tells the deadline: the count
        // hook comes often enough to read it as a loop of steps that count
        // little goes on.
        const bool watched = b.time_limit_ms_ == 0 || b.timer_armed_;
        b.count_step_ = watched ? kDaxLuaCountStep : static_cast<int>(kDaxLuaClockInstructions);
        b.coroutine_count_step_ = b.count_step_ < kDaxLuaCoroutineCountStep ? b.count_step_ : kDaxLuaCoroutineCountStep;
        b.clock_step_ = b.timer_armed_ ? kDaxLuaTimedClockInstructions : kDaxLuaClockInstructions;
        b.next_clock_ = b.clock_step_;
        b.entered_count_ = 0;
    }
    b.memory_.refused = false;
    // A nested run goes on counting where its caller is; a script run by a
    // run past its limit is stopped at once too.
    b.hookThread(b.L_);
}

DaxLuaBudget::Run::~Run() {
    if (--budget_.run_depth_ == 0) {
        budget_.disarmTimer();
    }
}

void DaxLuaBudget::setHook(lua_State* thread, int count) {
    if (count == 0) {
        lua_sethook(thread, nullptr, 0, 0);
    } else {
        lua_sethook(thread, hook, LUA_MASKCOUNT, count);
    }
    if (deadline_passed_ && count != 1) {
        // The timer fired while the hook was being set: it stands.
        lua_sethook(thread, hook, LUA_MASKCOUNT, 1);
    }
}

void DaxLuaBudget::hookThread(lua_State* thread) {
    const bool limits = instruction_limit_ != 0 || time_limit_ms_ != 0;
    int count = 0;
    if (limits && stopped_) {
        count = 1;
    } else if (limits) {
        count = countStep(thread);
    }
    const bool hooked = count == 0 ? lua_gethookmask(thread) == 0
                                   : lua_gethook(thread) == hook && lua_gethookmask(thread) == LUA_MASKCOUNT &&
                                         lua_gethookcount(thread) == count;
    if (!hooked) {
        setHook(thread, count);
    }
}

void DaxLuaBudget::hook(lua_State* L, lua_Debug* ar) {
    // L may be a coroutine of the open budget's state, which counts too.
    DaxLuaBudget* b = g_open;
    if (!b || b->L_ == nullptr) {
        return;
    }
    const int count = lua_gethookcount(L);
    // No collection, nor anything else that may allocate, happens here
    // unless the run stops: while a hook runs, Lua 5.1 takes the top of the
    // interrupted function's stack to be the values in use (which may lie
    // below its registers), and a collection then may shrink the stack
    // under the registers it goes on to write.
    if (count != b->countStep(L)) {
        // Every instruction is hooked: the thread counts as before unless
        // the run is past its limit.
        b->hookThread(L);
    }
    if (!b->spendsPastLimit(L, static_cast<unsigned long>(count), false)) {
        return;
    }
    // Only plain buffers live in this frame: lua_error jumps out of it.
    char where[160];
    lua_getinfo(L, "Sl", ar);
    std::snprintf(where, sizeof(where), "%s:%d:", ar->short_src, ar->currentline);
    b->raiseLimitError(L, where);
}

bool DaxLuaBudget::spendsPastLimit(lua_State* L, unsigned long steps, bool read_clock) {
    // Lua code the program runs on the state between runs is not counted.
    if (!limited()) {
        return false;
    }
    if (!stopped_) {
        instructions_ += steps;
        if (instructions_ >= next_clock_) {
            // Divided only when the count reaches a reading: a coroutine's
            // count event comes every 100 instructions, and a division
            // takes tens of cycles.
            read_clock = true;
            next_clock_ = (instructions_ / clock_step_ + 1) * clock_step_;
        }
        if (instruction_limit_ != 0 && instructions_ > instruction_limit_) {
            stopped_ = true;
        } else if ((read_clock || deadline_passed_) && outOfTime()) {
            stopped_ = true;
        } else {
            return false;
        }
        stopped_parsing_ = parsing_;
    }
    // From now on every instruction meets the caller's error again, so a
    // script that catches it with pcall cannot go on: the run ends.
    hookEveryInstruction(L);
    return true;
}

bool DaxLuaBudget::outOfTime() {
    if (timed_out_) {
        return true;
    }
    if (time_limit_ms_ == 0) {
        return false;
    }
    const uint32_t elapsed = nowMs() - run_start_ms_;
    if (!deadline_passed_ && elapsed <= time_limit_ms_) {
        return false;
    }
    noteTimedOut(elapsed);
    return true;
}

void DaxLuaBudget::noteTimedOut(uint32_t elapsed_ms) {
    timed_out_ = true;
    elapsed_ms_ = elapsed_ms;
}

void DaxLuaBudget::hookEveryInstruction(lua_State* thread) {
    for (lua_State* t : {thread, L_, running_.load(std::memory_order_relaxed)}) {
        if (t != nullptr) {
            lua_sethook(t, hook, LUA_MASKCOUNT, 1);
        }
    }
}

void DaxLuaBudget::limitErrorText(const char* where, char* out, size_t size) const {
    const char* gap = where[0] ? " " : "";
    char doing[sizeof(stopped_doing_) + 8] = "";
    const char* hint = "a loop without end?";
    if (stopped_parsing_) {
        std::snprintf(doing, sizeof(doing), " while parsing");
        hint = "a source too long or too complex?";
    } else if (stopped_doing_[0] != '\0') {
        std::snprintf(doing, sizeof(doing), " while %s", stopped_doing_);
        hint = "a file too large or too complex?";
    }
    if (timed_out_) {
        std::snprintf(out, size, "%s%sstopped after %.1f seconds%s, the longest one run may take is %.1f seconds (%s)",
                      where, gap, elapsed_ms_ / 1000.0, doing, time_limit_ms_ / 1000.0, hint);
    } else {
        std::snprintf(out, size, "%s%sstopped after %lu instructions%s, the most one run may take (%s)", where, gap,
                      instruction_limit_, doing, hint);
    }
}

void DaxLuaBudget::raiseLimitError(lua_State* L, const char* where) {
    char message[kDaxMsgBufSize];
    limitErrorText(where, message, sizeof(message));
    // The allocator refuses script allocations past the limit, but not the
    // error text itself.
    memory_.raising = true;
    lua_pushstring(L, message);
    memory_.raising = false;
    lua_error(L);
    std::abort();  // lua_error does not return
}

void DaxLuaBudget::chargeWork(lua_State* L, unsigned long steps) {
    DaxLuaBudget* b = g_open;
    if (!b || !b->spendsPastLimit(L, steps, false)) {
        return;
    }
    // Only plain buffers live in this frame: lua_error jumps out of it.
    char where[160];
    if (!daxLuaScriptPosition(L, where, sizeof(where))) {
        where[0] = '\0';
    }
    b->raiseLimitError(L, where);
}

void DaxLuaBudget::chargeProgramWork(lua_State* L, unsigned long steps) {
    DaxLuaBudget* b = g_open;
    const bool stopped_before = b && b->stopped_;
    if (!b || !b->spendsPastLimit(L, steps, false)) {
        return;
    }
    // A deadline met inside a library (a decoder) is raised once the
    // library has given up, which may take a while: the error gives the
    // time the run really took.
    if (stopped_before && b->timed_out_) {
        b->noteTimedOut(nowMs() - b->run_start_ms_);
    }
    char where[160];
    positionOrScript(L, where, sizeof(where));
    char message[kDaxMsgBufSize];
    b->limitErrorText(where, message, sizeof(message));
    throw DaxException(message);
}

bool DaxLuaBudget::betweenStepsPastLimit(lua_State* L, unsigned long steps, bool& newly) {
    DaxLuaBudget* b = g_open;
    newly = false;
    if (!b) {
        return false;
    }
    // The deadline's timer sets a flag that costs nothing to read; without
    // one the clock is read for every step.
    const bool stopped_before = b->stopped_;
    if (!b->spendsPastLimit(L, steps, !b->timer_armed_)) {
        return false;
    }
    newly = !stopped_before;
    return true;
}

bool DaxLuaBudget::parsingPastLimit(lua_State* L, unsigned long steps) {
    // A stop while parsing is marked so by setParsing's mark.
    bool newly = false;
    return betweenStepsPastLimit(L, steps, newly);
}

bool DaxLuaBudget::setParsing(lua_State* L, bool parsing) {
    void* ud = nullptr;
    if (lua_getallocf(L, &ud) != &DaxLuaBudget::allocate || ud == nullptr) {
        return false;
    }
    return std::exchange(static_cast<DaxLuaBudget*>(ud)->parsing_, parsing);
}

bool DaxLuaBudget::programStepPastLimit(unsigned long steps, const char* doing) {
    bool newly = false;
    if (!betweenStepsPastLimit(nullptr, steps, newly)) {
        return false;
    }
    if (newly) {
        std::snprintf(g_open->stopped_doing_, sizeof(g_open->stopped_doing_), "%s", doing);
    }
    return true;
}

lua_State* DaxLuaBudget::runningThread() {
    const DaxLuaBudget* b = g_open;
    if (!b) {
        return nullptr;
    }
    lua_State* running = b->running_.load(std::memory_order_relaxed);
    return running ? running : b->L_;
}

void DaxLuaBudget::raiseParsingStop(lua_State* L, const char* where) {
    DaxLuaBudget* b = g_open;
    DAX_ASSERT(b != nullptr);
    b->raiseLimitError(L, where);
}

bool DaxLuaBudget::pastLimit() {
    const DaxLuaBudget* b = g_open;
    return b && b->limited() && b->stopped_;
}

void DaxLuaBudget::stopPastLimit(lua_State* L, int status) {
    if (status == 0 || !pastLimit()) {
        return;
    }
    DaxLuaBudget* b = g_open;
    if (status == LUA_ERRMEM && b->memory_.for_budget) {
        // Only plain buffers live in this frame: lua_error jumps out of it.
        char where[sizeof(b->memory_.where)];
        std::memcpy(where, b->memory_.where, sizeof(where));
        b->raiseLimitError(L, where);
    }
    lua_error(L);
}

lua_State* DaxLuaBudget::enterCoroutine(lua_State* co) {
    DaxLuaBudget* b = g_open;
    if (!b) {
        return nullptr;
    }
    // A coroutine keeps its count between resumes: one that yields after a
    // few instructions counts them all the same. But what it ran after its
    // last count event is never counted when it ends or is dropped, or in
    // this run when its next count event comes in a later one: so it counts
    // in small steps, and is charged one step as it starts and as the run
    // first enters it (again once it has dropped out of the coroutines the
    // run entered last). The run is then charged at least what its
    // coroutines ran, however many it makes or resumes, and an iterator
    // resumed a million times is charged one step.
    lua_State* previous = b->running_.exchange(co, std::memory_order_relaxed);
    b->hookThread(co);
    if (b->limited() && (!b->enteredLately(co) || lua_status(co) == 0)) {
        // Past the limit, its next instruction raises the run's error.
        b->spendsPastLimit(co, static_cast<unsigned long>(b->coroutine_count_step_), false);
    }
    return previous;
}

bool DaxLuaBudget::enteredLately(lua_State* co) {
    // The coroutines entered last, the latest first: a hit moves to the
    // front, a miss goes there and drops the oldest.
    int i = 0;
    while (i < entered_count_ && entered_[i] != co) ++i;
    const bool found = i < entered_count_;
    if (!found && entered_count_ < kEnteredKept) ++entered_count_;
    for (int j = found ? i : entered_count_ - 1; j > 0; --j) entered_[j] = entered_[j - 1];
    entered_[0] = co;
    return found;
}

void DaxLuaBudget::leaveCoroutine(lua_State* previous) {
    DaxLuaBudget* b = g_open;
    if (!b) {
        return;
    }
    b->running_.store(previous, std::memory_order_relaxed);
}

// --- the deadline's timer -----------------------------------------------------

void DaxLuaBudget::onDeadline(int /*signal*/, siginfo_t* info, void* /*context*/) {
    const int saved_errno = errno;
    DaxLuaBudget* b = g_timed.load(std::memory_order_relaxed);
    if (b != nullptr && info->si_value.sival_int == b->timer_serial_) {
        b->deadline_passed_ = 1;
        b->hookEveryInstruction(nullptr);
    }
    errno = saved_errno;
}

void DaxLuaBudget::armTimer() {
    if (time_limit_ms_ == 0 || g_clock != nullptr || L_ == nullptr) {
        return;
    }
    static std::once_flag handler_set;
    static bool handler_ok = false;
    std::call_once(handler_set, [] {
        struct sigaction action;
        std::memset(&action, 0, sizeof(action));
        action.sa_sigaction = &DaxLuaBudget::onDeadline;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        handler_ok = sigaction(deadlineSignal(), &action, nullptr) == 0;
    });
    if (!handler_ok) {
        return;  // the clock alone decides, read by the hook
    }
    // The signal goes to the thread that runs the script, whose hook it sets.
    static int serial = 0;
    timer_serial_ = ++serial;
    struct sigevent event;
    std::memset(&event, 0, sizeof(event));
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = deadlineSignal();
    event.sigev_value.sival_int = timer_serial_;
    event._sigev_un._tid = static_cast<pid_t>(::syscall(SYS_gettid));
    if (timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) {
        return;
    }
    struct itimerspec when;
    std::memset(&when, 0, sizeof(when));
    when.it_value.tv_sec = static_cast<time_t>(time_limit_ms_ / 1000);
    when.it_value.tv_nsec = static_cast<long>(time_limit_ms_ % 1000) * 1000000L;
    g_timed.store(this, std::memory_order_relaxed);
    if (timer_settime(timer_, 0, &when, nullptr) != 0) {
        g_timed.store(nullptr, std::memory_order_relaxed);
        timer_delete(timer_);
        return;
    }
    timer_armed_ = true;
}

void DaxLuaBudget::disarmTimer() {
    if (!timer_armed_) {
        return;
    }
    timer_armed_ = false;
    timer_delete(timer_);
    // A signal still on its way finds no run of its number.
    timer_serial_ = 0;
    g_timed.store(nullptr, std::memory_order_relaxed);
}
