// The two options screens without a window: page 1 writes what changed into
// the user ini (and nothing when nothing changed), restarts the program for
// a new display, lists the display modes of the chosen renderer and tells
// when the ini cannot keep the settings; page 2 steps and bounds its values
// and answers its keys.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dax2/dax_clock.h"
#include "dax2/dax_ini.h"
#include "gcn/key.hpp"
#include "gcn/widgets/listbox.hpp"
#include "rn.h"
#include "rn_game.h"
#include "rn_menu_options.h"
#include "support/temp_dir.h"
#include "support/text_checks.h"
#include "ui_fixture.h"

using namespace uitest;

namespace {

// A null creator means a requested state is only recorded, and no screen is built.
DaxSubMenuIfc* noScreen(int) { return nullptr; }

// Only the width and height are set; the value-initialisation with {} zeroes the remaining fields.
ALLEGRO_DISPLAY_MODE mode(int w, int h) {
    ALLEGRO_DISPLAY_MODE m{};
    m.width = w;
    m.height = h;
    return m;
}

class OptionsTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // user.ini is written into the temporary folder, and the exec hook counts each restart
        // instead of starting the program again. TearDown restores both settings.
        saved_user_dir_ = dax_config.user_dir_;
        saved_exe_ = dax_config.exe_fullpath_;
        dax_config.user_dir_ = user_.path();
        dax_config.exe_fullpath_ = "./zor";
        menus_.setExecFunction([this](const char*, char* const*) {
            ++restarts_;
            return 0;
        });
        for (int state : {kRnStateMainMenu, kRnStateRunGame, kRnStateSaveGame, kRnStateOptions1, kRnStateOptions2}) {
            menus_.registerMenu(state, noScreen, kDaxLifetimeKeep, false, false);
        }
    }
    void TearDown() override {
        // Closing the overlay keeps an ini a test opened from leaking into later tests. The clock
        // is reset because the page-2 tests change its speed.
        daxIniOpenOverlay(nullptr);
        dax_config.user_dir_ = saved_user_dir_;
        dax_config.exe_fullpath_ = saved_exe_;
        dax_gameclock.reset();
        UiTest::TearDown();
    }
    // Passing through the caller first records it as the screen the page goes back to, which is
    // how OK and Escape reach the main menu.
    void enter(int caller, int state) {
        menus_.requestState(caller);
        menus_.takeNewTopWidget();
        menus_.requestState(state);
        menus_.takeNewTopWidget();
    }
    // The tests compare this with "" where nothing may have been written.
    std::string userIni() const { return TempDir::read(user_.file("user.ini")); }

    // Page 1 on a 1024 x 768 window of the given flags, opened from the main
    // menu, listing 800 x 600 and 1280 x 1024 (plus 1600 x 900 for OpenGL 3).
    std::unique_ptr<RnOptions1Menu> openPage1(int flags = ALLEGRO_WINDOWED | ALLEGRO_OPENGL) {
        enter(kRnStateMainMenu, kRnStateOptions1);
        auto page = std::make_unique<RnOptions1Menu>(1024, 768, flags);
        // The source lists the modes unsorted and with a duplicate. It adds 1600 x 900 only while
        // the new-display flags include OpenGL 3, which is how the box's renderer choice shows up
        // in the list.
        page->setModeSource([] {
            std::vector<ALLEGRO_DISPLAY_MODE> modes{mode(1280, 1024), mode(800, 600), mode(800, 600)};
            if (al_get_new_display_flags() & ALLEGRO_OPENGL_3_0) modes.push_back(mode(1600, 900));
            return modes;
        });
        // getContainer builds the widgets, and the tests touch them only after this call.
        page->getContainer();
        return page;
    }
    static std::vector<std::string> listed(RnOptions1Menu& page) {
        std::vector<std::string> out;
        for (int i = 0; i < page.resolutions().getNumberOfElements(); ++i) {
            out.push_back(page.resolutions().getElementAt(i));
        }
        return out;
    }
    static std::string selected(RnOptions1Menu& page) {
        // getSelected gives -1 when no row is selected, shown as "none".
        const int i = page.resolutionList().getSelected();
        return i >= 0 ? page.resolutions().getElementAt(i) : std::string("none");
    }

    RecordingMenus menus_;
    TempDir user_;
    std::string saved_user_dir_;
    std::string saved_exe_;
    int restarts_ = 0;
};

TEST_F(OptionsTest, PageOneShowsTheDisplayAndWritesNothingWhenNothingChanged) {
    grn_config.freq_autosave_ = 2;
    auto page = openPage1();
    // The list comes out sorted, with each mode once, and it includes the window's own 1024 x 768
    // even though the source lacks it.
    EXPECT_EQ(listed(*page), (std::vector<std::string>{"800 600", "1024 768", "1280 1024"}));
    EXPECT_EQ(selected(*page), "1024 768");
    EXPECT_FALSE(page->fullscreenBox().isSelected());
    // The flags carry ALLEGRO_OPENGL but not ALLEGRO_OPENGL_3_0, and the box is unchecked. The box
    // therefore stands for OpenGL 3.
    EXPECT_FALSE(page->openglBox().isSelected());
    EXPECT_TRUE(page->autosaveButton(2).isSelected());
    EXPECT_FALSE(page->autosaveButton(0).isSelected());

    page->okButton().fireAction();
    EXPECT_EQ(menus_.requestedState(), kRnStateMainMenu);
    EXPECT_EQ(userIni(), "");
    EXPECT_EQ(restarts_, 0);

    // Escape and Back leave whatever was changed unwritten.
    enter(kRnStateMainMenu, kRnStateOptions1);
    // These changes are dropped by Escape: the ini stays empty and freq_autosave_ stays 2. Only OK
    // applies and writes settings.
    page->autosaveButton(0).setSelected(true);
    page->fullscreenBox().setSelected(true);
    auto esc = keyPressEvent(gcn::Key::Escape);
    page->keyPressed(esc);
    EXPECT_TRUE(esc.isConsumed());
    EXPECT_EQ(menus_.requestedState(), kRnStateMainMenu);
    EXPECT_EQ(userIni(), "");
    EXPECT_EQ(grn_config.freq_autosave_, 2);
}

TEST_F(OptionsTest, ANewAutosaveFrequencyIsAppliedAndKeptWithoutARestart) {
    // The existing ini holds a note and a key of its own. Both survive the write, so the page
    // merges into the file rather than replacing it. No [daxk] section appears because the display
    // did not change.
    user_.write("user.ini", "# the player's own note\n[system]\nmax_autosaves=4\n");
    grn_config.freq_autosave_ = 2;
    auto page = openPage1();
    page->autosaveButton(0).setSelected(true);
    page->okButton().fireAction();
    EXPECT_EQ(grn_config.freq_autosave_, 0);
    EXPECT_EQ(restarts_, 0);
    EXPECT_EQ(menus_.requestedState(), kRnStateMainMenu);
    const std::string ini = userIni();
    EXPECT_TRUE(contains(ini, "freq_autosave=0")) << ini;
    EXPECT_TRUE(contains(ini, "the player's own note")) << ini;
    EXPECT_FALSE(contains(ini, "[daxk]")) << ini;

    // The next start reads it back.
    grn_config = RnConfig();
    rnReadUserConfig();
    EXPECT_EQ(grn_config.freq_autosave_, 0);
    EXPECT_EQ(grn_config.max_autosaves_, 4);
}

TEST_F(OptionsTest, ANewDisplayIsWrittenAndRestartsTheProgram) {
    const struct {
        const char* what;
        int flags;
        std::function<void(RnOptions1Menu&)> change;
        const char* resolution;
        const char* render;
        const char* window_mode;
    } cases[] = {
        {"resolution", ALLEGRO_WINDOWED | ALLEGRO_OPENGL,
         [](RnOptions1Menu& p) { p.resolutionList().setSelected(2); }, "1280 1024", "dx", "1"},
        {"full screen", ALLEGRO_WINDOWED | ALLEGRO_OPENGL,
         [](RnOptions1Menu& p) { p.fullscreenBox().setSelected(true); }, "1024 768", "dx", "0"},
        {"back to a window", ALLEGRO_FULLSCREEN | ALLEGRO_OPENGL,
         [](RnOptions1Menu& p) { p.fullscreenBox().setSelected(false); }, "1024 768", "dx", "1"},
        {"OpenGL 3 off", ALLEGRO_WINDOWED | ALLEGRO_OPENGL | ALLEGRO_OPENGL_3_0,
         [](RnOptions1Menu& p) { p.openglBox().toggleSelected(); }, "1024 768", "dx", "1"},
        {"OpenGL 3 on", ALLEGRO_WINDOWED | ALLEGRO_OPENGL,
         [](RnOptions1Menu& p) { p.openglBox().toggleSelected(); }, "1024 768", "gl", "1"},
    };
    for (const auto& c : cases) {
        // Each case starts without an ini, so it reads back only what it wrote itself.
        std::remove(user_.file("user.ini").c_str());
        restarts_ = 0;
        auto page = openPage1(c.flags);
        c.change(*page);
        page->okButton().fireAction();
        EXPECT_EQ(restarts_, 1) << c.what;
        // Opening the written file as the overlay lets daxIniGetString read it. The "?" default
        // shows up when a key is missing.
        daxIniOpenOverlay(user_.file("user.ini").c_str());
        EXPECT_STREQ(daxIniGetString("daxk", "resolution", "?"), c.resolution) << c.what;
        EXPECT_STREQ(daxIniGetString("daxk", "render", "?"), c.render) << c.what;
        EXPECT_STREQ(daxIniGetString("daxk", "window_mode", "?"), c.window_mode) << c.what;
        EXPECT_STREQ(daxIniGetString("system", "freq_autosave", "none"), "none") << c.what;
        daxIniOpenOverlay(nullptr);
    }
}

TEST_F(OptionsTest, TheOpenGLBoxListsItsRenderersModesAndKeepsTheCurrentSize) {
    al_set_new_display_flags(ALLEGRO_WINDOWED);
    auto page = openPage1();
    EXPECT_EQ(al_get_new_display_flags(), ALLEGRO_WINDOWED);
    // Row 0 (800 x 600) is selected, yet after the toggle 1024 x 768 is selected again: the
    // relisted page keeps the window's current size.
    page->resolutionList().setSelected(0);
    page->openglBox().toggleSelected();
    EXPECT_EQ(listed(*page), (std::vector<std::string>{"800 600", "1024 768", "1280 1024", "1600 900"}));
    EXPECT_EQ(selected(*page), "1024 768");
    page->openglBox().toggleSelected();
    EXPECT_EQ(listed(*page), (std::vector<std::string>{"800 600", "1024 768", "1280 1024"}));
    // The flags of new displays are left as they were.
    EXPECT_EQ(al_get_new_display_flags(), ALLEGRO_WINDOWED);
}

TEST_F(OptionsTest, SettingsTheUserIniCannotKeepAreReportedAndNothingRestarts) {
    // The user folder lies below a plain file.
    dax_config.user_dir_ = user_.write("file", "x") + "/zor/";
    clearConsole();
    auto page = openPage1();
    page->fullscreenBox().setSelected(true);
    // The failure is only logged; OK still returns to the main menu and does not restart.
    page->okButton().fireAction();
    EXPECT_EQ(restarts_, 0);
    EXPECT_TRUE(loggedContaining("can't save the settings to " + dax_config.user_dir_ + "user.ini"));
    EXPECT_EQ(menus_.requestedState(), kRnStateMainMenu);
}

TEST_F(OptionsTest, TheInGameMenuStepsAndBoundsItsValues) {
    const struct {
        RnOptions2Menu::Row row;
        std::function<void()> start;
        int presses;  // + when positive, - when negative
        const char* shown;
    } cases[] = {
        {RnOptions2Menu::kScrollWidth, [] { grn_config.cursor_scroll_width_ = 4.5f; }, 3, "5.0"},
        {RnOptions2Menu::kScrollWidth, [] { grn_config.cursor_scroll_width_ = 1.0f; }, -1, "0.5"},
        {RnOptions2Menu::kSensitivity, [] { grn_config.mouse_sensitivity_ = -4.0f; }, -5, "-5.0"},
        {RnOptions2Menu::kConsole, [] { dax_config.console_show_ = 2; }, 1, "2"},
        {RnOptions2Menu::kLogLevel, [] { dax_config.debug_level_ = 1; }, -3, "0"},
        {RnOptions2Menu::kMapDebug, [] { grn_config.map_display_ = 8; }, 4, "9"},
    };
    RnOptions2Menu page(1024, 768);
    for (const auto& c : cases) {
        c.start();
        gcn::Button& b = c.presses > 0 ? page.plusButton(c.row) : page.minusButton(c.row);
        for (int i = 0; i < std::abs(c.presses); ++i) b.fireAction();
        // logic refreshes the labels before their captions are read.
        page.logic();
        EXPECT_EQ(page.valueLabel(c.row).getCaption(), c.shown) << c.row;
        const gcn::Label& value = page.valueLabel(c.row);
        // Each value label must end left of its + button.
        EXPECT_LE(value.getX() + value.getWidth(), page.plusButton(c.row).getX()) << c.row << " runs into its +";
    }
    // The buttons write straight into grn_config; this is the value the second scroll-width case
    // left behind.
    EXPECT_EQ(grn_config.cursor_scroll_width_, 0.5f);

    // Forty presses are more than enough to reach the maximum. The label shows it as a zero-padded
    // three-digit percentage.
    for (int i = 0; i < 40; ++i) page.plusButton(RnOptions2Menu::kSpeed).fireAction();
    page.logic();
    EXPECT_EQ(dax_gameclock.speed(), dax_gameclock.maxSpeed());
    char speed[16];
    std::snprintf(speed, sizeof(speed), "%03d%%", dax_gameclock.maxSpeed());
    EXPECT_EQ(page.valueLabel(RnOptions2Menu::kSpeed).getCaption(), speed);

    // Without debugging the debug rows are not shown, and still bounded.
    EXPECT_EQ(page.valueLabel(RnOptions2Menu::kLogLevel).getParent()->getParent(), nullptr);
    // Setting the level to 12 directly, then pressing any + button, brings it down to 9. Every
    // bound is therefore enforced on any press, even for rows that are not shown.
    dax_config.debug_level_ = 12;
    page.plusButton(RnOptions2Menu::kScrollWidth).fireAction();
    EXPECT_EQ(dax_config.debug_level_, 9);
    // TearDown does not restore debug_level_, so the test sets it back itself.
    dax_config.debug_level_ = 4;
    // Nothing of it goes to the user ini.
    EXPECT_EQ(userIni(), "");
}

TEST_F(OptionsTest, TheInGameMenuKeysGoBackSaveAndQuitWithTheLastSave) {
    worldtest::RecordingServices services;
    // The recording services count last saves, and a loaded world is what the save and quit keys
    // act on.
    grn_game.setTickServices(&services);
    grn_game.setWorldLoaded(true);
    RnOptions2Menu page(1024, 768);
    EXPECT_TRUE(page.saveButton().isEnabled());
    const struct {
        int key;
        int state;
    } keys[] = {{'s', kRnStateSaveGame}, {gcn::Key::Escape, kRnStateRunGame}};
    for (const auto& k : keys) {
        enter(kRnStateRunGame, kRnStateOptions2);
        auto ev = keyPressEvent(k.key);
        page.keyPressed(ev);
        EXPECT_TRUE(ev.isConsumed());
        EXPECT_EQ(menus_.requestedState(), k.state);
    }
    // Neither of those two keys saved anything.
    EXPECT_EQ(services.last_saves, 0);
    // 'q' writes exactly one last save, unloads the world and requests the main menu.
    auto q = keyPressEvent('q');
    page.keyPressed(q);
    EXPECT_EQ(services.last_saves, 1);
    EXPECT_FALSE(grn_game.isWorldLoaded());
    EXPECT_EQ(menus_.requestedState(), kRnStateMainMenu);
}

}  // namespace
