// What the scripts of a Lua state may spend: the instructions and the time
// of each run, the memory the state holds, what its scripts make the program
// keep and the lines they write. A DaxLua owns the budget of its state; the
// library functions charge their work to the open one.
#pragma once

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <ctime>

struct lua_State;
struct lua_Debug;
struct DaxLuaOwnClock;

// The most memory a Lua state may hold while its scripts run: far more
// than a world's scripts need, and little enough that a script that piles
// up data without end fails soon instead of taking the machine's memory.
// What the scripts of every state make the program keep (images, texts,
// menu entries) counts against it too, so that one world keeps at most
// this much however many states its scripts run in.
constexpr size_t kDaxLuaMemoryLimit = size_t(256) << 20;

// Work that is no Lua instruction is charged to a run's instruction limit
// at about the time it takes: every kDaxLuaBytesPerStep bytes a library
// call copies or compares, or the allocator hands out, as one instruction;
// each element a library call goes through (a table slot, a stack value, a
// comparison) and each byte it works on one by one (case mapping, parsing
// a number) as one.
constexpr unsigned long kDaxLuaBytesPerStep = 8;
// A table slot read or written through Lua's API, in instructions (about
// 20 ns, measured against a plain Lua loop).
constexpr unsigned long kDaxLuaStepsPerSlot = 4;

// How a run is watched, and what each part costs on this project's virtual
// machines (bench/bench_script, each figure against plain Lua 5.1 running
// the same loop in the same run; two series of alternating runs on one
// core, on a quiet and on a busy machine, medians and ranges):
// - A line event: 5.6 to 10 ns with an empty hook, since Lua then looks at
//   every instruction for a new line. A hook that kept the running line
//   and read the clock every 16 lines made it 10 to 17 ns, and a tight
//   loop took 3.6 to 3.75 times (medians) as long as in plain Lua. So no
//   line is hooked. Where an error needs the running script and line, Lua
//   is asked (lua_getinfo): at a limit's stop, at a refused allocation, and
//   for an error raised in a registered function, whose caller's line the
//   error context asks for only when the error is raised.
// - A count event: 3.4 to 8 ns. While a limit is set the count hook comes
//   every kDaxLuaCountStep instructions, and at every instruction once the
//   run is past a limit or its deadline. A tight loop so takes 1.11 to 1.21
//   times as long as in plain Lua (1.1 to 1.3 in single runs), as long as
//   with an empty hook at the same count: the cost is Lua's own test of the
//   count at each instruction.
// - A reading of the clock (the thread's own time: the monotonic clock and
//   the thread's run delay, read from the kernel): about 0.8 microseconds
//   on a busy machine, the time of some 150 instructions (the thread's
//   processor time took 0.37 there). The deadline's timer watches the clock
//   and hooks every instruction when it fires, so the count hook reads it
//   only every kDaxLuaTimedClockInstructions instructions (about a
//   millisecond of a tight loop), in case the timer's signal is lost.
//   Where no timer watches (a clock of the caller's, or none could be
//   armed) the count hook comes, and reads the clock, every
//   kDaxLuaClockInstructions, so that a loop of steps that count little
//   still stops soon after its deadline.
// Library work charged to the run reads the clock on the same schedule,
// by the instructions it is charged.
constexpr int kDaxLuaCountStep = 1000;
// The count step of a coroutine. A coroutine is charged exactly what it
// ran each time a resume returns (DaxLuaBudget::leaveCoroutine), so the
// step only says how soon a coroutine that runs long between two yields
// meets the limit: a run stops at most this many instructions past it
// there, against kDaxLuaCountStep on the main thread. The events cost
// code that runs in coroutines: a loop in a coroutine resumed every 200
// instructions takes 1.20 to 1.23 times as long as in plain Lua, against
// 1.15 to 1.18 with the main thread's step (bench_script, the fastest of
// six interleaved runs, alternating builds). Charging each resume what it
// ran costs little beside the resume: twenty coroutines taking turns of 34
// instructions take 1.16 to 1.23 times as long as in plain Lua, a loop
// spread over short new coroutines 1.15 to 1.2 (medians of six runs).
constexpr int kDaxLuaCoroutineCountStep = 100;
// A state that the collection after a refused run found full of live
// data is not collected whole after each later refused run: a collection
// of a state of 235 MB takes about a tenth of a second, which a trigger
// refused every game day would pay each day for a few bytes. Each such run
// ends with a step of the collector through a kDaxLuaFullStateSteps-th of
// the state instead, so that data its scripts let go without allocating
// is still found, by a cycle spread over that many runs and a few more.
constexpr unsigned kDaxLuaFullStateSteps = 32;
constexpr unsigned long kDaxLuaTimedClockInstructions = 256000;
constexpr unsigned long kDaxLuaClockInstructions = 64;

// The most lines the scripts of one Lua state may log through logmsg and
// logerr (lines the log filter drops do not count): enough for any
// script's tracing, and little enough that a script logging in a loop
// leaves a log file of at most about 10 MB. Later lines are dropped, after
// one line that says so.
constexpr unsigned long kDaxLuaMaxLogLines = 10000;
// The most lines and bytes the scripts of one Lua state may print to
// standard output; later output is dropped after one line that says so.
constexpr unsigned long kDaxLuaMaxPrintLines = 10000;
constexpr size_t kDaxLuaMaxPrintBytes = size_t(1) << 20;

// A clock in milliseconds. The budget reads the own time of the thread
// that runs the scripts (DaxLuaOwnClock: the time it works and the time it
// waits for what it asked for, a slow file above all, but not the time
// other programs hold its processor) and arms a timer at each run's
// deadline, so that a run's time is what it spent itself, however many
// other programs share the machine, and a run that waits for files too
// slow stops at its limit; tests may install a clock of their own (then
// only the clock, no timer, decides).
using DaxLuaClock = uint32_t (*)();

// The budget of one Lua state. At most one is open (the open DaxLua's):
// the static functions charge that one.
class DaxLuaBudget {
public:
    DaxLuaBudget() = default;
    ~DaxLuaBudget();
    DaxLuaBudget(const DaxLuaBudget&) = delete;
    DaxLuaBudget& operator=(const DaxLuaBudget&) = delete;

    // Creates a state whose every allocation this budget counts, makes this
    // the open budget and returns the state (null, and not open, when none
    // can be made).
    lua_State* openState();
    // Closes the state (if any) and stops being the open budget. Only
    // freeing follows, so the allocator no longer paces the collector.
    void closeState();
    bool isOpen() const { return L_ != nullptr; }

    // The most Lua instructions one run may take: a run of script code
    // together with the scripts it runs. 0 sets no limit. A run that goes
    // past it fails with a Lua error naming the script and line it had
    // reached, so a script that loops without end stops.
    void setInstructionLimit(unsigned long limit) { instruction_limit_ = limit; }
    unsigned long instructionLimit() const { return instruction_limit_; }
    // The longest a run may last, in milliseconds of the own time of the
    // thread that runs it (DaxLuaClock), however it spends them: 0 sets
    // none. A wait for an operation on a file the run asked for is its
    // own time: the timer stops the run as it comes back, and the next
    // operation is not made (fileStepPastLimit). Lua and its library are
    // charged by the work they do, but a few operations of Lua itself go
    // through data as one instruction (comparing two long strings with
    // '<', building a string that exists already, hashing many strings
    // alike) and the program's own functions count as one call. A timer
    // hooks every instruction at the deadline, so the run stops at its next
    // instruction or charged step, past the deadline by one such step at
    // most; parsing, which runs no instruction, is checked between small
    // pieces of the source (parsingPastLimit). The error names the script,
    // the line, the time the run took and this limit. Each limit holds
    // without the other.
    void setTimeLimit(uint32_t ms) { time_limit_ms_ = ms; }
    uint32_t timeLimit() const { return time_limit_ms_; }
    // The instructions the running or last outermost run was charged until
    // it stopped: the ones counted (to the next count event of the main
    // thread; a coroutine's are all charged as each resume returns) and the
    // work charged for library calls and allocations.
    unsigned long instructionsCharged() const { return instructions_; }

    // The most bytes the state may hold while a script runs (default
    // kDaxLuaMemoryLimit), less what is kept (keep). An allocation of a
    // script past it is refused: the run fails with "not enough memory",
    // the limit, and the script and line of the refusal that ended it; a
    // script's pcall may catch it as Lua's plain "not enough memory". The
    // state stays usable. The limit is not enforced while the program's
    // own code works on the state (registered functions, setting up,
    // reading results), where a refusal could not be handled, so that code
    // may take the state a little past it.
    //
    // Lua 5.1 cannot collect when an allocation fails, so garbage must be
    // collected before it takes the room a script's data needs: the end of
    // each cycle plans the next by what the cycle left alive
    // (paceAfterCycle). Above a third of the limit the collector runs whole
    // cycles, the next once the state has grown by half the room left;
    // when a cycle leaves less than a quarter of the room, the next comes
    // once a thirty-second is left; when one leaves less than that, the
    // script cannot go on for long (each cycle would go through the whole
    // state for a few bytes): no cycle comes before the limit, and the
    // allocation that would pass it is refused. Allocations between two
    // cycles above a third are charged the next cycle's work with them. A
    // data model that fills its 256 MB with small tables is so refused at
    // the limit after four cycles above a third, about 110 million
    // instructions charged, in 1.7 times as long as plain Lua takes to
    // build the same data (bench_script). A run stopped for its
    // instructions or time that held more than half the limit says how
    // much in its error.
    void setMemoryLimit(size_t bytes) { memory_.limit = bytes; }
    size_t memoryLimit() const { return memory_.limit; }
    // The bytes the state holds now.
    size_t memoryUsed() const { return memory_.used; }
    // The collector's cycles that ended on the state since it opened.
    unsigned long cyclesEnded() const { return cycles_; }
    // The most bytes the state has held since it was opened.
    size_t memoryPeak() const { return memory_.peak > memory_.high ? memory_.peak : memory_.high; }

    // A run of script code on the state, for as long as it lives: the
    // outermost one starts the count and the clock afresh and arms the
    // deadline's timer; each installs the hook that counts (none while
    // no limit is set).
    class Run {
    public:
        explicit Run(DaxLuaBudget& budget);
        ~Run();
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;

    private:
        DaxLuaBudget& budget_;
    };

    // After a run or a load of script code, while its Run lives: collects
    // the garbage a refused allocation left (Lua 5.1 does not, and the next
    // run would meet the limit again at once), on thread (null: the main
    // thread), as the run's last step: not after a run that went past its
    // instruction or time limit, which ends at once (the collector's
    // pacing, or a refusal in a later run, takes that garbage). Where the
    // collector found the state full of live data after an earlier run and
    // little was allocated since (worthCollecting), a step of the collector
    // through part of the state takes the whole collection's place.
    void collectAfterRefusal(lua_State* thread = nullptr);
    // The same inside a run, for a library function that caught a failure
    // on L (a protected call, a resume, a load that returns its error): the
    // script goes on with the garbage of a refused allocation collected,
    // before it allocates again. The collection is charged to the run
    // (and raises its error past a limit, as chargeWork). The catching
    // function's C frame is where a full collection is safe: Lua 5.1 gives
    // every frame its true top there, while inside the count hook the
    // interrupted function's top may lie below its registers, and a
    // collection may shrink the stack under them.
    static void collectCaughtRefusal(lua_State* L);
    // Replaces the error object of a failed load or run (status rc, the
    // object on top) by the text of a refused allocation, naming the limit
    // and, when Lua had no position, the script name; a refusal made
    // because the run was past its instruction limit becomes that error
    // (LUA_ERRRUN). Returns the status the run failed with.
    int explainMemoryError(int rc, const char* name);

    // Adds steps a library function worked for the running script to the
    // run's count, so that work inside one call meets the limits as well.
    // Past a limit (or the deadline) it raises the Lua error of a run that
    // went too far, at the script line that made the call, also for steps
    // 0 once the run is past it: call it only from frames a Lua error may
    // leave (no C++ objects with destructors).
    static void chargeWork(lua_State* L, unsigned long steps);
    // The same for the program's own functions (registered ones, which must
    // not raise Lua errors): raises DaxException with the text of the
    // limit instead.
    static void chargeProgramWork(lua_State* L, unsigned long steps);
    // The same for a reader that hands lua_load the source it parses, before
    // each piece: Lua's parser runs no instruction and may take long on a
    // short text (it goes through a whole jump list for each 'or' of a
    // chain), so the clock is read here too. True once the run is past a
    // limit: the reader then raises raiseParsingStop's error, which
    // lua_load returns as its status.
    static bool parsingPastLimit(lua_State* L, unsigned long steps);
    // Raises the error of the open run, stopped while parsing, at where
    // ("script:line:" or "").
    [[noreturn]] static void raiseParsingStop(lua_State* L, const char* where);
    // The same check between two steps of the program's own work inside a
    // library that neither a Lua error nor an exception may leave (an image
    // decoder: a row, a scan, a buffer of the file read): true once the
    // open run is past a limit, with doing ("reading image <path>") noted
    // for its error. The caller leaves the library and then raises that
    // error with chargeProgramWork(runningThread(), 0), which gives the time
    // the run took until then.
    static bool programStepPastLimit(unsigned long steps, const char* doing);
    // Before or after an operation on a file that the open run asked for
    // (a step of opening it, a read): true once the run is past a limit,
    // with "<doing> <name>" ("reading file maps/x.lua") noted for its error
    // where the stop is found here. A wait for a slow file is the run's own
    // time, which the deadline's timer watches; this check makes a string
    // of such operations (the steps of a long name, a file read piece by
    // piece) stop at the next one. It reads the timer's flag, or where no
    // timer watches the real clock (never a test's, which counts readings).
    static bool fileStepPastLimit(const char* doing, const char* name);
    // The error of the open run past its limit without a position
    // ("stopped after 2.1 seconds while opening file x.lua, the longest
    // one run may take is 2.0 seconds (...)"), for a caller that reports
    // it in place of the file it could not open.
    static void stopText(char* out, size_t size);
    // The thread of the open budget's state that runs now (a coroutine or
    // the main thread), or null when none is open.
    static lua_State* runningThread();
    // Marks whether lua_load is parsing source on L's state (a budget's)
    // now, and returns what was marked before. A limit reached meanwhile,
    // also by the parser's own allocations, stops the run "while parsing".
    // The readers of dax_lua_source.h mark their lua_load, and unmark it
    // while load's reader function runs script code.
    static bool setParsing(lua_State* L, bool parsing);
    // Whether the open budget's run has gone past a limit.
    static bool pastLimit();
    // For a protected call inside a run (status: its result, the error
    // object on top) that failed past a limit: raises the error that stops
    // the run, the one on top as it was raised or, for an allocation
    // refused for the limit, the limit's error at the refusal's position.
    // Does nothing otherwise.
    static void stopPastLimit(lua_State* L, int status);
    // For a coroutine that failed with status (its error object moved on top
    // of L): when it failed for an allocation the memory limit refused,
    // replaces the object by the limit's text, as a run's error names it.
    static void explainCoroutineMemoryError(lua_State* L, int status);
    // Makes the coroutine co about to be resumed count as the thread that
    // runs it does, in steps of kDaxLuaCoroutineCountStep. Returns the
    // coroutine that ran before, which leaveCoroutine takes back once the
    // resume has returned.
    static lua_State* enterCoroutine(lua_State* co);
    // Once the resume of co has returned (it yielded, ended or failed):
    // charges what co ran since its last count event, which Lua would
    // otherwise count only at its next event, in a later resume or run or
    // never (co ended or is dropped), and starts its count afresh. True when
    // that took the run past its limit: the resumer then raises the run's
    // error (chargeWork).
    static bool leaveCoroutine(lua_State* co, lua_State* previous);
    // Collects the garbage first when the memory limit is enforced and
    // bytes more would take the state past it, so that a library call about
    // to allocate them is not refused for garbage; charges the collection.
    static void makeRoom(lua_State* L, size_t bytes);

    // What a script makes the program keep outside its state (texts,
    // images, menu entries, an open image sheet) outlives its values, and
    // counts against the memory limit of every state: keep charges bytes
    // more for the script of L (a state of the open budget, or a coroutine
    // of it; other states, and a null L, are not counted) and returns what
    // it charged, which is what the holder records and gives back later
    // (0 for a state that is not counted). When the bytes of L's state and
    // all that is kept would go past its limit it charges nothing and
    // raises DaxException "<script>:<line>: not enough memory: a script may
    // use at most <limit>" (naming the running function), so call it from
    // a registered function before it keeps what it was given.
    //
    // replaced is what the holder was charged for what the new bytes
    // replace (an entry's old value): it is given back first, so the new
    // bytes are measured against the room without it; when they are
    // refused it stays charged, and the holder keeps the old value.
    //
    // The charges are one count for the whole program: each holder gives
    // back what it recorded (release) as it drops what it keeps, so that
    // the count falls back when the program drops a world's data.
    static size_t keep(lua_State* L, size_t bytes, size_t replaced = 0);
    static void release(size_t bytes);
    static size_t keptBytes();

    // Counts a line that a script of this state logs (logmsg, logerr):
    // false, after logging one line that says so, once the state's scripts
    // have logged kDaxLuaMaxLogLines.
    bool takeLogLine(lua_State* L);
    unsigned long loggedLines() const { return logged_lines_; }
    // What the scripts of this state print (print), within its lines and
    // bytes: beginPrintLine counts a line about to be written, or is false
    // (the line is dropped, and every later one) once they have printed
    // either, logging one line when they do; takePrintBytes says how many
    // of bytes the line begun may write now, fewer when the bytes run out
    // (the line goes out cut, and the next one is dropped).
    bool beginPrintLine(lua_State* L);
    size_t takePrintBytes(size_t bytes);

    // Installs the clock every budget reads: one of the caller's, whose
    // readings alone decide (no timer is armed), or null for the thread's
    // own time and the deadline's timer. Returns the clock installed
    // before, so that the caller can put it back.
    static DaxLuaClock setClock(DaxLuaClock clock);
    static uint32_t now();

    // The open budget, or null.
    static DaxLuaBudget* open();

private:
    // The state's memory as its allocator counts it.
    struct Memory {
        size_t used = 0;
        size_t peak = 0;  // the most used held since the state opened, until the outermost run began
        size_t high = 0;  // the most used held since the outermost run began
        size_t limit = kDaxLuaMemoryLimit;
        bool enforced = false;    // refuse past the limit: only while script code runs
        bool refused = false;     // an allocation was refused since the run began
        bool collect = false;     // refused: collect the garbage where the refusal is caught
        bool for_budget = false;  // the last refusal was for the instruction limit
        bool raising = false;     // the budget pushes its error text or paces: refuse nothing
        int stepmul = 200;        // the collector's step multiplier as the allocator last set it
        // Where the next cycle is to start, as the last one's end planned it
        // (past the room: none before the limit).
        size_t next_cycle = SIZE_MAX;
        // What each byte allocated until then is charged, for the next
        // cycle's work (1: none to come).
        unsigned long factor = 1;
        // The bytes the last cycle left alive, and the bytes handed out
        // since it ended.
        size_t live = 0;
        size_t allocated = 0;
        // Whether a cycle ending now is the budget's own after a run (no
        // local of a run is alive then), and whether the last cycle was
        // one that found the state full of live data: more than a third of
        // the room alive, less than a thirty-second of it freed.
        bool after_run = false;
        bool found_full = false;
        // The collector's white as the last cycle's end left it, and whether
        // a cycle was seen under way since (noticeCycleEnd).
        unsigned char white_seen = 0;
        bool busy_seen = false;
        char where[128] = {};  // "script:line:" of the last refusal, or ""

        // The bytes the state itself may hold: the limit less what is kept.
        size_t room() const;
    };

    // The allocator of every budget's state (ud: its budget).
    static void* allocate(void* ud, void* ptr, size_t osize, size_t nsize);
    // Charges an allocation of bytes to the open run (this budget's, with
    // a limit set), more near the memory limit; false when the run is past
    // its instruction limit and the allocation must be refused.
    bool chargeAllocation(size_t bytes);
    // The rest of chargeAllocation for a run past a limit: marks it
    // stopped, hooks every instruction, and says whether the allocation
    // may still be made.
    bool stopAllocation();
    // Sets the collector's step multiplier for the bytes used: whole
    // cycles above a third of the room. Only sets fields, as the allocator
    // may.
    void paceCollector();
    // At the end of a cycle, with the live data in used: plans where the
    // next one starts (the collector's threshold, and its pause) and what
    // allocations are charged until then. Only sets fields, as the
    // allocator may.
    void paceAfterCycle();
    // Learns whether a cycle has ended since the last look, from the
    // collector's own state (collector_), and then paces the next. The
    // allocator looks before each block it hands out, which comes before
    // Lua's next test of its threshold; nothing is called inside the
    // collector, so nothing can raise into the script where a cycle ends
    // (a finalizer would: at Lua's deepest level of C calls, its call is
    // refused with "C stack overflow").
    void noticeCycleEnd();
    // Records where and why an allocation was refused.
    void noteRefusal(bool for_budget);
    // Whether the collection after a run refused for memory is made whole:
    // not when the last cycle, the budget's own after a run, found the
    // state full of live data and less than a thirty-second of the room
    // was handed out since (at most what garbage it made), so that a state
    // full of live data, refused at once run after run, is not gone
    // through whole each time for the little it could free. Data a script
    // lets go without allocating (a run that drops old entries and is
    // refused the new one) is found by the steps that stand in for it
    // (stepAfterRefusal).
    bool worthCollecting() const;
    // One step of the collector through about a kDaxLuaFullStateSteps-th of
    // the state on L, charged as a collection of that much: a cycle spread
    // over refused runs, which stops between them (a step of Lua's own
    // there, near the limit, would be the rest of the cycle at once).
    void stepAfterRefusal(lua_State* L);
    // A full collection on L, none of its own allocations refused.
    void collect(lua_State* L);
    // The same, charged to the run first at the rate of copying what the
    // state holds (chargeWork).
    void collectCharged(lua_State* L);
    // The limit's text of a refused allocation at where.
    void memoryErrorText(const char* where, char* out, size_t size) const;

    // Whether a run is under way with a limit to hold.
    bool limited() const { return run_depth_ != 0 && (instruction_limit_ != 0 || time_limit_ms_ != 0); }
    // Sets the hook of thread: the count every count instructions (0: no
    // hook). A deadline that passed meanwhile hooks every instruction
    // again.
    void setHook(lua_State* thread, int count);
    // Gives thread the hook it needs now, unless it has it (so that its
    // count goes on): every instruction once the run is past its limit,
    // its count step while a limit is set, else none.
    void hookThread(lua_State* thread);
    // The instructions between count events of thread while a limit is set:
    // count_step_ for the main thread, coroutine_count_step_ for a coroutine.
    int countStep(lua_State* thread) const { return thread == L_ ? count_step_ : coroutine_count_step_; }
    // The hook: counts instructions, reads the clock when the count says
    // and stops a run past its limit.
    static void hook(lua_State* L, lua_Debug* ar);
    // Adds steps to the run's count; true, with every instruction from now
    // on hooked, when that takes the run past its instruction limit or it is
    // past its deadline (the clock is read when read_clock, or when the
    // count passes a multiple of clock_step_).
    bool spendsPastLimit(lua_State* L, unsigned long steps, bool read_clock);
    // Hooks every instruction of thread (if any), the main thread and the
    // running coroutine, so that each meets the error of a run past its
    // limit at its next instruction. Only sets fields: the allocator and the
    // timer's signal may call it.
    void hookEveryInstruction(lua_State* thread);
    // Whether the run has gone past its deadline.
    bool outOfTime();
    // The text of a run stopped at its instruction or time limit at where
    // ("script:line:" or ""), with the time it took, and what it held when
    // that was more than half its memory limit.
    void limitErrorText(const char* where, char* out, size_t size) const;
    // Records that the run went past its deadline after elapsed_ms.
    void noteTimedOut(uint32_t elapsed_ms);
    // The check between two steps of work that cannot be left at once:
    // true past a limit, and newly when this step went past it.
    static bool betweenStepsPastLimit(lua_State* L, unsigned long steps, bool& newly);
    // Pushes the error text of a run past its limit at where and raises it.
    [[noreturn]] void raiseLimitError(lua_State* L, const char* where);
    // The deadline's timer: armed by the outermost run, for the thread that
    // runs it; when it fires, every instruction is hooked.
    void armTimer();
    void disarmTimer();
    // Sets the armed timer to fire in ns nanoseconds; false when it cannot.
    bool setTimer(uint64_t ns);
    static void onDeadline(int signal, siginfo_t* info, void* context);
    friend class DaxLuaMemoryScope;

    lua_State* L_ = nullptr;
    // The global state of L_ as Lua 5.1 lays it out, where the collector's
    // phase is read and its threshold set (noticeCycleEnd), or null where
    // the layout is not the one this file knows (no cycle is paced then:
    // the collector runs on Lua's own pause, and the limit still refuses).
    unsigned char* collector_ = nullptr;
    Memory memory_;
    unsigned long instruction_limit_ = 0;
    uint32_t time_limit_ms_ = 0;
    uint32_t run_start_ms_ = 0;   // when the outermost run began
    uint64_t run_start_ns_ = 0;   // ... on the real clock, in nanoseconds
    DaxLuaOwnClock* own_clock_ = nullptr;  // the real clock of the thread that runs it
    bool stopped_ = false;        // the run went past a limit
    bool timed_out_ = false;      // ... its time limit
    bool stopped_parsing_ = false;  // ... while its source was parsed
    char stopped_doing_[200] = {};  // ... while the program did this, or ""
    bool stopped_on_file_ = false;  // ... at an operation on a file (fileStepPastLimit)
    bool parsing_ = false;          // lua_load is parsing source now
    uint32_t elapsed_ms_ = 0;     // how long the run had taken when it timed out
    int count_step_ = kDaxLuaCountStep;  // instructions between count events while a limit is set
    int coroutine_count_step_ = kDaxLuaCoroutineCountStep;  // ... of a coroutine
    unsigned long clock_step_ = kDaxLuaClockInstructions;  // counted between readings of the clock
    unsigned long next_clock_ = kDaxLuaClockInstructions;  // the next multiple of clock_step_ the count reaches
    unsigned long instructions_ = 0;  // taken by the outermost run so far
    int run_depth_ = 0;               // runs under way, nested ones counted
    // The coroutine running now (null: the main thread); read by the
    // timer's signal.
    std::atomic<lua_State*> running_{nullptr};
    // Set by the timer's signal when the deadline has come.
    volatile sig_atomic_t deadline_passed_ = 0;
    volatile sig_atomic_t timer_serial_ = 0;  // the armed timer's number
    bool timer_armed_ = false;
    timer_t timer_{};        // the armed timer
    unsigned long cycles_ = 0;        // the collector's cycles ended
    unsigned long logged_lines_ = 0;  // logged by the state's scripts
    unsigned long printed_lines_ = 0;
    size_t printed_bytes_ = 0;
};

// While it lives, the memory limit of L's state (a budget's) is enforced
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

// "script:line:" of the innermost Lua function running on L, or false when
// none is. Reads only: it may run inside the allocator.
bool daxLuaScriptPosition(lua_State* L, char* out, size_t size);
// The same function described in ar (lua_getinfo's "S" and "l"), or false
// when none runs.
bool daxLuaScriptFunction(lua_State* L, lua_Debug& ar);
