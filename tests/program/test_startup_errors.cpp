// The program itself started in a program folder with broken settings or a
// failing world script, as a player would meet them: each start-up error
// names the file, the line, the section and key and what was expected (a
// script's error its file, line and text), the program ends at once with
// status 1 and the message alone (no abort, no source position of the
// program), and no folder or file is made that the settings did not name.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "program_copy.h"
#include "support/temp_dir.h"
#include "support/text_checks.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Seven lines: the names and a font, so that the program gets as far as the
// case's own settings.
std::string baseIni() {
    return std::string("[daxk]\nshrt_name=zt\nlong_name=ZorTest\n[daxk_fonts]\ndefault_font=") + kFont +
           "\ndefault_fontw=12\ndefault_fonth=12\n";
}

struct Outcome {
    bool aborted = false;  // ended by SIGABRT, as a fatal check ends it
    int exit_code = -1;    // when it exited instead
    std::string err;
};

// Whether one line of text is line.
bool hasLine(const std::string& text, const std::string& line) {
    size_t from = 0;
    while (from <= text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        if (text.compare(from, end - from, line) == 0) return true;
        from = end + 1;
    }
    return false;
}

// A start-up that failed for its input: status 1, no abort, and no source
// position of the program anywhere on stderr.
void expectCleanEnd(const Outcome& out) {
    EXPECT_FALSE(out.aborted) << out.err;
    EXPECT_EQ(out.exit_code, 1) << out.err;
    for (const char* position : {"src\\", "dax2\\", "src/rn", "dax2/dax", ".cpp:"}) {
        EXPECT_EQ(out.err.find(position), std::string::npos) << position << " in " << out.err;
    }
}

class StartupErrorTest : public ::testing::Test {
protected:
    void SetUp() override {
        prog_ = dir_.file("prog/");
        fs::create_directories(prog_);
        // The program reads its settings beside itself.
        ASSERT_TRUE(placeProgram(prog_ + "zor"));
        dir_.write("prog/data/zt.en.txt", "1026 Leave\n");
        fs::create_directories(dir_.file("home"));
        before_ = entries();
    }

    // Every file and folder below the temporary folder, relative to it.
    std::set<std::string> entries() const {
        std::set<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(dir_.path())) {
            out.insert(fs::relative(e.path(), dir_.path()).string());
        }
        return out;
    }

    // What the run added, the file holding stderr aside.
    std::set<std::string> added() const {
        std::set<std::string> out;
        for (const std::string& e : entries()) {
            if (!before_.count(e) && e != "stderr.txt") {
                out.insert(e);
            }
        }
        return out;
    }

    // Starts the program with message boxes on stderr and the user folders
    // below the temporary folder, with args after its name, and waits for
    // its end.
    Outcome run(const std::vector<std::string>& args = {}) {
        std::vector<std::string> env = {"DAX_MSGBOX=stderr", "XDG_DATA_HOME=" + dir_.file("home"),
                                        "XDG_DATA_DIRS=" + dir_.file("common")};
        for (char** e = environ; *e; ++e) {
            const std::string var = *e;
            if (var.rfind("DAX_MSGBOX=", 0) != 0 && var.rfind("XDG_DATA_", 0) != 0 && var.rfind("CI=", 0) != 0) {
                env.push_back(var);
            }
        }
        std::vector<char*> envp;
        for (std::string& v : env) {
            envp.push_back(v.data());
        }
        envp.push_back(nullptr);
        const std::string exe = prog_ + "zor";
        const std::string err_file = dir_.file("stderr.txt");
        std::vector<char*> argv = {const_cast<char*>(exe.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);

        Outcome out;
        pid_t pid = fork();
        if (pid == 0) {
            // Nothing but system calls before exec: the parent may hold an
            // X connection and threads. A program that should have ended
            // and did not goes with the test.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            int fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int null = open("/dev/null", O_RDWR);
            if (fd < 0 || null < 0 || dup2(fd, 2) < 0 || dup2(null, 1) < 0 || dup2(null, 0) < 0) {
                _exit(120);
            }
            execve(exe.c_str(), argv.data(), envp.data());
            _exit(121);
        }
        if (pid < 0) {
            ADD_FAILURE() << "fork failed";
            return out;
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {
        }
        out.aborted = WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
        out.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        out.err = TempDir::read(err_file);
        return out;
    }

    TempDir dir_;
    std::string prog_;
    std::set<std::string> before_;
};

TEST_F(StartupErrorTest, EachErrorNamesWhatToFixAndLeavesNoStrayFiles) {
    const std::string user_ini = dir_.file("home/ZorTest/user.ini");
    const std::set<std::string> nothing;
    // The user folder and its log, named by [daxk] long_name and shrt_name.
    const std::set<std::string> user_log = {"home/ZorTest", "home/ZorTest/zt.log"};
    const std::set<std::string> user_log_ini = {"home/ZorTest", "home/ZorTest/zt.log", "home/ZorTest/user.ini"};
    struct Case {
        const char* what;
        std::string zor_ini;  // none: no zor.ini at all
        std::string user_ini;
        std::string lang_ini;
        std::vector<std::string> messages;  // in this order on stderr
        std::set<std::string> files;        // what the run may add
    };
    const Case cases[] = {
        {"no zor.ini", "", "", "", {"can't find file zor.ini in " + prog_ + ": expected the program's settings there"},
         nothing},
        {"a section line without its bracket",
         // Its keys stay in [daxk]: the names are read, the user folder
         // is ZorTest, and the resolution below still ends the start.
         "[daxk]\n[broken section\nshrt_name=zt\nlong_name=ZorTest\nresolution=big\n[daxk_fonts]\ndefault_font=" +
             std::string(kFont) + "\n",
         "",
         "",
         {"Error: zor.ini:2: \"[broken section\": expected \"]\" at the end of the section name; the line is skipped",
          "zor.ini:5: [daxk] resolution=big"},
         user_log},
        {"a resolution that is no size", baseIni() + "[daxk]\nresolution=big\n", "", "",
         {"Can't get screen resolution: zor.ini:9: [daxk] resolution=big: expected two numbers, "
          "width and height, each from 1 to 32767"},
         user_log},
        {"a resolution of no width in the user ini", baseIni(), "# mine\n[daxk]\nresolution=0 768\n", "",
         {"Can't get screen resolution: " + user_ini +
          ":3: [daxk] resolution=0 768: expected two numbers"},
         user_log_ini},
        {"a word for a number", baseIni() + "[menu]\ngame_mini_size=big\n", "", "",
         {"zor.ini:9: [menu] game_mini_size=big: expected a whole number"}, user_log},
        {"a tuning value out of range", baseIni() + "[walker]\nmax_path_cache=17\n", "", "",
         {"zor.ini:9: [walker] max_path_cache=17: expected a number from 1 to 16"}, user_log},
        {"a missing font",
         "[daxk]\nshrt_name=zt\nlong_name=ZorTest\n[daxk_fonts]\ndefault_font=missing.ttf\n", "", "",
         {"zor.ini:5: [daxk_fonts] default_font=missing.ttf: can't find file missing.ttf in " +
          dir_.file("home/ZorTest/devd/") + ", " + dir_.file("home/ZorTest/data/") + ", " +
          dir_.file("common/ZorTest/data/") + " or " + prog_ + "data/"},
         user_log},
        {"a language without texts", baseIni(), "", "[system]\nlanguage=xx\n",
         {"lang.ini:2: [system] language=xx: can't find file zt.xx.txt ([daxk] shrt_name.language.txt) in "},
         user_log},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove_all(dir_.file("home/ZorTest"), ec);
        fs::remove(prog_ + "zor.ini", ec);
        fs::remove(prog_ + "lang.ini", ec);
        if (!c.zor_ini.empty()) dir_.write("prog/zor.ini", c.zor_ini);
        if (!c.user_ini.empty()) dir_.write("home/ZorTest/user.ini", c.user_ini);
        if (!c.lang_ini.empty()) dir_.write("prog/lang.ini", c.lang_ini);
        before_ = entries();
        if (!c.user_ini.empty()) {
            before_.erase("home/ZorTest");
            before_.erase("home/ZorTest/user.ini");
        }

        const Outcome out = run();
        expectCleanEnd(out);
        size_t from = 0;
        for (const std::string& m : c.messages) {
            size_t at = out.err.find(m, from);
            EXPECT_NE(at, std::string::npos) << "\"" << m << "\" not in order in \"" << out.err << "\"";
            from = at == std::string::npos ? from : at + m.size();
        }
        EXPECT_EQ(added(), c.files);
        // The log holds the error that ended the program.
        if (c.files.count("home/ZorTest/zt.log")) {
            EXPECT_TRUE(contains(TempDir::read(dir_.file("home/ZorTest/zt.log")), c.messages.back()));
        }
    }
}

}  // namespace

// The settings the game does not start with stop the world checker too, in
// the game's words after its own "can't read the settings: ", with exit
// status 2: the fonts and the background image the settings name are
// loaded by the check as the game loads them, and a colour or a speed range
// the game cannot use is refused by the reader both share.
TEST_F(StartupErrorTest, TheCheckerRefusesTheSettingsTheGameDoesNotStartWith) {
    dir_.write("prog/data/notafont.ttf", "not a font\n");
    dir_.write("prog/data/notes.txt", "a text, not an image\n");
    struct Case {
        const char* what;
        std::string zor_ini;
        std::string says;  // part of the message
    };
    const std::string names = "[daxk]\nshrt_name=zt\nlong_name=ZorTest\n";
    const Case cases[] = {
        {"a default font that is not there", names + "[daxk_fonts]\ndefault_font=missing.ttf\n",
         "zor.ini:5: [daxk_fonts] default_font=missing.ttf: can't find file missing.ttf in "},
        {"a default font that is no font", names + "[daxk_fonts]\ndefault_font=notafont.ttf\n",
         "zor.ini:5: [daxk_fonts] default_font=notafont.ttf: can't load default font notafont.ttf: expected a "
         "TrueType font file"},
        {"a background image that is not there", baseIni() + "[daxk]\nback_image=gone.png\n",
         "zor.ini:9: [daxk] back_image=gone.png: can't find file gone.png in "},
        {"a background image that is a text", baseIni() + "[daxk]\nback_image=notes.txt\n",
         "zor.ini:9: [daxk] back_image=notes.txt: can't read image " + prog_ + "data/notes.txt: "},
        {"a colour by its name", baseIni() + "[daxk]\nback_color=green\n",
         "zor.ini:9: [daxk] back_color=green: expected three whole numbers from 0 to 255: red, green and blue"},
        {"a top speed below the lowest", baseIni() + "[daxk_timers]\nmin_speed=50\nmax_speed=20\n",
         "zor.ini:10: [daxk_timers] max_speed=20: expected a number from min_speed (50) to 30000"},
    };
    const std::string prefix = "zor: can't read the settings: ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir_.write("prog/zor.ini", c.zor_ini);
        const Outcome game = run();
        expectCleanEnd(game);
        EXPECT_TRUE(contains(game.err, c.says)) << game.err;

        const Outcome check = run({"--check-world"});
        EXPECT_FALSE(check.aborted) << check.err;
        EXPECT_EQ(check.exit_code, 2) << check.err;
        // One line, the game's message whole.
        ASSERT_EQ(check.err.rfind(prefix, 0), 0u) << check.err;
        ASSERT_EQ(check.err.find('\n'), check.err.size() - 1) << check.err;
        const std::string message = check.err.substr(prefix.size(), check.err.size() - prefix.size() - 1);
        EXPECT_TRUE(contains(message, c.says)) << message;
        EXPECT_TRUE(hasLine(game.err, message) || hasLine(game.err, "Error: " + message)) << game.err << "\n"
                                                                                          << message;
    }
}

// The main menu's data script is a world's, run before the main menu shows:
// when it fails (a slip of its syntax, an error it runs into, also in a
// file it runs), the program ends with status 1 and "failed to load" with
// the script's own message after it, at its file and line as the world
// checker names them: that line alone on stderr and in the log.
TEST_F(StartupErrorTest, AFailingMainMenuScriptIsNamedWithItsLineAndItsMessage) {
    dir_.write("prog/zor.ini", baseIni());
    struct Case {
        const char* what;
        const char* script;  // null: none
        const char* other;   // sub.lua beside it; null: none
        std::string message;
    };
    const Case cases[] = {
        {"an error it raises", "logmsg('starting')\nerror('no data')\n", nullptr,
         "failed to load initial_load.lua: initial_load.lua:2: no data"},
        {"an error it runs into", "local t\nlocal n = 1\nt.x = n\n", nullptr,
         "failed to load initial_load.lua: initial_load.lua:3: attempt to index local 't' (a nil value)"},
        {"a typing slip", "local x = = 1\n", nullptr,
         "failed to load initial_load.lua: initial_load.lua:1: unexpected symbol near '='"},
        {"a wrong argument", "add_author('x')\n", nullptr,
         "failed to load initial_load.lua: initial_load.lua:1: in add_author: wrong number of parameters: "
         "1, expected 2"},
        {"an error in a file it runs", "dofile('sub.lua')\n", "x = 1\nerror('no sub data')\n",
         "failed to load initial_load.lua: sub.lua:2: no sub data"},
        {"a typing slip in a file it runs", "x = 1\ndofile('sub.lua')\n", "function f(\n",
         "failed to load initial_load.lua: sub.lua:2: <name> or '...' expected near '<eof>'"},
        {"no script", nullptr, nullptr,
         "failed to load initial_load.lua: can't find file initial_load.lua in " + dir_.file("home/ZorTest/devd/")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove(prog_ + "data/initial_load.lua", ec);
        fs::remove(prog_ + "data/sub.lua", ec);
        if (c.script) dir_.write("prog/data/initial_load.lua", c.script);
        if (c.other) dir_.write("prog/data/sub.lua", c.other);
        const Outcome out = run();
        expectCleanEnd(out);
        if (c.script) {
            EXPECT_TRUE(hasLine(out.err, c.message)) << out.err;
        } else {
            EXPECT_TRUE(contains(out.err, c.message)) << out.err;
        }
        EXPECT_TRUE(contains(TempDir::read(dir_.file("home/ZorTest/zt.log")), c.message));
    }
}
