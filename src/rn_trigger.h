// The timed script trigger: one script function run at a fixed interval of
// game time by the update queue (job kind 32), in a Lua state of its own that
// keeps the script's globals between runs and across save and load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dax2/dax_clock.h"
#include "dax2/dax_lua.h"
#include "dax2/dax_oid.h"
#include "rn_game.h"
#include "rn_lua_maploader.h"

// The trigger's Lua runner: post_msg, the tables game and map, the call of
// the trigger function and the script's global data.
class RnTriggerLua : public DaxLua {
public:
    // Opens the state (another open Lua state raises), registers post_msg,
    // installs the panic handler, limits each run to
    // kRnTriggerMaxInstructions and kRnTriggerMaxMilliseconds and follows
    // where the files it loads assign its globals.
    void registerFunctions();
    // Creates the tables game (empty) and map (size = the map side), then runs
    // the script file; a missing file counts as success. Returns 0 on success.
    // The script's code runs on the globals as plain Lua runs it.
    int loadFile(const char* file_name);
    // Hands population, cash and time to the script through game, calls the
    // function and takes a changed cash back as the money. Returns 0, or the
    // call's nonzero result. A cash the script set to 0 or below, or to no
    // number, raises and leaves the money as it was, naming the line of the
    // assignment that gave it: game.cash is kept beside the table (its
    // metatable's), so that each assignment is noted where it happens,
    // unless the script gave game a metatable of its own.
    int callTrigger(const char* function_name, DaxGameTime t);
    // Whether the script's global name holds a function (looked up raw).
    bool definesFunction(const char* name);
    // Collects the script's global values into out (replacing its content):
    // exactly what restoreGlobals accepts, so globals named by numbers are
    // skipped. Raises for tables nested too deep, for a table reached twice
    // (shared or holding itself), for more than kRnScriptMaxValues values
    // and for a walk that goes past the values of the run's limits on a
    // count and a clock reading of its own, started when the walk starts
    // (each value gone through counts as a table slot against the
    // instruction limit; the time since the walk began is held to the time
    // limit), leaving out as it was. Values left out are logged, one line
    // for each global that holds any (at most kRnScriptMaxSkipLines
    // globals by name, one more line counts the values of the rest), the
    // line led by where the trigger's code set that global ("trig.lua:17: ")
    // where its source shows that line for sure: the one statement of the
    // files the state loaded that assigns the global by its name, in code
    // that sets globals no other way, in a file still on disk as it was
    // loaded, and a value that is not the table restored from a save (the
    // statements read from each file's text as the state loaded it,
    // DaxLua::followGlobalAssignments, so that no file is read again
    // here). A value that cannot
    // be saved in any form (a text or a name too long) means the globals
    // are not saved whole: with unsaved given, the first global's line of
    // such a value is not logged but handed back there (else it is
    // emptied), for the caller to log as its failure.
    void saveGlobals(std::vector<RnScriptDataEntry>& out, std::string* unsaved = nullptr);
    // Sets the globals listed in data; raises for data that cannot be a
    // script's globals (unknown kinds, keys, nesting too deep).
    void restoreGlobals(const std::vector<RnScriptDataEntry>& data);

private:
    // Notes where the script running on L assigned game.cash (the
    // metatable's __newindex calls it with the assigning function at
    // level 1).
    void noteCashSet(lua_State* L) noexcept;
    static int cashAssigned(lua_State* L);
    // The last assignment of game.cash in this run: its chunk, line and
    // callers (daxLuaPositionAt); line 0 for none.
    struct CashSet {
        std::string chunk;
        int line = 0;
        std::string callers;
    } cash_set_;

    // "<file>:<line>: " of the statement of the trigger's code that set
    // the global name to the value at stack index value, or "" (see
    // saveGlobals).
    std::string globalSetAt(const std::string& name, int value);
};

// The longest period of a trigger, in game hours (a week); the shortest is
// one hour.
constexpr int kRnTriggerMaxPeriodHours = 168;

// The most Lua instructions the trigger's script may take in one run: its
// loading, or one call of its function. Far more than a trigger needs, and
// still short enough (a fraction of a second) that a script that loops
// without end costs the game a short stall each period instead of its tick.
constexpr unsigned long kRnTriggerMaxInstructions = 10000000;

// The longest one run of the trigger's script may last however it spends
// its instructions (see kRnScriptMaxMilliseconds): a stall of two seconds
// a period at worst.
constexpr uint32_t kRnTriggerMaxMilliseconds = 2000;

// What one run of the trigger's script (its loading, or one call of its
// function) may post with post_msg: at most this many messages, each text
// cut to at most this many bytes (a message is a line on the screen or a
// dialog). Later messages of the run are dropped; one line in the log says
// so, and one for each text cut.
constexpr int kRnTriggerMaxMessages = 16;
constexpr size_t kRnTriggerMaxMessageText = 1000;

// The most globals holding values whose key or text cannot be saved that
// one collection of the globals names in the log, one line each (however
// many such values a global holds); one more line counts the values of the
// rest, so that millions of such globals or keys cost a few lines.
constexpr size_t kRnScriptMaxSkipLines = 10;

// The one trigger of a game.
class RnScriptTrigger {
public:
    // The id of the trigger's job in the update queue.
    static RnObjectID jobId() { return RnObjectID(RnIdScriptJob, 0, 0); }

    RnScriptTrigger() = default;
    ~RnScriptTrigger();
    RnScriptTrigger(const RnScriptTrigger&) = delete;
    RnScriptTrigger& operator=(const RnScriptTrigger&) = delete;

    // Sets script file, function and period (game hours; 0: no trigger).
    void define(const std::string& script_file, const std::string& function_name, uint32_t period_hours);
    // The position of the map script's call that defined the trigger, as
    // Lua names a script line ("maps/x.lua:15:"; empty when unknown, as
    // for a trigger read from a save): what loadScript names when the
    // script lacks the function. define forgets it.
    void setDefinedAt(const std::string& where) { defined_at_ = where; }
    bool isSet() const { return period_ != 0; }
    // Starts the runner and loads the script (nothing to do without a
    // trigger or with a runner). Returns 0, or an error code when the script
    // cannot be loaded or another Lua state is still open (the loaders' states
    // must be closed first). A script found nowhere loads as an empty one
    // (the map script's set_trigger said so as an error): the trigger then
    // never runs. A script that loads without defining the function is
    // logged as an error once, here, at the position of the definition
    // ("LUA function %s not found", what it means after it): the trigger
    // then never runs either.
    int loadScript();
    // Whether the script was found nowhere when it was loaded.
    bool scriptMissing() const { return script_missing_; }
    // Whether the loaded script has no function of the trigger's name (found
    // when it loaded, or when a run did not find it): the runs do nothing.
    bool functionMissing() const { return function_missing_; }
    // Why the last loadScript failed (the script's error with its file and
    // line, or the error raised); empty when it did not.
    const std::string& loadError() const { return load_error_; }
    // Why the last run (a call of the function) failed, the script's error
    // with its file and line or the error raised; empty when it did not. A
    // run whose globals cannot be saved whole failed too: when the call
    // itself did not, this is why they cannot (saveError).
    const std::string& runError() const { return run_error_; }
    // Why the globals of the last run could not be saved whole (the error
    // that stopped their collection, or the first value that cannot be
    // saved, with the line that set its global where known); empty when
    // they were.
    const std::string& saveError() const { return save_error_; }
    // The runner, while the script is loaded: what its runs spend.
    const DaxLua* runner() const { return runner_.get(); }
    // The job due at t: restores saved globals once after a load, calls the
    // function and keeps its globals (nothing while the script or its
    // function is missing).
    // Returns the next job time, or kRnNoWakeTime without a trigger. A
    // failing run is logged, leaves the money as it was and is scheduled
    // again as usual; its globals are kept all the same, as the script's
    // state keeps them, so that a game saved and loaded goes on as one
    // played on.
    DaxGameTime run(DaxGameTime t);
    // Forgets definition, data and runner (closing its Lua state).
    void reset();

    const std::string& scriptFile() const { return script_file_; }
    const std::string& functionName() const { return function_name_; }
    uint32_t periodHours() const { return period_; }
    bool isLoaded() const { return runner_ != nullptr; }

    // The saved global data: collected after every run; the save loader
    // fills it and sets restore pending.
    std::vector<RnScriptDataEntry>& scriptData() { return data_; }
    const std::vector<RnScriptDataEntry>& scriptData() const { return data_; }
    bool restorePending() const { return restore_pending_; }
    void setRestorePending(bool pending) { restore_pending_ = pending; }

private:
    std::string script_file_;
    std::string function_name_;
    uint32_t period_ = 0;
    std::vector<RnScriptDataEntry> data_;
    bool restore_pending_ = false;
    std::unique_ptr<RnTriggerLua> runner_;
    bool script_missing_ = false;
    bool function_missing_ = false;
    std::string defined_at_;
    std::string load_error_;
    std::string run_error_;
    std::string save_error_;
};

extern RnScriptTrigger grn_trigger;

// The script job of the update queue at t, for the program's tick services:
// the trigger's job runs the trigger; any other script job id is dropped
// (logged). Returns the next job time.
DaxGameTime rnRunScriptJob(const RnObjectID& job, DaxGameTime t);

// Tick services of the world alone: the script trigger's jobs and the
// statistics, no saves. For programs without the interface (tools, tests).
class RnTriggerTickServices : public RnTickServicesIfc {
public:
    void reportSaveError() override {}
    DaxGameTime runScriptJob(const RnObjectID& job, DaxGameTime t) override { return rnRunScriptJob(job, t); }
    void rollStatistics(bool long_form) override { grn_game.rollStatistics(long_form); }
    void logStatistics() override { grn_game.logStatistics(); }
    void autoSave() override {}
    void saveLastSave() override {}
};
