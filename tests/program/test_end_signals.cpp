// The program ended from outside, as a desktop's logout (SIGTERM), a closed
// terminal (SIGHUP) and Ctrl+C (SIGINT) end it: each ends the game as
// closing the window does, from whatever screen is shown, with the town
// kept as the last save and the one before as the previous save, which load
// to the same towns; a second signal during that save changes nothing of
// it; and the program itself, started as a player starts it, ends by the
// signal once it has cleaned up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "dax2/dax_clock.h"
#include "dax2/dax_file.h"
#include "dax2/dax_platform.h"
#include "rn.h"
#include "rn_file_save.h"
#include "rn_game.h"
#include "rn_gui_startup.h"
#include "rn_mainmap.h"
#include "rn_menu_main.h"
#include "rn_menu_options.h"
#include "play_fixture.h"
#include "program_copy.h"
#include "support/save_bytes.h"
#include "support/text_checks.h"
#include "support/town_facts.h"

extern char** environ;

namespace {

using namespace playtest;
using savebytes::firstDifference;
using savebytes::unpacked;

const int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The three signals as a program starts with them, whatever the test
// process was started with; the handling found is put back afterwards.
class DefaultEndSignals {
public:
    DefaultEndSignals() {
        for (int i = 0; i < 3; ++i) {
            struct sigaction dfl;
            std::memset(&dfl, 0, sizeof(dfl));
            dfl.sa_handler = SIG_DFL;
            sigemptyset(&dfl.sa_mask);
            sigaction(kSignals[i], &dfl, &before_[i]);
        }
    }
    ~DefaultEndSignals() {
        for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &before_[i], nullptr);
    }

private:
    struct sigaction before_[3];
};

// Sends sig to this process, as another program would, and waits until
// the program's handler has taken it, on whichever thread the system chose.
void sendToSelf(int sig) {
    const int before = DaxEndSignals::count();
    ASSERT_EQ(kill(getpid(), sig), 0);
    while (DaxEndSignals::count() == before) sched_yield();
}

// What the player sees of the town, and where the view is.
std::string townAndView() {
    const auto centre = grn_pmainmap->viewCentre();
    return townfacts::facts() + "view " + std::to_string(centre.first) + "," + std::to_string(centre.second) + "\n";
}

class EndSignalTest : public PlayTest {
protected:
    // One run of the program, the player's hands on it; returns its
    // status. The signal that ended it, if any, is DaxEndSignals::caught().
    int run(const std::function<void(DaxGameLoop&, Player&)>& play) {
        DaxMenuHandler menus;
        return runPlaying(play);
    }
    // The run screen, paused, kept under a name of the player's: the bytes
    // the last save must have when the program ends now.
    std::string keepNamed(const std::string& name) {
        EXPECT_TRUE(dax_gameclock.paused());
        EXPECT_TRUE(RnSaveWriter::saveNamed(name));
        return unpacked(rnSavePath(name));
    }
    // Ends the run by sig: the next frame leaves.
    void endBy(DaxGameLoop& loop, Player& p, int sig) {
        sendToSelf(sig);
        EXPECT_FALSE(loop.ended());
        p.frames(1);
        EXPECT_TRUE(loop.ended());
    }
    // The main menu's "Continue": the last save loaded, its first advice
    // closed, the game paused.
    void continueLastGame(Player& p) {
        p.clickWidget(screen<RnMainMenu>(kRnStateMainMenu)->continueButton());
        p.enterFromLoading();
        if (!dax_gameclock.paused()) p.key(ALLEGRO_KEY_SPACE, ' ');
        ASSERT_TRUE(dax_gameclock.paused());
    }
    // Plays the paused game on at top speed for game hours, paused again.
    void playOn(Player& p, uint32_t hours) {
        p.key(ALLEGRO_KEY_SPACE, ' ');
        for (int i = 0; i < 30; ++i) p.key(ALLEGRO_KEY_PAD_PLUS, '+');
        EXPECT_GE(p.playHours(hours), hours);
        p.key(ALLEGRO_KEY_SPACE, ' ');
        ASSERT_TRUE(dax_gameclock.paused());
    }
    std::string lastPath() const { return rnSavePath(grn_config.lastsave_); }
    std::string prevPath() const { return rnSavePath(grn_config.prevsave_); }

    DefaultEndSignals default_signals_;
};

// Each signal in turn, each from another screen: the run screen with a
// building's dialog open, the game menu, the overview. The town each one
// kept is taken up again with "Continue", the same town, and played on; the
// last save it replaced is the previous save, byte for byte. A signal where
// no town runs (the main menu, the loading screen) writes nothing.
TEST_F(EndSignalTest, EachSignalKeepsTheTownAsTheLastSaveAndItLoadsTheSame) {
    std::string town;      // the town and view the last save holds
    std::string expected;  // the bytes of the last save written
    std::string last_file;
    int x0 = 0;  // where the street is
    int y0 = 0;
    const struct {
        int sig;
        const char* where;
    } ends[] = {{SIGTERM, "a dialog open"}, {SIGHUP, "the game menu"}, {SIGINT, "the overview"}};
    for (const auto& end : ends) {
        SCOPED_TRACE(DaxEndSignals::name(end.sig));
        const std::string before_file = last_file;
        const int rc = run([&](DaxGameLoop& loop, Player& p) {
            if (town.empty()) {
                // A small town on the sample map, people moved in.
                p.enterNewGame();
                if (HasFatalFailure()) return;
                auto* game = screen<RnRunGameMenu>(kRnStateRunGame);
                ASSERT_TRUE(findStreet(8, x0, y0));
                p.placeFromMenu(*game, "Road", x0, y0, x0 + 7, y0);
                p.closeMessages();
                p.placeFromMenu(*game, "House", x0 + 1, y0 - 1, x0 + 1, y0 - 1);
                p.closeMessages();
                p.placeFromMenu(*game, "Well", x0 + 3, y0 - 1, x0 + 3, y0 - 1);
                p.closeMessages();
                p.placeFromMenu(*game, "House", x0 + 5, y0 - 1, x0 + 5, y0 - 1);
                p.key(ALLEGRO_KEY_SPACE, ' ');
                playOn(p, 24);
                EXPECT_GT(grn_game.population_, 0u);
            } else {
                continueLastGame(p);
                if (HasFatalFailure()) return;
                EXPECT_EQ(townAndView(), town);
                playOn(p, 12);
            }
            if (HasFatalFailure()) return;
            town = townAndView();
            expected = keepNamed(std::string("kept before ") + DaxEndSignals::name(end.sig));
            if (end.sig == SIGTERM) {
                // The first house's dialog, with a right click.
                p.rightClickTile(x0 + 1, y0 - 1);
                ASSERT_EQ(loop.dialogs().size(), 1u);
            } else if (end.sig == SIGHUP) {
                p.key(ALLEGRO_KEY_ESCAPE, 27);
                p.frames(1);
                ASSERT_EQ(dax_menu_handler->currentState(), kRnStateOptions2);
            } else {
                p.key(ALLEGRO_KEY_O, 'o');
                p.frames(1);
                ASSERT_EQ(dax_menu_handler->currentState(), kRnStateOverview);
            }
            endBy(loop, p, end.sig);
        });
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(DaxEndSignals::caught(), end.sig);
        EXPECT_EQ(firstDifference(unpacked(lastPath()), expected), "") << end.where;
        if (before_file.empty()) {
            EXPECT_FALSE(daxFileExists(prevPath().c_str()));
        } else {
            EXPECT_EQ(TempDir::read(prevPath()), before_file) << end.where;
        }
        last_file = TempDir::read(lastPath());
        ASSERT_FALSE(last_file.empty());
    }

    // Where no town runs, a signal writes nothing: the main menu, and the
    // loading screen of the last game taken up.
    const std::string prev_file = TempDir::read(prevPath());
    for (const bool loading : {false, true}) {
        SCOPED_TRACE(loading ? "the loading screen" : "the main menu");
        const int rc = run([&](DaxGameLoop& loop, Player& p) {
            if (loading) {
                p.clickWidget(screen<RnMainMenu>(kRnStateMainMenu)->continueButton());
                p.frames(1);
                ASSERT_EQ(dax_menu_handler->currentState(), kRnStateLoading);
                ASSERT_FALSE(grn_game.isWorldLoaded());
            }
            endBy(loop, p, SIGTERM);
        });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(DaxEndSignals::caught(), SIGTERM);
        EXPECT_EQ(TempDir::read(lastPath()), last_file);
        EXPECT_EQ(TempDir::read(prevPath()), prev_file);
    }

    // The last town kept loads the same once more.
    run([&](DaxGameLoop& loop, Player& p) {
        continueLastGame(p);
        if (HasFatalFailure()) return;
        EXPECT_EQ(townAndView(), town);
        p.quitFromTown();
        EXPECT_TRUE(loop.ended());
        loop.finish();
    });
    EXPECT_EQ(DaxEndSignals::caught(), 0);
    expectCleanLog();
}

// The save file whose opening sends a second signal, and that signal.
std::string g_second_on;
int g_second_sig = 0;

ALLEGRO_FILE* openSendingASecondSignal(const char* path, const char* mode) {
    if (g_second_sig != 0 && std::string(path).rfind(g_second_on, 0) == 0) sendToSelf(g_second_sig);
    return daxGzOpen(path, mode);
}

// A second signal while the last save is written (a closed terminal's
// SIGHUP after the logout's SIGTERM, Ctrl+C pressed twice) changes nothing
// of it: the save is written whole, once, and is the town; the previous
// save is the one before; no temporary file is left.
TEST_F(EndSignalTest, ASecondSignalDuringTheLastSaveChangesNothingOfIt) {
    // A new town with a road and a house, kept by Quit from the game menu.
    run([&](DaxGameLoop& loop, Player& p) {
        p.enterNewGame();
        if (HasFatalFailure()) return;
        auto* game = screen<RnRunGameMenu>(kRnStateRunGame);
        int x0 = 0;
        int y0 = 0;
        ASSERT_TRUE(findStreet(4, x0, y0));
        p.placeFromMenu(*game, "Road", x0, y0, x0 + 3, y0);
        p.closeMessages();
        p.placeFromMenu(*game, "House", x0 + 1, y0 - 1, x0 + 1, y0 - 1);
        p.closeMessages();
        p.quitFromTown();
        EXPECT_TRUE(loop.ended());
        loop.finish();
    });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(daxFileExists(lastPath().c_str()));

    for (const int second : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(DaxEndSignals::name(second));
        const std::string before_file = TempDir::read(lastPath());
        std::string expected;
        const int rc = run([&](DaxGameLoop& loop, Player& p) {
            continueLastGame(p);
            if (HasFatalFailure()) return;
            playOn(p, 6);
            expected = keepNamed("kept");
            g_second_on = lastPath();
            g_second_sig = second;
            RnSaveWriter::setOpenHook(openSendingASecondSignal);
            endBy(loop, p, SIGTERM);
            RnSaveWriter::setOpenHook(nullptr);
            g_second_sig = 0;
        });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(DaxEndSignals::caught(), SIGTERM);
        EXPECT_EQ(DaxEndSignals::count(), 2);
        EXPECT_EQ(firstDifference(unpacked(lastPath()), expected), "");
        EXPECT_EQ(TempDir::read(prevPath()), before_file);
        for (const auto& e : fs::directory_iterator(dir_.file("home/Zor/saves"))) {
            EXPECT_NE(e.path().extension(), ".tmp") << e.path();
        }
    }
}

// The built program, started as a player starts it: its settings beside
// it, the sample world in the user's data folder, message boxes on stderr.
class ProgramEndSignalTest : public ::testing::Test {
protected:
    void SetUp() override {
        prog_ = dir_.file("prog/");
        fs::create_directories(prog_);
        // The program reads its settings beside itself.
        ASSERT_TRUE(placeProgram(prog_ + "zor"));
        ASSERT_TRUE(TempDir::copy(kData + "/zor.ini", prog_ + "zor.ini"));
        dir_.write("prog/lang.ini", "[system]\nlanguage=en\n");
        fs::create_directories(dir_.file("home/Zor"));
        fs::create_symlink(kData, dir_.file("home/Zor/data"));
        // The screens' changes are logged.
        dir_.write("home/Zor/user.ini", "[daxk_debug]\ndebug_enable=1\ndebug_level=2\ndebug_ltype=1\n");
    }

    // Starts the program; its stderr goes to a file of the folder.
    pid_t start() {
        std::vector<std::string> env = {"DAX_MSGBOX=stderr", "XDG_DATA_HOME=" + dir_.file("home"),
                                        "XDG_DATA_DIRS=" + dir_.file("common")};
        for (char** e = environ; *e; ++e) {
            const std::string var = *e;
            if (var.rfind("DAX_MSGBOX=", 0) != 0 && var.rfind("XDG_DATA_", 0) != 0) env.push_back(var);
        }
        std::vector<char*> envp;
        for (std::string& v : env) envp.push_back(v.data());
        envp.push_back(nullptr);
        const std::string exe = prog_ + "zor";
        const std::string err_file = dir_.file("stderr.txt");
        char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
        const pid_t pid = fork();
        if (pid == 0) {
            // Only system calls before exec: the parent holds threads. The
            // program starts with the signals' default handling, as from a
            // desktop or a terminal, and goes with the test.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (int sig : kSignals) signal(sig, SIG_DFL);
            const int fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int null = open("/dev/null", O_RDWR);
            if (fd < 0 || null < 0 || dup2(fd, 2) < 0 || dup2(null, 1) < 0 || dup2(null, 0) < 0) _exit(120);
            execve(exe.c_str(), argv, envp.data());
            _exit(121);
        }
        return pid;
    }

    // Waits until the log shows the main menu, and so the game loop
    // running; false when the program ended before.
    bool waitForMainMenu(pid_t pid) {
        const std::string log = dir_.file("home/Zor/zor.log");
        while (!contains(TempDir::read(log), "menu change state 1")) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) != 0) return false;
            daxSleepMs(10);  // no limit: only to leave the core to the program
        }
        return true;
    }

    TempDir dir_;
    std::string prog_;
};

TEST_F(ProgramEndSignalTest, TheProgramLeavesAsItsWindowClosingThenEndsByTheSignal) {
    for (int sig : kSignals) {
        SCOPED_TRACE(DaxEndSignals::name(sig));
        std::error_code ec;
        fs::remove(dir_.file("home/Zor/zor.log"), ec);
        const pid_t pid = start();
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(waitForMainMenu(pid)) << TempDir::read(dir_.file("stderr.txt"));
        ASSERT_EQ(kill(pid, sig), 0);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {
        }
        // Ended by the signal, which a shell shows as 128 + its number.
        EXPECT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : 0, sig);
        const std::string log = TempDir::read(dir_.file("home/Zor/zor.log"));
        EXPECT_TRUE(contains(log, std::string(DaxEndSignals::name(sig)) + " (" + std::to_string(sig) +
                                      "): the program ends as when its window is closed"))
            << log;
        // It left through the screen that ends the program, as Quit does.
        EXPECT_TRUE(contains(log, "menu change state 0")) << log;
        EXPECT_EQ(TempDir::read(dir_.file("stderr.txt")), "");
    }
}

}  // namespace
