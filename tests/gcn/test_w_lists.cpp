// List box and drop-down: selection clamping and its events, keys, mouse
// and wheel, drawing only the visible rows, folding out within the parent,
// the modal mouse grab, and parts that die before the drop-down.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "gcn/exception.hpp"
#include "gcn/focushandler.hpp"
#include "gcn/key.hpp"
#include "gcn/widgets/dropdown.hpp"
#include "gcn/widgets/listbox.hpp"
#include "gcn/widgets/scrollarea.hpp"
#include "gcn_fakes.hpp"
#include "w_helpers.hpp"

namespace {

using gcn::Color;
using gcn::Key;
using gcn::MouseEvent;
using gcntest::ActionRecorder;
using wtest::GuiRig;
using wtest::mouseEvent;
using wtest::pressKey;
using wtest::SelectionRecorder;
using wtest::StringList;

// Builds a list whose items are "row0" up to "row(n-1)". An n of zero or less gives an empty list.
// It returns by value, so each caller owns its own list.
StringList rows(int n) {
    StringList list;
    for (int i = 0; i < n; ++i) {
        list.items.push_back("row" + std::to_string(i));
    }
    return list;
}

// Remembers which rows were asked for.
class CountingList : public StringList {
public:
    using StringList::StringList;
    // Records each requested index before delegating, so a test can see which rows one draw pass
    // fetched. Because asked is a set, a row fetched several times is counted once.
    std::string getElementAt(int i) override {
        asked.insert(i);
        return StringList::getElementAt(i);
    }
    // Indices requested since the last clear(). The drawing test clears it after its setup logic
    // calls, so only the draw is counted.
    std::set<int> asked;
};

// A drop-down 100 wide over a list of n rows, placed on a gui's top.
struct DropDownOnGui {
    // Members are built in declaration order: rig, then list, then drop. So list exists before
    // drop takes its address, and drop is destroyed before list and rig.
    DropDownOnGui(int n, int x, int y) : list(rows(n)), drop(&list) {
        // Only the width is set. The height stays the one-line default the drop-down gives itself.
        drop.setWidth(100);
        rig.top.add(&drop, x, y);
    }
    GuiRig rig;
    StringList list;
    gcn::DropDown drop;
};

// ---------------------------------------------------------------------------
// List box

TEST(ListBoxTest, SelectionIsClampedAndAlwaysTold) {
    StringList list = rows(3);
    gcn::ListBox box(&list);
    // A new box has no selection, which it reports as -1.
    EXPECT_EQ(box.getSelected(), -1);
    // The height follows the row count: 3 rows give 24, and 4 and 5 rows give 32 and 40 below.
    // That is 8 pixels per row.
    EXPECT_EQ(box.getHeight(), 24);
    SelectionRecorder changes;
    box.addSelectionListener(&changes);
    struct Case {
        int set;
        int selected;
    };
    // A repeated 1 stays 1. The value 5 is clamped to the last row, 2. The value -7 becomes -1,
    // meaning no selection. The value 0 selects the first row.
    for (const Case& c : {Case{1, 1}, Case{1, 1}, Case{5, 2}, Case{-7, -1}, Case{0, 0}}) {
        box.setSelected(c.set);
        EXPECT_EQ(box.getSelected(), c.selected) << c.set;
    }
    // Five events come from five calls, including the repeated 1. Listeners are told on every
    // setSelected, whether or not the row changed. The source is the box itself.
    EXPECT_EQ(changes.sources.size(), 5u);
    EXPECT_EQ(changes.sources[0], &box);

    // Removing the model clears the selection. With no model, a setSelected stays at -1.
    box.setListModel(nullptr);
    EXPECT_EQ(box.getSelected(), -1);
    box.setSelected(1);
    EXPECT_EQ(box.getSelected(), -1);
    box.removeSelectionListener(&changes);
    box.setSelected(0);
    // Detaching the model and the select without a model together added exactly one event. The
    // select after the listener was removed added none.
    EXPECT_EQ(changes.sources.size(), 6u);

    // The item is pushed straight into the model, and setListModel measures it again: 4 rows give
    // 32.
    list.items.push_back("row3");
    box.setListModel(&list);
    EXPECT_EQ(box.getHeight(), 32);
    list.items.push_back("row4");
    // A change inside the model, without a new setListModel, is only picked up by logic(), which
    // resizes the box for 5 rows: 40.
    box.logic();
    EXPECT_EQ(box.getHeight(), 40);
}

// Each case builds a fresh list and box, so no case sees another's selection or listener. The
// listener is added after setSelected(start), so only events caused by the key are counted.
TEST(ListBoxTest, KeysWalkTheRows) {
    struct Case {
        const char* name;
        bool wrapping;
        int start;
        int key;
        int selected;
        int events;
    };
    // A non-wrapping Up on row 0 is expected to report two selection events although the row stays
    // 0, while a non-wrapping Down on the last row reports one. With wrapping, Up on row 0 goes to
    // row 3 and Down on row 3 goes to row 0.
    const Case cases[] = {
        {"up on first row", false, 0, Key::Up, 0, 2},
        {"up on first row, wrapping", true, 0, Key::Up, 3, 2},
        {"up", false, 2, Key::Up, 1, 1},
        {"down on last row", false, 3, Key::Down, 3, 1},
        {"down on last row, wrapping", true, 3, Key::Down, 0, 1},
        {"down", false, 1, Key::Down, 2, 1},
        {"home", false, 2, Key::Home, 0, 1},
        {"end", false, 0, Key::End, 3, 1},
    };
    for (const Case& c : cases) {
        StringList list = rows(4);
        gcn::ListBox box(&list);
        box.setWrappingEnabled(c.wrapping);
        box.setSelected(c.start);
        SelectionRecorder changes;
        box.addSelectionListener(&changes);
        // pressKey returns whether the key was consumed. Every navigation key here is consumed,
        // even when the row does not move.
        EXPECT_TRUE(pressKey(&box, c.key)) << c.name;
        EXPECT_EQ(box.getSelected(), c.selected) << c.name;
        EXPECT_EQ(static_cast<int>(changes.sources.size()), c.events) << c.name;
    }

    // The box has no selection here, yet Enter and Space each fire one action, for two in all. A
    // plain letter is not consumed and fires nothing.
    StringList list = rows(2);
    gcn::ListBox box(&list);
    ActionRecorder actions;
    box.addActionListener(&actions);
    EXPECT_TRUE(pressKey(&box, Key::Enter));
    EXPECT_TRUE(pressKey(&box, Key::Space));
    EXPECT_FALSE(pressKey(&box, 'a'));
    EXPECT_EQ(actions.sources.size(), 2u);
}

TEST(ListBoxTest, PressSelectsAndWheelNeedsTheFocus) {
    StringList list = rows(4);
    gcn::FocusHandler fh;
    gcn::ListBox box(&list);
    ActionRecorder actions;
    box.addActionListener(&actions);

    // A right-button press leaves the selection untouched.
    MouseEvent right = mouseEvent(&box, MouseEvent::Pressed, 1, 17, MouseEvent::Right);
    box.mousePressed(right);
    EXPECT_EQ(box.getSelected(), -1);
    MouseEvent left = mouseEvent(&box, MouseEvent::Pressed, 1, 17);
    // A left press at y 17 picks row 2, since 17 / 8 = 2 with 8-pixel rows. The press is left
    // unconsumed and fires one action.
    box.mousePressed(left);
    EXPECT_EQ(box.getSelected(), 2);
    EXPECT_FALSE(left.isConsumed());
    EXPECT_EQ(actions.sources.size(), 1u);

    MouseEvent wheel = mouseEvent(&box, MouseEvent::WheelMovedDown, 1, 1);
    // Without a focus handler the box cannot be focused. The wheel therefore moves nothing and
    // leaves the event unconsumed.
    box.mouseWheelMovedDown(wheel);
    EXPECT_EQ(box.getSelected(), 2);
    EXPECT_FALSE(wheel.isConsumed());

    box._setFocusHandler(&fh);
    fh.requestFocus(&box);
    // Once focused, each wheel step moves one row and consumes the event. Down goes from 2 to 3.
    // Five steps up from 3 stop at row 0, and each step is still consumed after the top is
    // reached.
    box.mouseWheelMovedDown(wheel);
    EXPECT_EQ(box.getSelected(), 3);
    EXPECT_TRUE(wheel.isConsumed());
    for (int i = 0; i < 5; ++i) {
        MouseEvent up = mouseEvent(&box, MouseEvent::WheelMovedUp, 1, 1);
        box.mouseWheelMovedUp(up);
        EXPECT_TRUE(up.isConsumed());
    }
    EXPECT_EQ(box.getSelected(), 0);
}

TEST(ListBoxTest, DrawsOnlyTheRowsInViewAndMarksTheSelection) {
    // There are 100 rows of 8 pixels, 800 in all. Scrolled to 400 in a 40-high view with no bars,
    // rows 50 to 54 are visible.
    CountingList list;
    for (int i = 0; i < 100; ++i) {
        list.items.push_back("r");
    }
    gcn::ListBox box(&list);
    box.setWidth(50);
    gcn::ScrollArea area(&box, gcn::ScrollArea::ShowNever, gcn::ScrollArea::ShowNever);
    area.setSize(50, 40);
    area.setVerticalScrollAmount(400);
    area.logic();
    box.setSelected(51);
    area.logic();
    // The list is cleared after both logic calls, so asked holds only what the draw requested.
    list.asked.clear();
    gcntest::PixelGraphics g(50, 40);
    wtest::drawAlone(area, g);
    // Five rows show; two more are drawn below them.
    EXPECT_EQ(list.asked, (std::set<int>{50, 51, 52, 53, 54, 55, 56}));
    // y 12 falls in the second visible row (8 to 15), which is row 51, the selected one. y 4 falls
    // in row 50, which is unselected and white. (1, 16) is the first text pixel of row 52, which
    // is black.
    EXPECT_EQ(g.at(40, 12), box.getSelectionColor());
    EXPECT_EQ(g.at(40, 4), Color(255, 255, 255));
    EXPECT_EQ(g.at(1, 16), Color(0, 0, 0));
}

// ---------------------------------------------------------------------------
// Drop-down

TEST(DropDownTest, StartsOnTheFirstRowAndOneLineHigh) {
    StringList list = rows(3);
    gcn::DropDown with_model(&list);
    // A drop-down given a model at construction selects row 0 and is one line, 10 pixels, high
    // while folded up.
    EXPECT_EQ(with_model.getSelected(), 0);
    EXPECT_EQ(with_model.getHeight(), 10);
    EXPECT_FALSE(with_model.isDroppedDown());

    gcn::DropDown without;
    // Without a model there is no selection. Attaching a model selects row 0.
    EXPECT_EQ(without.getSelected(), -1);
    without.setListModel(&list);
    EXPECT_EQ(without.getSelected(), 0);
    without.setSelected(2);
    // Unlike the list box, the drop-down ignores setSelected(-1), so the selection stays at 2.
    without.setSelected(-1);
    EXPECT_EQ(without.getSelected(), 2);
}

TEST(DropDownTest, PressFoldsOutAndAChosenRowFoldsUp) {
    // A 5-row drop-down at (10, 10), plus a second widget at (0, 200) on the same top.
    DropDownOnGui d(5, 10, 10);
    GuiRig& rig = d.rig;
    gcn::DropDown& drop = d.drop;
    gcntest::Log log;
    gcntest::Probe other("other", &log, 0, 200, 20, 20);
    rig.top.add(&other);
    ActionRecorder actions;
    SelectionRecorder changes;
    drop.addActionListener(&actions);
    drop.addSelectionListener(&changes);

    rig.move(20, 15);
    rig.press(20, 15);
    EXPECT_TRUE(drop.isDroppedDown());
    EXPECT_EQ(drop.getFoldedUpHeight(), 10);
    // Folded out, the height is 5 rows × 8 = 40 for the list, plus 10 for the line and 2 for the
    // frame: 52. The folded height of 10 is kept for folding up.
    EXPECT_EQ(drop.getHeight(), 40 + 10 + 2);
    EXPECT_EQ(drop.getScrollArea()->getHeight(), 40);
    // Opening makes the drop-down the top's last child, takes the modal mouse focus and focuses
    // its list box.
    EXPECT_EQ(rig.top.getChildren().back(), &drop);
    EXPECT_EQ(rig.gui.getFocusHandler()->getModalMouseInputFocused(), &drop);
    EXPECT_TRUE(drop.getListBox()->isFocused());
    // A release over the drop-down itself leaves it open.
    rig.release(20, 15);
    EXPECT_TRUE(drop.isDroppedDown());

    // The list sits at (11, 21) on the screen: row 2 from y 37.
    rig.move(30, 39);
    rig.press(30, 39);
    EXPECT_FALSE(drop.isDroppedDown());
    // On screen y 39 is 18 into the list, and 18 / 8 = 2, so row 2 is chosen. Choosing folds up to
    // 10, fires exactly one action from the drop-down and gives back the grab.
    EXPECT_EQ(drop.getSelected(), 2);
    EXPECT_EQ(drop.getHeight(), 10);
    EXPECT_EQ(actions.sources, (std::vector<gcn::Widget*>{&drop}));
    // The ASSERT stops the test before back() is called on an empty vector.
    ASSERT_FALSE(changes.sources.empty());
    EXPECT_EQ(changes.sources.back(), &drop);
    EXPECT_EQ(rig.gui.getFocusHandler()->getModalMouseInputFocused(), nullptr);
    rig.release(30, 39);

    // Open again, then a press elsewhere folds it up without a choice.
    rig.click(20, 15);
    ASSERT_TRUE(drop.isDroppedDown());
    // A press well away from both widgets folds up with the selection still 2 and no new action.
    rig.press(300, 250);
    EXPECT_FALSE(drop.isDroppedDown());
    EXPECT_EQ(drop.getSelected(), 2);
    EXPECT_EQ(actions.sources.size(), 1u);
    rig.release(300, 250);
    // After the release, the modal grab is gone.
    EXPECT_EQ(rig.gui.getFocusHandler()->getModalMouseInputFocused(), nullptr);

    // A press on the one-line part of an open drop-down folds it up.
    rig.click(20, 15);
    ASSERT_TRUE(drop.isDroppedDown());
    rig.press(20, 15);
    EXPECT_FALSE(drop.isDroppedDown());
    rig.release(20, 15);
}

TEST(DropDownTest, ReleaseOutsideGivesBackTheGrabAndFoldsUpAfterADrag) {
    DropDownOnGui d(5, 10, 10);
    GuiRig& rig = d.rig;
    gcn::DropDown& drop = d.drop;
    gcn::FocusHandler* fh = rig.gui.getFocusHandler();

    // Opened, then released outside without a drag: open, grab given back.
    rig.move(20, 15);
    rig.press(20, 15);
    ASSERT_EQ(fh->getModalMouseInputFocused(), &drop);
    // A release far outside with no drag in between keeps the drop-down open but returns the modal
    // mouse focus.
    rig.release(300, 250);
    EXPECT_TRUE(drop.isDroppedDown());
    EXPECT_EQ(fh->getModalMouseInputFocused(), nullptr);
    // Folds up directly, so the next part starts from the closed state.
    drop.foldUp();

    // Opened and dragged off before the release: folded up, nothing chosen.
    rig.move(20, 15);
    rig.press(20, 15);
    ASSERT_TRUE(drop.isDroppedDown());
    // Two moves while the button is held count as a drag before the release.
    rig.move(150, 150);
    rig.move(300, 250);
    rig.release(300, 250);
    EXPECT_FALSE(drop.isDroppedDown());
    EXPECT_EQ(fh->getModalMouseInputFocused(), nullptr);
    // Nothing was chosen, so the selection is still the initial row 0.
    EXPECT_EQ(drop.getSelected(), 0);
}

TEST(DropDownTest, WheelWalksTheRowsOnlyWhileFocused) {
    DropDownOnGui d(3, 10, 10);
    GuiRig& rig = d.rig;
    gcn::DropDown& drop = d.drop;
    rig.move(20, 15);
    // The drop-down is not focused yet, so the wheel changes nothing.
    rig.wheelDown(20, 15);
    EXPECT_EQ(drop.getSelected(), 0);

    drop.requestFocus();
    struct Step {
        bool down;
        int selected;
    };
    // With 3 rows, Down stops at row 2 and Up stops at row 0. There is no wrapping.
    for (const Step& s : {Step{true, 1}, Step{true, 2}, Step{true, 2}, Step{false, 1}, Step{false, 0},
                          Step{false, 0}}) {
        if (s.down) {
            rig.wheelDown(20, 15);
        } else {
            rig.wheelUp(20, 15);
        }
        EXPECT_EQ(drop.getSelected(), s.selected);
    }
}

TEST(DropDownTest, FoldsOutNoFurtherThanTheParentAllows) {
    // Twenty rows would need 160 pixels of list, but the drop-down sits at y 250 and the parent's
    // room below caps it.
    DropDownOnGui d(20, 0, 250);
    gcn::DropDown& drop = d.drop;
    drop.dropDown();
    // 50 pixels below it: 10 for the line, 2 for the frame, 38 of list.
    EXPECT_EQ(drop.getHeight(), 50);
    // The 38 pixels of list are fewer than the content, so the vertical bar shows.
    EXPECT_EQ(drop.getScrollArea()->getHeight(), 38);
    EXPECT_EQ(drop.getScrollArea()->getWidth(), 100);
    EXPECT_TRUE(drop.getScrollArea()->isVerticalBarVisible());
    // The list box is 100 minus the 12-pixel bar, which is 88 wide.
    EXPECT_EQ(drop.getListBox()->getWidth(), 88);
    // The children area lies inside the 1-pixel frame, below the 10-pixel line: 98 × 38 at (1,
    // 11).
    EXPECT_EQ(drop.getChildrenArea(), gcn::Rectangle(1, 11, 98, 38));
    drop.foldUp();
    EXPECT_EQ(drop.getHeight(), 10);
    // Folded up, the children area is empty.
    EXPECT_EQ(drop.getChildrenArea(), gcn::Rectangle(0, 0, 0, 0));
}

TEST(DropDownTest, KeysOpenAndWalkTheRows) {
    DropDownOnGui d(3, 0, 0);
    GuiRig& rig = d.rig;
    gcn::DropDown& drop = d.drop;
    drop.requestFocus();
    // While folded up, Down moves the selection. Three Downs from row 0 stop at row 2 of 3.
    rig.key(Key::Down);
    rig.key(Key::Down);
    rig.key(Key::Down);
    EXPECT_EQ(drop.getSelected(), 2);
    rig.key(Key::Up);
    EXPECT_EQ(drop.getSelected(), 1);
    // Enter on the folded drop-down opens it rather than choosing.
    rig.key(Key::Enter);
    EXPECT_TRUE(drop.isDroppedDown());
    // Open, the keys go to the list: Enter there chooses and folds up.
    rig.key(Key::Up);
    EXPECT_EQ(drop.getSelected(), 0);
    rig.key(Key::Enter);
    EXPECT_FALSE(drop.isDroppedDown());
    EXPECT_EQ(drop.getSelected(), 0);

    // Losing the focus folds up as well.
    gcntest::Log log;
    // The probe is made focusable so that focus can move to it.
    gcntest::Probe other("other", &log, 0, 100, 10, 10);
    other.setFocusable(true);
    rig.top.add(&other);
    drop.dropDown();
    other.requestFocus();
    EXPECT_FALSE(drop.isDroppedDown());
}

TEST(DropDownTest, DrawsTheSelectedRowAndAnArrowThatFollowsTheState) {
    StringList list = rows(3);
    gcn::DropDown drop(&list);
    // At 60 wide, the button square covers x 50 to 59.
    drop.setWidth(60);
    drop.setSelected(1);
    const Color black(0, 0, 0);
    {
        gcntest::PixelGraphics g(60, 10);
        wtest::drawAlone(drop, g);
        EXPECT_EQ(g.at(1, 0), black);  // "row1" from (1, 0)
        // The button is the last 10 x 10 square; its arrow points down.
        EXPECT_EQ(g.at(50 + 5, 6), black);
        EXPECT_EQ(g.at(50 + 3, 4), black);
        // Pointing down, the arrow is black at (55, 6) and (53, 4) but not at (53, 6), so it
        // narrows toward the bottom.
        EXPECT_NE(g.at(50 + 3, 6), black);
    }
    gcn::Container parent;
    // The 100-high parent gives the 3 rows room to fold out.
    parent.setSize(60, 100);
    parent.add(&drop);
    drop.dropDown();
    gcntest::PixelGraphics g(60, drop.getHeight());
    wtest::drawAlone(drop, g);
    EXPECT_EQ(g.at(50 + 5, 2), black);
    EXPECT_EQ(g.at(50 + 3, 4), black);
    // Open, the arrow is flipped: its tip is at (55, 2), and (55, 6) is no longer black.
    EXPECT_NE(g.at(50 + 5, 6), black);
    // The outline round the list in the shadow colour.
    EXPECT_EQ(g.at(0, 10), Color(89, 89, 89));
}

TEST(DropDownTest, PartsDeletedFirstRaiseInsteadOfBeingUsed) {
    StringList list = rows(3);
    {
        // The drop-down is built from parts the caller owns. Deleting the list box first makes
        // getListBox() null and the selection -1. adjustHeight then raises a gcn::Exception naming
        // its function and file instead of touching the deleted box.
        auto* box = new gcn::ListBox();
        gcn::ScrollArea area;
        gcn::DropDown drop(&list, &area, box);
        delete box;
        EXPECT_EQ(drop.getListBox(), nullptr);
        EXPECT_EQ(drop.getSelected(), -1);
        try {
            drop.adjustHeight();
            // Reached only if adjustHeight did not throw.
            FAIL() << "no exception";
        } catch (const gcn::Exception& e) {
            EXPECT_EQ(e.getMessage(), "List box has been deleted.");
            EXPECT_EQ(e.getFunction(), "gcn::DropDown::adjustHeight");
            EXPECT_EQ(e.getFilename(), "gcn/widgets/dropdown");
            EXPECT_EQ(e.getLine(), 410);
        }
    }
    {
        gcn::ListBox box;
        auto* area = new gcn::ScrollArea();
        gcn::DropDown drop(&list, area, &box);
        // Deleting the scroll area first raises too, with its own message.
        delete area;
        try {
            drop.adjustHeight();
            FAIL() << "no exception";
        } catch (const gcn::Exception& e) {
            EXPECT_EQ(e.getMessage(), "Scroll area has been deleted.");
            EXPECT_EQ(e.getLine(), 405);
        }
    }
}

TEST(DropDownTest, PartsOfTheCallerOutliveTheDropDown) {
    StringList list = rows(3);
    gcn::FocusHandler fh;
    gcn::ListBox box;
    gcn::ScrollArea area;
    {
        gcn::DropDown drop(&list, &area, &box);
        drop._setFocusHandler(&fh);
        // The caller's scroll area becomes the drop-down's child. When the drop-down is destroyed,
        // the area is detached again.
        EXPECT_EQ(area.getParent(), &drop);
    }
    EXPECT_EQ(area.getParent(), nullptr);
    // The list no longer reports to the drop-down, and nothing of the
    // drop-down's focus handling is left in its parts.
    box.setSelected(2);
    EXPECT_EQ(box._getFocusHandler(), nullptr);
    EXPECT_EQ(area._getFocusHandler(), nullptr);
}

}  // namespace
