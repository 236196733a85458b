// The Lua 5.1 glue: DaxLua owns the program's one Lua state, registers the
// framework's system functions, runs script files and calls script
// functions; daxLuaInvoke is the entry of every C function a script calls.
#pragma once

#include <cstddef>
#include <set>
#include <string>

struct lua_State;
struct lua_Debug;

// The most memory a Lua state may hold while its scripts run: far more
// than a world's scripts need, and little enough that a script that piles
// up data without end fails soon instead of taking the machine's memory.
constexpr size_t kDaxLuaMemoryLimit = size_t(256) << 20;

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
    // dax_lua_pattern.h: pattern matching counts its steps), records the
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

    // Runs a script file: a name that is no existing file is looked up on
    // the search path. Returns 0 on success, the Lua status of a load or run
    // error (logged "LUA ERR: %s"), and for a file found nowhere 0 when
    // optional, else -1. Values the script returns are dropped, so the stack
    // is as before. The error context names the script (as given) and its
    // running line while it runs; line and function name are restored after.
    int run_script(const char* name, bool optional);
    // Why the last run_script failed, in words for the player: for a file
    // found nowhere "can't find file <name> in <search path>", for a load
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

    // Adds steps a library function worked for the running script (a
    // pattern match) to the run's instruction count, so that work inside
    // one call meets the instruction limit as well. Past the limit it
    // raises the Lua error of a run that went too far, at the script line
    // that made the call: call it only from frames a Lua error may leave
    // (no C++ objects with destructors).
    static void chargeWork(lua_State* L, unsigned long steps);

    // The most bytes the state may hold while a script runs (default
    // kDaxLuaMemoryLimit). An allocation of a script past it is refused:
    // the run fails with "not enough memory", the limit, and the script and
    // line it had reached; a script's pcall may catch it as Lua's plain
    // "not enough memory". The state stays usable. The limit is not
    // enforced while the program's own code works on the state (registered
    // functions, setting up, reading results), where a refusal could not be
    // handled, so that code may take the state a little past it.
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
    // what it was given. The charges last until the state is closed.
    static void keep(lua_State* L, size_t bytes);
    size_t keptBytes() const { return kept_bytes_; }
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
    // from now on hooked, when that takes the run past its limit.
    static bool spendsPastLimit(lua_State* L, DaxLua* lua, unsigned long steps);
    // Replaces the error object of a failed load or run (status rc) by the
    // text of a refused allocation, naming the limit and, when Lua had no
    // position, the script name.
    void explainMemoryError(int rc, const char* name);

    // The state's memory as its allocator counts it.
    struct Memory {
        size_t used = 0;
        size_t limit = kDaxLuaMemoryLimit;
        bool enforced = false;  // refuse past the limit: only while script code runs
        bool refused = false;   // an allocation was refused since the run began
        bool collect = false;   // refused: collect the garbage at the next safe point
        lua_State* L = nullptr;
        char where[128] = {};  // "script:line:" of the refusal, or ""
    };
    // The allocator of every DaxLua state (ud: its Memory).
    static void* allocate(void* ud, void* ptr, size_t osize, size_t nsize);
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
    unsigned long instructions_ = 0;  // taken by the outermost run so far
    int run_depth_ = 0;               // runs under way, nested ones counted
    size_t kept_bytes_ = 0;           // charged by keep since the state opened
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
