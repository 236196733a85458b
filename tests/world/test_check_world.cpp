// The world checker on the sample world and on broken copies of it: each
// problem named with its file and line, the good parts still checked, and
// the exit status. The scripts' clock is the tests' own that never moves,
// except where a test of time installs one it controls.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dax2/dax_ini.h"
#include "dax2/dax_msg.h"
#include "rn_bld_hous.h"
#include "rn_check_world.h"
#include "rn_command_line.h"
#include "rn_screen_images.h"
#include "support/bitmaps.h"
#include "support/lua_step_clock.h"
#include "support/temp_dir.h"
#include "test_sample_world_fixture.h"

namespace worldtest {
namespace {

namespace fs = std::filesystem;

// The line of text (1-based) that holds what, 0 when none does.
int lineOf(const std::string& text, const std::string& what) {
    std::istringstream in(text);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (line.find(what) != std::string::npos) return n;
    }
    return 0;
}

int lineCount(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

// What a run of the checker printed: run's status and what it wrote to
// its standard output and standard error.
struct Printed {
    int status = -1;
    std::string out;
    std::string err;
};
Printed printedBy(const std::function<int(std::FILE* out, std::FILE* err)>& run) {
    char* out_text = nullptr;
    char* err_text = nullptr;
    size_t out_size = 0;
    size_t err_size = 0;
    std::FILE* out = open_memstream(&out_text, &out_size);
    std::FILE* err = open_memstream(&err_text, &err_size);
    Printed printed;
    printed.status = run(out, err);
    std::fclose(out);
    std::fclose(err);
    printed.out = out_text;
    printed.err = err_text;
    std::free(out_text);
    std::free(err_text);
    return printed;
}

class CheckWorldTest : public SampleWorldTest {
protected:
    void SetUp() override {
        SampleWorldTest::SetUp();
        freshCopy();
    }

public:
    // A fresh copy of the sample world, the only data folder.
    void freshCopy() {
        dir_ = temp_.path() + "world" + std::to_string(++copies_) + "/";
        fs::copy(kData, dir_, fs::copy_options::recursive);
        dax_config.search_path_ = {dir_};
    }
    std::string file(const std::string& name) const { return dir_ + name; }

    std::string read(const std::string& name) const { return TempDir::read(file(name)); }
    void write(const std::string& name, const std::string& text) const {
        temp_.write(file(name).substr(temp_.path().size()), text);
    }

protected:
    // Runs the checker for days game days; keeps what it printed.
    int check(uint32_t days = 2) {
        const Printed printed = printedBy([&](std::FILE* out, std::FILE* err) {
            RnWorldChecker checker(out, err);
            if (read_texts_) checker.readTexts();
            const int status = checker.check(days);
            problems_ = checker.problems();
            return status;
        });
        summary_ = printed.out;
        messages_ = printed.err;
        return printed.status;
    }

    // The errors found, as "file:line: text".
    std::vector<std::string> errors() const {
        std::vector<std::string> out;
        for (const RnCheckProblem& p : problems_) {
            if (p.error) out.push_back(p.file + ":" + std::to_string(p.line) + ": " + p.text);
        }
        return out;
    }
    // Whether an error names file and line and says what.
    bool hasError(const std::string& file, int line, const std::string& what) const {
        return hasProblem(true, file, line, what);
    }
    bool hasProblem(bool error, const std::string& file, int line, const std::string& what) const {
        for (const RnCheckProblem& p : problems_) {
            if (p.error == error && p.file == file && p.line == line && p.text.find(what) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    TempDir temp_;
    std::string dir_;
    int copies_ = 0;
    std::vector<RnCheckProblem> problems_;
    std::string summary_;
    std::string messages_;
    // Read the language's texts from the copy first, as the program does.
    bool read_texts_ = false;
};

TEST_F(CheckWorldTest, TheSampleWorldHasNoProblem) {
    EXPECT_EQ(check(), 0) << messages_;
    EXPECT_TRUE(problems_.empty()) << messages_;
    EXPECT_EQ(messages_, "");
    for (const char* stage : {"initial data  initial_load.lua", "icons         load_icons.lua",
                              "data model    ddm.lua", "map green_valley (maps/green_valley.lua)",
                              "model check   ddm.lua", "trigger       triggers/green_valley.lua",
                              "2 of 2 game days, played; trigger ran 2 times, 0 failed; the most a run that "
                              "succeeded took: 0.00 s (0% of 2.00 s), 0% of 10000000 instructions, ",
                              "images/terrain.png                       PNG  64 x 48", "0 errors, 0 warnings"}) {
        EXPECT_NE(summary_.find(stage), std::string::npos) << stage << "\n" << summary_;
    }
}

// An error a script catches begins with its file as the script named it,
// in every stage: a data model and a trigger that check what they caught
// against the name they gave leave the world clean.
TEST_F(CheckWorldTest, ACaughtErrorBeginsWithTheFileAsTheScriptNamedIt) {
    write("lib/probe.lua", "function probe()\n  error(\"probed\")\nend\n");
    const std::string probe = "dofile(\"lib/probe.lua\")\n"
                              "local ok, e = pcall(probe)\n"
                              "if e ~= \"lib/probe.lua:2: probed\" then error(\"caught \" .. e) end\n";
    write("ddm.lua", read("ddm.lua") + probe);
    write("triggers/green_valley.lua",
          read("triggers/green_valley.lua") +
              "function daily()\n" + probe +
              "  ok, e = pcall(function() error(\"mine\") end)\n"
              "  if not e:find(\"^triggers/green_valley%.lua:%d+: mine$\") then error(\"caught \" .. e) end\n"
              "end\n");
    EXPECT_EQ(check(), 0) << messages_;
    EXPECT_TRUE(problems_.empty()) << messages_;
}

// Each broken copy: what the test breaks, and the error it must give.
struct Broken {
    const char* name;
    std::function<void(CheckWorldTest&)> breakIt;
    std::function<std::string(CheckWorldTest&)> file;
    std::function<int(CheckWorldTest&)> line;
    const char* says;
    uint32_t days = 2;  // played on each map
};

TEST_F(CheckWorldTest, EachBrokenWorldNamesTheFileAndLineOfItsProblem) {
    // What a broken copy changes: a file's text put where it holds another.
    const auto replacing = [](const char* file, std::string from, std::string to) {
        return [=](CheckWorldTest& t) {
            std::string text = t.read(file);
            text.replace(text.find(from), from.size(), to);
            t.write(file, text);
        };
    };
    // Where its error must be: the line of a file that holds what.
    const auto lineIn = [](const char* file, const char* what) {
        return [=](CheckWorldTest& t) { return lineOf(t.read(file), what); };
    };
    const auto fixed = [](const char* file) { return [file](CheckWorldTest&) { return std::string(file); }; };
    const auto at = [](int line) { return [line](CheckWorldTest&) { return line; }; };
    const std::vector<Broken> cases = {
        {"an error in the data model",
         [](CheckWorldTest& t) { t.write("ddm.lua", t.read("ddm.lua") + "create_terrain(nil)\n"); }, fixed("ddm.lua"),
         [](CheckWorldTest& t) { return lineCount(t.read("ddm.lua")); },
         "in create_terrain: argument 1 must be a table, is nil"},
        {"a trigger that loops without end",
         replacing("triggers/green_valley.lua", "function daily()\n", "function daily()\n  while true do end\n"),
         fixed("triggers/green_valley.lua"), lineIn("triggers/green_valley.lua", "while true do end"),
         "stopped after 10000000 instructions"},
        {"a sheet cut in half",
         [](CheckWorldTest& t) {
             const std::string png = t.read("images/terrain.png");
             t.write("images/terrain.png", png.substr(0, png.size() / 2));
         },
         fixed("ddm.lua"), lineIn("ddm.lua", "open_file(\"images/terrain.png\")"),
         "can't read image images/terrain.png"},
        {"a missing sheet", [](CheckWorldTest& t) { fs::remove(t.file("images/walkers.png")); },
         fixed("ddm.lua"), lineIn("ddm.lua", "open_file(\"images/walkers.png\")"),
         "can't find file images/walkers.png"},
        {"a map image of the wrong size",
         [](CheckWorldTest& t) { t.write("maps/green_valley.png", t.read("images/gui.png")); },
         fixed("maps/green_valley.lua"), lineIn("maps/green_valley.lua", "load_map("),
         "map image is not square: w=256 h=104"},
        {"a main-menu data script that fails",
         [](CheckWorldTest& t) { t.write("initial_load.lua", "logmsg(\"starting\")\nerror(\"no data\")\n"); },
         fixed("initial_load.lua"), at(2), "no data"},
        {"a sheet that is no image",
         [](CheckWorldTest& t) { t.write("images/goods.png", "wood, planks, food\n"); }, fixed("ddm.lua"),
         lineIn("ddm.lua", "open_file(\"images/goods.png\")"), "images/goods.png"},
        {"a sheet too small for what is cut from it",
         [](CheckWorldTest& t) {
             // Two of the three goods' images.
             ALLEGRO_BITMAP* sheet = zorMemoryBitmap(32, 12);
             ASSERT_TRUE(sheet != nullptr);
             EXPECT_TRUE(al_save_bitmap(t.file("images/goods.png").c_str(), sheet));
             al_destroy_bitmap(sheet);
         },
         fixed("ddm.lua"), lineIn("ddm.lua", "read_bitmap({\"food\"}"), ""},
        {"a map script's argument of the wrong type",
         replacing("maps/green_valley.lua", "initial_cash = 5000", "initial_cash = \"lots\""),
         fixed("maps/green_valley.lua"), lineIn("maps/green_valley.lua", "set_game_properties"), "initial_cash"},
        // A file dofile cannot open ran no line: the dofile's is named.
        {"a dofile of a missing file",
         [](CheckWorldTest& t) { t.write("ddm.lua", t.read("ddm.lua") + "dofile(\"lib/nothere.lua\")\n"); },
         fixed("ddm.lua"), [](CheckWorldTest& t) { return lineCount(t.read("ddm.lua")); },
         "in dofile: can't find file lib/nothere.lua in "},
        {"a dofile of a file outside the data folders",
         [](CheckWorldTest& t) { t.write("ddm.lua", t.read("ddm.lua") + "dofile(\"../outside.lua\")\n"); },
         fixed("ddm.lua"), [](CheckWorldTest& t) { return lineCount(t.read("ddm.lua")); },
         "in dofile: can't read file ../outside.lua: a script may read only files inside the data folders"},
        // The game screen's images, which the game looks up as the loading
        // screen builds it: each one left out is named with its script.
        {"an icon left out", replacing("load_icons.lua", "{\"icon_pause\", ", "{"), fixed("load_icons.lua"), at(0),
         "image icon_pause is not registered: load_icons.lua must register it (the top bar's pause button, 32 x 32 "
         "pixels)"},
        {"a marker left out", replacing("load_icons.lua", ", \"no_goods_marker\"", ""), fixed("load_icons.lua"),
         at(0),
         "image no_goods_marker is not registered: load_icons.lua must register it (the marker over a building short "
         "of goods or material)"},
        {"a build menu's image that nothing registered",
         replacing("ddm.lua", "\"menu_markets\", 6006", "\"menu_market\", 6006"), fixed("ddm.lua"),
         lineIn("ddm.lua", "define_menu_entry(M_MARKETS"),
         "in define_menu_entry: image menu_market not found: the button of build menu 6 shows it, so load_icons.lua "
         "or the data model must register it before this call"},
        {"a ground tile of one tile in all",
         [](CheckWorldTest& t) {
             t.write("ddm.lua", t.read("ddm.lua") + "open_file(\"images/terrain.png\")\n"
                                                    "read_ground_tile({\"patch\"}, 1, 0, {0, 0})\n");
         },
         fixed("ddm.lua"), [](CheckWorldTest& t) { return lineCount(t.read("ddm.lua")); },
         "in read_ground_tile: error loading subbitmap patch,1 from current file size=32,15: it is lower than a tile, "
         "it must be at least 31 pixels high: a and b together must be at least 2"},
        // The least a world needs to be played: where it is added.
        {"a data model without a house type", replacing("ddm.lua", "create_house_type(", "local _ = (function() end)("),
         fixed("ddm.lua"), at(0),
         "the data model defines no house type, and a world needs one: its people live in houses; add "
         "create_house_type({id, width, height, cost, demolition, colour, level...}, menu) to ddm.lua"},
        {"a data model without a road type", replacing("ddm.lua", "create_road_type(", "local _ = (function() end)("),
         fixed("ddm.lua"), at(0),
         "the data model defines no road type, and a world needs one: every walker goes along roads; add "
         "create_road_type({id, cost, demolition, colour, level...}, menu) to ddm.lua"},
        // The trigger's money is told at the line that set it.
        {"a trigger that sets no number as the money",
         replacing("triggers/green_valley.lua", "game.cash = game.cash + 250", "game.cash = \"rich\""),
         fixed("triggers/green_valley.lua"), lineIn("triggers/green_valley.lua", "game.cash = \"rich\""),
         "game.cash must be a number, is \"rich\"", 8},
        {"a map image that is not there", replacing("maps/green_valley.lua", "\"green_valley.png\"", "\"nothere.png\""),
         fixed("maps/green_valley.lua"), lineIn("maps/green_valley.lua", "load_map("),
         "in load_map: can't load map image from maps/nothere.png: can't find file maps/nothere.png in "},
        {"a trigger that fails on its twelfth day",
         replacing("triggers/green_valley.lua", "  days = days + 1\n",
                   "  days = days + 1\n  if days == 12 then post_msg(\"twelve\", 12) end\n"),
         fixed("triggers/green_valley.lua"), lineIn("triggers/green_valley.lua", "days == 12"), "in post_msg", 14},
    };
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.name);
        freshCopy();
        Broken copy = c;
        copy.breakIt(*this);
        EXPECT_EQ(check(c.days), 1);
        const std::string file = copy.file(*this);
        const int line = copy.line(*this);
        EXPECT_TRUE(hasError(file, line, c.says)) << file << ":" << line << ": " << c.says << "\n" << messages_;
        // One problem, one line.
        EXPECT_EQ(problems_.size(), 1u) << messages_;
        // Each error is printed as editors read it.
        const std::string printed = line > 0 ? file + ":" + std::to_string(line) + ": error: " : file + ": error: ";
        EXPECT_NE(messages_.find(printed), std::string::npos) << messages_;
    }
}

TEST_F(CheckWorldTest, ASecondMapThatCannotStartIsReportedAndTheGoodMapStillPlays) {
    write("maps/second.lua", "load_map(\"green_valley.png\", {}, 6101, {tolerance = 0})\nlocal x = = 1\n");
    EXPECT_EQ(check(), 1);
    EXPECT_TRUE(hasError("maps/second.lua", 2, "unexpected symbol near '='")) << messages_;
    EXPECT_EQ(errors().size(), 1u) << messages_;
    EXPECT_NE(summary_.find("map green_valley (maps/green_valley.lua):"), std::string::npos) << summary_;
    EXPECT_NE(summary_.find("2 of 2 game days, played"), std::string::npos) << summary_;
    EXPECT_NE(summary_.find("map second (maps/second.lua):\n    play          0 of 2 game days, not played: left out "
                            "of the new-game list"),
              std::string::npos)
        << summary_;

    // A map script that fails when it runs is left out for what it says.
    freshCopy();
    write("maps/second.lua", "load_map(\"green_valley.png\", {}, 6101, {tolerance = 0})\nerror(\"no map\")\n");
    EXPECT_EQ(check(), 1);
    EXPECT_TRUE(hasError("maps/second.lua", 2, "left out of the new-game list: no map")) << messages_;
    EXPECT_EQ(errors().size(), 1u) << messages_;
}

TEST_F(CheckWorldTest, EverySyntaxErrorOfTheWorldIsFoundInOneRun) {
    // The data model fails, so no map plays; the map script fails as it
    // runs, so its trigger would not load; the trigger's script and a
    // script the data model would run later have syntax errors. Each is
    // reported once, where it is: as an error, since the world names
    // them.
    write("ddm.lua", read("ddm.lua") + "dofile(\"lib/extra.lua\")\nlocal = 1\n");
    write("lib/extra.lua", "local t = {\n  1,\n  2\n  3,\n}\n");
    write("maps/green_valley.lua", read("maps/green_valley.lua") + "\nerror(\"no map\")\n");
    write("triggers/green_valley.lua", read("triggers/green_valley.lua") + "\nfunction daily( end\n");
    write("unused/old.lua", "return {\n");
    EXPECT_EQ(check(), 1);
    EXPECT_TRUE(hasError("ddm.lua", lineCount(read("ddm.lua")), "'<name>' expected near '='")) << messages_;
    EXPECT_TRUE(hasError("lib/extra.lua", 4, "'}' expected (to close '{' at line 1) near '3'")) << messages_;
    EXPECT_TRUE(hasError("triggers/green_valley.lua", lineCount(read("triggers/green_valley.lua")),
                         "<name> or '...' expected near 'end'"))
        << messages_;
    EXPECT_TRUE(hasError("maps/green_valley.lua", lineCount(read("maps/green_valley.lua")),
                         "left out of the new-game list: no map"))
        << messages_;
    // A file nothing of the world runs or names is a warning.
    EXPECT_TRUE(hasProblem(false, "unused/old.lua", 2,
                           "unexpected symbol near '<eof>': no script the check ran reads this file, and none names "
                           "it; a script that reaches it by a computed name fails here"))
        << messages_;
    EXPECT_EQ(errors().size(), 4u) << messages_;
    EXPECT_EQ(lineCount(messages_), 5) << messages_;
    EXPECT_NE(summary_.find("data model    ddm.lua                      failed"), std::string::npos) << summary_;

    // The data model fails for the script it runs, or the module it
    // requires: that script's error, once, in one line.
    for (const char* runs : {"dofile(\"lib/extra.lua\")\n", "require(\"lib.extra\")\n"}) {
        SCOPED_TRACE(runs);
        freshCopy();
        write("ddm.lua", read("ddm.lua") + runs);
        write("lib/extra.lua", "local t = {\n  1,\n  2\n  3,\n}\n");
        EXPECT_EQ(check(), 1);
        EXPECT_TRUE(hasError("lib/extra.lua", 4, "'}' expected (to close '{' at line 1) near '3'")) << messages_;
        EXPECT_EQ(problems_.size(), 1u) << messages_;
        EXPECT_EQ(lineCount(messages_), 1) << messages_;
        EXPECT_NE(summary_.find("data model    ddm.lua                      failed"), std::string::npos) << summary_;
    }
}

TEST_F(CheckWorldTest, EachScriptOfTheWorldRunsOnceHoweverManyMapsItHas) {
    // Two maps: the main menu's data, the icons and the data model run
    // once for both, as a new game on either would run them; each map
    // script runs for the new-game list and for its map.
    write("maps/second.lua", read("maps/green_valley.lua"));
    for (const char* script : {"initial_load.lua", "load_icons.lua", "ddm.lua", "maps/green_valley.lua",
                               "maps/second.lua"}) {
        write(script, "print(\"ran " + std::string(script) + "\")\n" + read(script));
    }
    testing::internal::CaptureStdout();
    const int status = check();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0) << messages_;
    const auto runs = [&](const std::string& script) {
        int n = 0;
        for (size_t at = printed.find("ran " + script + "\n"); at != std::string::npos;
             at = printed.find("ran " + script + "\n", at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(runs("initial_load.lua"), 1) << printed;
    EXPECT_EQ(runs("load_icons.lua"), 1) << printed;
    EXPECT_EQ(runs("ddm.lua"), 1) << printed;
    EXPECT_EQ(runs("maps/green_valley.lua"), 2) << printed;
    EXPECT_EQ(runs("maps/second.lua"), 2) << printed;
    // Each map played on its own, and the summary has both.
    for (const char* map : {"map green_valley (maps/green_valley.lua):\n", "map second (maps/second.lua):\n"}) {
        const size_t at = summary_.find(map);
        ASSERT_NE(at, std::string::npos) << map << summary_;
        EXPECT_NE(summary_.find("    trigger       triggers/green_valley.lua    ok", at), std::string::npos)
            << summary_;
        EXPECT_NE(summary_.find("2 of 2 game days, played; trigger ran 2 times, 0 failed", at), std::string::npos)
            << summary_;
    }
    EXPECT_NE(summary_.find("maps/green_valley.png                    PNG  64 x 64"), std::string::npos) << summary_;
}

TEST_F(CheckWorldTest, ACheckExportsNoImageWhateverTheSettingsSay) {
    const int saved_export = dax_config.image_export_;
    const std::string saved_dir = dax_config.image_export_dir_;
    const std::string exported = temp_.path() + "exported_images/";
    dax_config.image_export_ = 1;
    dax_config.image_export_dir_ = exported;
    write("ddm.lua", "save_images(1)\n" + read("ddm.lua"));
    const int status = check();
    dax_bitmaps.setExportFlag(false);
    dax_config.image_export_ = saved_export;
    dax_config.image_export_dir_ = saved_dir;
    EXPECT_EQ(status, 0) << messages_;
    EXPECT_TRUE(problems_.empty()) << messages_;
    EXPECT_FALSE(fs::exists(exported));
    EXPECT_EQ(dax_config.image_export_dir_, saved_dir);
}

TEST_F(CheckWorldTest, AFailedStageIsPassedOverByTheStagesThatDoNotNeedIt) {
    // The icons fail: the data model and the maps are checked all the same,
    // and a problem in the map's trigger is found too.
    write("load_icons.lua", "open_file(\"images/nothing.png\")\n");
    write("triggers/green_valley.lua", read("triggers/green_valley.lua") + "\nfunction daily() error(\"no day\") end\n");
    EXPECT_EQ(check(), 1);
    EXPECT_TRUE(hasError("load_icons.lua", 1, "can't find file images/nothing.png")) << messages_;
    const int line = lineCount(read("triggers/green_valley.lua"));
    EXPECT_TRUE(hasError("triggers/green_valley.lua", line, "no day")) << messages_;
    // The same error on each day is reported once.
    EXPECT_EQ(errors().size(), 2u) << messages_;
    EXPECT_NE(summary_.find("trigger ran 2 times, 2 failed"), std::string::npos) << summary_;
}

// A trigger that cannot run (its script missing, or without the function
// the map names, by a slip in either) is one error at the map's
// set_trigger, where it is mended, and the summary says that the trigger
// did not run. The game tells of it once too, however long it plays.
TEST_F(CheckWorldTest, ATriggerThatCannotRunIsOneProblemWhereItIsMended) {
    struct Case {
        const char* what;
        std::function<void(CheckWorldTest&)> breakIt;
        const char* says;
        const char* stage;
        const char* play;
    };
    const Case cases[] = {
        {"its script deleted", [](CheckWorldTest& t) { fs::remove(t.file("triggers/green_valley.lua")); },
         "trigger script triggers/green_valley.lua not found, trigger daily will not run",
         "not found: the trigger does not run\n", "the trigger did not run: its script is missing\n"},
        {"its script without the function",
         [](CheckWorldTest& t) { t.write("triggers/green_valley.lua", "-- no function\n"); },
         "LUA function daily not found: triggers/green_valley.lua does not define it, the trigger does not run",
         "no function daily: the trigger does not run, ", "the trigger did not run: its function daily is not defined\n"},
        {"a slip in the function's name",
         [](CheckWorldTest& t) {
             std::string map = t.read("maps/green_valley.lua");
             map.replace(map.find("\"daily\""), 7, "\"dayly\"");
             t.write("maps/green_valley.lua", map);
         },
         "LUA function dayly not found: triggers/green_valley.lua does not define it, the trigger does not run",
         "no function dayly: the trigger does not run, ", "the trigger did not run: its function dayly is not defined\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshCopy();
        c.breakIt(*this);
        EXPECT_EQ(check(), 1);
        const int line = lineOf(read("maps/green_valley.lua"), "set_trigger(");
        EXPECT_TRUE(hasError("maps/green_valley.lua", line, c.says)) << messages_;
        EXPECT_EQ(problems_.size(), 1u) << messages_;
        EXPECT_NE(messages_.find("maps/green_valley.lua:" + std::to_string(line) + ": error: " + c.says),
                  std::string::npos)
            << messages_;
        EXPECT_NE(summary_.find("trigger       triggers/green_valley.lua    " + std::string(c.stage)),
                  std::string::npos)
            << summary_;
        EXPECT_NE(summary_.find("2 of 2 game days, played; " + std::string(c.play)), std::string::npos) << summary_;

        // The game: ten days of play.
        trouble_.clear();
        now_ = 0;
        loadWorld();
        RnTriggerTickServices services;
        grn_game.setTickServices(&services);
        logTroubleOnly();
        runUntil(10 * DaxGameTime::kPerDay, 6);
        int told = 0;
        for (const std::vector<std::string>& lines : {trouble_, consoleTexts()}) {
            for (const std::string& l : lines) told += l.find(" not found") != std::string::npos;
        }
        EXPECT_EQ(told, 1) << testing::PrintToString(trouble_) << testing::PrintToString(consoleTexts());
        grn_game.setTickServices(nullptr);
        grn_trigger.reset();
    }
}

TEST_F(CheckWorldTest, AScriptPastItsTimeLimitIsStoppedAndNamedWithTheTimeItTook) {
    // The clock moves a tenth of a second at each reading; the scripts
    // before the data model read it a few times only (the icons, which
    // open no sheet, leave out every image of the game screen).
    write("load_icons.lua", "logmsg(\"no icons\")\n");
    write("ddm.lua", "local n = 0 while true do n = n + 1 end\n" + read("ddm.lua"));
    int status = 0;
    {
        TestStepClock clock(100);
        status = check();
    }
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(hasError("ddm.lua", 1, "seconds, the longest one run may take is 20.0 seconds")) << messages_;
    EXPECT_EQ(errors().size(), 1u + kRnScreenImageCount) << messages_;
    // Without the data model no map is played.
    EXPECT_NE(summary_.find("not played: the data model failed"), std::string::npos) << summary_;
}

// A trigger run whose globals cannot be saved whole fails, as the game
// counts it: each global that holds such values is one error, at the line
// of the trigger's code that set it.
TEST_F(CheckWorldTest, ATriggerWhoseGlobalsCannotBeSavedFailsAtTheLinesThatSetThem) {
    std::string trigger = read("triggers/green_valley.lua");
    trigger.replace(trigger.find("  days = days + 1\n"), 18,
                    "  days = days + 1\n"
                    "  last_note = \"a note of 22 characters\"\n"
                    "  notes = {}\n"
                    "  for i = 1, 6385 do notes[i] = \"a text longer than fifteen\" end\n");
    write("triggers/green_valley.lua", trigger);
    EXPECT_EQ(check(), 1);
    const std::string file = "triggers/green_valley.lua";
    EXPECT_TRUE(hasError(file, lineOf(trigger, "last_note ="),
                         "global data: text of last_note is longer than 15 characters, not saved"))
        << messages_;
    EXPECT_TRUE(hasError(file, lineOf(trigger, "notes = {}"),
                         "global data: text of notes[1] is longer than 15 characters, not saved: notes holds 6384 "
                         "more values that are not saved"))
        << messages_;
    EXPECT_EQ(problems_.size(), 2u) << messages_;
    EXPECT_NE(summary_.find("2 of 2 game days, played; trigger ran 2 times, 2 failed"), std::string::npos) << summary_;
}

// A trigger far from its instruction limit is sound; one near it is told,
// at its script.
TEST_F(CheckWorldTest, OnlyATriggerNearItsInstructionLimitIsWarnedOf) {
    for (const int rounds : {6000000, 9600000}) {
        SCOPED_TRACE(rounds);
        freshCopy();
        write("triggers/green_valley.lua", "function daily()\n  for i = 1, " + std::to_string(rounds) +
                                               " do end\nend\n");
        EXPECT_EQ(check(1), 0) << messages_;
        if (rounds < 9000000) {
            EXPECT_TRUE(problems_.empty()) << messages_;
        } else {
            EXPECT_TRUE(hasProblem(false, "triggers/green_valley.lua", 0,
                                   "instructions (96%), near what one run may take: a run with a little more to do "
                                   "stops at the limit"))
                << messages_;
            EXPECT_EQ(problems_.size(), 1u) << messages_;
        }
    }
}

// What a data model or map script got wrong is told in the program's own
// words with the script's names around them: the building by its name and
// id, the field (output1, workers1, walker_type) at its own line of a call
// written over many lines, the sheet a piece reaches past, the map image
// whose colour the colour table lacks.
TEST_F(CheckWorldTest, EachSlipNamesTheBuildingTheFieldAndTheLineToChange) {
    struct Slip {
        const char* what;
        const char* file;
        const char* from;  // what the copy's file holds, and what it gets instead
        const char* to;
        const char* line;  // the text on the line named
        const char* says;
    };
    const Slip slips[] = {
        {"an amount of an output", "ddm.lua", "output1 = {WOOD, 1, 4}", "output1 = {WOOD, 0, 4}", "output1 = {WOOD",
         "in create_production_type: Woodcutter (id 5901): output1: the amount (element 2) must be from 1 to 32767, "
         "is 0 (too small)"},
        {"an unknown people type", "ddm.lua", "workers1 = {PEOPLE, 3, 24}", "workers1 = {9999, 3, 24}",
         "workers1 = {9999", "in create_production_type: Farm (id 5903): workers1: people type 9999 not found"},
        {"an unknown walker type", "ddm.lua", "walker_type = WLK_MARKET", "walker_type = 9999",
         "walker_type = 9999",
         "in create_market_type: Market (id 5801): walker_type: mrkt walker type 9999 not found"},
        {"a house level's unknown goods", "ddm.lua", "g0 = {FOOD, 4, 24}", "g0 = {9999, 4, 24}", "g0 = {9999",
         "in create_house_type: House (id 5601): g0 of element 9 of argument 1: goods type 9999 not found"},
        {"a cropped sheet", "ddm.lua", "open_file(\"images/terrain.png\")", "open_file(\"images/goods.png\")",
         "read_bitmap({\"tree\", var = 1}",
         "in read_bitmap: image tree,1: can't create subbitmap: 0,0 size 32,48 is outside the 48x12 sheet "
         "images/goods.png"},
        {"an unknown terrain in the map's colour table", "maps/green_valley.lua", "{FOREST, {0, 90, 20}}",
         "{9999, {0, 90, 20}}", "{9999,", "in load_map: terrain 9999 not found"},
        {"a colour the map's colour table does not hold", "maps/green_valley.lua", "{WATER, {0, 0, 200}}",
         "{WATER, {0, 0, 100}}", "load_map(",
         "in load_map: map colour {0, 0, 200} at 39,30 is not in the colour table: map image maps/green_valley.png, "
         "tolerance 0"},
        // A range is the one the reader takes: a number as it is, or the
        // roof shapes there are.
        {"a goods type's walkers that take no time", "ddm.lua", "hours_for_1tile_road = 0.3",
         "hours_for_1tile_road = 0", "hours_for_1tile_road = 0,",
         "in create_goods_type: Wood (id 5311): hours_for_1tile_road must be a number more than 0 and at most "
         "32767, is 0 (too small)"},
        {"a roof shape there is not", "ddm.lua", "{18, 18, 10, g = 0}", "{18, 18, 10, g = 4}", "draw_house(box",
         "in draw_house: g must be from 0 to 3, is 4 (too large)"},
        // The model check, after the scripts, names the field of the type
        // it finds wrong, or the type's call.
        {"a market's class of no house goods", "ddm.lua", "goods_class = CLASS_FOOD,", "goods_class = 5399,",
         "goods_class = 5399",
         "market type 5801 'Market' has no goods to distribute: no goods type of its goods_class is consumed by a "
         "house"},
        {"a storage's class of no goods", "ddm.lua", "goods_class = {CLASS_RAW, CLASS_MATERIAL, CLASS_FOOD}",
         "goods_class = {5399}", "goods_class = {5399}",
         "storage type 5751 'Storehouse' has no goods to distribute: no goods type in use is of its goods_class"},
        {"goods before what they are made of", "ddm.lua",
         "create_goods_type{WOOD, \"wood\", class = CLASS_RAW, lot_size = 4,\n"
         "  hours_for_1tile_road = 0.3, smooth_move = 1}\n"
         "create_goods_type{PLANKS, \"planks\", class = CLASS_MATERIAL, lot_size = 2,\n",
         "create_goods_type{PLANKS, \"planks\", class = CLASS_MATERIAL, lot_size = 2,\n"
         "  hours_for_1tile_road = 0.3, smooth_move = 1}\n"
         "create_goods_type{WOOD, \"wood\", class = CLASS_RAW, lot_size = 4,\n",
         "create_goods_type{PLANKS",
         "goods type 5312 (Planks) must be defined after the goods it is made from: production type 5902 (Sawmill) "
         "makes it from goods type 5311 (Wood)"},
        // The model check's errors about what the whole model lacks name
        // the first value that needs it, and what it is.
        {"houses that consume goods without a market", "ddm.lua", "create_market_type(", "type(", "g0 = {FOOD",
         "goods are consumed by houses, but there are no markets: House (id 5601), level 2, consumes goods type "
         "5313 (Bread), which only a market brings"},
        {"buildings that need material without a builder", "ddm.lua", "create_builder_type(", "type(",
         "mat = {PLANKS",
         "material is needed by buildings, but there are no builders: House (id 5601), level 2, needs goods type "
         "5312 (Planks) as building material (mat), which only a builder delivers"},
        {"material no builder delivers", "ddm.lua", "distribute_material = {PLANKS},", "distribute_material = {FOOD},",
         "distribute_material = {FOOD}",
         "all needed material must be distributed by some builder: goods type 5312 (Planks) is needed as building "
         "material, but no builder's distribute_material holds it"},
        {"goods two storage types keep", "ddm.lua", "create_market_type(",
         "add_author(5752, \"Granary\")\n"
         "create_storage_type({5752, 2, 2, 120, 10, {170, 120, 70},\n"
         "  image = \"storehouse\", floor = \"floor_2x2\", own_attr = 0,\n"
         "  worker_type = PEOPLE, num_workers = 4, worker_range = 24, capacity = 32,\n"
         "  num_prod_walkers = 2, hours_respawn_prod_walker = 1,\n"
         "  num_stor_walkers = 2, hours_respawn_stor_walker = 2,\n"
         "  goods_class = {CLASS_FOOD},\n"
         "}, M_STORAGE)\n"
         "create_market_type(",
         "goods_class = {CLASS_FOOD}",
         "goods type 5313 (Bread) in more than one type of storage: storage types 5751 'Storehouse' and 5752 "
         "'Granary' both keep its class 5303 (goods_class), and a goods type is kept by one storage type only"},
        // Each goods type makes a storage image of its own from its image.
        {"two goods types of one image", "ddm.lua", "create_goods_type{PLANKS, \"planks\"",
         "create_goods_type{PLANKS, \"wood\"", "create_goods_type{PLANKS",
         "in create_goods_type: Planks (id 5312): goods types 5311 (Wood) and 5312 (Planks) share the image wood, "
         "and each needs one of its own: bitmap wood_stor,1 already loaded at ddm.lua:"},
    };
    for (const Slip& c : slips) {
        SCOPED_TRACE(c.what);
        freshCopy();
        std::string text = read(c.file);
        text.replace(text.find(c.from), std::strlen(c.from), c.to);
        write(c.file, text);
        EXPECT_EQ(check(), 1);
        const int line = lineOf(text, c.line);
        EXPECT_TRUE(hasError(c.file, line, c.says)) << c.file << ":" << line << ": " << c.says << "\n" << messages_;
        EXPECT_EQ(errors().size(), 1u) << messages_;
    }
}

// The bundled data model draws every building through two helpers of its
// own: a value given wrong in a building's line is told at the helper's
// call, with the lines that called the helper, the building's last; an
// image registered twice names the line of the first, with its callers.
TEST_F(CheckWorldTest, AValueAHelperPassedOnIsToldWithTheLinesThatCalledIt) {
    const std::string well = "small(\"well\", GRAVEL, {18, 18, 10, g = 0}, {150, 150, 150}, {60, 100, 230})\n";
    std::string text = read("ddm.lua");
    text.replace(text.find(well), well.size(), "small(\"well\", GRAVEL, {18, 18, 10, g = 4}, {150, 150, 150}, {60, "
                                               "100, 230})\n");
    write("ddm.lua", text);
    const auto at = [&text](const char* what) { return "ddm.lua:" + std::to_string(lineOf(text, what)); };
    EXPECT_EQ(check(), 1);
    EXPECT_TRUE(hasError("ddm.lua", lineOf(text, "draw_house(box"),
                         "in draw_house: g must be from 0 to 3, is 4 (too large) (called from " +
                             at("building(name, 1, 1, 70") + ", " + at("small(\"well\"") + ")"))
        << messages_;
    EXPECT_EQ(errors().size(), 1u) << messages_;

    // The well drawn again, a line further down.
    freshCopy();
    text = read("ddm.lua");
    const size_t first = text.find(well);
    text.insert(first + well.size(), "-- again\n" + well);
    write("ddm.lua", text);
    const int again = lineOf(text, "-- again") + 1;
    EXPECT_EQ(check(), 1);
    EXPECT_TRUE(hasError("ddm.lua", lineOf(text, "store_mtile{name}"),
                         "in store_mtile: bitmap well,1 already loaded at " + at("store_mtile{name}") +
                             " (called from " + at("building(name, 1, 1, 70") + ", " + at("small(\"well\"") +
                             ") with hot=32,71 (called from " + at("building(name, 1, 1, 70") + ", ddm.lua:" +
                             std::to_string(again) + ")"))
        << messages_;
    EXPECT_EQ(errors().size(), 1u) << messages_;
}

// What the game only warns of is named at its line too: the author's own
// logerr, and the model check's warnings about a type.
TEST_F(CheckWorldTest, EachWarningNamesTheLineItIsAbout) {
    struct Warning {
        const char* what;
        const char* from;  // in file, and what it gets instead
        const char* to;
        const char* line;  // the text on the line named; null: no line
        const char* says;
        const char* file = "ddm.lua";
    };
    const Warning warnings[] = {
        {"the author's logerr", "create_people_type{PEOPLE}",
         "create_people_type{PEOPLE}\nlogerr(\"check\", \" the mill\")", "logerr(", "ERR: check the mill"},
        {"a builder that carries goods no building needs", "distribute_material = {PLANKS},",
         "distribute_material = {PLANKS, FOOD},", "distribute_material = {PLANKS, FOOD}",
         "goods type 5313 (Bread) is distributed, but not needed"},
        // A menu's button without define_menu_entry is blank, and the menu
        // comes to be where its first type is offered.
        {"a build menu without its entry", "define_menu_entry(M_MARKETS, \"menu_markets\", 6006)\n", "",
         "create_market_type(",
         "build menu 6 offers Market but has no define_menu_entry: its button shows neither an image nor a name; "
         "add define_menu_entry(6, image, text) to the data model"},
        // Buttons show their images at their own size, in the middle.
        {"a build menu's image smaller than its button", "\"menu_markets\", 6006", "\"no_goods_marker\", 6006",
         "define_menu_entry(M_MARKETS",
         "image no_goods_marker of build menu 6 is 16 x 16 pixels: the menu's button is 32 x 32 and shows it at its "
         "own size, centred"},
        {"a top-bar image smaller than its button", "{\"icon_pause\", ", "{",
         nullptr,
         "image icon_pause is 16 x 16 pixels: the top bar's pause button is 32 x 32 and shows it at its own size, "
         "centred",
         "load_icons.lua"},
        {"a top-bar image larger than its button", "\"icon_options\", ", "", nullptr,
         "image icon_options is 48 x 32 pixels: the top bar's options button is 32 x 32 and shows it at its own "
         "size, centred, cut to the button",
         "load_icons.lua"},
    };
    for (const Warning& w : warnings) {
        SCOPED_TRACE(w.what);
        freshCopy();
        std::string text = read(w.file);
        text.replace(text.find(w.from), std::strlen(w.from), w.to);
        // The top-bar image taken out of the icons' loop, made anew at
        // another size.
        for (const char* icon : {"icon_pause", "icon_options"}) {
            if (std::string(w.from).find(icon) == std::string::npos) continue;
            const int w_px = std::string(icon) == "icon_pause" ? 16 : 48;
            text += "read_bitmap({\"" + std::string(icon) + "\"}, {0, 0, w = " + std::to_string(w_px) +
                    ", h = " + std::to_string(w_px == 16 ? 16 : 32) + "})\n";
        }
        write(w.file, text);
        EXPECT_EQ(check(), 0) << messages_;
        EXPECT_TRUE(hasProblem(false, w.file, w.line ? lineOf(text, w.line) : 0, w.says)) << messages_;
        EXPECT_EQ(problems_.size(), 1u) << messages_;
    }
}

// A world with more problems than anyone reads through: the first 1,000
// are printed, and the summary counts them all and the rest.
TEST_F(CheckWorldTest, AtMostAThousandProblemsArePrintedAndTheRestCounted) {
    write("ddm.lua", read("ddm.lua") + "for i = 1, 1200 do logerr(\"slip \", i) end\n");
    EXPECT_EQ(check(), 0) << summary_;
    EXPECT_EQ(problems_.size(), 1000u);
    EXPECT_EQ(lineCount(messages_), 1000);
    EXPECT_NE(summary_.find("\n0 errors, 1200 warnings\n(200 more problems not printed)\n"), std::string::npos)
        << summary_;
}

// A resource's id is of the range of every type's id, and so are the ids
// the terrains and production types name it by: the bundled world's forest
// under an id past 32767 is carried and needed as before.
TEST_F(CheckWorldTest, AResourceOfAnyIdIsCarriedAndNeeded) {
    write("deep.en.txt", "40001 Deep forest\n");
    std::string model = read("ddm.lua");
    model.replace(model.find("local RES_FOREST = 5001"), 23, "local RES_FOREST = 40001");
    write("ddm.lua", "import_language_strings(\"deep\")\n" + model);
    EXPECT_EQ(check(), 0) << messages_;
    EXPECT_TRUE(problems_.empty()) << messages_;
}

// A Lua file with a syntax error is an error where the world runs it, also
// by a name a script makes, in the checker's process or in a map's, and
// where a script of the world names it by a literal to dofile, loadfile,
// require (as require reads a module's name) or set_trigger, though the
// days checked never reach that line. Anywhere else (a comment, another
// string, a word that only matches the file's name) no script names it:
// a warning that says what the check knows, since the file may be an old
// helper the game never reads or one a script reaches by a name it makes.
TEST_F(CheckWorldTest, AScriptTheWorldRunsOrNamesIsAnErrorAnyOtherAWarning) {
    struct Case {
        const char* what;
        const char* runner;  // a script of the world, and what it gets at its end
        const char* runs;
        const char* file;    // the file with the syntax error
        bool error;
    };
    const char* const trigger = "triggers/green_valley.lua";
    const Case cases[] = {
        {"an old tool", nullptr, "", "tools/old.lua", false},
        {"a helper the data model runs", "ddm.lua", "dofile(\"lib/\" .. \"helper.lua\")\n", "lib/helper.lua", true},
        {"a helper the trigger runs", trigger, "dofile(\"lib/\" .. \"trig.lua\")\n", "lib/trig.lua", true},
        {"a file the trigger runs by a literal on a day not checked", trigger,
         "if days == 40 then dofile(\"triggers/events.lua\") end\n", "triggers/events.lua", true},
        {"a file the trigger runs by a computed name on a day not checked", trigger,
         "if days == 40 then dofile(\"triggers/ev\" .. \"ents.lua\") end\n", "triggers/events.lua", false},
        {"a file named by a table's element", trigger,
         "local later = {\"triggers/events.lua\"}\nif days == 40 then dofile(later[1]) end\n", "triggers/events.lua",
         false},
        {"a module required by a name with a slash", "ddm.lua", "if false then require(\"lib/fest\") end\n",
         "lib/fest.lua", true},
        {"a module required by a name with dots", "ddm.lua", "if false then require \"lib.fest\" end\n",
         "lib/fest.lua", true},
        {"loadfile and dofileopt", "ddm.lua", "if false then loadfile('lib/a.lua') dofileopt [[lib/fest.lua]] end\n",
         "lib/fest.lua", true},
        {"a file named in a comment", "ddm.lua", "-- dofile(\"lib/old.lua\")\n--[[\nrequire(\"lib.old\")\n]]\n",
         "lib/old.lua", false},
        {"a file named in another string", "ddm.lua", "local note = \"lib/old.lua\"\n", "lib/old.lua", false},
        {"a file whose name is an image's", nullptr, "", "wood.lua", false},
        {"a file whose name is the trigger's function", nullptr, "", "daily.lua", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshCopy();
        write(c.file, "-- a helper\nreturn {\n");
        if (c.runner != nullptr) write(c.runner, read(c.runner) + c.runs);
        EXPECT_EQ(check(), c.error ? 1 : 0) << messages_;
        EXPECT_TRUE(hasProblem(c.error, c.file, 3, "unexpected symbol near '<eof>'")) << messages_;
        const bool told = messages_.find(": no script the check ran reads this file, and none names it; a script "
                                         "that reaches it by a computed name fails here") != std::string::npos;
        EXPECT_EQ(told, !c.error) << messages_;
        EXPECT_EQ(problems_.size(), 1u) << messages_;
    }
}

// The language file's own slips are named at its lines, as warnings (the
// game reads on), and so are an imported file's; a text a world uses
// without defining it is named where it is used: as a warning where the
// game shows "#<number>" in its place, as an error where it cannot go on.
TEST_F(CheckWorldTest, TheLanguageFilesSlipsAreNamedAtTheirOwnLines) {
    const std::string saved_name = dax_config.shrt_name_;
    const std::string saved_user = dax_config.user_dir_;
    dax_config.shrt_name_ = "zor";
    dax_config.user_dir_ = temp_.path() + "user/";
    read_texts_ = true;
    dax_strings.clearAllTexts();

    std::string texts = read("zor.en.txt");
    texts.replace(texts.find("1004 OK"), 7, "1004OK");
    texts.replace(texts.find("1026 Quit\n"), 10, "1026 Quit\n1026 Leave\n");
    write("zor.en.txt", texts);
    write("extra.en.txt", "# texts of the map\n6101x Green Valley\n\nGreen Valley\n");
    write("ddm.lua", "import_language_strings(\"extra\")\n" + read("ddm.lua"));
    std::string model = read("ddm.lua");
    model.replace(model.find("\"menu_builders\", 6008"), 21, "\"menu_builders\", 6009");
    write("ddm.lua", model);
    EXPECT_EQ(check(), 0) << messages_;
    texts = read("zor.en.txt");
    EXPECT_TRUE(hasProblem(false, "zor.en.txt", lineOf(texts, "1004OK"),
                           "\"1004OK\" has no blank between its number and its text: the line is left out"))
        << messages_;
    EXPECT_TRUE(hasProblem(false, "zor.en.txt", lineOf(texts, "1026 Leave"),
                           "text 1026 is defined again (first on line " + std::to_string(lineOf(texts, "1026 Quit")) +
                               "): this later text is used"))
        << messages_;
    EXPECT_TRUE(hasProblem(false, "extra.en.txt", 2, "the number \"6101x\" is read as 6101")) << messages_;
    EXPECT_TRUE(hasProblem(false, "extra.en.txt", 4,
                           "\"Green Valley\" does not begin with a text number of 1 or more: the line is left out"))
        << messages_;
    EXPECT_TRUE(hasProblem(false, "ddm.lua", lineOf(model, "6009"),
                           "text 6009, the name of build menu 8, is not defined in zor.en.txt nor in a file "
                           "import_language_strings read: the game shows \"#6009\""))
        << messages_;
    EXPECT_EQ(problems_.size(), 5u) << messages_;

    // A building's name missing: the line that lost it, and the type.
    freshCopy();
    dax_strings.clearAllTexts();
    texts = read("zor.en.txt");
    texts.replace(texts.find("5951 Garden"), 11, "5951Garden");
    write("zor.en.txt", texts);
    EXPECT_EQ(check(), 1);
    EXPECT_TRUE(hasProblem(false, "zor.en.txt", lineOf(texts, "5951Garden"), "\"5951Garden\" has no blank"))
        << messages_;
    EXPECT_TRUE(hasError("ddm.lua", lineOf(read("ddm.lua"), "create_deko_type({GARDEN"),
                         "in create_deko_type: type 5951: string 5951 not found: the type's name, define it in "
                         "zor.en.txt or in a file import_language_strings reads"))
        << messages_;

    dax_config.shrt_name_ = saved_name;
    dax_config.user_dir_ = saved_user;
}

// A world made from scratch by the reference alone, with nothing of the
// bundled world: a folder complete in itself, whose language file holds
// the world's texts only.
const std::string kScratchWorld = std::string(ZOR_SOURCE_DIR) + "/tests/world/scratch_world/";

// Checked alone, as "zor --check-world <folder>" checks it, the world is
// clean: its language file joins the program's own, which stay. Then a
// town on its map plays: people move in, the orchard's fruit reaches the
// houses through the store and the market, and nothing logs trouble.
TEST_F(CheckWorldTest, AWorldMadeFromScratchChecksCleanAloneAndPlays) {
    const std::string saved_name = dax_config.shrt_name_;
    const std::string saved_user = dax_config.user_dir_;
    const std::string saved_program = dax_config.program_data_dir_;
    dax_config.shrt_name_ = "zor";
    dax_config.user_dir_ = temp_.path() + "user/";
    dax_config.program_data_dir_ = kData;
    dax_config.search_path_ = {kScratchWorld};
    read_texts_ = true;
    dax_strings.clearAllTexts();
    EXPECT_EQ(check(5), 0) << messages_;
    EXPECT_TRUE(problems_.empty()) << messages_;
    EXPECT_NE(summary_.find("map meadow (maps/meadow.lua):"), std::string::npos) << summary_;
    EXPECT_NE(summary_.find("5 of 5 game days, played"), std::string::npos) << summary_;
    EXPECT_EQ(dax_strings.get(1003), "Start playing");
    EXPECT_EQ(dax_strings.get(8601), "House");

    RnWorldLoader loader(RnWorldLoader::newGame("meadow", "Scratch"));
    ASSERT_TRUE(loader.runAll()) << loader.failedName() << ": " << loader.error();
    grn_game.setWorldLoaded(true);
    logTroubleOnly();
    grn_game.money_ = 100000;
    // Above a road: three houses and a well; below it the orchard, the
    // store and the market. The river runs down the map's right side.
    constexpr int32_t kRoad = 8501, kHouse = 8601, kWell = 8701, kStore = 8751, kMarket = 8801, kOrchard = 8901;
    place(RnIdBldRoad, kRoad, 1, 10, 16, 10);
    for (int x : {3, 6, 9}) place(RnIdBldHous, kHouse, x, 9);
    place(RnIdBldServ, kWell, 11, 9);
    place(RnIdBldProd, kOrchard, 3, 12);
    place(RnIdBldStor, kStore, 6, 12);
    place(RnIdBldMrkt, kMarket, 9, 12);
    runUntil(20 * DaxGameTime::kPerDay, 3);
    int people = 0;
    int highest = 0;
    for (int x : {3, 6, 9}) {
        const RnHous& h = grn_game.housByOid(grn_map.tile(x, 9).oid_);
        people += h.people();
        highest = std::max(highest, h.curLevel());
    }
    EXPECT_EQ(static_cast<uint32_t>(people), grn_game.population_);
    EXPECT_GT(people, 18);
    EXPECT_GE(highest, 1);
    const RnGoodsType& fruit = grn_game.goodsType(grn_game.goodsTypeIdx(8311));
    EXPECT_GT(fruit.produced_ + fruit.produced_cur_, 0u);
    EXPECT_EQ(std::vector<std::string>(), troubleLines());

    dax_config.shrt_name_ = saved_name;
    dax_config.user_dir_ = saved_user;
    dax_config.program_data_dir_ = saved_program;
}

// While it lives, the thread reads files as their permissions say, also
// when it runs as root (which reads every file): it gives up the
// capabilities to read and search past them.
class FilePermissionsHold {
public:
    FilePermissionsHold() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct held[2] = {saved_[0], saved_[1]};
        held[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        dropped_ = ::syscall(SYS_capset, &header_, held) == 0;
    }
    ~FilePermissionsHold() {
        if (dropped_) ::syscall(SYS_capset, &header_, saved_);
    }
    FilePermissionsHold(const FilePermissionsHold&) = delete;
    FilePermissionsHold& operator=(const FilePermissionsHold&) = delete;

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2] = {};
    bool dropped_ = false;
};

TEST_F(CheckWorldTest, WithSeveralDataFoldersEachFileIsNamedWithItsFolder) {
    // The trigger's script comes from a second folder, the rest from the
    // first: each problem names the folder that holds its file.
    const std::string first = dir_;
    fs::remove(file("triggers/green_valley.lua"));
    freshCopy();
    const std::string second = dir_;
    write("triggers/green_valley.lua", "function daily()\n  error(\"no day\")\nend\n");
    fs::remove(file("load_icons.lua"));
    dax_config.search_path_ = {first, second};
    temp_.write((first + "load_icons.lua").substr(temp_.path().size()), "open_file(\"images/nothing.png\")\n");
    EXPECT_EQ(check(), 1);
    EXPECT_TRUE(hasError(second + "triggers/green_valley.lua", 2, "no day")) << messages_;
    EXPECT_TRUE(hasError(first + "load_icons.lua", 1, "can't find file images/nothing.png")) << messages_;
    EXPECT_NE(summary_.find("data model    " + first + "ddm.lua"), std::string::npos) << summary_;
    EXPECT_NE(summary_.find(first + "images/terrain.png"), std::string::npos) << summary_;
    // However long the paths, the results of the stages (and the images'
    // formats) stand in one column, that of each indent.
    std::map<size_t, std::set<size_t>> columns;
    std::istringstream lines(summary_);
    for (std::string line; std::getline(lines, line);) {
        const size_t indent = line.find_first_not_of(' ');
        if (indent != 2 && indent != 4) continue;
        // A stage: title, file, result; an image: file, format.
        const size_t file = line.find('/', indent);
        if (file == std::string::npos || line.find(' ', file) == std::string::npos) continue;
        columns[indent].insert(line.find_first_not_of(' ', line.find(' ', file)));
    }
    ASSERT_EQ(columns.size(), 2u) << summary_;
    for (const auto& [indent, at] : columns) EXPECT_EQ(at.size(), indent == 2 ? 1u : 2u) << summary_;
}

// A map folder the checker cannot read is told with why, as a data folder
// is, and not as a world without maps.
TEST_F(CheckWorldTest, AMapFolderThatCannotBeReadIsToldWithWhy) {
    ASSERT_EQ(::chmod(file("maps").c_str(), 0), 0);
    int status = 0;
    {
        FilePermissionsHold hold;
        status = check();
    }
    ::chmod(file("maps").c_str(), 0755);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(hasError("maps/", 0, "the map folder cannot be read: Permission denied")) << messages_;
    EXPECT_EQ(problems_.size(), 1u) << messages_;
}

// A map script the new-game screen cannot read is not listed: the check
// says so, with why, rather than that the world has no map.
TEST_F(CheckWorldTest, AMapScriptThatCannotBeReadIsToldWithWhy) {
    ASSERT_EQ(::chmod(file("maps/green_valley.lua").c_str(), 0), 0);
    fs::create_directory(file("maps/folder.lua"));
    int status = 0;
    {
        FilePermissionsHold hold;
        status = check();
    }
    ::chmod(file("maps/green_valley.lua").c_str(), 0644);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(hasError("maps/green_valley.lua", 0,
                         "left out of the new-game list: the map script cannot be read: Permission denied"))
        << messages_;
    EXPECT_TRUE(hasError("maps/folder.lua", 0, "left out of the new-game list: the map script cannot be read: not a "
                                               "regular file"))
        << messages_;
    EXPECT_EQ(problems_.size(), 2u) << messages_;
    EXPECT_NE(summary_.find("map green_valley (maps/green_valley.lua):\n    play          0 of 2 game days, not "
                            "played: left out of the new-game list"),
              std::string::npos)
        << summary_;
}

TEST(CheckWorldProgram, ADataFolderThatIsNotThereOrCannotBeReadIsAUsageError) {
    TempDir temp;
    const std::string locked = temp.file("locked");
    temp.write("locked/ddm.lua", "-- a world\n");
    temp.write("ddm.lua", "-- a file\n");
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    struct Case {
        std::string folder;
        std::string says;
    };
    const Case cases[] = {
        {temp.file("nowhere"), "no such data folder"},
        {temp.file("ddm.lua"), "no such data folder"},
        {locked, "the data folder cannot be read: Permission denied"},
        {locked + "/maps", "the data folder cannot be read: Permission denied"},
    };
    for (const Case& c : cases) {
        const Printed printed = printedBy([&](std::FILE* out, std::FILE* err) {
            FilePermissionsHold hold;
            return rnCheckWorldProgram("zor.ini", c.folder, 2, out, err);
        });
        EXPECT_EQ(printed.status, 2) << c.folder;
        EXPECT_EQ(printed.err, "zor: " + c.folder + ": " + c.says + "\n");
        EXPECT_EQ(printed.out, "");
    }
    ::chmod(locked.c_str(), 0700);
}

// The check reads the settings as the game does as it starts, its
// window's and its loop's too: a user.ini the game would not start with
// stops the check as it stops the game. Each case runs in a process of its
// own, since reading the settings sets the program's.
TEST(CheckWorldProgram, SettingsTheGameWouldNotStartWithStopTheCheck) {
    struct Case {
        const char* user_ini;
        int status;
        const char* says;  // on standard error
    };
    const Case cases[] = {
        {"[daxk]\nresolution=wide\n", 2,
         "zor: can't read the settings: Can't get screen resolution: .*/Zor/user.ini:2: \\[daxk\\] resolution=wide: "
         "expected two numbers, width and height, each from 1 to 32767"},
        {"[daxk]\nresolution=0 0\n", 2, "Can't get screen resolution: .*resolution=0 0: expected two numbers"},
        {"[daxk]\nwindow_mode=full\n", 2, "user.ini:2: \\[daxk\\] window_mode=full: expected a whole number"},
        {"[daxk_debug]\nconsole_msg_timeout=long\n", 2, "console_msg_timeout=long: expected a whole number"},
        // A window smaller than the screens need opens at 1024 x 768.
        {"[daxk]\nresolution=320 200\n", 0, "^$"},
        // Nor does the game start without its texts: a language of no
        // file, or of one that is a folder, stops the check as a setting
        // does (the world's zor.fr.txt is a folder in each case's data).
        {"[system]\nlanguage=xx\n", 2,
         "zor: can't read the texts: .*user.ini:2: \\[system\\] language=xx: can't find file zor.xx.txt"},
        {"[system]\nlanguage=fr\n", 2,
         "zor: can't read the texts: .*user.ini:2: \\[system\\] language=fr: can't read file .*/zor.fr.txt "
         "\\(\\[daxk\\] shrt_name.language.txt\\): not a regular file, a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user_ini);
        EXPECT_EXIT(
            {
                TempDir temp;
                temp.write("user/Zor/user.ini", c.user_ini);
                ::setenv("XDG_DATA_HOME", temp.file("user").c_str(), 1);
                fs::copy(std::string(ZOR_SOURCE_DIR) + "/data", temp.file("data"), fs::copy_options::recursive);
                fs::create_directory(temp.file("data/zor.fr.txt"));
                std::FILE* out = std::fopen("/dev/null", "w");
                std::exit(rnCheckWorldProgram(std::string(ZOR_SOURCE_DIR) + "/data/zor.ini", temp.file("data"), 1,
                                              out, stderr));
            },
            testing::ExitedWithCode(c.status), c.says);
    }
}

// The program's own zor.ini, read by the game's reader before anything of
// the world: a colour or a speed range it cannot use stops the check with
// the reader's words. The fonts and the background image are loaded
// through the program's hook (the display part loads them; this program
// has none of it), at the points of the game's start where it loads them
// and from the game's own data folders, not only the world's; without the
// hook they are not checked.
TEST(CheckWorldProgram, TheProgramsSettingsAndTheFilesTheyNameStopTheCheck) {
    struct Case {
        const char* what;
        const char* zor_ini;  // added to the bundled zor.ini
        DaxStartupFilesHook hook;
        int status;
        const char* says;  // on standard error
    };
    // Each of these stops at its own files, saying what it was given.
    const auto fonts_fail = [](DaxStartupFiles files) {
        if (files == DaxStartupFiles::kFonts) {
            daxRaiseError("fonts loaded from %zu data folders", dax_config.search_path_.size());
        }
    };
    const auto image_fails = [](DaxStartupFiles files) {
        // The window's settings come first: the image is loaded once it is open.
        if (files == DaxStartupFiles::kBackImage) {
            daxRaiseError("background loaded after the window's settings, from %zu data folders",
                          dax_config.search_path_.size());
        }
    };
    const Case cases[] = {
        {"a colour by its name", "[daxk]\nback_color=green\n", nullptr, 2,
         "zor: can't read the settings: .*zor.ini:[0-9]+: \\[daxk\\] back_color=green: expected three whole "
         "numbers from 0 to 255: red, green and blue\n"},
        {"a button colour with two numbers", "[daxk]\nbutton_color=100 150\n", nullptr, 2,
         "button_color=100 150: expected three whole numbers from 0 to 255"},
        {"the fastest speed below the slowest", "[daxk_timers]\nmin_speed=50\nmax_speed=20\n", nullptr, 2,
         "zor: can't read the settings: .*zor.ini:[0-9]+: \\[daxk_timers\\] max_speed=20: expected a number "
         "from min_speed \\(50\\) to 30000\n"},
        {"fonts the program's hook refuses", "", fonts_fail, 2,
         "zor: can't read the settings: fonts loaded from 4 data folders\n"},
        {"a background image the program's hook refuses", "", image_fails, 2,
         "zor: can't read the settings: background loaded after the window's settings, from 4 data folders\n"},
        {"no hook: nothing to load them with", "[daxk_fonts]\ndefault_font=missing.ttf\n", nullptr, 0, "^$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                TempDir temp;
                const std::string ini = temp.write("zor.ini", TempDir::read(std::string(ZOR_SOURCE_DIR) + "/data/zor.ini") +
                                                                  c.zor_ini);
                ::setenv("XDG_DATA_HOME", temp.file("user").c_str(), 1);
                // One shared data folder: the user's two, it, and the program's.
                ::setenv("XDG_DATA_DIRS", temp.file("shared").c_str(), 1);
                daxSetStartupFilesHook(c.hook);
                std::FILE* out = std::fopen("/dev/null", "w");
                std::exit(rnCheckWorldProgram(ini, std::string(ZOR_SOURCE_DIR) + "/data", 1, out, stderr));
            },
            testing::ExitedWithCode(c.status), c.says);
    }
}

// Instructions and memory are the same on every machine: a world far from
// those limits is sound, and only one near them is told, with what that
// means. Time depends on the machine: more than half of it is told.
TEST(CheckWorldUsage, TimeWarnsPastHalfItsLimitInstructionsAndMemoryNearTheirs) {
    struct Case {
        const char* what;
        uint32_t ms;
        unsigned long instructions;
        size_t memory;
        std::vector<std::string> says;
    };
    constexpr size_t kMB = 1024 * 1024;
    const Case cases[] = {
        {"a sound data model", 100, 120001346, 161 * kMB, {}},
        {"one of nine tenths", 10000, 180000000, 230 * kMB + 400 * 1024, {}},
        {"a run slow on this machine", 12000, 1000, kMB, {"took 12.00 s of 20.00 s, more than half of what one run may "
                                                          "take: a slower processor may stop it"}},
        {"near its instructions", 0, 190000000, kMB,
         {"took 190000000 of 200000000 instructions (95%), near what one run may take: a run with a little more to do "
          "stops at the limit"}},
        {"near its memory", 0, 1000, 250 * kMB,
         {"held 250.0 MB of 256.0 MB of memory (98%), near what the script may hold: a little more data stops it at "
          "the limit"}},
    };
    for (const Case& c : cases) {
        RnWorldLoader::Usage u;
        u.script = true;
        u.ms = c.ms;
        u.ms_limit = 20000;
        u.instructions = c.instructions;
        u.instruction_limit = 200000000;
        u.memory = c.memory;
        u.memory_limit = 256 * kMB;
        EXPECT_EQ(rnUsageWarnings(u), c.says) << c.what;
    }
}

TEST(CheckWorldText, PositionsAreTakenFromTheProgramsTexts) {
    struct Case {
        const char* text;
        const char* file;
        int line;
        const char* rest;
    };
    const Case cases[] = {
        {"ddm.lua:12: attempt to call nil", "ddm.lua", 12, "attempt to call nil"},
        {"maps/a b.lua:7: in load_map: map image is not square", "maps/a b.lua", 7,
         "in load_map: map image is not square"},
        {"...rld/maps/x.lua:3: boom: 4:5: x", "...rld/maps/x.lua", 3, "boom: 4:5: x"},
        {"x.lua:2: in f: inner.lua:9: no", "x.lua", 2, "in f: inner.lua:9: no"},
        {"unknown:4: in validate: no goods", "", 0, "in validate: no goods"},
        // The form the program wrote before: no position of a script.
        {"x.lua(2) in f: no", "", 0, "x.lua(2) in f: no"},
        {"can't find file ddm.lua in /data/", "", 0, "can't find file ddm.lua in /data/"},
        {"a:b:c", "", 0, "a:b:c"},
        // require's text of a module that failed: the module's own error.
        {"error loading module 'lib.x' from file '/d/lib/x.lua':\n\t/d/lib/x.lua:4: '}' expected", "/d/lib/x.lua", 4,
         "'}' expected"},
        {"error loading module 'x' from file '/e/x.lua':\n\tcan't read file /e/x.lua: not a regular file", "", 0,
         "error loading module 'x' from file '/e/x.lua':\n\tcan't read file /e/x.lua: not a regular file"},
    };
    for (const Case& c : cases) {
        const RnTextPosition p = rnSplitTextPosition(c.text);
        EXPECT_EQ(p.file, c.file) << c.text;
        EXPECT_EQ(p.line, c.line) << c.text;
        EXPECT_EQ(p.rest, c.rest) << c.text;
    }
}

TEST(CommandLine, HelpSaysWhatTheCheckTakesAndWhereItWrites) {
    const std::string help = rnUsageText();
    // The words, whichever line they are on.
    std::string words;
    std::istringstream in(help);
    for (std::string word; in >> word;) words += word + " ";
    for (const char* says : {"--days N, --days=N", "from 1 to 3650 (default 30)",
                             "on standard error as FILE:LINE: error: TEXT",
                             "FILE:LINE: warning: TEXT for what the game only warns of",
                             "summary on standard output", "is not there or cannot be read"}) {
        EXPECT_NE(words.find(says), std::string::npos) << says << "\n" << help;
    }
    // Each line fits a terminal of 80 columns.
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST(CommandLine, OptionsFollowTheUsualConventions) {
    struct Case {
        std::vector<const char*> args;
        RnCommandLine::Action action;
        const char* folder;
        uint32_t days;
    };
    const Case cases[] = {
        {{}, RnCommandLine::kPlay, "", 0},
        {{"--help"}, RnCommandLine::kHelp, "", 0},
        {{"--version"}, RnCommandLine::kVersion, "", 0},
        {{"--check-world"}, RnCommandLine::kCheckWorld, "", kRnCheckDays},
        {{"--check-world", "w", "--days", "5"}, RnCommandLine::kCheckWorld, "w", 5},
        {{"--days=7", "--check-world", "--", "-w"}, RnCommandLine::kCheckWorld, "-w", 7},
        {{"--bogus"}, RnCommandLine::kUsageError, "", 0},
        {{"-x"}, RnCommandLine::kUsageError, "", 0},
        {{"data"}, RnCommandLine::kUsageError, "", 0},
        {{"--check-world", "a", "b"}, RnCommandLine::kUsageError, "", 0},
        {{"--check-world", "--days"}, RnCommandLine::kUsageError, "", 0},
        {{"--check-world", "--days", "0"}, RnCommandLine::kUsageError, "", 0},
        {{"--check-world", "--days", "3651"}, RnCommandLine::kUsageError, "", 0},
        {{"--check-world", "--days", "2x"}, RnCommandLine::kUsageError, "", 0},
        {{"--help", "--check-world"}, RnCommandLine::kUsageError, "", 0},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"zor"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const RnCommandLine line = rnParseCommandLine(static_cast<int>(argv.size()), argv.data());
        std::string args;
        for (const char* a : c.args) args += std::string(a) + " ";
        EXPECT_EQ(line.action, c.action) << args;
        EXPECT_EQ(line.data_folder, c.action == RnCommandLine::kUsageError ? "" : c.folder) << args;
        if (c.action == RnCommandLine::kCheckWorld) {
            EXPECT_EQ(line.days, c.days) << args;
        }
        EXPECT_EQ(line.error.empty(), c.action != RnCommandLine::kUsageError) << args;
    }
}

}  // namespace
}  // namespace worldtest
