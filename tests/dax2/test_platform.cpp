// Message-box modes, the hook, the clocks of the platform layer, and the
// signals that end the program.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "dax2/dax_platform.h"
#include "support/temp_dir.h"

namespace {

void setOrUnset(const char* name, const char* value) {
    value ? setenv(name, value, 1) : unsetenv(name);
}

TEST(Platform, MessageBoxModeFromTheEnvironment) {
    struct Case {
        const char* dax_msgbox;
        const char* display;
        const char* wayland;
        const char* ci;
        DaxMsgBoxMode expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, DaxMsgBoxMode::Stderr},
        {nullptr, ":0", nullptr, nullptr, DaxMsgBoxMode::Native},
        {nullptr, nullptr, "wayland-0", nullptr, DaxMsgBoxMode::Native},
        {nullptr, ":0", nullptr, "true", DaxMsgBoxMode::Stderr},
        {"native", nullptr, nullptr, "true", DaxMsgBoxMode::Native},
        {"silent", ":0", nullptr, nullptr, DaxMsgBoxMode::Silent},
        {"stderr", ":0", nullptr, nullptr, DaxMsgBoxMode::Stderr},
        {"bogus", ":0", nullptr, nullptr, DaxMsgBoxMode::Native},
    };
    const char* names[] = {"DAX_MSGBOX", "DISPLAY", "WAYLAND_DISPLAY", "CI"};
    std::string saved[4];
    bool had[4];
    for (int i = 0; i < 4; ++i) {
        const char* v = getenv(names[i]);
        had[i] = v != nullptr;
        saved[i] = v ? v : "";
    }
    for (const Case& c : cases) {
        setOrUnset("DAX_MSGBOX", c.dax_msgbox);
        setOrUnset("DISPLAY", c.display);
        setOrUnset("WAYLAND_DISPLAY", c.wayland);
        setOrUnset("CI", c.ci);
        EXPECT_EQ(daxMsgBoxModeFromEnvironment(), c.expected)
            << (c.dax_msgbox ? c.dax_msgbox : "-") << " " << (c.display ? c.display : "-");
    }
    for (int i = 0; i < 4; ++i) {
        setOrUnset(names[i], had[i] ? saved[i].c_str() : nullptr);
    }
}

TEST(Platform, BoxesGoToTheHookOrToStderrWithoutWaiting) {
    std::string seen;
    daxSetMsgBoxHook([&](const std::string& t, const std::string&, const std::string& x, int) {
        seen = t + ": " + x;
        return 2;
    });
    EXPECT_EQ(daxMessageBox("Warning", "Warning", "careful", kDaxMsgBoxWarn), 2);
    EXPECT_EQ(seen, "Warning: careful");
    daxSetMsgBoxHook(nullptr);

    daxSetMsgBoxMode(DaxMsgBoxMode::Stderr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(daxMessageBox("Error", "Error", "text", kDaxMsgBoxError), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: text\n");
    daxSetMsgBoxMode(DaxMsgBoxMode::Silent);
    testing::internal::CaptureStderr();
    daxMessageBox("Error", "Error", "text", kDaxMsgBoxError);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    daxSetMsgBoxMode(DaxMsgBoxMode::Stderr);
}

// Native mode shows the box the display part installed; while none is
// installed, or the installed one cannot show a box, the text goes to stderr
// as in stderr mode, so a program without a display never loses it.
TEST(Platform, NativeBoxesNeedAnInstalledBoxElseGoToStderr) {
    static std::string shown;
    struct Case {
        DaxNativeMsgBox box;
        int expected;
        const char* on_stderr;
        const char* in_box;
    };
    const Case cases[] = {
        {nullptr, 0, "Error: text\n", ""},
        {[](const char* t, const char*, const char* x, int) {
             shown = std::string(t) + "/" + x;
             return 1;
         },
         1, "", "Error/text"},
        {[](const char*, const char*, const char*, int) { return kDaxMsgBoxNotShown; }, 0, "Error: text\n", ""},
    };
    daxSetMsgBoxMode(DaxMsgBoxMode::Native);
    for (const Case& c : cases) {
        shown.clear();
        daxSetNativeMsgBox(c.box);
        testing::internal::CaptureStderr();
        EXPECT_EQ(daxMessageBox("Error", "Error", "text", kDaxMsgBoxError), c.expected);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.on_stderr);
        EXPECT_EQ(shown, c.in_box);
    }
    daxSetNativeMsgBox(nullptr);
    daxSetMsgBoxMode(DaxMsgBoxMode::Stderr);
}

TEST(Platform, ClocksAndProgramPath) {
    uint64_t a = daxPerfCounter();
    uint32_t ms = daxMonotonicMs();
    daxSleepMs(20);
    EXPECT_GE(daxPerfCounter() - a, 20u * 1000000u);
    EXPECT_GE(daxMonotonicMs() - ms, 20u);
    EXPECT_EQ(daxPerfFrequency(), 1000000000u);
    // Hundredths of a second since 1970, low 32 bits: within the seconds
    // read just before and just after, however long the thread waits
    // between the readings.
    const int64_t before = daxUnixTime();
    const uint32_t real = daxRealTime();
    const int64_t after = daxUnixTime();
    const uint32_t from = static_cast<uint32_t>(static_cast<uint64_t>(before) * 100);
    const uint32_t to = static_cast<uint32_t>(static_cast<uint64_t>(after + 1) * 100);
    EXPECT_LT(real - from, to - from) << "seconds " << before << " to " << after << ", hundredths " << real;
    EXPECT_NE(daxExecutablePath().find("test_dax2"), std::string::npos);
    EXPECT_EQ(daxExecutableDir().back(), '/');
}

// The handling a signal has now.
void (*handlerOf(int sig))(int) {
    struct sigaction now;
    std::memset(&now, 0, sizeof(now));
    sigaction(sig, nullptr, &now);
    return now.sa_handler;
}

// Sets a signal's handling for as long as it lives.
class SignalHandling {
public:
    SignalHandling(int sig, void (*handler)(int)) : sig_(sig) {
        struct sigaction action;
        std::memset(&action, 0, sizeof(action));
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, &before_);
    }
    ~SignalHandling() { sigaction(sig_, &before_, nullptr); }

private:
    int sig_;
    struct sigaction before_;
};

const int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};

TEST(EndSignals, EachIsCountedTheFirstKeptAndTheHandlingPutBack) {
    for (int sig : kEndSignals) {
        SCOPED_TRACE(DaxEndSignals::name(sig));
        SignalHandling defaults[] = {{SIGTERM, SIG_DFL}, {SIGHUP, SIG_DFL}, {SIGINT, SIG_DFL}};
        const int other = sig == SIGINT ? SIGTERM : SIGINT;
        {
            DaxEndSignals catching;
            EXPECT_EQ(DaxEndSignals::pending(), 0);
            ASSERT_EQ(raise(sig), 0);
            EXPECT_EQ(DaxEndSignals::pending(), sig);
            EXPECT_EQ(DaxEndSignals::count(), 1);
            // A second one, of another kind, is counted; the first stays.
            ASSERT_EQ(raise(other), 0);
            EXPECT_EQ(DaxEndSignals::pending(), sig);
            EXPECT_EQ(DaxEndSignals::count(), 2);
        }
        // Gone: nothing is pending for a loop run later, the first is
        // kept for the program's end, and the handling is as it was.
        EXPECT_EQ(DaxEndSignals::pending(), 0);
        EXPECT_EQ(DaxEndSignals::caught(), sig);
        for (int s : kEndSignals) EXPECT_EQ(handlerOf(s), SIG_DFL) << s;
        // A new one forgets it.
        DaxEndSignals again;
        EXPECT_EQ(DaxEndSignals::caught(), 0);
        EXPECT_EQ(DaxEndSignals::count(), 0);
    }
}

// nohup starts a program with SIGHUP ignored, a script's background job
// with SIGINT ignored: they stay ignored, the others are caught.
TEST(EndSignals, ASignalIgnoredAtTheStartStaysIgnored) {
    SignalHandling hup(SIGHUP, SIG_IGN);
    SignalHandling term(SIGTERM, SIG_DFL);
    {
        DaxEndSignals catching;
        ASSERT_EQ(raise(SIGHUP), 0);
        EXPECT_EQ(DaxEndSignals::count(), 0);
        EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
        ASSERT_EQ(raise(SIGTERM), 0);
        EXPECT_EQ(DaxEndSignals::pending(), SIGTERM);
    }
    EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
}

// The third signal ends a program that is stuck while it ends, as an
// uncaught one would; the second says so. endBy ends the process by the
// signal, as its sender expects.
TEST(EndSignals, TheThirdEndsTheProcessAtOnceAndEndByEndsItByTheSignal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int sig : kEndSignals) {
        SCOPED_TRACE(DaxEndSignals::name(sig));
        SignalHandling defaults[] = {{SIGTERM, SIG_DFL}, {SIGHUP, SIG_DFL}, {SIGINT, SIG_DFL}};
        EXPECT_EXIT(
            {
                DaxEndSignals catching;
                raise(sig);
                raise(sig);
                if (DaxEndSignals::count() == 2) raise(sig);
                std::exit(DaxEndSignals::count());
            },
            testing::KilledBySignal(sig), "a third signal ends it at once");
        EXPECT_EXIT(
            {
                DaxEndSignals catching;
                raise(sig);
                DaxEndSignals::endBy(DaxEndSignals::caught());
            },
            testing::KilledBySignal(sig), "");
    }
}

// The program's files lie beside it (the build folder), else where the
// install put them relative to it; with neither, beside it, where the
// missing settings are then reported.
TEST(Platform, TheProgramsFilesBesideItElseWhereTheInstallPutThem) {
    TempDir dir;
    const std::string bin = dir.file("usr/bin/");
    dir.write("usr/bin/zor", "");
    dir.write("usr/share/zor/zor.ini", "");
    dir.write("build/src/zor.ini", "");
    dir.write("build/share/zor/zor.ini", "");
    struct Case {
        std::string exe_dir;
        const char* installed;
        std::string expected;
    };
    const Case cases[] = {
        {bin, "../share/zor", dir.file("usr/share/zor/")},
        {bin, "./../share/zor/", dir.file("usr/share/zor/")},
        {dir.file("build/src/"), "../share/zor", dir.file("build/src/")},
        {bin, "../share/games/zor", bin},
        {bin, "", bin},
        {bin, nullptr, bin},
        {"", "../share/zor", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exe_dir + " " + (c.installed ? c.installed : "(none)"));
        EXPECT_EQ(daxFindProgramDir(c.exe_dir, "zor.ini", c.installed), c.expected);
    }
    // A folder of that name is no settings file.
    dir.write("usr/local/bin/zor.ini/x", "");
    dir.write("usr/local/share/zor/zor.ini", "");
    EXPECT_EQ(daxFindProgramDir(dir.file("usr/local/bin/"), "zor.ini", "../share/zor"),
              dir.file("usr/local/share/zor/"));
}

}  // namespace
