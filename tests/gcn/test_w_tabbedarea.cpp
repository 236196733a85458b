// Tabbed area and tabs: selection on adding and removing, index errors,
// tab placement and sizes, keys and presses, tabs and pages that die
// first, and how tabs are drawn.
#include <gtest/gtest.h>

#include <memory>

#include "gcn/exception.hpp"
#include "gcn/focushandler.hpp"
#include "gcn/key.hpp"
#include "gcn/widgets/tab.hpp"
#include "gcn/widgets/tabbedarea.hpp"
#include "gcn_fakes.hpp"
#include "w_helpers.hpp"

namespace {

using gcn::Color;
using gcn::Key;
using gcn::Rectangle;
using gcntest::Log;
using gcntest::Probe;

// The page widgets the area shows now.
const gcn::BasicContainer::Widgets& shownPages(gcn::TabbedArea& area) {
    // The second child of the area is the page container.
    return static_cast<gcn::BasicContainer*>(area.getChildren().at(1))->getChildren();
}

// A 200 × 100 area with three tabs, each with its own probe page. The pages are declared before
// the area, so the area is destroyed first.
struct ThreeTabs {
    ThreeTabs() {
        area.setSize(200, 100);
        area.addTab("one", &p1);
        area.addTab("two", &p2);
        area.addTab("three", &p3);
    }
    Log log;
    Probe p1{"p1", &log};
    Probe p2{"p2", &log};
    Probe p3{"p3", &log};
    gcn::TabbedArea area;
};

TEST(TabbedAreaTest, FirstTabIsSelectedAndTabsSizeToCaptions) {
    ThreeTabs t;
    EXPECT_EQ(t.area.getSelectedTabIndex(), 0);
    EXPECT_EQ(shownPages(t.area), (gcn::BasicContainer::Widgets{&t.p1}));
    EXPECT_EQ(t.area.getTab(0)->getCaption(), "one");
    // A label of 24 x 8 plus 8 each way.
    EXPECT_EQ(t.area.getTab(0)->getDimension(), Rectangle(0, 0, 32, 16));
    EXPECT_EQ(t.area.getTab(1)->getX(), 32);
    EXPECT_EQ(t.area.getTab(2)->getDimension(), Rectangle(64, 0, 48, 16));

    t.area.setSelectedTab(2);
    EXPECT_EQ(shownPages(t.area), (gcn::BasicContainer::Widgets{&t.p3}));
    EXPECT_TRUE(t.area.isTabSelected(t.area.getTab(2)));

    // A longer caption moves the tabs after it.
    t.area.getTab(0)->setCaption("first tab");
    // "first tab" has 9 letters: 72 + 8 = 80. The later tabs move to 80 and 80 + 32 = 112.
    EXPECT_EQ(t.area.getTab(0)->getWidth(), 80);
    EXPECT_EQ(t.area.getTab(1)->getX(), 80);
    EXPECT_EQ(t.area.getTab(2)->getX(), 112);
}

TEST(TabbedAreaTest, TabsOfDifferentHeightsShareTheirBottom) {
    Log log;
    Probe page("p", &log);
    gcn::Tab low;
    gcn::Tab high;
    low.setSize(30, 20);
    high.setSize(40, 24);
    gcn::TabbedArea area;
    area.setSize(100, 80);
    area.addTab(&low, &page);
    area.addTab(&high, &page);
    // Tabs keep their own sizes and align on the bottom of the tallest. The 20-high tab starts at
    // y 4, so both end at 24.
    EXPECT_EQ(low.getDimension(), Rectangle(0, 4, 30, 20));
    EXPECT_EQ(high.getDimension(), Rectangle(30, 0, 40, 24));
    // The pages sit below the tallest tab.
    const auto* pages = static_cast<gcn::Widget*>(area.getChildren().at(1));
    // The page container starts one pixel below the 24-high tab row and inside a 1-pixel edge. Its
    // height is 80 − 25 − 1 = 54, and resizing to 120 × 60 gives 118 × 34.
    EXPECT_EQ(pages->getDimension(), Rectangle(1, 25, 98, 54));
    area.setSize(120, 60);
    EXPECT_EQ(pages->getDimension(), Rectangle(1, 25, 118, 34));
    // The tab container spans the area's width less 2, and the height of the tallest tab.
    EXPECT_EQ(area.getChildren().at(0)->getDimension(), Rectangle(0, 0, 118, 24));
}

TEST(TabbedAreaTest, RemovingTabsMovesTheSelectionToANeighbour) {
    {
        ThreeTabs t;
        t.area.setSelectedTab(2);
        // Removing the selected last tab selects the one before it.
        t.area.removeTab(t.area.getTab(2));
        EXPECT_EQ(t.area.getSelectedTabIndex(), 1);
        EXPECT_EQ(shownPages(t.area), (gcn::BasicContainer::Widgets{&t.p2}));
    }
    {
        ThreeTabs t;
        t.area.setSelectedTab(1);
        // Removing a selected middle tab selects the tab that moves into its index, "three". That
        // tab takes the removed tab's place at x 32.
        t.area.removeTab(t.area.getTab(1));
        EXPECT_EQ(t.area.getNumberOfTabs(), 2);
        EXPECT_EQ(t.area.getSelectedTabIndex(), 1);
        EXPECT_EQ(t.area.getTab(1)->getCaption(), "three");
        // Only the new page shows; the removed tab's page went with it.
        EXPECT_EQ(shownPages(t.area), (gcn::BasicContainer::Widgets{&t.p3}));
        EXPECT_EQ(t.area.getTab(1)->getX(), 32);
    }
    {
        ThreeTabs t;
        t.area.setSelectedTab(2);
        // Removing a tab before the selected one keeps the same tab and page selected, and its
        // index drops by one.
        t.area.removeTab(t.area.getTab(0));
        EXPECT_EQ(t.area.getSelectedTabIndex(), 1);
        EXPECT_EQ(t.area.getTab(1)->getCaption(), "three");
        EXPECT_EQ(shownPages(t.area), (gcn::BasicContainer::Widgets{&t.p3}));
    }
    {
        Log log;
        Probe page("p", &log);
        gcn::TabbedArea area;
        area.addTab("only", &page);
        // Removing the only tab leaves no selection, no shown page, and a page with no parent.
        area.removeTab(area.getTab(0));
        EXPECT_EQ(area.getSelectedTabIndex(), -1);
        EXPECT_EQ(area.getSelectedTab(), nullptr);
        EXPECT_TRUE(shownPages(area).empty());
        EXPECT_EQ(page.getParent(), nullptr);
    }
}

TEST(TabbedAreaTest, BadIndicesAndForeignActionsRaise) {
    ThreeTabs t;
    struct Case {
        int index;
        bool select;
        const char* function;
        int line;
    };
    // Both ends out of range raise, from getTab as well as from setSelectedTab.
    for (const Case& c : {Case{3, false, "gcn::TabbedArea::getTab", 205}, Case{-1, false, "gcn::TabbedArea::getTab", 205},
                          Case{3, true, "gcn::TabbedArea::setSelectedTab", 251},
                          Case{-1, true, "gcn::TabbedArea::setSelectedTab", 251}}) {
        try {
            if (c.select) {
                t.area.setSelectedTab(c.index);
            } else {
                t.area.getTab(c.index);
            }
            FAIL() << "no exception for " << c.index;
        } catch (const gcn::Exception& e) {
            EXPECT_EQ(e.getMessage(), "No such tab index.");
            EXPECT_EQ(e.getFunction(), c.function);
            EXPECT_EQ(e.getFilename(), "gcn/widgets/tabbedarea");
            EXPECT_EQ(e.getLine(), c.line);
        }
    }
    // The failed selections left the selection at 0.
    EXPECT_EQ(t.area.getSelectedTabIndex(), 0);

    try {
        // An action whose source is not a tab raises.
        t.area.action(gcn::ActionEvent(&t.p1, ""));
        FAIL() << "no exception";
    } catch (const gcn::Exception& e) {
        EXPECT_EQ(e.getMessage(), "Received an action from a widget that's not a tab!");
        EXPECT_EQ(e.getLine(), 536);
    }
    // A tab's own action selects it.
    t.area.getTab(2)->fireAction();
    EXPECT_EQ(t.area.getSelectedTabIndex(), 2);
}

TEST(TabbedAreaTest, ForeignTabOnlyHidesThePageAndBaseColourReachesTheContainers) {
    ThreeTabs t;
    gcn::Tab stranger;
    // Selecting a tab the area does not hold clears the shown page, but the reported index stays
    // 0.
    t.area.setSelectedTab(&stranger);
    EXPECT_TRUE(shownPages(t.area).empty());
    EXPECT_EQ(t.area.getSelectedTabIndex(), 0);

    const Color red(200, 0, 0);
    // The base colour is passed on to both inner containers: the tab row and the pages.
    t.area.setBaseColor(red);
    EXPECT_EQ(t.area.getBaseColor(), red);
    EXPECT_EQ(t.area.getChildren().at(0)->getBaseColor(), red);
    EXPECT_EQ(t.area.getChildren().at(1)->getBaseColor(), red);
}

TEST(TabbedAreaTest, ArrowKeysWalkTheTabsWhileFocused) {
    ThreeTabs t;
    // Without focus, arrow keys are not consumed.
    EXPECT_FALSE(wtest::pressKey(&t.area, Key::Right));
    EXPECT_EQ(t.area.getSelectedTabIndex(), 0);

    gcn::FocusHandler fh;
    t.area._setFocusHandler(&fh);
    fh.requestFocus(&t.area);
    EXPECT_FALSE(wtest::pressKey(&t.area, Key::Left));
    EXPECT_EQ(t.area.getSelectedTabIndex(), 0);
    EXPECT_TRUE(wtest::pressKey(&t.area, Key::Right));
    EXPECT_TRUE(wtest::pressKey(&t.area, Key::Right));
    // A move past either end is not consumed and leaves the selection in place.
    EXPECT_FALSE(wtest::pressKey(&t.area, Key::Right));
    EXPECT_EQ(t.area.getSelectedTabIndex(), 2);
    EXPECT_TRUE(wtest::pressKey(&t.area, Key::Left));
    EXPECT_EQ(t.area.getSelectedTabIndex(), 1);
    // fh is declared after t and is destroyed first, so the area's pointer to it is cleared
    // beforehand.
    t.area._setFocusHandler(nullptr);
}

TEST(TabbedAreaTest, PressOnATabSelectsItAndFocusesTheArea) {
    wtest::GuiRig rig;
    ThreeTabs t;
    rig.top.add(&t.area, 10, 10);
    // The press is 40 into the area, inside tab two (32 to 63). It selects that tab and focuses
    // the area.
    rig.click(10 + 40, 10 + 5);
    EXPECT_EQ(t.area.getSelectedTabIndex(), 1);
    EXPECT_TRUE(t.area.isFocused());
    rig.click(10 + 40, 10 + 5, gcn::MouseInput::Right);
    rig.click(10 + 70, 10 + 5, gcn::MouseInput::Right);
    // Right-button clicks change nothing.
    EXPECT_EQ(t.area.getSelectedTabIndex(), 1);
    // Tab three ends at 112, so a click at 150 hits no tab.
    rig.click(10 + 150, 10 + 5);  // right of the last tab
    EXPECT_EQ(t.area.getSelectedTabIndex(), 1);
    // t is declared after rig and is destroyed first, so the area is taken off the top beforehand.
    rig.top.remove(&t.area);
}

TEST(TabbedAreaTest, ResizesToTheLargestPage) {
    Log log;
    Probe small("s", &log, 0, 0, 50, 40);
    Probe large("l", &log, 0, 0, 120, 30);
    gcn::TabbedArea area;
    area.addTab("a", &small);
    area.addTab("b", &large);
    area.resizeToContent();
    // Width and height are taken separately from the largest page. The height adds the 16-pixel
    // tab row: 40 + 16.
    EXPECT_EQ(area.getWidth(), 120);
    EXPECT_EQ(area.getHeight(), 40 + 16);
}

TEST(TabbedAreaTest, TabsAndPagesThatDieFirstAreForgotten) {
    Log log;
    Probe p1("p1", &log);
    auto* p2 = new Probe("p2", &log);
    auto* own = new gcn::Tab();
    own->setCaption("mine");
    gcn::TabbedArea area;
    area.addTab("one", &p1);
    area.addTab(own, p2);
    area.setSelectedTab(1);
    // p2 and own are heap-allocated so they can be deleted while the area still lists them.
    // Deleting the shown page empties the page container, and selecting that tab again does not
    // bring it back.
    delete p2;
    EXPECT_TRUE(shownPages(area).empty());
    area.setSelectedTab(0);
    area.setSelectedTab(1);
    EXPECT_TRUE(shownPages(area).empty());
    // Deleting a tab removes it from the area. The selection falls back to tab 0, and its page p1
    // shows.
    delete own;
    EXPECT_EQ(area.getNumberOfTabs(), 1);
    EXPECT_EQ(area.getSelectedTabIndex(), 0);
    EXPECT_EQ(shownPages(area), (gcn::BasicContainer::Widgets{&p1}));
}

TEST(TabbedAreaTest, TabsOfTheCallerOutliveTheArea) {
    Log log;
    Probe page("p", &log);
    gcn::Tab tab;
    tab.setCaption("x");
    {
        gcn::TabbedArea area;
        area.addTab(&tab, &page);
        EXPECT_EQ(tab.getTabbedArea(), &area);
    }
    // When the area is destroyed, the caller's tab forgets the area and loses its parent, and the
    // page is detached. The tab stays usable.
    EXPECT_EQ(tab.getTabbedArea(), nullptr);
    EXPECT_EQ(tab.getParent(), nullptr);
    EXPECT_EQ(page.getParent(), nullptr);
    tab.setCaption("still fine");
}

TEST(TabbedAreaTest, TabUnderTheMouseLooksSelected) {
    ThreeTabs t;
    gcn::Tab* second = t.area.getTab(1);
    const Color highlight(166, 166, 166);
    const Color shadow(89, 89, 89);
    auto corner = [&](gcn::Tab* tab) {
        gcntest::PixelGraphics g(tab->getWidth(), tab->getHeight());
        wtest::drawAlone(*tab, g);
        // Samples the outline pixel (0, 0) and an inner pixel (5, 2) of a tab drawn alone.
        return std::make_pair(g.at(0, 0), g.at(5, 2));
    };
    EXPECT_EQ(corner(t.area.getTab(0)), std::make_pair(highlight, Color(128, 128, 128)));
    EXPECT_EQ(corner(second), std::make_pair(shadow, Color(115, 115, 115)));
    gcn::MouseEvent enter = wtest::mouseEvent(second, gcn::MouseEvent::Entered, 1, 1);
    second->mouseEntered(enter);
    // An unselected tab under the mouse is drawn like the selected one. Leaving it restores the
    // shadow outline.
    EXPECT_EQ(corner(second), std::make_pair(highlight, Color(128, 128, 128)));
    gcn::MouseEvent exit = wtest::mouseEvent(second, gcn::MouseEvent::Exited, 1, 1);
    second->mouseExited(exit);
    EXPECT_EQ(corner(second).first, shadow);
}

TEST(TabbedAreaTest, DrawsTheLineUnderTheTabsOpenBelowTheSelectedOne) {
    ThreeTabs t;
    t.area.setSelectedTab(1);
    gcntest::PixelGraphics g(200, 100);
    wtest::drawAlone(t.area, g);
    // The tab row is 16 high: the line at y 16 is open under tab two.
    EXPECT_EQ(g.at(10, 16), Color(166, 166, 166));
    EXPECT_EQ(g.at(40, 16), Color(128, 128, 128));
    // The right edge at x 199 is drawn in the shadow colour and the left edge at x 0 in the
    // highlight colour.
    EXPECT_EQ(g.at(199, 50), Color(89, 89, 89));
    EXPECT_EQ(g.at(0, 50), Color(166, 166, 166));
}

}  // namespace
