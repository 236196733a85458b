// The Lua 5.1 glue: DaxLua owns the program's one Lua state, registers the
// framework's system functions, runs script files and calls script
// functions; daxLuaInvoke is the entry of every C function a script calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "dax2/dax_lua_budget.h"
#include "dax2/dax_lua_where.h"

struct lua_State;

// What a file was on disk at one moment: a change of its content, or
// another file put in its place, changes it.
struct DaxLuaFileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modified_ns = 0;
    int64_t changed_ns = 0;
    bool operator==(const DaxLuaFileStamp& o) const {
        return device == o.device && inode == o.inode && size == o.size && modified_ns == o.modified_ns &&
               changed_ns == o.changed_ns;
    }
};

// A Lua source file a state loaded.
struct DaxLuaLoadedFile {
    // The name its chunk goes by, as Lua's positions name it ("lib/x.lua"
    // in "lib/x.lua:3: ..."): the name a script gave dofile, dofileopt or
    // loadfile, and a module's file or a script the program runs by its
    // name in its data folder. Never the data folder's path, which is the
    // player's and which Lua's 60-byte ids would cut from the left.
    std::string chunk;
    std::string path;       // where it was found: the data folder and the name
    DaxLuaFileStamp stamp;  // the file as it was when loaded
};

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
    // libraries as world scripts may use them (dax_lua_lib.h: library calls
    // charge the work they do to the budget, and only Lua source is loaded,
    // never native code or precompiled chunks), records the built-in
    // globals (listedGlobals) and registers the system and bitmap functions. Initialising while any DaxLua is open (this one or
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

    // Runs a script file of the program's, read as every file a world names
    // (daxOpenWorldFile): a relative name from the first data folder of the
    // search path holding it, an absolute one only inside a data folder.
    // Its chunk goes by its name in the data folder that holds it
    // ("maps/hills.lua"), however it was given. Returns 0 on success, the
    // Lua status of a load or run error (logged "LUA ERR: %s"), -1 for a
    // refused name (outside the data folders, no regular file), and for a
    // file found nowhere 0 when optional, else -1. Values the script
    // returns are dropped, so the stack is as before. The error context
    // names the script (as its chunk) and its running line while it runs;
    // line and function name are restored after.
    int run_script(const char* name, bool optional);
    // run_script of a file a script names (dofile, dofileopt): its chunk
    // goes by the name as given ("lib/x.lua"), as Lua's dofile names it.
    int runNamedScript(const char* name, bool optional);
    // The Lua source files the state loaded (the scripts run_script runs,
    // and what they load with dofile, loadfile and require), in the order
    // they were first loaded, each once as long as it is the same on disk
    // (one changed and loaded again is listed again): at most
    // kDaxLuaMaxLoadedFiles of them, and loadedFilesCut says whether more
    // were loaded. Forgotten at close.
    const std::vector<DaxLuaLoadedFile>& loadedFiles() const { return loaded_files_; }
    bool loadedFilesCut() const { return loaded_files_cut_; }
    // From now on, reads each source file the state loads, as Lua reads it
    // and only once Lua compiled it, for the statements that assign its
    // globals by their names (DaxLuaGlobalSites), so that where a global
    // was set can be told later without reading any file again. A file of
    // more than kDaxLuaWhereMaxBytes is not read and no global has a line
    // after it. Forgotten at close.
    void followGlobalAssignments() { follow_assignments_ = true; }
    // "<chunk>:<line>: " of the one statement of the files the state loaded
    // that assigns the global name by its name, where that code has no
    // other way to set globals and that statement's file is still on disk
    // as it was loaded (so that the line is where its author finds it);
    // "" otherwise, and when the assignments are not followed.
    std::string globalAssignmentAt(const std::string& name) const;
    // Why the last run_script failed, in words for the player: for a file
    // found nowhere "can't find file <name> in <search path>", for a refused
    // one "can't read file <name>: <why>", for a load
    // or run error the script's message with its file and line (for a
    // script that failed in a script it ran, the inner script's). Empty
    // after a run that succeeded. The same for runFunction_v_v's call.
    const std::string& lastError() const { return last_error_; }
    // Calls the global function name without arguments or results. Returns
    // the lua_pcall status (0 done), or -1 when the global is no function
    // (lastError stays empty then: the log names it).
    int runFunction_v_v(const char* name);

    // What the state's scripts may spend: the limits of each run (a
    // run_script or runFunction_v_v together with the scripts it runs), the
    // state's memory and the lines they log and print.
    DaxLuaBudget& budget() { return budget_; }
    const DaxLuaBudget& budget() const { return budget_; }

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
    // run_script, the chunk going by name when chunk_as_given.
    int runScript(const char* name, bool optional, bool chunk_as_given);

    DaxLuaBudget budget_;
    std::string last_error_;
    std::vector<DaxLuaLoadedFile> loaded_files_;
    bool loaded_files_cut_ = false;
    bool follow_assignments_ = false;
    DaxLuaGlobalSites global_sites_;
    // The text of the file being loaded, while the loader reads it for
    // followGlobalAssignments, and that file's index in loaded_files_.
    std::string loading_text_;
    size_t loading_file_ = 0;
    friend std::string* daxLuaNoteLoadedFile(lua_State* L, const char* chunk, const char* path, int fd) noexcept;
    friend void daxLuaLoadedFileEnds(lua_State* L, bool compiled, bool whole) noexcept;
};

// Runs fn as the registered Lua function name: records name as the running
// function of the error context (and L as the thread whose running line it
// names, asked of Lua when an error is raised), calls fn, and turns a C++
// exception into a Lua error carrying its text (decorated like
// daxRaiseError) or a nonzero return into a Lua error carrying the number.
// The previous function name and thread are back in the error context on
// every exit. The state's memory limit is not enforced while fn runs.
// Returns the number of results.
int daxLuaInvoke(lua_State* L, const char* name, DaxLuaFunction fn);

// The script line running at level of L's stack and the script lines that
// called it, as a raised error names them (daxRaiseError, daxErrorCallers):
// chunk "ddm.lua", line 50, callers "ddm.lua:55, ddm.lua:88" (empty when
// the line is a main chunk's). False, with nothing set, when no Lua
// function with a line runs there.
bool daxLuaPositionAt(lua_State* L, int level, std::string& chunk, int& line, std::string& callers);

// The most source files a DaxLua lists as loaded (loadedFiles).
constexpr size_t kDaxLuaMaxLoadedFiles = 256;

// For daxLuaLoadOpenedSource, which calls it for every file it loads: when
// L is a thread of the open DaxLua's state, adds the file (chunk: the name
// it goes by; path: where it was found; fd: open on it) to its loaded
// files, unless it is listed as it is on disk now. Returns where the
// loader puts the text it hands Lua when the DaxLua follows its globals'
// assignments and the file is new to it; null otherwise.
std::string* daxLuaNoteLoadedFile(lua_State* L, const char* chunk, const char* path, int fd) noexcept;
// Once lua_load has ended for the file daxLuaNoteLoadedFile gave a text
// for: read says whether Lua compiled it and the text holds all of it
// (else no global has a line from now on, unless Lua refused it and so
// runs none of it). Reads the text for its globals' assignments and lets
// it go.
void daxLuaLoadedFileEnds(lua_State* L, bool compiled, bool whole) noexcept;

// Logs every value on the stack (level 3).
void daxLuaDumpStack(lua_State* L);
// Logs the array part of the table at index (level 3), nested tables
// indented by depth; nesting deeper than a few levels is not followed, so a
// table that contains itself ends.
void daxLuaDumpTable(int depth, lua_State* L, int index);
