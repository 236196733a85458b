// The run-game screen: the build menus the data model registers and the
// errors of that registration, the clicks that arm the main map's modes, the
// in-game keys, the status labels and the mini-map panel.
#include <string>

#include "dax2/dax_clock.h"
#include "gcn/key.hpp"
#include "rn_bld_prod.h"
#include "rn_bld_road.h"
#include "rn_bld_serv.h"
#include "rn_game_infostr.h"
#include "support/text_checks.h"
#include "ui_fixture.h"

using namespace uitest;

namespace {

gcn::KeyEvent padKey(int key) {
    return gcn::KeyEvent(nullptr, nullptr, false, false, false, false, gcn::KeyEvent::Pressed, true, gcn::Key(key));
}

class RunScreenTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        makeMap(64);
        addRoadType();
        addServType(300, 1, 1);
        for (int i : {kRnStateMainMenu, kRnStateRunGame, kRnStateOptions2}) {
            menus_.registerMenu(i, [](int) -> DaxSubMenuIfc* { return nullptr; }, kDaxLifetimeSingle, false, false);
        }
        game_ = new RnRunGameMenu(1024, 768);
        grn_pmainmap->initView();
    }
    RnRunGameMenu& game() { return *game_; }
    // The buttons are stored as pairs whose second member points to the button. at() throws on a
    // bad index, so asking for a button that was never added fails the test instead of reading
    // past the end.
    BuildMenuButton& button(int menu, size_t i) { return *game().buildMenu(menu).buttons.at(i).second; }

    RecordingMenus menus_;
    RnRunGameMenu* game_ = nullptr;  // deleted by the fixture through grn_pmenu_game
};

TEST_F(RunScreenTest, EmptyMenusHideTheirButtonAndTheOthersMoveUp) {
    // Menus 1 and 3 get "menu_a" and menu 2 gets "menu_b", with text ids 6001 to 6003. Only menus
    // 1 and 3 receive a button below, so menu 2 is the empty one.
    for (int i : {1, 2, 3}) game().setBuildMenuEntry(i, i == 2 ? "menu_b" : "menu_a", 6000 + i);
    game().addBuildMenuButton(RnIdBldRoad, 1, 100, false);
    game().addBuildMenuButton(RnIdBldServ, 3, 300, true);
    const auto& m1 = *game().buildMenu(1).main;
    const auto& m2 = *game().buildMenu(2).main;
    const auto& m3 = *game().buildMenu(3).main;
    EXPECT_TRUE(m1.isVisible());
    EXPECT_FALSE(m2.isVisible());
    EXPECT_TRUE(m3.isVisible());
    // Hidden menus take no room. The first visible main button sits at y 3, and the next one
    // follows 32 pixels of button plus a 3 pixel gap later, at 38 rather than 73. The demolish
    // button comes 20 pixels below two such slots: 3 + 70 + 20 = 93.
    EXPECT_EQ(m1.getY(), 3);
    EXPECT_EQ(m3.getY(), 3 + 32 + 3);
    EXPECT_EQ(game().demolishButton().getY(), 3 + 2 * 35 + 20);
    // Buttons show the type's name; a deprecated type's is disabled.
    EXPECT_EQ(button(1, 0).getCaption(), "road");
    // Enabled states are checked only after the menu's main button has opened the submenu.
    game().buildMenu(1).main->fireAction();
    EXPECT_TRUE(button(1, 0).isEnabled());
    // The serv button was added with true as the last argument. It stays visible but cannot be
    // clicked.
    game().buildMenu(3).main->fireAction();
    EXPECT_FALSE(button(3, 0).isEnabled());
    EXPECT_TRUE(button(3, 0).isVisible());
    // Each submenu stands left of its main button.
    const gcn::ButtonVBar& bar = *game().buildMenu(3).bar;
    // The bar's right edge plus a 10 pixel gap meets the main button's x, counted from the side
    // bar's own x.
    EXPECT_EQ(bar.getX() + bar.getWidth() + 10, game().sideBar().getX() + m3.getX());
}

TEST_F(RunScreenTest, RegistrationErrorsNameWhatIsWrong) {
    // Menu 1 already holds the serv 300 button, so the last case below is a true duplicate.
    game().setBuildMenuEntry(1, "menu_a", 6001);
    game().addBuildMenuButton(RnIdBldServ, 1, 300, false);
    struct Case {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[&] { game().setBuildMenuEntry(12, "menu_a", 1); }, "index for build menu 12 out of range 1..11"},
        {[&] { game().setBuildMenuEntry(-1, "menu_a", 1); }, "index for build menu -1 out of range 1..11"},
        {[&] { game().addBuildMenuButton(RnIdBldRoad, 12, 100, false); }, "index for build menu 12 out of range 1..11"},
        {[&] { game().addBuildMenuButton(RnIdBldServ, 2, 999, false); }, "building type 3, 999 not found"},
        {[&] { game().addBuildMenuButton(RnIdBldServ, 1, 300, false); }, "build menu button for serv already registered"},
    };
    // None of the failing calls adds a button. After the loop, menu 1 still has its single serv
    // button.
    for (const Case& c : cases) EXPECT_EQ(raisedBy(c.call), raisedFor(c.message));
    // The same type in another menu is fine.
    EXPECT_EQ(raisedBy([&] { game().addBuildMenuButton(RnIdBldServ, 2, 300, false); }), "<not raised>");
    // Menu 2's single button is the one the accepted call just above added.
    EXPECT_EQ(game().buildMenu(1).buttons.size(), 1u);
    EXPECT_EQ(game().buildMenu(2).buttons.size(), 1u);
}

TEST_F(RunScreenTest, ClicksArmTheMainMapsModesAndEscapeOrARightClickEndThem) {
    game().setBuildMenuEntry(1, "menu_a", 6001);
    game().addBuildMenuButton(RnIdBldRoad, 1, 100, false);
    // Opening a submenu changes the cursor to variant 1. Picking its button closes the bar and
    // arms build mode, with a phantom of type 100 on the main map.
    game().buildMenu(1).main->fireAction();
    EXPECT_TRUE(game().isSubmenuOpen());
    EXPECT_TRUE(game().buildMenu(1).bar->isVisible());
    EXPECT_EQ(menus_.cursor, "variant 1");
    button(1, 0).fireAction();
    EXPECT_FALSE(game().buildMenu(1).bar->isVisible());
    EXPECT_EQ(game().mode(), RnIdBldRoad);
    EXPECT_TRUE(grn_pmainmap->isBuildMode());
    EXPECT_EQ(grn_pmainmap->phantom().typeId(), 100);
    EXPECT_TRUE(game().isMenuModeActive());

    // Del replaces build mode by demolition.
    game().demolishButton().fireAction();
    EXPECT_EQ(game().mode(), -1);
    EXPECT_FALSE(grn_pmainmap->isBuildMode());
    EXPECT_TRUE(grn_pmainmap->isDemolitionMode());
    EXPECT_EQ(menus_.cursor, "variant -1");

    // The first Escape only disarms demolition and resets the cursor to variant 0. It is consumed
    // and does not request the in-game menu.
    auto esc = keyPressEvent(gcn::Key::Escape);
    game().keyPressed(esc);
    EXPECT_TRUE(esc.isConsumed());
    EXPECT_FALSE(game().isMenuModeActive());
    EXPECT_FALSE(grn_pmainmap->isDemolitionMode());
    EXPECT_EQ(menus_.cursor, "variant 0");
    EXPECT_NE(menus_.requestedState(), kRnStateOptions2);
    // With nothing armed Escape opens the in-game menu.
    auto esc2 = keyPressEvent(gcn::Key::Escape);
    game().keyPressed(esc2);
    EXPECT_EQ(menus_.requestedState(), kRnStateOptions2);

    // A right release nobody took ends the modes; a consumed one does not.
    game().buildMenu(1).main->fireAction();
    // In these gcn::MouseEvent arguments, 2 is the right button, released at (5, 5). A consumed
    // release leaves the open submenu alone, while an unconsumed one closes it.
    gcn::MouseEvent taken(&game(), &game(), false, false, false, false, gcn::MouseEvent::Released, 2, 5, 5, 1);
    taken.consume();
    game().mouseReleased(taken);
    EXPECT_TRUE(game().isSubmenuOpen());
    gcn::MouseEvent right(&game(), &game(), false, false, false, false, gcn::MouseEvent::Released, 2, 5, 5, 1);
    game().mouseReleased(right);
    EXPECT_FALSE(game().isSubmenuOpen());
}

TEST_F(RunScreenTest, UnusedProductionIsOfferedDisabledAndUnavailableNotAtAll) {
    RnProdType pt;
    pt.type_id_ = 500;
    pt.name_ = "mill";
    grn_game.addProdType(pt);
    pt.type_id_ = 501;
    pt.name_ = "mine";
    grn_game.addProdType(pt);
    game().setBuildMenuEntry(5, "menu_a", 6005);
    game().addBuildMenuButton(RnIdBldProd, 5, 500, false);
    game().addBuildMenuButton(RnIdBldProd, 5, 501, false);
    // prodType(0) is the mill and prodType(1) is the mine, in the order they were added. The flags
    // are set before the menu opens because opening is when the buttons are re-evaluated.
    grn_game.prodType(0).menu_flag_ = 1;  // works on this map, but nothing needs it
    grn_game.prodType(1).menu_flag_ = 0;  // its resource is not on this map
    grn_game.disable_unused_prod_ = true;
    // With disable_unused_prod_ set, a type with flag 1 is shown but disabled, and a type with
    // flag 0 is not shown at all.
    game().buildMenu(5).main->fireAction();
    EXPECT_TRUE(button(5, 0).isVisible());
    EXPECT_FALSE(button(5, 0).isEnabled());
    EXPECT_FALSE(button(5, 1).isVisible());
    // With the option off, the same flag 1 button becomes enabled once the menu is rebuilt.
    grn_game.disable_unused_prod_ = false;
    game().buildMenu(5).main->fireAction();  // closes and opens again
    EXPECT_TRUE(game().isSubmenuOpen());
    EXPECT_TRUE(button(5, 0).isEnabled());
}

TEST_F(RunScreenTest, KeysPauseChangeSpeedAndScrollFromTheNumericPad) {
    // After the reset the clock runs unpaused at speed 100. The 110 and 100 expected below count
    // from that value.
    dax_gameclock.reset();
    const auto centre = grn_pmainmap->viewCentre();
    // A plain '8' leaves the view where it was. Only the numeric-pad '8' built by padKey scrolls,
    // and it lowers both coordinates of the centre.
    auto eight = keyPressEvent('8');
    game().keyPressed(eight);
    EXPECT_EQ(grn_pmainmap->viewCentre(), centre);
    auto pad8 = padKey('8');
    game().keyPressed(pad8);
    EXPECT_TRUE(pad8.isConsumed());
    EXPECT_LT(grn_pmainmap->viewCentre().first, centre.first);
    EXPECT_LT(grn_pmainmap->viewCentre().second, centre.second);
    auto left = keyPressEvent(gcn::Key::Left);
    game().keyPressed(left);
    EXPECT_TRUE(left.isConsumed());

    // Space pauses the clock and 'p' unpauses it, so both keys toggle the same pause.
    auto space = keyPressEvent(gcn::Key::Space);
    game().keyPressed(space);
    EXPECT_TRUE(dax_gameclock.paused());
    auto p = keyPressEvent('p');
    game().keyPressed(p);
    EXPECT_FALSE(dax_gameclock.paused());
    // The pad '+' raises the speed by 10, from 100 to 110. A plain '-' takes it back to 100, so
    // minus works without the pad flag.
    auto plus = padKey('+');
    game().keyPressed(plus);
    EXPECT_EQ(dax_gameclock.speed(), 110);
    auto minus = keyPressEvent('-');
    game().keyPressed(minus);
    EXPECT_EQ(dax_gameclock.speed(), 100);
    auto t = keyPressEvent('t');
    game().keyPressed(t);
    EXPECT_TRUE(grn_pmainmap->seeThrough());
}

TEST_F(RunScreenTest, TheLabelsShowTheStatusAndTheMiniMapPanelOpens) {
    // Text id 2113 supplies the info label's format. A fresh map has population 0.
    text(2113, "Population: %d");
    grn_game.money_ = 1234;
    game().logic();
    // The caption shows the money with a dollar sign, the speed in percent and the date with a
    // four-digit year.
    EXPECT_EQ(game().timeLabel().getCaption(), "1234$  100%  0001/01/01");
    EXPECT_EQ(game().infoLabel().getCaption(), "Population: 0");
    // Both labels share one width, and that width is a multiple of 30.
    EXPECT_EQ(game().timeLabel().getWidth() % 30, 0);
    EXPECT_EQ(game().timeLabel().getWidth(), game().infoLabel().getWidth());

    EXPECT_FALSE(game().isMiniMapShown());
    game().showMiniMap(true);
    ASSERT_NE(grn_pminimap, nullptr);
    // 768 * 30 / 100 = 230 pixels of room: three pixels a tile for 64 tiles.
    EXPECT_EQ(game().miniMapPanel().getWidth(), 192);
    EXPECT_FLOAT_EQ(grn_pminimap->zoom(), 3.0f);
    // The panel is flush with the right edge: 1024 - 192 = 832.
    EXPECT_EQ(game().miniMapPanel().getX(), 1024 - 192);
    // The mini-map button hides the panel again.
    game().miniMapButton().fireAction();
    EXPECT_FALSE(game().isMiniMapShown());
    EXPECT_NE(grn_pminimap, nullptr);  // kept for the next time
}

TEST_F(RunScreenTest, MenuButtonsExplainThemselves) {
    text(6001, "Roads");
    text(2102, "Cost:");
    text(2170, "Walkers move faster on better roads.");
    text(2152, "%d %s built");
    game().setBuildMenuEntry(1, "menu_a", 6001);
    game().addBuildMenuButton(RnIdBldRoad, 1, 100, false);
    // overlayText returns the length it wrote: 5 for "Roads", and 0 while the menu is open.
    char buf[512] = {};
    EXPECT_EQ(game().buildMenu(1).main->overlayText(buf, sizeof(buf)), 5);
    EXPECT_STREQ(buf, "Roads");
    game().buildMenu(1).main->fireAction();
    EXPECT_EQ(game().buildMenu(1).main->overlayText(buf, sizeof(buf)), 0);  // silent while open
    button(1, 0).overlayText(buf, sizeof(buf));
    // The tooltip joins four lines with newlines: the name, text 2102 with the cost 5, text 2170,
    // and format 2152 filled with 0 and the name.
    EXPECT_STREQ(buf, "road\nCost: 5\nWalkers move faster on better roads.\n0 road built");
}

TEST_F(UiTest, ARunScreenThatCannotBeBuiltLeavesNothingBehind) {
    makeMap(16);
    // Only the markers are registered, so the constructor gets past the main map and raises on the
    // first icon it needs, icon_pause.
    dax_bitmaps.clear();  // the markers, but no icons
    for (int i = 0; i < kRnMarkerCount; ++i) {
        registerMemoryBitmap(DaxBitmapKey(markerName(i), 1, 0), 8, 8, 4, 9, markerColour(i));
    }
    EXPECT_EQ(raisedBy([] { RnRunGameMenu(1024, 768); }),
              "image icon_pause is not registered: load_icons.lua must register it (the top bar's pause button, 32 x "
              "32 pixels)");
    // After the throw, no global still points into the half-built screen: the menu pointer, the
    // main map and the build menu's observer are all null.
    EXPECT_EQ(grn_pmenu_game, nullptr);
    EXPECT_EQ(grn_pmainmap, nullptr);
    EXPECT_EQ(grn_build_menu.observer(), nullptr);
    dax_bitmaps.clear();
    // With the screen's images registered, construction succeeds and the new screen sets itself in
    // both globals.
    registerScreenImages();
    auto* game = new RnRunGameMenu(1024, 768);
    EXPECT_EQ(grn_pmenu_game, game);
    EXPECT_EQ(grn_build_menu.observer(), game);
}

// The world's icons script registers the markers: one missing is the
// world's trouble, so the main map raises, naming the image and the script
// that must register it, and the program can end with that message instead
// of aborting.
TEST_F(UiTest, AMissingMarkerRaisesNamingItsImageAndItsScript) {
    makeMap(16);
    // Each pass leaves exactly one marker out. Only the start of the message is compared, because
    // its tail describes each marker in its own words.
    for (int missing = 0; missing < kRnMarkerCount; ++missing) {
        const std::string name = markerName(missing);
        SCOPED_TRACE(name);
        dax_bitmaps.clear();
        for (int i = 0; i < kRnMarkerCount; ++i) {
            if (i == missing) continue;
            registerMemoryBitmap(DaxBitmapKey(markerName(i), 1, 0), 8, 8, 4, 9, markerColour(i));
        }
        // The main map on its own raises; no run screen is needed.
        const std::string error = raisedBy([] { RnMainMapAllegro map(640, 480); });
        EXPECT_EQ(error.find("image " + name + " is not registered: load_icons.lua must register it (the marker over "),
                  0u)
            << error;
    }
    // With no marker registered at all, the error names walker_direct_marker, which is the first
    // one the constructor looks for.
    dax_bitmaps.clear();
    EXPECT_EQ(raisedBy([] { RnMainMapAllegro map(640, 480); }),
              "image walker_direct_marker is not registered: load_icons.lua must register it (the marker over a "
              "walker on its way to the building under the mouse)");
}

}  // namespace
