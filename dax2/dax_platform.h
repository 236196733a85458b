// The few operating-system services the framework needs, behind one small
// interface: message boxes that never block a headless or test run, wall and
// monotonic clocks, sleeping, the program's own path and the user folders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// How message boxes are shown. Native opens Allegro's modal dialog; Stderr
// writes one line "title: text" and returns at once; Silent shows nothing.
enum class DaxMsgBoxMode { Native, Stderr, Silent };

// Icon and button flags of a message box (the values of Allegro's).
enum : int {
    kDaxMsgBoxWarn = 1 << 0,
    kDaxMsgBoxError = 1 << 1,
    kDaxMsgBoxOkCancel = 1 << 2,
    kDaxMsgBoxYesNo = 1 << 3,
    kDaxMsgBoxQuestion = 1 << 4,
};

// The mode in force. Unless set explicitly it comes from the environment:
// DAX_MSGBOX=native|stderr|silent wins; otherwise stderr when neither DISPLAY
// nor WAYLAND_DISPLAY is set or when CI is set, else native.
DaxMsgBoxMode daxMsgBoxMode();
// The mode the environment asks for (what daxMsgBoxMode starts with).
DaxMsgBoxMode daxMsgBoxModeFromEnvironment();
void daxSetMsgBoxMode(DaxMsgBoxMode mode);

// A hook that sees every box instead of the user (tests). It receives title,
// heading, text and flags and returns the box's result. An empty function
// removes the hook.
using DaxMsgBoxHook = std::function<int(const std::string& title, const std::string& heading,
                                        const std::string& text, int flags)>;
void daxSetMsgBoxHook(DaxMsgBoxHook hook);
// Whether a hook is installed.
bool daxHasMsgBoxHook();

// The box native mode shows: the display part installs Allegro's (the core
// links no dialog code). It returns the pressed button, or
// kDaxMsgBoxNotShown when it cannot show a box. Null removes it.
constexpr int kDaxMsgBoxNotShown = -1;
using DaxNativeMsgBox = int (*)(const char* title, const char* heading, const char* text, int flags);
void daxSetNativeMsgBox(DaxNativeMsgBox box);

// Shows a message box (on the current Allegro display, if any, in native
// mode). Returns the pressed button: 0 none or closed, 1 OK/Yes, 2 Cancel/No.
// Outside native mode, and in native mode while no native box is installed
// or it cannot show one, it writes to stderr like stderr mode and returns 0
// without waiting.
int daxMessageBox(const char* title, const char* heading, const char* text, int flags);

// Monotonic performance counter and its frequency (nanoseconds, 1e9).
uint64_t daxPerfCounter();
uint64_t daxPerfFrequency();

// Monotonic milliseconds since the first call in this process.
uint32_t daxMonotonicMs();

// The processor time the calling thread has taken, in milliseconds: it
// moves only while the thread runs, however busy the machine is.
uint32_t daxThreadCpuMs();

// Wall-clock time in hundredths of a second since 1970, low 32 bits. Compare
// two such times by unsigned difference only.
uint32_t daxRealTime();

// Seconds since 1970 (for seeding and time stamps).
int64_t daxUnixTime();

void daxSleepMs(int ms);

// Memory for a large table read all over at random (the map's tiles): at
// least bytes, aligned so that the system can back it with large pages, and
// asked to, which spares the address translations of a big map most of
// their misses. Null when there is no memory. Freed with daxFreeLarge.
void* daxAllocLarge(size_t bytes);
void daxFreeLarge(void* p);

// The full path of the running program (the target of /proc/self/exe), or ""
// when it cannot be found.
std::string daxExecutablePath();
// The folder of the running program, ending in '/', or "" when unknown.
std::string daxExecutableDir();

// The signals that ask the program to end from outside: SIGTERM (a
// desktop's logout, a plain kill), SIGHUP (a closed terminal) and SIGINT
// (Ctrl+C). While a DaxEndSignals lives, each of them is only counted, so
// that the game loop sees the first one and ends the program as closing its
// window does, with the game kept; a second one changes nothing, and the
// third ends the process at once, as an uncaught one would (a program stuck
// while it ends can still be stopped). A signal the program was started
// with ignored (nohup, a background job of a script) stays ignored. One
// lives at a time.
class DaxEndSignals {
public:
    // Catches the three; what an earlier one caught is forgotten.
    DaxEndSignals();
    // Puts back the handling each signal had before.
    ~DaxEndSignals();
    DaxEndSignals(const DaxEndSignals&) = delete;
    DaxEndSignals& operator=(const DaxEndSignals&) = delete;

    // The first signal caught while one lives; 0 when none was, and once
    // it is gone (a loop run later must not end on an old signal).
    static int pending();
    // The first signal the last one caught, kept after it is gone, so that
    // the program can end by it once everything is cleaned up; 0 for none.
    static int caught();
    // How many signals the last one caught.
    static int count();
    // "SIGTERM", "SIGHUP", "SIGINT"; "signal" for any other.
    static const char* name(int sig);
    // Ends the process by sig as if it had never been caught, so that the
    // one who sent it (a shell, the desktop) sees the program ended by it:
    // the status a shell shows is 128 + sig. Flushes the C streams first.
    [[noreturn]] static void endBy(int sig);

    // The count of signals that ends the process at once.
    static constexpr int kEndAtOnce = 3;
};

// The folder of the program's own files: its base ini, its language file
// and its bundled data folder ("exe directory" of the settings). The
// folder of the running program, unless the program named another with
// daxSetProgramDir: an installed program keeps its files in a shared
// folder apart from itself. Ends in '/'; "" when unknown.
std::string daxProgramDir();
void daxSetProgramDir(const std::string& dir);
// Where the program's files are for a program in exe_dir (which ends in
// '/'): exe_dir itself when base_ini lies there (the build folder, or a
// folder of its own); else exe_dir + installed, a path relative to the
// program's folder that the install put them in ("../share/zor"), when
// base_ini lies there; else exe_dir, where the missing file is reported.
// The result ends in '/', with "." and ".." of installed taken out (exe_dir
// is the program's real folder, so its parent is that of the path).
std::string daxFindProgramDir(const std::string& exe_dir, const char* base_ini, const char* installed);
