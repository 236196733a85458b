#include "dax2/dax_lua_budget.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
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

// The clock a test installed, or null for the thread's own time (and the
// timer).
DaxLuaClock g_clock = nullptr;

// The budget whose run the armed timer's signal stops, or null.
std::atomic<DaxLuaBudget*> g_timed{nullptr};

uint64_t monotonicNs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace

// The time of the thread that runs a script: the monotonic clock less the
// time the thread waited, ready to run, for a processor other threads
// held (its run delay, which Linux keeps in /proc/thread-self/schedstat).
// It moves while the thread works and while it waits for what it asked for
// (a file on a slow file system, a disk that fails), never while other
// programs hold its processor. Where the kernel does not tell the run
// delay (no schedstat, or one that stays 0), it is the monotonic clock.
// Read by the thread itself and by the deadline's timer's signal on that
// thread: only calls that are safe in a signal handler.
struct DaxLuaOwnClock {
    int fd = -1;      // the thread's schedstat; -1: not yet opened
    pid_t pid = 0;    // the process it was opened in (a forked child opens its own)
    bool unreadable = false;
    uint64_t last = 0;  // the last reading, below which none goes

    ~DaxLuaOwnClock() {
        if (fd >= 0) ::close(fd);
    }

    uint64_t nowNs() {
        const pid_t self = ::getpid();
        if (pid != self) {
            // Opened in the parent of this process, for its thread: not ours.
            if (fd >= 0) ::close(fd);
            fd = -1;
            pid = self;
            unreadable = false;
            last = 0;
        }
        if (fd < 0 && !unreadable) {
            fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
            unreadable = fd < 0;
        }
        // The delay is read after the clock: a wait for the processor
        // between the two makes this reading low, never high, and the
        // next one right (no reading goes below the last).
        const uint64_t now = monotonicNs();
        uint64_t delay = 0;
        if (!unreadable && !runDelay(delay)) {
            ::close(fd);
            fd = -1;
            unreadable = true;
        }
        const uint64_t own = now > delay ? now - delay : 0;
        if (own > last) last = own;
        return last;
    }

private:
    // The second number of "<run ns> <run delay ns> <slices>".
    bool runDelay(uint64_t& delay) const {
        char text[96];
        const ssize_t n = ::pread(fd, text, sizeof(text) - 1, 0);
        if (n <= 0) return false;
        const char* p = text;
        const char* const end = text + n;
        while (p < end && *p >= '0' && *p <= '9') ++p;
        if (p == end || *p != ' ') return false;
        ++p;
        uint64_t value = 0;
        const char* digits = p;
        while (p < end && *p >= '0' && *p <= '9') value = value * 10 + static_cast<uint64_t>(*p++ - '0');
        if (p == digits) return false;
        delay = value;
        return true;
    }
};

namespace {

thread_local DaxLuaOwnClock t_own_clock;

uint32_t nowMs() { return g_clock ? g_clock() : static_cast<uint32_t>(t_own_clock.nowNs() / 1000000u); }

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

// The head of Lua 5.1's lua_State (lstate.h) up to its hook, field for
// field: the public API tells a thread's count step (lua_gethookcount) but
// not how far its count has gone since its last event. Used only once
// threadLayoutMatches has found it right.
struct LuaThreadHead {
    void* next;
    unsigned char type;
    unsigned char marked;
    unsigned char status;
    void* top;
    void* base;
    void* global;
    void* call;
    const void* saved_pc;
    void* stack_last;
    void* stack;
    void* end_call;
    void* base_call;
    int stack_size;
    int call_size;
    unsigned short c_calls;
    unsigned short base_c_calls;
    unsigned char hook_mask;
    unsigned char allow_hook;
    int base_hook_count;
    int hook_count;  // the instructions left to the next count event
    lua_Hook hook;
};

template <typename T>
T threadField(lua_State* L, size_t offset) {
    T value;
    std::memcpy(&value, reinterpret_cast<const char*>(L) + offset, sizeof(value));
    return value;
}

// Whether the Lua this program runs on lays its threads out as
// LuaThreadHead says: what lua_sethook sets on L is read back there, for
// two different counts.
bool threadLayoutMatches(lua_State* L, lua_Hook hook) {
    bool matches = true;
    for (const int count : {0x5a5a7, 0x3c3c1}) {
        lua_sethook(L, hook, LUA_MASKCOUNT, count);
        matches = matches && threadField<int>(L, offsetof(LuaThreadHead, base_hook_count)) == count &&
                  threadField<int>(L, offsetof(LuaThreadHead, hook_count)) == count &&
                  threadField<unsigned char>(L, offsetof(LuaThreadHead, hook_mask)) == LUA_MASKCOUNT &&
                  threadField<lua_Hook>(L, offsetof(LuaThreadHead, hook)) == hook;
    }
    lua_sethook(L, nullptr, 0, 0);
    return matches;
}

// Whether ranSinceCountEvent may read a thread's count: checked on the
// first state the program opens (every state runs on the same Lua).
int g_count_readable = -1;  // unknown

// The instructions thread ran since its last count event, whose step is
// step: exactly where its count can be read, else the whole step (never
// less than it ran).
int ranSinceCountEvent(lua_State* thread, int step) {
    if (g_count_readable != 1) {
        return step;
    }
    const int left = threadField<int>(thread, offsetof(LuaThreadHead, hook_count));
    return left >= 1 && left <= step ? step - left : step;
}

// The head of Lua 5.1's global_State (lstate.h) up to the collector's
// step multiplier, field for field: the API neither tells whether a cycle
// of the collector has ended nor sets where the next one starts. Used only
// once collectorLayoutMatches has found it right.
struct LuaGlobalHead {
    void* strings_hash;
    unsigned int strings_used;
    int strings_size;
    lua_Alloc frealloc;
    void* ud;
    unsigned char currentwhite;  // flips at each cycle's atomic step
    unsigned char gcstate;       // the cycle's phase; kCollectorPaused between cycles
    int sweepstrgc;
    void* rootgc;
    void* sweepgc;
    void* gray;
    void* grayagain;
    void* weak;
    void* tmudata;
    char* buff_buffer;
    size_t buff_n;
    size_t buff_size;
    size_t GCthreshold;  // the bytes at which the next cycle starts
    size_t totalbytes;
    size_t estimate;
    size_t gcdept;
    int gcpause;
    int gcstepmul;
};

constexpr unsigned char kCollectorPaused = 0;  // Lua's GCSpause
constexpr unsigned char kWhiteBits = 3;        // the two whites of currentwhite
constexpr size_t kThresholdStopped = SIZE_MAX - 2;  // Lua's MAX_LUMEM, the threshold lua_gc(LUA_GCSTOP) sets

template <typename T>
T globalField(const unsigned char* g, size_t offset) {
    T value;
    std::memcpy(&value, g + offset, sizeof(value));
    return value;
}

// The global state of thread L (its l_G), as LuaThreadHead reads it.
unsigned char* globalOf(lua_State* L) {
    return static_cast<unsigned char*>(threadField<void*>(L, offsetof(LuaThreadHead, global)));
}

size_t stateBytes(lua_State* L) {
    return (static_cast<size_t>(lua_gc(L, LUA_GCCOUNT, 0)) << 10) + static_cast<size_t>(lua_gc(L, LUA_GCCOUNTB, 0));
}

// Whether the Lua this program runs on lays out the global state of L (a
// new state whose allocator is allocf with ud) as LuaGlobalHead says: what
// lua_getallocf and lua_gc tell and set is read back there, and the phase
// and white seen after whole collections are a paused collector's, the
// white flipping at each.
bool collectorLayoutMatches(lua_State* L, lua_Alloc allocf, void* ud) {
    const unsigned char* g = globalOf(L);
    if (g == nullptr) {
        return false;
    }
    bool matches = globalField<lua_Alloc>(g, offsetof(LuaGlobalHead, frealloc)) == allocf &&
                   globalField<void*>(g, offsetof(LuaGlobalHead, ud)) == ud &&
                   globalField<size_t>(g, offsetof(LuaGlobalHead, totalbytes)) == stateBytes(L);
    const int pause = lua_gc(L, LUA_GCSETPAUSE, 0x5a5a);
    matches = matches && globalField<int>(g, offsetof(LuaGlobalHead, gcpause)) == 0x5a5a;
    lua_gc(L, LUA_GCSETPAUSE, pause);
    const int stepmul = lua_gc(L, LUA_GCSETSTEPMUL, 0x3c3c);
    matches = matches && globalField<int>(g, offsetof(LuaGlobalHead, gcstepmul)) == 0x3c3c;
    lua_gc(L, LUA_GCSETSTEPMUL, stepmul);
    lua_gc(L, LUA_GCSTOP, 0);
    matches = matches && globalField<size_t>(g, offsetof(LuaGlobalHead, GCthreshold)) == kThresholdStopped;
    lua_gc(L, LUA_GCRESTART, 0);
    matches = matches && globalField<size_t>(g, offsetof(LuaGlobalHead, GCthreshold)) == stateBytes(L);
    unsigned char whites[2] = {};
    for (unsigned char& white : whites) {
        lua_gc(L, LUA_GCCOLLECT, 0);
        white = globalField<unsigned char>(g, offsetof(LuaGlobalHead, currentwhite)) & kWhiteBits;
        matches = matches && globalField<unsigned char>(g, offsetof(LuaGlobalHead, gcstate)) == kCollectorPaused &&
                  (white == 1 || white == 2);
    }
    return matches && whites[0] != whites[1];
}

// Whether the budget may read and pace the collector through
// LuaGlobalHead: checked on the first state the program opens.
int g_collector_readable = -1;  // unknown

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
    cycles_ = 0;
    running_ = nullptr;
    logged_lines_ = 0;
    printed_lines_ = 0;
    printed_bytes_ = 0;
    L_ = lua_newstate(&DaxLuaBudget::allocate, this);
    if (L_ == nullptr) {
        return nullptr;
    }
    g_open = this;
    if (g_count_readable < 0) {
        g_count_readable = threadLayoutMatches(L_, &DaxLuaBudget::hook) ? 1 : 0;
    }
    if (g_collector_readable < 0) {
        g_collector_readable = g_count_readable == 1 && collectorLayoutMatches(L_, &DaxLuaBudget::allocate, this);
    }
    collector_ = g_collector_readable == 1 ? globalOf(L_) : nullptr;
    if (collector_ != nullptr) {
        memory_.white_seen = collector_[offsetof(LuaGlobalHead, currentwhite)] & kWhiteBits;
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
    collector_ = nullptr;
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
    // Every allocation of a script comes here, so the common case (a block
    // that grows, far from every limit) takes no call but realloc's.
    const bool grows = nsize > osize && b->L_ != nullptr;
    size_t room = 0;
    if (grows) {
        if (b->collector_ != nullptr) {
            b->noticeCycleEnd();
        }
        // Lua raises its memory error when this returns null. Only the
        // bytes handed out are charged.
        room = m.room();
        if (m.enforced && !m.raising && m.used - osize + nsize > room) {
            b->noteRefusal(false);
            return nullptr;
        }
        if (g_open == b && b->limited() && !b->chargeAllocation(nsize - osize)) {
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
    if (m.used > m.high) m.high = m.used;
    if (nsize > osize) m.allocated += nsize - osize;
    if (grows && (m.used > room / 3 ? 0 : 200) != m.stepmul) {
        b->paceCollector();
    }
    return block;
}

inline bool DaxLuaBudget::chargeAllocation(size_t bytes) {
    // Handing a block out, filling it and collecting it later take about
    // as long as copying it. Above a third of the limit every byte brings
    // the next whole cycle of the collector nearer, a cycle that goes
    // through all the state holds then: that work is charged with the
    // bytes until it (paceAfterCycle).
    if (!stopped_) {
        instructions_ += 1 + static_cast<unsigned long>(bytes / kDaxLuaBytesPerStep) * memory_.factor;
        const bool over_count = instruction_limit_ != 0 && instructions_ > instruction_limit_;
        if (!over_count && !deadline_passed_) {
            return true;
        }
    }
    return stopAllocation();
}

bool DaxLuaBudget::stopAllocation() {
    Memory& m = memory_;
    if (!stopped_) {
        const bool over_count = instruction_limit_ != 0 && instructions_ > instruction_limit_;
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
    // Below a third of the limit Lua's own pacing holds: a cycle once the
    // state has doubled, in small steps. Above it a step of the collector
    // is a whole cycle (step multiplier 0), which ends knowing what is
    // alive (paceAfterCycle).
    Memory& m = memory_;
    const size_t room = m.room();
    const int stepmul = m.used > room / 3 ? 0 : 200;
    if (stepmul != m.stepmul) {
        m.stepmul = stepmul;
        lua_gc(L_, LUA_GCSETSTEPMUL, stepmul);
        if (stepmul == 0 && m.next_cycle > room) {
            // The cycle planned may start only past the limit (none has
            // ended yet, or the room shrank since): the next safe point
            // runs one now.
            lua_gc(L_, LUA_GCRESTART, 0);
        }
    }
}

void DaxLuaBudget::paceAfterCycle() {
    // The next cycle starts once the state has grown to next_cycle, the
    // collector's threshold, planned by what the cycle found alive. Below
    // a third of the room, Lua's pacing: a cycle per doubling. Above it,
    // once the state has grown by half the room left, so that garbage is
    // collected long before the limit. When less than a quarter of the
    // room is left, once only a thirty-second is: a script
    // whose data grows toward the limit gets there in one more cycle, not
    // in one for every halving of the room, while one that makes garbage
    // beside much data still has it collected. When a cycle leaves less
    // than a thirty-second, the script cannot go on for long (every cycle
    // would go through the whole state for a few bytes): no cycle comes
    // before the limit, and the allocation that would pass it is refused.
    Memory& m = memory_;
    const size_t room = m.room();
    const size_t live = m.used > 0 ? m.used : 1;
    const size_t left = live < room ? room - live : 0;
    size_t next = 2 * live;
    if (live > room / 3) {
        if (left <= room / 32) {
            next = 2 * (room + live);
        } else if (left < room / 4) {
            next = room - room / 32;
        } else {
            next = live + left / 2;
        }
    }
    // The collector has set its threshold from its pause already when the
    // end is noticed: the plan replaces it. The pause stays near the plan
    // too, for an end noticed late (two whole collections a script asks
    // for, back to back): Lua's threshold is (live / 100) * pause, the pause
    // rounded up and at least 101, as a pause of 100 runs a cycle at every
    // step.
    const double planned = std::ceil(100.0 * static_cast<double>(next) / static_cast<double>(live));
    const int pause = planned > 1e9 ? 1000000000 : (planned < 101.0 ? 101 : static_cast<int>(planned));
    lua_gc(L_, LUA_GCSETPAUSE, pause);
    std::memcpy(collector_ + offsetof(LuaGlobalHead, GCthreshold), &next, sizeof(next));
    m.next_cycle = next;
    // What the cycle freed: what the last one left and what was handed out
    // since, less what is alive now.
    const size_t before = m.live + m.allocated;
    const size_t freed = before > live ? before - live : 0;
    m.found_full = m.after_run && live > room / 3 && freed < room / 32;
    m.live = live;
    m.allocated = 0;
    // The next cycle goes through about all the state holds then: each
    // byte until it is charged its share.
    m.factor = 1;
    if (live > room / 3 && next <= room && next > live) {
        const size_t share = next / (next - live);
        m.factor = share > 256 ? 256 : static_cast<unsigned long>(share);
    }
}

void DaxLuaBudget::noticeCycleEnd() {
    // A cycle is under way unless the collector is paused; one has ended
    // since the last look when it is paused again after being seen under
    // way, or with the other white (a whole cycle between two looks, which
    // hands nothing out: its atomic step flips the white once).
    Memory& m = memory_;
    if (collector_[offsetof(LuaGlobalHead, gcstate)] != kCollectorPaused) {
        m.busy_seen = true;
        return;
    }
    const unsigned char white = collector_[offsetof(LuaGlobalHead, currentwhite)] & kWhiteBits;
    if (white == m.white_seen && !m.busy_seen) {
        return;
    }
    m.white_seen = white;
    m.busy_seen = false;
    ++cycles_;
    paceAfterCycle();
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
    memory_.collect = false;
    if (limited()) {
        const bool late = deadline_passed_ || (time_limit_ms_ != 0 && nowMs() - run_start_ms_ > time_limit_ms_);
        if (stopped_ || late) {
            return;
        }
    }
    lua_State* L = thread ? thread : L_;
    memory_.after_run = true;
    if (worthCollecting()) {
        // Charged as collectCharged charges it, though the run ends with it.
        if (limited()) {
            instructions_ += static_cast<unsigned long>(memory_.used / kDaxLuaBytesPerStep);
        }
        collect(L);
    } else {
        stepAfterRefusal(L);
    }
    memory_.after_run = false;
}

bool DaxLuaBudget::worthCollecting() const {
    const Memory& m = memory_;
    return !m.found_full || m.allocated >= m.room() / 32;
}

void DaxLuaBudget::stepAfterRefusal(lua_State* L) {
    Memory& m = memory_;
    // Lua's step goes through (GCSTEPSIZE / 100) * stepmul bytes, or their
    // worth in objects swept: 10 * stepmul.
    const size_t work = m.used / kDaxLuaFullStateSteps + 1;
    const size_t stepmul = work / 10 + 1;
    if (limited()) {
        instructions_ += static_cast<unsigned long>(work / kDaxLuaBytesPerStep);
    }
    DaxLuaMemoryScope unlimited(L, false);
    lua_gc(L, LUA_GCSETSTEPMUL, stepmul > INT_MAX ? INT_MAX : static_cast<int>(stepmul));
    const bool ended = lua_gc(L, LUA_GCSTEP, 0) != 0;
    lua_gc(L, LUA_GCSETSTEPMUL, m.stepmul);
    if (ended) {
        // The end plans the next cycle, and what the cycle found decides
        // how the next refused run ends.
        if (collector_ != nullptr) {
            noticeCycleEnd();
        }
    } else {
        lua_gc(L, LUA_GCSTOP, 0);
    }
}

void DaxLuaBudget::collect(lua_State* L) {
    memory_.collect = false;
    // A collection needs a little memory (a smaller string table), which
    // must not be refused halfway.
    DaxLuaMemoryScope unlimited(L, false);
    lua_gc(L, LUA_GCCOLLECT, 0);
    if (collector_ != nullptr) {
        noticeCycleEnd();
    }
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
        if (g_clock != nullptr) {
            b.run_start_ms_ = g_clock();
        } else {
            b.own_clock_ = &t_own_clock;
            b.run_start_ns_ = t_own_clock.nowNs();
            b.run_start_ms_ = static_cast<uint32_t>(b.run_start_ns_ / 1000000u);
        }
        b.stopped_ = false;
        b.timed_out_ = false;
        b.stopped_parsing_ = false;
        b.stopped_doing_[0] = '\0';
        b.stopped_on_file_ = false;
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
        // The run's own peak starts from what the state holds now.
        Memory& m = b.memory_;
        m.peak = m.peak > m.high ? m.peak : m.high;
        m.high = m.used;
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
        hint = stopped_on_file_ ? "a file system too slow?" : "a file too large or too complex?";
    }
    // A run that held much of its memory may have spent its time on the
    // collector's cycles over it: the text says how much it held.
    char held[96] = "";
    const size_t most = memory_.high;
    if (most > memory_.limit / 2) {
        char limit[32];
        limitText(memory_.limit, limit, sizeof(limit));
        if (memory_.limit % (size_t(1) << 20) == 0) {
            std::snprintf(held, sizeof(held), "; it held %zu MB of its %s", most >> 20, limit);
        } else {
            std::snprintf(held, sizeof(held), "; it held %zu bytes of its %s", most, limit);
        }
    }
    if (timed_out_) {
        std::snprintf(out, size,
                      "%s%sstopped after %.1f seconds%s, the longest one run may take is %.1f seconds (%s)%s", where,
                      gap, elapsed_ms_ / 1000.0, doing, time_limit_ms_ / 1000.0, hint, held);
    } else {
        std::snprintf(out, size, "%s%sstopped after %lu instructions%s, the most one run may take (%s)%s", where, gap,
                      instruction_limit_, doing, hint, held);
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

bool DaxLuaBudget::fileStepPastLimit(const char* doing, const char* name) {
    DaxLuaBudget* b = g_open;
    if (!b || !b->limited()) {
        return false;
    }
    const bool stopped_before = b->stopped_;
    if (!b->spendsPastLimit(nullptr, 0, !b->timer_armed_ && g_clock == nullptr)) {
        return false;
    }
    if (!stopped_before) {
        // Reading a script's source is no parsing, though lua_load reads it.
        std::snprintf(b->stopped_doing_, sizeof(b->stopped_doing_), "%s %s", doing, name);
        b->stopped_parsing_ = false;
        b->stopped_on_file_ = true;
    }
    return true;
}

void DaxLuaBudget::stopText(char* out, size_t size) {
    const DaxLuaBudget* b = g_open;
    if (b == nullptr) {
        std::snprintf(out, size, "stopped");
        return;
    }
    b->limitErrorText("", out, size);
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
    // A coroutine made before the limit was set, made by a thread with
    // another step, or stopped in an earlier run is hooked anew; past the
    // limit, its next instruction raises the run's error.
    lua_State* previous = b->running_.exchange(co, std::memory_order_relaxed);
    b->hookThread(co);
    return previous;
}

bool DaxLuaBudget::leaveCoroutine(lua_State* co, lua_State* previous) {
    DaxLuaBudget* b = g_open;
    if (!b) {
        return false;
    }
    b->running_.store(previous, std::memory_order_relaxed);
    // Lua keeps a thread's count between resumes, but what a coroutine ran
    // since its last count event would be counted only at its next one: in
    // a later run, or never once it has ended or is dropped. So it is
    // charged now, and the count starts afresh: a coroutine is charged what
    // it ran, however short its turns and however many take them.
    if (!b->limited() || b->stopped_ || lua_gethook(co) != hook || lua_gethookmask(co) != LUA_MASKCOUNT) {
        return false;
    }
    const int step = lua_gethookcount(co);
    if (step <= 1) {
        return false;
    }
    const int ran = ranSinceCountEvent(co, step);
    b->setHook(co, step);
    return ran > 0 && b->spendsPastLimit(co, static_cast<unsigned long>(ran), false);
}

// --- the deadline's timer -----------------------------------------------------

void DaxLuaBudget::onDeadline(int /*signal*/, siginfo_t* info, void* /*context*/) {
    const int saved_errno = errno;
    DaxLuaBudget* b = g_timed.load(std::memory_order_relaxed);
    if (b != nullptr && info->si_value.sival_int == b->timer_serial_) {
        // The timer counts the wall clock, which the run's own time never
        // outruns: where others held the processor meanwhile, the time
        // left is set anew.
        const uint64_t limit = static_cast<uint64_t>(b->time_limit_ms_) * 1000000u;
        const uint64_t took = b->own_clock_->nowNs() - b->run_start_ns_;
        if (took >= limit) {
            b->deadline_passed_ = 1;
            b->hookEveryInstruction(nullptr);
        } else {
            b->setTimer(limit - took);
        }
    }
    errno = saved_errno;
}

bool DaxLuaBudget::setTimer(uint64_t ns) {
    struct itimerspec when;
    std::memset(&when, 0, sizeof(when));
    when.it_value.tv_sec = static_cast<time_t>(ns / 1000000000u);
    when.it_value.tv_nsec = static_cast<long>(ns % 1000000000u);
    return timer_settime(timer_, 0, &when, nullptr) == 0;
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
    // The timer's signal goes to the thread that runs the script, whose
    // own time it reads and whose hook it sets.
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
    g_timed.store(this, std::memory_order_relaxed);
    if (!setTimer(static_cast<uint64_t>(time_limit_ms_) * 1000000u)) {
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
    // A signal still on its way finds no run of its number, and one that
    // comes before sets no deleted timer.
    timer_serial_ = 0;
    g_timed.store(nullptr, std::memory_order_relaxed);
    timer_delete(timer_);
}
