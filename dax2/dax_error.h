// The four ways the framework reacts to trouble: fatal checks (log, box,
// abort), raised errors (DaxException, decorated with the script position),
// reported errors (log and box, then go on), and the log with its on-screen
// console queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <string>

struct ALLEGRO_MUTEX;

// Every formatted framework message fits this buffer (1023 characters and
// the terminator); longer texts are cut.
constexpr int kDaxMsgBufSize = 1024;

// The framework's exception: carries the formatted message.
class DaxException : public std::exception {
public:
    explicit DaxException(const char* text) : text_(text ? text : "") {}
    explicit DaxException(std::string text) : text_(std::move(text)) {}
    ~DaxException() override = default;
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

// Formats "%s:%d %s" (file, line, expression), logs it (level 0, kind 1),
// writes it to stderr, shows it in an "Error" box (unless boxes go to stderr
// anyway and no hook is installed), aborts.
[[noreturn]] void daxAssertFailed(const char* file, int line, const char* expr);

// The check of the whole system: the source path relative to the tree, the
// line and the text of the failed expression.
#define DAX_ASSERT(expr) ((expr) ? (void)0 : daxAssertFailed(__FILE__, __LINE__, #expr))
// The same with a fixed source name and line, for checks whose report text
// callers and tools rely on.
#define DAX_ASSERT_AT(expr, file, line) ((expr) ? (void)0 : daxAssertFailed(file, line, #expr))

// Formats into a buffer of kDaxMsgBufSize characters; returns the length
// written (cut texts give kDaxMsgBufSize - 1).
int daxFormat(char* dst, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Builds the message with the script position ("%s:%d: ", as Lua's own
// errors give it; the script alone while no line is known), the running
// function ("in %s: ") and the subjects of DaxErrorSubject in front, and
// the hints of DaxErrorHint and the script lines that called the one
// named (daxErrorCallers: " (called from ddm.lua:55, ddm.lua:88)") after
// it, logs it (level 0, kind 0) and throws DaxException with it. The
// position is the script line that called the program's code now running,
// named by the chunk that line is in (a file relative to its data folder,
// a chunk of text as Lua names it: [string "..."]); without such a
// caller, the newest running script (or "unknown") at the line set last.
[[noreturn]] void daxRaiseError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Logs the message (level 0, kind 0) and shows it in an "Error" box; returns
// the box's result. The caller goes on.
int daxReportError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// For an error that ends the program though the program is not at fault (a
// world's script, a data, save or ini file it cannot use; a DaxException
// that reaches main): logs the text (level 0, kind 0), writes it to stderr
// in every mode and shows it in an "Error" box (in stderr mode the line
// alone, once). The text is the message alone, with no source position of
// the program. The caller then cleans up and ends with status 1.
void daxReportFatalError(const char* text);

// Writes one line to the log file (flushed at once) and the console queue
// when the level and kind pass the filter (DaxConfig::logEnabled).
void daxLogMessage(int level, int kind, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// Sees each line the log takes (one that passed the filter) as it is
// written: its level and kind, and whether daxRaiseError logged it for the
// exception it throws, so that a program reporting the world's trouble in a
// form of its own (the world checker) can tell what the program only logs
// from what it raises. Called on the thread that logs. One hook at a time;
// returns the one before, null for none.
using DaxLogHook = void (*)(int level, int kind, bool raised, const char* text);
DaxLogHook daxSetLogHook(DaxLogHook hook);

// While one lives, daxRaiseError names what the running function works
// on, after the function's name: "in create_market_type: Market (id 5801):
// walker_type: ...", subjects made within one another in that order (an
// empty one names nothing). A call of a registered function starts without
// the subjects of the call that ran it (Fresh, which daxLuaInvoke makes).
class DaxErrorSubject {
public:
    explicit DaxErrorSubject(std::string words);
    ~DaxErrorSubject();
    DaxErrorSubject(const DaxErrorSubject&) = delete;
    DaxErrorSubject& operator=(const DaxErrorSubject&) = delete;

    class Fresh {
    public:
        Fresh();
        ~Fresh();
        Fresh(const Fresh&) = delete;
        Fresh& operator=(const Fresh&) = delete;

    private:
        size_t from_;
        size_t hints_from_;
    };
};

// While one lives, daxRaiseError puts its words after the message,
// following ": ": what the message leaves out that the one who mends the
// error needs ("goods types 5301 (wood) and 5302 (planks) share the image
// wood"), hints made within one another in that order (an empty one adds
// nothing). A call of a registered function starts without the hints of
// the call that ran it (DaxErrorSubject::Fresh).
class DaxErrorHint {
public:
    explicit DaxErrorHint(std::string words);
    ~DaxErrorHint();
    DaxErrorHint(const DaxErrorHint&) = delete;
    DaxErrorHint& operator=(const DaxErrorHint&) = delete;
};

// While one lives, daxRaiseError names a script position the program
// recorded earlier (the line of a script's assignment it took a value
// from), where no script line calls the code now running: the chunk and
// line in front, and the lines that called that one after the message.
class DaxErrorPlace {
public:
    DaxErrorPlace(const std::string& chunk, int line, std::string callers);
    ~DaxErrorPlace();
    DaxErrorPlace(const DaxErrorPlace&) = delete;
    DaxErrorPlace& operator=(const DaxErrorPlace&) = delete;

private:
    int saved_line_;
    std::string saved_callers_;
};

// The error context that daxRaiseError puts in front of a message; the Lua
// glue keeps it up to date while a script runs.
void daxSetErrorLine(int line);
void daxSetErrorFunction(const char* name);
void daxPushErrorScript(const char* name);
void daxPopErrorScript();
// The line of the script that called the program's code now running, asked
// only when the context is read (no hook follows every line of a script),
// or 0 when none did; with chunk given, it also names the chunk that line
// is in there. The Lua glue installs it.
using DaxErrorLineSource = int (*)(std::string* chunk);
void daxSetErrorLineSource(DaxErrorLineSource source);
// The script lines that called the function of the line daxErrorCaller
// names, innermost first, up to the main chunk of its file ("ddm.lua:55,
// ddm.lua:88"): where a script's own function passed a value on, the
// lines that gave it. Empty when that line is a main chunk's, or no
// script called. The Lua glue installs the source.
using DaxErrorCallersSource = std::string (*)();
void daxSetErrorCallersSource(DaxErrorCallersSource source);
std::string daxErrorCallers();
// The source's line when it gives one, else the line set last.
int daxErrorLine();
// The script line that called the program's code now running, as
// daxRaiseError names it (the chunk that line is in, and the line, or that
// of the field an error is about): false when no script called it.
bool daxErrorCaller(std::string& chunk, int& line);
const std::string& daxErrorFunction();
// Name of the newest running script, "" when none runs.
std::string daxErrorScript();

// One line of the on-screen console.
struct DaxConsoleEntry {
    std::string text;
    uint32_t time = 0;       // daxRealTime when it was logged
    bool important = false;  // level <= 1 and kind == 1
};

// The most lines the console queue holds: the oldest go first. The game
// loop drains the queue only while it draws, so without a bound a flood of
// lines (a script logging in a loop, a program without a display) would
// take the machine's memory; the log file keeps every line. A line holds
// at most kDaxMsgBufSize - 1 characters, so this bounds the queue's bytes
// too, at about 10 MB.
constexpr size_t kDaxConsoleMaxLines = 10000;

// The log file and the console queue. The queue is shared with other threads
// that log: hold consoleMutex() (through DaxMutexLock) for every access.
class DaxLog {
public:
    static std::deque<DaxConsoleEntry>& consoleQueue();
    // Created by the first log call; null before that.
    static ALLEGRO_MUTEX* consoleMutex();
    // Whether the log file is open.
    static bool isOpen();
    // Closes the log file and lets the next message try to open it again
    // (after the log path changed); a log that fails again warns again.
    // Empties the console queue.
    static void reset();
};

// Scoped lock of an Allegro mutex; a null mutex is not locked.
class DaxMutexLock {
public:
    explicit DaxMutexLock(ALLEGRO_MUTEX* mutex);
    ~DaxMutexLock();
    void unlock();
    DaxMutexLock(const DaxMutexLock&) = delete;
    DaxMutexLock& operator=(const DaxMutexLock&) = delete;

private:
    ALLEGRO_MUTEX* mutex_;
};
