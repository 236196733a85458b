// The Lua 5.1 glue: DaxLua owns the program's one Lua state, registers the
// framework's system functions, runs script files and calls script
// functions; daxLuaInvoke is the entry of every C function a script calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

struct lua_State;
struct lua_Debug;

// The most memory a Lua state may hold while its scripts run: far more
// than a world's scripts need, and little enough that a script that piles
// up data without end fails soon instead of taking the machine's memory.
constexpr size_t kDaxLuaMemoryLimit = size_t(256) << 20;

// Work that is no Lua instruction is charged to a run's instruction limit
// at about the time it takes: each byte the allocator hands out a script
// counts as one instruction (handing it out, filling and later collecting
// it take about as long as one), each element a library call goes through
// (a table slot, a stack value, a comparison) as one, and every
// kDaxLuaBytesPerStep bytes it reads or compares as one.
constexpr unsigned long kDaxLuaBytesPerStep = 8;

// Line events of a run between two readings of the clock (DaxLua's time
// limit): a loop reads it every few rounds at a cost of less than a
// nanosecond a line.
constexpr unsigned kDaxLuaClockLines = 16;

// The most lines the scripts of one Lua state may log through logmsg and
// logerr (lines the log filter drops do not count): enough for any
// script's tracing, and little enough that a script logging in a loop
// leaves a log file of at most about 10 MB. Later lines are dropped, after
// one line that says so.
constexpr unsigned long kDaxLuaMaxLogLines = 10000;

// The body of a function that scripts call. It reads its arguments with the
// readers of dax_lua_args.h and may raise DaxException (daxRaiseError) or
// any other C++ exception; it must never raise a Lua error itself (lua_error,
// luaL_error, luaL_check*), since that would jump over C++ frames. It
// returns 0 on success, with its results (if any) pushed above its
// arguments; a nonzero return is an error code that becomes a Lua error.
using DaxLuaFunction = int (*)(lua_State* L);

// The framework's Lua runner. At most one DaxLua is open (initialised) at a
// time; the system functions reach it through DaxLua::current(). The game's
// loaders and the trigger runner derive from it and register their own
// functions on its state.
class DaxLua {
public:
    DaxLua() = default;
    // Releases the current bitmap sheet and resets the script line of the
    // error context (when this is, or no other DaxLua is, the open one),
    // then closes the state.
    virtual ~DaxLua();
    DaxLua(const DaxLua&) = delete;
    DaxLua& operator=(const DaxLua&) = delete;

    // Creates the state, opens the base, package, table, string and math
    // libraries as world scripts may use them (dax_lua_source.h: only Lua
    // source is loaded, never native code or precompiled chunks;
    // dax_lua_pattern.h: pattern matching counts its steps;
    // dax_lua_budget.h: library calls charge the work they do), records the
    // built-in globals (listedGlobals) and registers the system and bitmap
    // functions. Initialising while any DaxLua is open (this one or
    // another) is the fatal check "lp_lua already initialized". If the
    // state cannot be created the object stays closed.
    void init();
    // Closes the state (if any), empties listedGlobals and stops being the
    // open DaxLua; releases the bitmap sheet when this was the open one.
    // A closed DaxLua can be initialised anew.
    void close();

    bool isOpen() const { return L != nullptr; }
    lua_State* state() const { return L; }
    // Whether a value (by lua_topointer identity) was a global function or
    // table right after the standard libraries were opened.
    bool isListedGlobal(const void* p) const { return listedGlobals.count(p) != 0; }
    const std::set<const void*>& builtinGlobals() const { return listedGlobals; }

    // Sets the global name to a C closure that enters fn through
    // daxLuaInvoke (so fn must not be wrapped again). Does not log.
    void registerFunction(const char* name, DaxLuaFunction fn);
    // registerFunction, then the log line "register function %s" (level 3)
    // that every system and content function gets.
    void registerLoggedFunction(const char* name, DaxLuaFunction fn);
    // Registers set_iso_tile_size, set_rect_tile_size, read_ground_tile,
    // read_1tile__ and read_mtile__ (the data-model loader calls it).
    void registerTileFunctions();

    // Runs a script file, read as every file a world names
    // (daxOpenWorldFile): a relative name from the first data folder of the
    // search path holding it, an absolute one only inside a data folder.
    // Returns 0 on success, the Lua status of a load or run error (logged
    // "LUA ERR: %s"), -1 for a refused name (outside the data folders, no
    // regular file), and for a file found nowhere 0 when optional, else -1.
    // Values the script returns are dropped, so the stack is as before. The error context names the script (as given) and its
    // running line while it runs; line and function name are restored after.
    int run_script(const char* name, bool optional);
    // Why the last run_script failed, in words for the player: for a file
    // found nowhere "can't find file <name> in <search path>", for a refused
    // one "can't read file <name>: <why>", for a load
    // or run error the script's message with its file and line (for a
    // script that failed in a script it ran, the inner script's). Empty
    // after a run that succeeded.
    const std::string& lastError() const { return last_error_; }
    // Calls the global function name without arguments or results. Returns
    // the lua_pcall status (0 done), or -1 when the global is no function.
    int runFunction_v_v(const char* name);

    // The most Lua instructions one run may take: a run_script or
    // runFunction_v_v together with the scripts it runs. 0 (the default)
    // sets no limit. A run that goes past it fails with a Lua error naming
    // the script and line it had reached, so a script that loops without
    // end stops instead of holding the program.
    void setInstructionLimit(unsigned long limit) { instruction_limit_ = limit; }
    unsigned long instructionLimit() const { return instruction_limit_; }
    // The longest a run may last, in milliseconds, however it spends them:
    // 0 (the default) sets none, and it holds only while an instruction
    // limit is set. Lua and its library are charged by the work they do,
    // but a few operations of Lua itself go through data as one
    // instruction (comparing two long strings with '<', building a string
    // that exists already, hashing many strings alike) and the program's
    // own functions count as one call: a loop of such steps stops here. A
    // run past it fails as one past its instruction limit does, with the
    // script, the line and this limit. The clock is read every
    // kDaxLuaClockLines lines and at each count of the instructions, so
    // the run stops soon after, not at the millisecond.
    void setTimeLimit(uint32_t ms) { time_limit_ms_ = ms; }
    uint32_t timeLimit() const { return time_limit_ms_; }
    // The instructions the running or last outermost run was charged while
    // a limit was set: the ones counted (to the next thousand) and the work
    // charged for library calls and allocations.
    unsigned long instructionsCharged() const { return instructions_; }

    // Adds steps a library function worked for the running script (a
    // pattern match, the bytes and elements a library call goes through) to
    // the run's instruction count, so that work inside one call meets the
    // instruction limit as well. Past the limit it raises the Lua error of a
    // run that went too far, at the script line that made the call, also
    // for steps 0 once the run is past it: call it only from frames a Lua
    // error may leave (no C++ objects with destructors).
    static void chargeWork(lua_State* L, unsigned long steps);
    // Whether the open runner's run has gone past its instruction limit.
    static bool pastLimit();
    // For a protected call inside a run (status: its result, the error
    // object on top) that failed past the limit: raises the error that
    // stops the run, the one on top as it was raised or, for an allocation
    // refused for the limit, the limit's error at the refusal's position.
    // Does nothing otherwise.
    static void stopPastLimit(lua_State* L, int status);
    // Installs the running run's hook on the coroutine co about to be
    // resumed (coroutines count as the thread that runs them does) and
    // makes it the running thread; returns the one that ran before, which
    // leaveCoroutine takes back once the resume has returned.
    static lua_State* enterCoroutine(lua_State* co);
    static void leaveCoroutine(lua_State* previous);
    // Collects the garbage first when the memory limit is enforced and
    // bytes more would take the state past it, so that a library call
    // about to allocate them is not refused for garbage; charges the
    // collection.
    static void makeRoom(lua_State* L, size_t bytes);

    // The most bytes the state may hold while a script runs (default
    // kDaxLuaMemoryLimit). An allocation of a script past it is refused:
    // the run fails with "not enough memory", the limit, and the script and
    // line of the refusal that ended it; a script's pcall may catch it as
    // Lua's plain "not enough memory". The state stays usable. The limit is
    // not enforced while the program's own code works on the state
    // (registered functions, setting up, reading results), where a refusal
    // could not be handled, so that code may take the state a little past
    // it. Above a third of the limit the collector runs whole cycles, each
    // once the state has grown by half the room left, so that garbage does
    // not take the room a script's data needs; allocations there are
    // charged more instructions, as the collector's work grows with them.
    void setMemoryLimit(size_t bytes) { memory_.limit = bytes; }
    size_t memoryLimit() const { return memory_.limit; }
    // The bytes the state holds now.
    size_t memoryUsed() const { return memory_.used; }

    // What a script makes the program keep outside its state (texts,
    // images, menu entries), which outlives its values, counts against the
    // same limit: keep charges bytes more to the open runner whose state L
    // is (a coroutine's too; other states are not counted). When they would
    // take the state's bytes and the kept ones together past the limit it
    // charges nothing and raises DaxException "<script>:<line>: not enough
    // memory: a script may use at most <limit>" (naming the running
    // function), so call it from a registered function before it keeps
    // what it was given. The charges last until the state is closed, and
    // the state's own allocations have that much less room.
    static void keep(lua_State* L, size_t bytes);
    size_t keptBytes() const { return memory_.kept; }
    // Counts a line that a script of this state logs (logmsg, logerr):
    // false, after logging one line that says so, once the state's scripts
    // have logged kDaxLuaMaxLogLines.
    bool takeLogLine(lua_State* L);
    unsigned long loggedLines() const { return logged_lines_; }

    // The open DaxLua, or null.
    static DaxLua* current();

protected:
    lua_State* L = nullptr;
    // Global functions and tables present right after the standard
    // libraries were opened (the built-ins), by identity.
    std::set<const void*> listedGlobals;

private:
    // Records why the run of script name failed, from the error object on
    // top of the stack.
    void noteFailure(const char* name);
    // Installs the hook for the run about to start: the line of the error
    // context always, the instruction count while a limit is set.
    void installHook();
    // The hook: keeps the running line and counts instructions.
    static void hook(lua_State* L, lua_Debug* ar);
    // Adds steps to the open run's count; true, with every instruction
    // from now on hooked, when that takes the run past its limit, or when
    // read_clock (the hook's calls: not each library call that charges its
    // work) and the run is past its time limit.
    static bool spendsPastLimit(lua_State* L, DaxLua* lua, unsigned long steps, bool read_clock = false);
    // Hooks every instruction of thread (if any), the main thread and the
    // running coroutine, so that each meets the error of a run past its
    // limit.
    void hookEveryInstruction(lua_State* thread);
    // Whether the run has gone past its time limit; the first time it has,
    // also past its instruction limit, so that it stops as such a run does.
    bool outOfTime();
    // The text of a run stopped at its instruction or time limit at where
    // ("script:line:" or "").
    void limitErrorText(const char* where, char* out, size_t size) const;
    // Pushes the error text of a run past its limit at where ("script:line:"
    // or "") and raises it.
    [[noreturn]] static void raiseLimitError(lua_State* L, DaxLua* lua, const char* where);
    // Replaces the error object of a failed load or run (status rc) by the
    // text of a refused allocation, naming the limit and, when Lua had no
    // position, the script name; a refusal made because the run was past
    // its instruction limit becomes that error (LUA_ERRRUN). Returns the
    // status the run failed with.
    int explainMemoryError(int rc, const char* name);

    // The state's memory as its allocator counts it.
    struct Memory {
        size_t used = 0;
        size_t limit = kDaxLuaMemoryLimit;
        bool enforced = false;  // refuse past the limit: only while script code runs
        bool refused = false;   // an allocation was refused since the run began
        bool collect = false;   // refused: collect the garbage at the next safe point
        bool for_budget = false;  // the last refusal was for the instruction limit
        bool raising = false;     // the runner pushes its error text: refuse nothing
        int pause = 200;          // the collector's pacing as the allocator last set it
        int stepmul = 200;
        size_t kept = 0;          // charged by keep since the state opened
        lua_State* L = nullptr;
        char where[128] = {};  // "script:line:" of the last refusal, or ""

        // The bytes the state itself may hold: the limit less what its
        // scripts made the program keep.
        size_t room() const { return kept < limit ? limit - kept : 0; }
    };
    // The allocator of every DaxLua state (ud: its Memory).
    static void* allocate(void* ud, void* ptr, size_t osize, size_t nsize);
    // Charges an allocation of bytes to the open run, more near the memory
    // limit; false when the run is past its instruction limit and the
    // allocation must be refused.
    static bool chargeAllocation(Memory& m, size_t bytes);
    // Sets the collector's pause and step multiplier for m.used (see
    // setMemoryLimit). Only sets fields, as the allocator may.
    static void paceCollector(Memory& m);
    // Records where and why an allocation was refused.
    static void noteRefusal(Memory& m, bool for_budget);
    // The enforced flag of L's state, null for a state of another allocator.
    static bool* enforcedFlag(lua_State* L);
    // After an allocation was refused, collects the garbage the failed
    // work left: Lua 5.1 does not, and the next run would meet the limit
    // again at once.
    static void collectAfterRefusal(lua_State* L, Memory& m);
    friend class DaxLuaMemoryScope;

    Memory memory_;
    std::string last_error_;
    unsigned long instruction_limit_ = 0;
    uint32_t time_limit_ms_ = 0;
    uint32_t run_start_ms_ = 0;  // when the outermost run began (daxMonotonicMs)
    bool timed_out_ = false;     // the run went past its time limit
    unsigned lines_ = 0;         // line events, for reading the clock every few
    unsigned long instructions_ = 0;  // taken by the outermost run so far
    int run_depth_ = 0;               // runs under way, nested ones counted
    lua_State* running_ = nullptr;    // the coroutine running now, null for the main thread
    unsigned long logged_lines_ = 0;  // logged by the state's scripts
};

// Runs fn as the registered Lua function name: records name as the running
// function of the error context, calls fn, and turns a C++ exception into a
// Lua error carrying its text (decorated like daxRaiseError) or a nonzero
// return into a Lua error carrying the number. The previous function name is
// back in the error context on every exit. The state's memory limit is not
// enforced while fn runs. Returns the number of results.
int daxLuaInvoke(lua_State* L, const char* name, DaxLuaFunction fn);

// While it lives, the memory limit of L's state (a DaxLua's) is enforced
// (true) or not (false); the previous setting comes back after. Keep it
// only around calls that never raise a Lua error (lua_load, lua_pcall),
// since a Lua error would jump over its destructor.
class DaxLuaMemoryScope {
public:
    DaxLuaMemoryScope(lua_State* L, bool enforced);
    ~DaxLuaMemoryScope();
    DaxLuaMemoryScope(const DaxLuaMemoryScope&) = delete;
    DaxLuaMemoryScope& operator=(const DaxLuaMemoryScope&) = delete;

private:
    bool* flag_;
    bool previous_;
};

// Logs every value on the stack (level 3).
void daxLuaDumpStack(lua_State* L);
// Logs the array part of the table at index (level 3), nested tables
// indented by depth; nesting deeper than a few levels is not followed, so a
// table that contains itself ends.
void daxLuaDumpTable(int depth, lua_State* L, int index);
