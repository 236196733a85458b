// The load-game and save-game screens on the sample world, without a window:
// the list of saves and what each screen leaves out, the buttons' states,
// saving, overwriting and deleting through the save screen, the name
// field's keyboard focus, Save and Delete on the one file a chosen or typed
// name names, typed names that must not reach outside the save folder, the
// game's own names as one rule for the list, the name field and the
// autosave rotation, a save that cannot be written, a save loaded back
// through the load and loading screens, and the world loader's steps each
// way into a game runs, from the main menu on.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dax2/dax_file.h"
#include "dax2/dax_gameloop.h"
#include "gcn/font.hpp"
#include "gcn/gui.hpp"
#include "gcn/key.hpp"
#include "rn_file_load.h"
#include "rn_file_save.h"
#include "rn_menu_loadsave.h"
#include "rn_menu_main.h"
#include "rn_menu_newgame.h"
#include "support/temp_dir.h"
#include "support/text_checks.h"
#include "front_end_fixture.h"

using namespace uitest;
using namespace frontend;

namespace {

namespace fs = std::filesystem;

ALLEGRO_FILE* refuseToOpen(const char*, const char*) { return nullptr; }

class SaveScreensTest : public FrontEndTest {
protected:
    void SetUp() override {
        FrontEndTest::SetUp();
        saved_save_dir_ = dax_config.save_dir_;
        dax_config.save_dir_ = saves_.path();
        RnSaveWriter::setOpenHook(nullptr);
        menus_.registerMenu(kRnStateLoadGame, noScreen, kDaxLifetimeSingle, false, false);
        // The game's save screen for a test that runs the game loop on it.
        menus_.registerMenu(
            kRnStateSaveGame, [this](int id) { return make_save_screen_ ? rnCreateLoadSaveMenu(id) : nullptr; },
            kDaxLifetimeKeep, false, false);
        menus_.registerMenu(kRnStateOptions2, noScreen, kDaxLifetimeKeep, false, false);
    }
    void TearDown() override {
        RnSaveWriter::waitIdle();
        RnSaveWriter::setOpenHook(nullptr);
        grn_save_buffer.save_state_ = RnSaveBuffer::kIdle;
        dax_config.save_dir_ = saved_save_dir_;
        FrontEndTest::TearDown();
    }

    // The state machine on a screen opened from another one, so that the
    // screen can go back to it.
    void enter(int caller, int state) {
        menus_.requestState(caller);
        menus_.takeNewTopWidget();
        menus_.requestState(state);
        menus_.takeNewTopWidget();
    }
    // Every row of a list.
    static std::vector<std::string> names(const RnLoadFileListModel& model) {
        std::vector<std::string> out;
        for (int i = 0; i < const_cast<RnLoadFileListModel&>(model).getNumberOfElements(); ++i) {
            out.push_back(model.entryAt(i).name);
        }
        return out;
    }
    // A copy of a save under another name, with a modification time.
    std::string copySave(const std::string& from, const std::string& name, int seconds_ago) {
        const std::string to = saves_.file(name + ".sav");
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        fs::last_write_time(to, fs::last_write_time(from) - std::chrono::seconds(seconds_ago));
        return to;
    }
    // The game's own saves as it writes them: the last and the previous
    // save, a quick save and an autosave.
    static void writeTheGamesOwnSaves() {
        ASSERT_TRUE(RnSaveWriter::saveLastSave());
        ASSERT_TRUE(RnSaveWriter::saveLastSave());
        ASSERT_TRUE(RnSaveWriter::quickSave());
        RnSaveWriter::waitIdle();
        ASSERT_TRUE(RnSaveWriter::autoSave());
        RnSaveWriter::waitIdle();
    }
    static void type(RnSaveGameMenu& screen, const std::string& name) {
        screen.nameField().setText(name);
        screen.logic();
    }

    TempDir saves_;
    std::string saved_save_dir_;
    bool make_save_screen_ = false;
};

TEST_F(SaveScreensTest, TheSaveScreenSavesOverwritesAndDeletesTheNamedGame) {
    ASSERT_EQ(startNewGame("Ostwald"), "");
    enter(kRnStateOptions2, kRnStateSaveGame);
    RnSaveGameMenu screen(1024, 768);
    screen.getContainer();
    EXPECT_EQ(screen.model().getNumberOfElements(), 0);
    EXPECT_FALSE(screen.saveButton().isEnabled());
    EXPECT_FALSE(screen.deleteButton().isEnabled());
    // The button has room for either caption.
    EXPECT_GE(screen.saveButton().getWidth(), screen.saveButton().getFont()->getWidth("Overwrite"));

    // A new name: Save, nothing to delete; the file takes the suffix.
    type(screen, "Erste Stadt");
    EXPECT_TRUE(screen.saveButton().isEnabled());
    EXPECT_EQ(screen.saveButton().getCaption(), "Save");
    EXPECT_FALSE(screen.deleteButton().isEnabled());
    screen.saveButton().fireAction();
    const std::string path = saves_.file("Erste Stadt.sav");
    EXPECT_TRUE(daxFileExists(path.c_str()));
    EXPECT_EQ(menus_.requestedState(), kRnStateOptions2);

    // Shown again: the save is listed; choosing it offers Overwrite and
    // Delete.
    enter(kRnStateOptions2, kRnStateSaveGame);
    screen.getContainer();
    EXPECT_EQ(screen.nameField().getText(), "");
    ASSERT_EQ(names(screen.model()), std::vector<std::string>{"Erste Stadt"});
    EXPECT_EQ(screen.model().entryAt(0).summary.game_name, "Ostwald");
    screen.listBox().setSelected(0);
    EXPECT_EQ(screen.nameField().getText(), "Erste Stadt");
    EXPECT_EQ(screen.saveButton().getCaption(), "Overwrite");
    EXPECT_TRUE(screen.deleteButton().isEnabled());

    // Enter overwrites it with the game as it is now.
    grn_game.money_ = 777;
    auto enter_key = keyPressEvent(gcn::Key::Enter);
    screen.keyPressed(enter_key);
    EXPECT_TRUE(enter_key.isConsumed());
    RnSaveSummary summary;
    ASSERT_TRUE(RnSaveLoader::verifyGame(path, summary));
    EXPECT_EQ(summary.money, 777);

    // Delete takes the file and the entry away and empties the field.
    enter(kRnStateOptions2, kRnStateSaveGame);
    screen.getContainer();
    screen.listBox().setSelected(0);
    screen.deleteButton().fireAction();
    EXPECT_FALSE(daxFileExists(path.c_str()));
    EXPECT_EQ(screen.model().getNumberOfElements(), 0);
    EXPECT_EQ(screen.nameField().getText(), "");
    EXPECT_FALSE(screen.saveButton().isEnabled());
    EXPECT_FALSE(screen.deleteButton().isEnabled());
    EXPECT_EQ(menus_.requestedState(), kRnStateSaveGame);

    auto esc = keyPressEvent(gcn::Key::Escape);
    screen.keyPressed(esc);
    EXPECT_EQ(menus_.requestedState(), kRnStateOptions2);
}

// The game loop as a player drives it, one frame at a time: keys and mouse
// clicks as Allegro reports them.
class PlayerAtTheLoop {
public:
    PlayerAtTheLoop() : loop_(nullptr) {
        loop_.setManualTicks(true);
        loop_.start();
    }
    DaxGameLoop& loop() { return loop_; }
    void frame() {
        loop_.addPendingTicks(1);
        loop_.runPasses(1);
    }
    // A key: down, the character, up.
    void key(int keycode, int unichar = 0) {
        for (ALLEGRO_EVENT_TYPE t : {ALLEGRO_EVENT_KEY_DOWN, ALLEGRO_EVENT_KEY_CHAR, ALLEGRO_EVENT_KEY_UP}) {
            ALLEGRO_EVENT ev{};
            ev.type = t;
            ev.keyboard.keycode = keycode;
            ev.keyboard.unichar = t == ALLEGRO_EVENT_KEY_CHAR ? unichar : 0;
            loop_.handleEvent(ev);
        }
    }
    // Letters, digits and spaces, a frame after each.
    void type(const std::string& text) {
        for (char c : text) {
            const int keycode = c == ' '                  ? ALLEGRO_KEY_SPACE
                                : c >= '0' && c <= '9' ? ALLEGRO_KEY_0 + (c - '0')
                                                       : ALLEGRO_KEY_A + ((c | 0x20) - 'a');
            key(keycode, c);
            frame();
        }
    }
    // The mouse moved onto a widget, half its width from its left and down
    // from its top (half its height unless given), and its left button
    // pressed and let go there; a frame after it.
    void click(const gcn::Widget& widget, int down = -1) {
        int x = 0;
        int y = 0;
        widget.getAbsolutePosition(x, y);
        for (ALLEGRO_EVENT_TYPE t :
             {ALLEGRO_EVENT_MOUSE_AXES, ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, ALLEGRO_EVENT_MOUSE_BUTTON_UP}) {
            ALLEGRO_EVENT ev{};
            ev.type = t;
            ev.mouse.x = x + widget.getWidth() / 2;
            ev.mouse.y = y + (down < 0 ? widget.getHeight() / 2 : down);
            ev.mouse.button = t == ALLEGRO_EVENT_MOUSE_AXES ? 0 : 1;
            loop_.handleEvent(ev);
        }
        frame();
    }

private:
    DaxGameLoop loop_;
};

// Opened by the game loop, the save screen takes what the player types into
// its name field without a click first, a key that waited for the screen
// included; opened again, the same.
TEST_F(SaveScreensTest, TheNameFieldHasTheKeyboardFocusWhenTheScreenOpens) {
    make_save_screen_ = true;
    PlayerAtTheLoop player;
    for (const char* town : {"Neue Stadt", "Alte Stadt"}) {
        SCOPED_TRACE(town);
        // From the game menu's screen (none here) to the save screen, which
        // the loop shows at its next frame.
        menus_.requestState(kRnStateOptions2);
        menus_.takeNewTopWidget();
        menus_.requestState(kRnStateSaveGame);
        player.key(ALLEGRO_KEY_A + (town[0] | 0x20) - 'a', town[0]);
        player.frame();
        auto* screen = dynamic_cast<RnSaveGameMenu*>(menus_.heldInstance(kRnStateSaveGame));
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(player.loop().screenGui()->getTop(), screen);
        EXPECT_TRUE(screen->nameField().isFocused());
        player.type(town + 1);
        EXPECT_EQ(screen->nameField().getText(), town);
        EXPECT_TRUE(screen->saveButton().isEnabled());
        // The list takes the focus when clicked; leaving the screen and
        // opening it again gives it back to the field.
        screen->listBox().requestFocus();
        EXPECT_FALSE(screen->nameField().isFocused());
    }
}

// A click on a save in the list, or on Delete, leaves the keys with the
// name field: the player goes on typing the name without another click.
// Up and Down from the field walk the list.
TEST_F(SaveScreensTest, TheNameFieldKeepsTheKeysAfterASaveIsChosenAndAfterDelete) {
    ASSERT_EQ(startNewGame("Ostwald"), "");
    ASSERT_TRUE(RnSaveWriter::saveGame(saves_.file("Alte Stadt.sav"), true));
    copySave(saves_.file("Alte Stadt.sav"), "Neue Stadt", -50);
    make_save_screen_ = true;
    PlayerAtTheLoop player;
    menus_.requestState(kRnStateOptions2);
    menus_.takeNewTopWidget();
    menus_.requestState(kRnStateSaveGame);
    player.frame();
    auto* screen = dynamic_cast<RnSaveGameMenu*>(menus_.heldInstance(kRnStateSaveGame));
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(player.loop().screenGui()->getTop(), screen);
    ASSERT_EQ(names(screen->model()), (std::vector<std::string>{"Neue Stadt", "Alte Stadt"}));
    gcn::TextField& field = screen->nameField();

    // Chosen with the mouse, then typed on.
    player.click(screen->listBox(), screen->listBox().getRowHeight() / 2);
    EXPECT_EQ(screen->listBox().getSelected(), 0);
    EXPECT_TRUE(field.isFocused());
    player.type(" 2");
    EXPECT_EQ(field.getText(), "Neue Stadt 2");
    EXPECT_EQ(screen->saveButton().getCaption(), "Save");

    // The arrows from the field choose the next and the previous save.
    player.key(ALLEGRO_KEY_DOWN);
    player.frame();
    EXPECT_EQ(screen->listBox().getSelected(), 1);
    EXPECT_EQ(field.getText(), "Alte Stadt");
    EXPECT_TRUE(field.isFocused());
    player.key(ALLEGRO_KEY_UP);
    player.frame();
    EXPECT_EQ(screen->listBox().getSelected(), 0);
    EXPECT_EQ(field.getText(), "Neue Stadt");

    // Deleted with the mouse; the next name goes straight into the field.
    player.click(screen->deleteButton());
    EXPECT_FALSE(fs::exists(saves_.file("Neue Stadt.sav")));
    EXPECT_EQ(names(screen->model()), std::vector<std::string>{"Alte Stadt"});
    EXPECT_TRUE(field.isFocused());
    player.type("Dorf");
    EXPECT_EQ(field.getText(), "Dorf");
    EXPECT_TRUE(screen->saveButton().isEnabled());
}

TEST_F(SaveScreensTest, TypedNamesBecomeOneFileAndNamesOutsideTheFolderAreRefused) {
    const std::string dir = rnSaveDir();
    const struct {
        const char* typed;
        std::string path;
    } paths[] = {
        {"", ""},
        {"stadt", dir + "stadt.sav"},
        {"stadt.", dir + "stadt.sav"},
        {"stadt.sav", dir + "stadt.sav"},
        {"stadt.savx", dir + "stadt.savx.sav"},
        {"v1.2", dir + "v1.2.sav"},
    };
    for (const auto& c : paths) EXPECT_EQ(RnSaveGameMenu::savePathOf(c.typed), c.path) << c.typed;

    // Files that a bad name would reach: beside the folder and below it.
    saves_.write("sub/x.sav", "not a save");
    TempDir outside;
    const std::string beside = outside.write("x.sav", "not a save");
    RnSaveGameMenu screen(1024, 768);
    screen.getContainer();
    for (const char* bad : {"", "sub/x", "sub\\x", "../x", "..", ".", "a..b", ".sav", "tab\tname"}) {
        type(screen, bad);
        EXPECT_FALSE(RnSaveGameMenu::isUsableName(bad)) << bad;
        EXPECT_NE(screen.refusalLabel().getCaption(), "") << bad;
        EXPECT_FALSE(screen.saveButton().isEnabled()) << bad;
        EXPECT_FALSE(screen.deleteButton().isEnabled()) << bad;
        screen.deleteButton().fireAction();
        auto enter_key = keyPressEvent(gcn::Key::Enter);
        screen.keyPressed(enter_key);
        EXPECT_FALSE(enter_key.isConsumed()) << bad;
    }
    EXPECT_TRUE(fs::exists(saves_.file("sub/x.sav")));
    EXPECT_TRUE(fs::exists(beside));
    EXPECT_EQ(std::distance(fs::directory_iterator(saves_.path()), fs::directory_iterator()), 1);
    for (const char* good : {"stadt", "Neue Stadt 2", "v1.2", "über"}) {
        type(screen, good);
        EXPECT_TRUE(screen.saveButton().isEnabled()) << good;
        EXPECT_EQ(screen.refusalLabel().getCaption(), "") << good;
    }
}

// The game deletes the oldest autosaves, replaces the last and the previous
// save and overwrites quick saves by itself: the screen neither saves under
// their names nor deletes their files, and says below the name field why it
// refuses a name.
TEST_F(SaveScreensTest, TheSaveScreenRefusesTheGamesOwnNamesAndSaysWhy) {
    ASSERT_EQ(startNewGame("Ostwald"), "");
    ASSERT_TRUE(RnSaveWriter::saveLastSave());
    ASSERT_TRUE(RnSaveWriter::saveLastSave());
    const std::string last = saves_.file("lastsave.sav");
    const std::string prev = saves_.file("prevsave.sav");
    const std::string last_bytes = TempDir::read(last);
    enter(kRnStateOptions2, kRnStateSaveGame);
    RnSaveGameMenu screen(1024, 768);
    screen.getContainer();
    EXPECT_EQ(screen.refusalLabel().getCaption(), "Type a name for the save.");

    const std::string characters = "A name may not hold control characters nor any of / \\ \" < > | * ? :";
    auto own = [](const char* base) {
        return std::string("The game's own saves begin with \"") + base + "\", in capitals or not.";
    };
    const struct {
        std::string typed;
        std::string told;
    } cases[] = {
        {"autosave my best town", own("autosave")},
        {"autosave-Ostwald-green_valley-0001-01-08", own("autosave")},
        {"quicksave", own("quicksave")},
        {"lastsave", own("lastsave")},
        {"lastsave.sav", own("lastsave")},
        {"prevsave.", own("prevsave")},
        {"prevsave", own("prevsave")},
        // A folder on FAT or exFAT takes these for the game's own files.
        {"Lastsave", own("lastsave")},
        {"QuickSave-Ostwald.sav", own("quicksave")},
        {"AUTOSAVE", own("autosave")},
        {"say \"hi\"", characters},
        {"a<b>", characters},
        {"a|b", characters},
        {"a*b", characters},
        {"what?", characters},
        {"c:", characters},
        {"..", "A name may not hold \"..\" nor be dots alone."},
        {std::string(129, 'n'), "A name may be at most 128 bytes long."},
        {"", "Type a name for the save."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        type(screen, c.typed);
        EXPECT_EQ(screen.refusalLabel().getCaption(), c.told);
        EXPECT_EQ(RnSaveGameMenu::refusalOf(c.typed), c.told);
        EXPECT_FALSE(screen.saveButton().isEnabled());
        EXPECT_FALSE(screen.deleteButton().isEnabled());
        screen.deleteButton().fireAction();
        auto enter_key = keyPressEvent(gcn::Key::Enter);
        screen.keyPressed(enter_key);
        EXPECT_FALSE(enter_key.isConsumed());
        EXPECT_EQ(menus_.requestedState(), kRnStateSaveGame);
    }
    EXPECT_EQ(TempDir::read(last), last_bytes);
    EXPECT_TRUE(fs::exists(prev));
    EXPECT_EQ(std::distance(fs::directory_iterator(saves_.path()), fs::directory_iterator()), 2);

    // A name that only looks alike is the player's: told nothing, saved.
    type(screen, "My Autosave");
    EXPECT_EQ(screen.refusalLabel().getCaption(), "");
    EXPECT_TRUE(screen.saveButton().isEnabled());
    screen.saveButton().fireAction();
    EXPECT_TRUE(fs::exists(saves_.file("My Autosave.sav")));
    EXPECT_EQ(menus_.requestedState(), kRnStateOptions2);
}

// Which names are the game's own is one rule with three uses: the save
// screen hides the saves the game writes itself, refuses every name of the
// game's own (in capitals or not, and with the letters a folder that
// ignores case takes for s, i and k) as a name to save under, and the
// rotation deletes the autosaves the game wrote and no other file. Each
// name of the table is a save in the folder, checked against all three at
// once: a save that is listed can always be deleted, whatever its name.
TEST_F(SaveScreensTest, TheGamesOwnNamesAreOneRuleForTheListTheNameFieldAndTheRotation) {
    ASSERT_EQ(startNewGame("Ostwald"), "");
    writeTheGamesOwnSaves();
    const std::string written_quick = "quicksave" + rnSaveDatedPart() + "sav";
    const std::string written_auto = "autosave" + rnSaveDatedPart() + "sav";
    ASSERT_TRUE(fs::exists(saves_.file(written_quick)));
    ASSERT_TRUE(fs::exists(saves_.file(written_auto)));

    const struct {
        std::string name;
        const char* own;  // the base name the refusal tells; "" for a name of the player's
        bool hidden;      // left out of the save screen's list
        bool rotated;     // deleted by the rotation
    } cases[] = {
        // Written by the game: hidden; the autosaves rotated.
        {"lastsave", "lastsave", true, false},
        {"prevsave", "prevsave", true, false},
        {"autosave-Ostwald-green_valley-0001-01-08", "autosave", true, true},
        {"autosave-New-Town-my-map-2-0003-12-31", "autosave", true, true},
        {"autosave-M\xC3\xBCllheim 2-green_valley-12345-01-01", "autosave", true, true},
        {"quicksave-Ostwald-green_valley-0001-01-08", "quicksave", true, false},
        // Begun like them, as an earlier version let the player name a
        // save: refused, yet listed with the player's saves.
        {"Autosave town", "autosave", false, false},
        {"autosave my town", "autosave", false, false},
        {"autosave", "autosave", false, false},
        {"autosaves-Ostwald-green_valley-0001-01-08", "autosave", false, false},
        {"Autosave-Ostwald-green_valley-0001-01-08", "autosave", false, false},
        {"AUTOSAVE-Ostwald-green_valley-0001-01-08", "autosave", false, false},
        {"autosave-Ostwald-green_valley-0001-01-8", "autosave", false, false},
        {"autosave-Ostwald-green_valley-001-01-08", "autosave", false, false},
        {"autosave-Ostwald-0001-01-08", "autosave", false, false},
        {"autosave-Ostwald-green_valley-0001-01-08 (2)", "autosave", false, false},
        {"quicksave", "quicksave", false, false},
        {"QuickSave-Ostwald", "quicksave", false, false},
        {"Lastsave", "lastsave", false, false},
        {"LASTSAVE", "lastsave", false, false},
        {"lastsave2", "lastsave", false, false},
        {"PrevSave 2", "prevsave", false, false},
        // The long s, the dotless i and the Kelvin sign.
        {"Auto\xC5\xBF" "ave town", "autosave", false, false},
        {"auto\xC5\xBF" "ave-Ostwald-green_valley-0001-01-08", "autosave", false, false},
        {"qu\xC4\xB1" "cksave-Ostwald-green_valley-0001-01-08", "quicksave", false, false},
        {"quic\xE2\x84\xAA" "save", "quicksave", false, false},
        {"la\xC5\xBFt\xC5\xBF" "ave", "lastsave", false, false},
        // Near misses: the player's.
        {"my autosave", "", false, false},
        {"My Lastsave", "", false, false},
        {"Auto save", "", false, false},
        {"autosav", "", false, false},
        {"lastsav-Ostwald-green_valley-0001-01-08", "", false, false},
        {"Quick", "", false, false},
        {"auto\xC3\x9F" "ave", "", false, false},    // sharp s
        {"qu\xC4\xB0" "cksave", "", false, false},  // capital I with a dot
    };
    const std::string source = saves_.file("lastsave.sav");
    std::vector<std::string> listed;
    for (const auto& c : cases) {
        // What the game writes it refuses, and it rotates only what it hides.
        EXPECT_TRUE(!c.rotated || c.hidden) << c.name;
        EXPECT_TRUE(!c.hidden || *c.own) << c.name;
        if (!fs::exists(saves_.file(c.name + ".sav"))) copySave(source, c.name, 10);
        if (!c.hidden) listed.push_back(c.name);
    }

    enter(kRnStateOptions2, kRnStateSaveGame);
    RnSaveGameMenu screen(1024, 768);
    screen.getContainer();
    std::vector<std::string> shown = names(screen.model());
    std::sort(shown.begin(), shown.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(shown, listed);
    auto own = [](const std::string& base) {
        return base.empty() ? base : "The game's own saves begin with \"" + base + "\", in capitals or not.";
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RnLoadFileListModel::isAutomaticSave(c.name), c.hidden);
        EXPECT_EQ(RnSaveGameMenu::refusalOf(c.name), own(c.own));
        type(screen, c.name);
        EXPECT_EQ(screen.refusalLabel().getCaption(), own(c.own));
        EXPECT_EQ(screen.saveButton().isEnabled(), !*c.own);
        EXPECT_EQ(screen.deleteButton().isEnabled(), !c.hidden);
    }

    RnSaveWriter::rotateAutosaves(0);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(saves_.file(c.name + ".sav")), !c.rotated) << c.name;
    EXPECT_FALSE(fs::exists(saves_.file(written_auto)));
    EXPECT_TRUE(fs::exists(saves_.file(written_quick)));
}

// A save an earlier version let the player name "Autosave town" is listed
// with the player's saves: the screen says why it does not save under that
// name, overwrites nothing, and deletes it.
TEST_F(SaveScreensTest, AListedSaveWithALegacyNameIsDeletedButNotOverwritten) {
    ASSERT_EQ(startNewGame("Ostwald"), "");
    ASSERT_TRUE(RnSaveWriter::saveLastSave());
    const std::string last = saves_.file("lastsave.sav");
    const std::string legacy = copySave(last, "Autosave town", 10);
    const std::string bytes = TempDir::read(legacy);
    grn_game.money_ = 777;
    enter(kRnStateOptions2, kRnStateSaveGame);
    RnSaveGameMenu screen(1024, 768);
    screen.getContainer();
    ASSERT_EQ(names(screen.model()), std::vector<std::string>{"Autosave town"});

    screen.listBox().setSelected(0);
    EXPECT_EQ(screen.nameField().getText(), "Autosave town");
    EXPECT_EQ(screen.refusalLabel().getCaption(),
              "The game's own saves begin with \"autosave\", in capitals or not.");
    EXPECT_FALSE(screen.saveButton().isEnabled());
    EXPECT_TRUE(screen.deleteButton().isEnabled());
    auto enter_key = keyPressEvent(gcn::Key::Enter);
    screen.keyPressed(enter_key);
    EXPECT_FALSE(enter_key.isConsumed());
    EXPECT_EQ(TempDir::read(legacy), bytes);
    EXPECT_EQ(menus_.requestedState(), kRnStateSaveGame);

    // Typed with the suffix it is the listed save; in other capitals it is
    // none (on a folder that ignores case it might be the game's own).
    type(screen, "Autosave town.sav");
    EXPECT_TRUE(screen.deleteButton().isEnabled());
    type(screen, "autosave town");
    EXPECT_FALSE(screen.deleteButton().isEnabled());
    screen.deleteButton().fireAction();
    EXPECT_TRUE(fs::exists(legacy));

    type(screen, "Autosave town");
    screen.deleteButton().fireAction();
    EXPECT_FALSE(fs::exists(legacy));
    EXPECT_TRUE(fs::exists(last));
    EXPECT_EQ(screen.model().getNumberOfElements(), 0);
    EXPECT_EQ(screen.nameField().getText(), "");
    EXPECT_FALSE(screen.deleteButton().isEnabled());
    EXPECT_EQ(menus_.requestedState(), kRnStateSaveGame);
}

// The save folder as one try found it and left it: every file's name,
// bytes and time, by its name as the folder compares names. On a folder that
// ignores case (FAT or exFAT, as on a USB stick) "STADT.sav" is Stadt.sav,
// so every spelling counts as the one file there.
class SaveTargetsTest : public SaveScreensTest {
protected:
    struct File {
        std::string name;
        std::string bytes;
        fs::file_time_type time;
    };
    using Folder = std::map<std::string, File>;

    void SetUp() override {
        SaveScreensTest::SetUp();
        saves_.write("case.sav", "");
        caseless_ = fs::exists(saves_.file("CASE.sav"));
        fs::remove(saves_.file("case.sav"));
    }
    std::string key(const std::string& file) const {
        std::string k = file;
        for (char& c : k) {
            if (caseless_ && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return k;
    }
    Folder folder() const {
        Folder out;
        for (const auto& e : fs::directory_iterator(saves_.path())) {
            const std::string name = e.path().filename().string();
            out[key(name)] = File{name, TempDir::read(e.path().string()), e.last_write_time()};
        }
        return out;
    }
    void restore(const Folder& was) const {
        std::vector<fs::path> now;
        for (const auto& e : fs::directory_iterator(saves_.path())) now.push_back(e.path());
        for (const fs::path& p : now) fs::remove(p);
        for (const auto& f : was) {
            saves_.write(f.second.name, f.second.bytes);
            fs::last_write_time(saves_.file(f.second.name), f.second.time);
        }
    }
    // The files a try wrote, made or removed.
    static std::set<std::string> changed(const Folder& before, const Folder& after) {
        std::set<std::string> out;
        for (const auto& f : before) {
            const auto it = after.find(f.first);
            if (it == after.end() || it->second.bytes != f.second.bytes || it->second.time != f.second.time)
                out.insert(f.first);
        }
        for (const auto& f : after) {
            if (!before.count(f.first)) out.insert(f.first);
        }
        return out;
    }
    // The screen shown afresh, as the game menu opens it.
    void open(RnSaveGameMenu& screen) {
        enter(kRnStateOptions2, kRnStateSaveGame);
        screen.getContainer();
    }
    // Saves with the screen's save button after a mark that tells this save
    // from every other: what the file at key holds afterwards must be it.
    void saveMarked(RnSaveGameMenu& screen) {
        grn_game.money_ = ++mark_;
        screen.saveButton().fireAction();
    }
    void expectSavedBy(const Folder& after, const std::string& file) const {
        const auto it = after.find(key(file));
        ASSERT_NE(it, after.end()) << file;
        RnSaveSummary summary;
        ASSERT_TRUE(RnSaveLoader::verifyGame(saves_.file(it->second.name), summary)) << file;
        EXPECT_EQ(summary.money, mark_) << file;
    }

    bool caseless_ = false;
    int32_t mark_ = 1000;
};

// Save and Delete act on one file for a name, the same for both: the save
// chosen in the list, or the file a typed name names. The folder holds the
// player's saves (among them names the game makes of names typed with a
// final "." or ".sav", names in other capitals, a legacy "Autosave town")
// beside the game's own saves and the autosaves the rotation keeps; every
// try starts from that folder, and no file but its own may change.
TEST_F(SaveTargetsTest, SaveAndDeleteActOnTheChosenOrTypedFileAndNoOther) {
    ASSERT_EQ(startNewGame("Ostwald"), "");
    writeTheGamesOwnSaves();
    const std::string source = saves_.file("lastsave.sav");
    copySave(source, "autosave-Ostwald-green_valley-0000-11-08", 300);
    copySave(source, "autosave-Ostwald-green_valley-0000-12-08", 200);
    // The player's saves by file name (without suffix), each with a time of
    // its own; the list shows each as a text that, typed, names that file
    // again. The screen saves over those of a name it takes.
    const struct {
        std::string name;
        std::string shown;
        bool saves;
    } players[] = {
        {"Stadt", "Stadt", true},
        {"Stadt.", "Stadt..sav", true},  // the game's file of "Stadt.."
        {"Stadt.sav", "Stadt.sav.sav", true},
        {"Stadt ", "Stadt ", true},
        {"Stadt. ", "Stadt. ", true},
        {"stadt", "stadt", true},
        {"Meine Stadt", "Meine Stadt", true},
        {"Meine Stadt.sav", "Meine Stadt.sav.sav", true},
        {"My Town", "My Town", true},
        {"MY TOWN.sav", "MY TOWN.sav.sav", true},
        {"v1.2", "v1.2", true},
        // Listed, deleted, never saved over. A "\" is part of a file's
        // name (made outside the game): such a file is listed by its whole
        // name, which stands for no other file, not even an autosave's.
        {"Autosave town", "Autosave town", false},
        {"", ".sav", false},
        {".", "..sav", false},
        {"x\\My Town", "x\\My Town", false},
        {"x\\autosave-Ostwald-green_valley-0000-12-08", "x\\autosave-Ostwald-green_valley-0000-12-08", false},
    };
    int age = 400;
    for (const auto& p : players) copySave(source, p.name, age += 10);
    const Folder start = folder();
    RnSaveGameMenu screen(1024, 768);

    // Chosen: each listed save, saved over and deleted.
    open(screen);
    const int listed = screen.model().getNumberOfElements();
    std::vector<std::string> shown;
    for (int i = 0; i < listed; ++i) shown.push_back(screen.model().shownName(i));
    if (!caseless_) {
        std::vector<std::string> want;
        for (const auto& p : players) want.push_back(p.shown);
        std::sort(shown.begin(), shown.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(shown, want);
    }
    // Each entry stands for a file of its own.
    std::set<std::string> files;
    for (int i = 0; i < listed; ++i) files.insert(key(screen.model().entryAt(i).name));
    EXPECT_EQ(files.size(), static_cast<size_t>(listed));
    for (int i = 0; i < listed; ++i) {
        open(screen);
        const RnSaveListEntry entry = screen.model().entryAt(i);
        const std::string file = entry.name + ".sav";
        SCOPED_TRACE("chosen " + file);
        const auto player = std::find_if(std::begin(players), std::end(players),
                                         [&](const auto& p) { return key(p.name) == key(entry.name); });
        ASSERT_NE(player, std::end(players));
        screen.listBox().setSelected(i);
        EXPECT_EQ(screen.nameField().getText(), screen.model().shownName(i));
        EXPECT_EQ(screen.model().getElementAt(i).rfind(screen.model().shownName(i) + "      ", 0), 0u);
        EXPECT_EQ(RnSaveGameMenu::savePathOf(screen.nameField().getText()), entry.path);
        EXPECT_EQ(screen.saveButton().isEnabled(), player->saves);
        if (player->saves) {
            EXPECT_EQ(screen.saveButton().getCaption(), "Overwrite");
        }
        EXPECT_TRUE(screen.deleteButton().isEnabled());
        saveMarked(screen);
        const Folder saved = folder();
        if (player->saves) {
            EXPECT_EQ(changed(start, saved), std::set<std::string>{key(file)});
            expectSavedBy(saved, file);
        } else {
            EXPECT_EQ(changed(start, saved), std::set<std::string>{});
        }
        restore(start);

        open(screen);
        screen.listBox().setSelected(i);
        screen.deleteButton().fireAction();
        const Folder deleted = folder();
        EXPECT_EQ(changed(start, deleted), std::set<std::string>{key(file)});
        EXPECT_EQ(deleted.count(key(file)), 0u);
        restore(start);
    }

    // Typed: the one file each name names, and whether the screen saves
    // under it or deletes it there (a listed save whatever its name; no
    // save of the game's own).
    const struct {
        std::string typed;
        std::string file;
        bool saves;
        bool deletes;
    } typed[] = {
        {"Stadt", "Stadt.sav", true, true},
        {"Stadt.", "Stadt.sav", true, true},
        {"Stadt.sav", "Stadt.sav", true, true},
        {"Stadt..", "Stadt..sav", true, true},
        {"Stadt..sav", "Stadt..sav", true, true},
        {"Stadt.sav.", "Stadt.sav.sav", true, true},
        {"Stadt.sav.sav", "Stadt.sav.sav", true, true},
        {"Stadt ", "Stadt .sav", true, true},
        {"Stadt .", "Stadt .sav", true, true},
        {"Stadt .sav", "Stadt .sav", true, true},
        {"Stadt. ", "Stadt. .sav", true, true},
        {"Stadt. .sav", "Stadt. .sav", true, true},
        {"stadt", "stadt.sav", true, true},
        {"STADT", "STADT.sav", true, true},
        {"Stadt.SAV", "Stadt.SAV.sav", true, true},
        {"Meine Stadt.", "Meine Stadt.sav", true, true},
        {"Meine Stadt.sav", "Meine Stadt.sav", true, true},
        {"Meine Stadt.sav.sav", "Meine Stadt.sav.sav", true, true},
        {"my town", "my town.sav", true, true},
        {"MY TOWN.sav", "MY TOWN.sav", true, true},
        {"MY TOWN.sav.sav", "MY TOWN.sav.sav", true, true},
        {"Neue Stadt", "Neue Stadt.sav", true, true},
        {"v1.2", "v1.2.sav", true, true},
        // Refused: the listed legacy save can be deleted, the game's own
        // neither saved under nor deleted.
        {"Autosave town", "Autosave town.sav", false, true},
        {"Autosave town.", "Autosave town.sav", false, true},
        {"Autosave town.sav", "Autosave town.sav", false, true},
        {"autosave town", "autosave town.sav", false, false},
        {".sav", ".sav", false, true},
        {".", ".sav", false, true},
        {"..sav", "..sav", false, true},
        {"x\\My Town", "x\\My Town.sav", false, true},
        {"x\\My Town.sav", "x\\My Town.sav", false, true},
        {"y\\My Town", "y\\My Town.sav", false, false},
        {"lastsave", "lastsave.sav", false, false},
        {"Lastsave.sav", "Lastsave.sav", false, false},
        {"prevsave.", "prevsave.sav", false, false},
        {"quicksave", "quicksave.sav", false, false},
        {"autosave-Ostwald-green_valley-0000-12-08", "autosave-Ostwald-green_valley-0000-12-08.sav", false, false},
        {"autosave-Ostwald-green_valley-0000-12-08.sav", "autosave-Ostwald-green_valley-0000-12-08.sav", false,
         false},
    };
    for (const auto& c : typed) {
        SCOPED_TRACE("typed \"" + c.typed + "\"");
        const bool exists = start.count(key(c.file)) != 0;
        // One path for both buttons: whichever file the folder takes it for,
        // Save and Delete reach the same.
        EXPECT_EQ(RnSaveGameMenu::savePathOf(c.typed), saves_.file(c.file));
        open(screen);
        type(screen, c.typed);
        const std::string deletable = screen.deletablePath(c.typed);
        EXPECT_TRUE(deletable.empty() || deletable == RnSaveGameMenu::savePathOf(c.typed)) << deletable;
        EXPECT_EQ(screen.saveButton().isEnabled(), c.saves);
        if (c.saves) {
            EXPECT_EQ(screen.saveButton().getCaption(), exists ? "Overwrite" : "Save");
        }
        saveMarked(screen);
        const Folder saved = folder();
        if (c.saves) {
            EXPECT_EQ(changed(start, saved), std::set<std::string>{key(c.file)});
            expectSavedBy(saved, c.file);
        } else {
            EXPECT_EQ(changed(start, saved), std::set<std::string>{});
        }
        restore(start);

        open(screen);
        type(screen, c.typed);
        const bool deletes = c.deletes && exists;
        EXPECT_EQ(screen.deleteButton().isEnabled(), deletes);
        screen.deleteButton().fireAction();
        const Folder deleted = folder();
        EXPECT_EQ(changed(start, deleted), deletes ? std::set<std::string>{key(c.file)} : std::set<std::string>{});
        restore(start);
    }
}

TEST_F(SaveScreensTest, ASaveThatCannotBeWrittenIsToldAndTheScreenStays) {
    ASSERT_EQ(startNewGame("Ostwald"), "");
    enter(kRnStateOptions2, kRnStateSaveGame);
    RnSaveGameMenu screen(1024, 768);
    screen.getContainer();
    type(screen, "stadt");
    RnSaveWriter::setOpenHook(refuseToOpen);
    screen.saveButton().fireAction();

    EXPECT_EQ(menus_.requestedState(), kRnStateSaveGame);
    EXPECT_EQ(screen.nameField().getText(), "stadt");
    EXPECT_TRUE(screen.saveButton().isEnabled());
    EXPECT_FALSE(fs::exists(saves_.file("stadt.sav")));
    // The message is on the screen.
    screen.logic();
    bool shown = false;
    for (size_t i = 0; i < screen.messageButtonCount(); ++i) {
        const gcn::Button& b = screen.messageButton(i);
        shown = shown || (b.isVisible() && b.getCaption() == "can't open file " + saves_.file("stadt.sav") +
                                                                 " for writing");
    }
    EXPECT_TRUE(shown);

    // Writable again: saved, and back.
    RnSaveWriter::setOpenHook(nullptr);
    screen.saveButton().fireAction();
    EXPECT_TRUE(fs::exists(saves_.file("stadt.sav")));
    EXPECT_EQ(menus_.requestedState(), kRnStateOptions2);
}

TEST_F(SaveScreensTest, TheLoadScreenListsEverySaveNewestFirstAndLoadsTheChosenOne) {
    RnLoadGameMenu screen(1024, 768);
    screen.getContainer();
    EXPECT_EQ(screen.model().getNumberOfElements(), 0);
    EXPECT_FALSE(screen.loadButton().isEnabled());

    ASSERT_EQ(startNewGame("Ostwald"), "");
    grn_game.money_ = 4321;
    const std::string own = saves_.file("ostwald.sav");
    ASSERT_TRUE(RnSaveWriter::saveGame(own, true));
    fs::last_write_time(own, fs::last_write_time(own) - std::chrono::seconds(100));
    // Two at one time (listed by path), an automatic save, an older one.
    copySave(own, "a", -50);
    copySave(own, "a.b", -50);
    copySave(own, "autosave-Ostwald-green_valley-0001-01-01", -20);
    copySave(own, "old", 500);
    // Neither a damaged file nor one whose map name leaves the maps folder.
    saves_.write("broken.sav", "zor but not a save");
    grn_game.map_name_ = "../../elsewhere";
    ASSERT_TRUE(RnSaveWriter::saveGame(saves_.file("evil.sav"), true));
    clearConsole();

    enter(kRnStateMainMenu, kRnStateLoadGame);
    screen.getContainer();
    EXPECT_EQ(names(screen.model()), (std::vector<std::string>{"a.b", "a", "autosave-Ostwald-green_valley-0001-01-01",
                                                               "ostwald", "old"}));
    EXPECT_TRUE(loggedContaining("its map name '../../elsewhere' names no map script"));
    EXPECT_EQ(screen.model().getElementAt(3), "ostwald      green_valley Ostwald  sz: 64   ppl: 0  4321$  time: " +
                                                  std::to_string(screen.model().entryAt(3).summary.game_time.value()));
    EXPECT_EQ(screen.model().getElementAt(9), "");
    EXPECT_EQ(screen.model().entryAt(-1).path, "");
    // The save screen leaves the automatic save out.
    RnLoadFileListModel own_saves(false);
    own_saves.refresh();
    EXPECT_EQ(names(own_saves), (std::vector<std::string>{"a.b", "a", "ostwald", "old"}));

    EXPECT_FALSE(screen.loadButton().isEnabled());
    auto enter_key = keyPressEvent(gcn::Key::Enter);
    screen.keyPressed(enter_key);
    EXPECT_EQ(menus_.requestedState(), kRnStateLoadGame);

    screen.listBox().setSelected(3);
    EXPECT_TRUE(screen.loadButton().isEnabled());
    grn_game.money_ = 1;
    screen.loadButton().fireAction();
    EXPECT_EQ(menus_.requestedState(), kRnStateLoading);
    EXPECT_EQ(grn_game.map_name_, "green_valley");
    EXPECT_EQ(grn_game.game_name_, "Ostwald");
    EXPECT_FALSE(grn_game.isWorldLoaded());
    auto* data = dynamic_cast<RnLoadingData*>(menus_.getMenuData());
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(data->is_new_);
    EXPECT_FALSE(data->is_lastsave_);
    EXPECT_EQ(data->map_file_name_, "maps/green_valley.lua");
    EXPECT_EQ(data->save_file_name_, own);

    // The loading screen takes it from there.
    const RnLoadingData handed = *data;
    ASSERT_EQ(load(handed), "");
    EXPECT_TRUE(grn_game.isWorldLoaded());
    EXPECT_EQ(grn_game.money_, 4321);
    EXPECT_EQ(grn_game.game_name_, "Ostwald");

    auto esc = keyPressEvent(gcn::Key::Escape);
    enter(kRnStateMainMenu, kRnStateLoadGame);
    screen.keyPressed(esc);
    EXPECT_EQ(menus_.requestedState(), kRnStateMainMenu);
}

TEST_F(SaveScreensTest, TheLastSaveAndANamedSaveEachSayWhatWasLoaded) {
    ASSERT_EQ(startNewGame("Ostwald"), "");
    ASSERT_TRUE(RnSaveWriter::saveLastSave());
    const std::string named = saves_.file("ostwald.sav");
    ASSERT_TRUE(RnSaveWriter::saveGame(named, true));
    RnLoadingData by_name;
    by_name.map_file_name_ = "maps/green_valley.lua";
    by_name.save_file_name_ = named;
    struct Case {
        const char* name;
        RnLoadingData data;
        std::string log;   // the start of the log line
        std::string line;  // the start of the progress line
    } cases[] = {
        {"last save", rnLastSaveLoadingData("green_valley"), "loading finished load last save in ",
         "last save loaded in "},
        {"named save", by_name, "loading finished load savegame: " + named + " in ",
         "savegame " + named + " loaded in "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        grn_game.clear();
        grn_game.resetForNewGame("green_valley", "Ostwald");
        clearConsole();
        enterLoadingFromNewGame();
        RnLoadingMenu m(1024, 768, c.data);
        runStages(m);
        ASSERT_EQ(m.failure(), "");
        // preloader, data model, map, model check, the save, bitmaps,
        // finished.
        const auto& lines = m.progressLines();
        ASSERT_EQ(lines.size(), 7u);
        EXPECT_EQ(lines[4].substr(0, c.line.size()), c.line) << lines[4];
        EXPECT_EQ(lines[4].substr(lines[4].size() - 4), " sec") << lines[4];
        bool logged = false;
        for (const std::string& t : consoleTexts()) logged = logged || t.rfind(c.log, 0) == 0;
        EXPECT_TRUE(logged) << c.log;
        menus_.deleteAllInstances();
    }
}

TEST_F(SaveScreensTest, EveryWayIntoAGameRunsTheWorldLoadersStepsInOrder) {
    // A last save to continue and a named one to load.
    ASSERT_EQ(startNewGame("Ostwald"), "");
    ASSERT_TRUE(RnSaveWriter::saveLastSave());
    const std::string named = saves_.file("ostwald.sav");
    ASSERT_TRUE(RnSaveWriter::saveGame(named, true));
    menus_.deleteAllInstances();
    RnMainMenu main_menu(1024, 768);
    RnNewGameMenu new_game(1024, 768);
    RnLoadGameMenu load_game(1024, 768);
    struct Case {
        const char* name;
        std::function<void()> choose;  // on the screen after the main menu
        std::string town;
        bool is_new;
    } cases[] = {
        {"new game",
         [&] {
             new_game.getContainer();
             new_game.listBox().setSelected(0);
             new_game.nameField().setText("Westheim");
             new_game.startButton().fireAction();
         },
         "Westheim", true},
        {"saved game",
         [&] {
             load_game.getContainer();
             const std::vector<std::string> listed = names(load_game.model());
             const auto at = std::find(listed.begin(), listed.end(), "ostwald");
             ASSERT_NE(at, listed.end());
             load_game.listBox().setSelected(static_cast<int>(at - listed.begin()));
             load_game.loadButton().fireAction();
         },
         "Ostwald", false},
        {"continue",
         [&] {
             ASSERT_TRUE(main_menu.continueButton().isEnabled());
             main_menu.continueButton().fireAction();
         },
         "Ostwald", false},
    };
    const auto steps = [] {
        std::vector<std::string> out;
        for (const std::string& t : consoleTexts()) {
            if (t.rfind("world loader step: ", 0) == 0) out.push_back(t.substr(19));
        }
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The run screen of the game before (made for the first case).
        ASSERT_NE(menus_.getInstance(kRnStateRunGame), nullptr);
        clearConsole();
        main_menu.getContainer();
        EXPECT_EQ(steps(), std::vector<std::string>{"initial data"});
        // World content and money the new-game step is to clear and reset.
        addRoadType();
        grn_game.money_ = 1;
        c.choose();
        EXPECT_EQ(steps(), (std::vector<std::string>{"initial data", "new game"}));
        EXPECT_EQ(menus_.requestedState(), kRnStateLoading);
        EXPECT_EQ(menus_.heldInstance(kRnStateRunGame), nullptr);
        EXPECT_TRUE(grn_game.roadTypes().empty());
        EXPECT_EQ(grn_game.money_, 10000);
        EXPECT_EQ(grn_game.map_name_, "green_valley");
        EXPECT_EQ(grn_game.game_name_, c.town);
        auto* data = dynamic_cast<RnLoadingData*>(menus_.getMenuData());
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->is_new_, c.is_new);

        // The loading screen runs the rest.
        const RnLoadingData handed = *data;
        ASSERT_EQ(load(handed), "");
        std::vector<std::string> all = {"initial data", "new game", "icons", "data model", "map", "model check"};
        if (c.is_new) all.push_back("trigger");
        EXPECT_EQ(steps(), all);
        EXPECT_EQ(grn_game.game_name_, c.town);
        EXPECT_TRUE(grn_game.isWorldLoaded());
    }
}

TEST_F(SaveScreensTest, OneCreatorMakesBothScreensAndNoOther) {
    DaxSubMenuIfc* load = rnCreateLoadSaveMenu(kRnStateLoadGame);
    DaxSubMenuIfc* save = rnCreateLoadSaveMenu(kRnStateSaveGame);
    EXPECT_NE(dynamic_cast<RnLoadGameMenu*>(load), nullptr);
    EXPECT_NE(dynamic_cast<RnSaveGameMenu*>(save), nullptr);
    delete load;
    delete save;
    EXPECT_EQ(raisedBy([] { delete rnCreateLoadSaveMenu(kRnStateOptions1); }),
              raisedFor("invalid id for creator: 7"));
}

}  // namespace
