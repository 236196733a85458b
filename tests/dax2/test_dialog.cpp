// Dialogs without a display: the dialog base's buttons, keys, right click
// and layout; the plain text dialog's wrap width; the message dialog's class
// choice, msg.ini and jump; class-1 messages reaching the game loop's dialog
// stack; and the screen base's on-screen message buttons.
#include <gtest/gtest.h>

#include <allegro5/allegro.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "al5gcn/allegro5input.hpp"
#include "dax2/dax_dialog.h"
#include "dax2/dax_gameloop.h"
#include "dax2/dax_ini.h"
#include "dax2/dax_menu_ifc.h"
#include "dax2/dax_msg.h"
#include "dax2/dax_platform.h"
#include "gcn/font.hpp"
#include "gcn/gui.hpp"
#include "gcn/key.hpp"
#include "support/allegro_env.h"
#include "support/dax_probe.h"
#include "support/temp_dir.h"

namespace {

// Texts the dialogs use, and a user folder of their own for msg.ini.
class DialogFixture : public ::testing::Test {
protected:
    // Saves the four config values the tests change and points user_dir_ at this test's own
    // folder, so a msg.ini written by a dialog lands there. It also adds strings 100 and 110 to
    // 112, which the message dialog tests expect as the OK caption and the three radio button
    // captions.
    void SetUp() override {
        zorInitAllegro();
        saved_user_ = dax_config.user_dir_;
        saved_lines_ = dax_config.msg_num_lines_;
        saved_x_ = dax_config.msg_show_x_;
        saved_y_ = dax_config.msg_show_y_;
        dax_config.user_dir_ = dir_.path();
        dax_strings.addString(100, "Fine", false);
        dax_strings.addString(110, "Ask me", false);
        dax_strings.addString(111, "List it", false);
        dax_strings.addString(112, "Log it", false);
    }
    // Passes nullptr to both ini openers before putting back the saved values, so later tests
    // start with the settings they had before SetUp.
    void TearDown() override {
        daxIniOpenOverlay(nullptr);
        daxIniOpenBase(nullptr);
        dax_config.user_dir_ = saved_user_;
        dax_config.msg_num_lines_ = saved_lines_;
        dax_config.msg_show_x_ = saved_x_;
        dax_config.msg_show_y_ = saved_y_;
    }

    // A new folder for each test, used as the user folder so a msg.ini from one test is never read
    // by another.
    TempDir dir_;
    std::string saved_user_;
    int saved_lines_ = 0;
    int saved_x_ = 0;
    int saved_y_ = 0;
};

// A dialog base that records its hooks and holds a fixed-size content.
class HookDialog : public DaxDialogBase {
public:
    // The content is a fixed 100 x 40 block, so the layout test can compute every position.
    // adjustSize runs after the block is added, so the window's size includes it. min_open is in
    // seconds and defaults to 0.5.
    HookDialog(const char* caption, const char* cancel, const char* third, float min_open = 0.5f)
        : DaxDialogBase(caption, "Ok", cancel, third) {
        min_open_time_ = min_open;
        block_.setSize(100, 40);
        content_.add(&block_, 0, 0);
        adjustSize();
    }
    // Each hook appends its name and a space, so the string shows both which hooks ran and how
    // many times.
    void onOk() override { hooks += "ok "; }
    void onCancel() override { hooks += "cancel "; }
    void onThirdButton() override { hooks += "third "; }

    std::string hooks;
    gcn::Container block_;
};

// ---------------------------------------------------------------------------
// Dialog base.

TEST_F(DialogFixture, EachButtonSetsItsResultAndCallsItsHook) {
    // press points to one of the base's three press methods, so one loop body covers every button.
    struct Case {
        const char* name;
        bool (DaxDialogBase::*press)();
        int result;
        const char* hooks;
    };
    const Case cases[] = {
        {"ok", &DaxDialogBase::pressOk, kDaxDialogOk, "ok "},
        {"cancel", &DaxDialogBase::pressCancel, kDaxDialogCancel, "cancel "},
        {"third", &DaxDialogBase::pressThird, kDaxDialogThird, "third "},
    };
    // Each case builds a new dialog, so a result left by an earlier case cannot carry over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HookDialog d("Caption", "Cancel", "Third");
        EXPECT_EQ(d.result(), kDaxDialogOpen);
        EXPECT_FALSE(d.isFinished());
        // A press on a button that has text returns true.
        EXPECT_TRUE((d.*c.press)());
        EXPECT_EQ(d.result(), c.result);
        EXPECT_TRUE(d.isFinished());
        EXPECT_EQ(d.hooks, c.hooks);
    }
}

// With nullptr for the cancel and third texts, only OK is shown. Pressing a missing button returns
// false, leaves the result open and calls no hook.
TEST_F(DialogFixture, ButtonsWithoutTextAreHiddenAndDoNothing) {
    HookDialog d("Caption", nullptr, nullptr);
    EXPECT_TRUE(d.okButton().isVisible());
    EXPECT_FALSE(d.cancelButton().isVisible());
    EXPECT_FALSE(d.cancelButton().isEnabled());
    EXPECT_FALSE(d.thirdButton().isVisible());
    EXPECT_FALSE(d.pressCancel());
    EXPECT_FALSE(d.pressThird());
    EXPECT_EQ(d.result(), kDaxDialogOpen);
    EXPECT_EQ(d.hooks, "");
    // The content is the window's first child; the buttons use the
    // framework's colours.
    ASSERT_FALSE(d.window().getChildren().empty());
    EXPECT_EQ(d.window().getChildren().front(), &d.content());
    EXPECT_FALSE(d.content().isOpaque());
    EXPECT_EQ(d.okButton().getBaseColor(), dax_config.button_color_);
    EXPECT_EQ(d.window().getBaseColor(), dax_config.back_color_);
    // The padding of 3 is why the layout test expects the window to be inner + 6 wide: 3 on each
    // side.
    EXPECT_EQ(d.window().getPadding(), 3u);
    EXPECT_EQ(static_cast<int>(d.window().getTitleBarHeight()), d.window().getFont()->getHeight());
}

// Escape maps to Cancel when there is a Cancel button and to OK when there is not. Enter always
// maps to OK. Other keys do nothing. An event that arrives already consumed is ignored.
TEST_F(DialogFixture, EscapeCancelsOrConfirmsAndEnterConfirms) {
    struct Case {
        const char* name;
        bool with_cancel;
        int key;
        bool consumed_before;
        int result;
    };
    const Case cases[] = {
        {"escape with cancel", true, gcn::Key::Escape, false, kDaxDialogCancel},
        {"escape without cancel acts as ok", false, gcn::Key::Escape, false, kDaxDialogOk},
        {"enter", true, gcn::Key::Enter, false, kDaxDialogOk},
        {"another key", true, 'a', false, kDaxDialogOpen},
        {"a consumed escape", true, gcn::Key::Escape, true, kDaxDialogOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HookDialog d("Caption", c.with_cancel ? "Cancel" : nullptr, nullptr);
        gcn::KeyEvent e = keyPressEvent(c.key);
        if (c.consumed_before) {
            e.consume();
        }
        d.keyPressed(e);
        EXPECT_EQ(d.result(), c.result);
        // A key that closes the dialog consumes its event. A key that does nothing leaves its
        // event as it was.
        EXPECT_EQ(e.isConsumed(), c.consumed_before || c.result != kDaxDialogOpen);
    }
}

// shownTime stays 0 until the first getContainer call and does not change on later calls.
// rightClick takes a time in the same units as shownTime; the 0.5 s minimum corresponds to 50
// here, and the 1.5 s of the message dialog to 150. So shown + 49 is refused and shown + 50 closes
// the dialog.
TEST_F(DialogFixture, ARightClickClosesOnlyAfterTheMinimumOpenTime) {
    HookDialog with_cancel("Caption", "Cancel", nullptr);
    EXPECT_EQ(with_cancel.shownTime(), 0u);
    with_cancel.getContainer();
    const uint32_t shown = with_cancel.shownTime();
    EXPECT_NE(shown, 0u);
    with_cancel.getContainer();
    EXPECT_EQ(with_cancel.shownTime(), shown);  // the first display counts

    EXPECT_FALSE(with_cancel.rightClick(shown + 49));
    EXPECT_EQ(with_cancel.result(), kDaxDialogOpen);
    EXPECT_TRUE(with_cancel.rightClick(shown + 50));
    EXPECT_EQ(with_cancel.result(), kDaxDialogCancel);

    // Without a Cancel button, a late right click closes the dialog as OK, the same way Escape
    // does.
    HookDialog ok_only("Caption", nullptr, nullptr);
    ok_only.getContainer();
    EXPECT_TRUE(ok_only.rightClick(ok_only.shownTime() + 50));
    EXPECT_EQ(ok_only.result(), kDaxDialogOk);
}

TEST_F(DialogFixture, ARightClickThroughTheGuiReachesTheDialogAndIsConsumed) {
    // A minimum open time of 0 lets the right click count at once, with no clock to advance.
    HookDialog d("Caption", "Cancel", nullptr, 0.0f);
    gcn::Allegro5Input input;
    gcn::Gui gui;
    gui.setInput(&input);
    // getContainer also starts the shown time, so this call doubles as the dialog's first display.
    gui.setTop(d.getContainer());
    int x = 0;
    int y = 0;
    // The events are aimed 5 pixels inside the content, a child of the window. The right click
    // therefore has to travel from the child up to the dialog.
    d.content().getAbsolutePosition(x, y);
    auto mouse = [&](ALLEGRO_EVENT_TYPE type, int button) {
        ALLEGRO_EVENT e{};
        e.type = type;
        e.mouse.type = type;
        e.mouse.x = x + 5;  // on the content, a child of the window
        e.mouse.y = y + 5;
        e.mouse.button = static_cast<unsigned>(button);
        input.pushInput(e);
    };
    // A left click on the window does nothing.
    mouse(ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, 1);
    mouse(ALLEGRO_EVENT_MOUSE_BUTTON_UP, 1);
    gui.logic();
    EXPECT_EQ(d.result(), kDaxDialogOpen);
    // In Allegro button 1 is the left mouse button and button 2 the right; only the second pair of
    // events closes the dialog.
    mouse(ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, 2);
    mouse(ALLEGRO_EVENT_MOUSE_BUTTON_UP, 2);
    gui.logic();
    EXPECT_EQ(d.result(), kDaxDialogCancel);
    // Detaches the dialog's container from the gui before the locals are destroyed.
    gui.setTop(nullptr);
}

// Expected layout: the buttons sit in one row in the order OK, third, Cancel, 8 pixels apart. The
// inner width is the widest of the 100-wide content, that row and the caption, plus 16. For
// example, with one OK button 40 wide: row = 40, inner = 116, window = 122, content x = 8, OK x =
// 38. The buttons start at y = 56, which is the content's 8 plus its height of 40 plus 8 more.
TEST_F(DialogFixture, AdjustSizeLaysTheButtonsOutBelowTheContentAndCentresTheWindow) {
    struct Case {
        const char* name;
        const char* caption;
        const char* cancel;
        const char* third;
    };
    const Case cases[] = {
        {"ok only", "Hi", nullptr, nullptr},
        {"ok and cancel", "Hi", "Cancel", nullptr},
        {"all three", "Hi", "Cancel", "Third button"},
        {"a caption wider than everything", "A caption far wider than the content of the dialog", nullptr, nullptr},
    };
    int dw = 0;
    int dh = 0;
    // The window is centred on the size this call reports.
    daxDialogDisplaySize(dw, dh);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HookDialog d(c.caption, c.cancel, c.third);
        const gcn::Window& w = d.window();
        const gcn::Font* font = w.getFont();
        int row = d.okButton().getWidth();
        if (c.third) {
            row += d.thirdButton().getWidth() + 8;
        }
        if (c.cancel) {
            row += d.cancelButton().getWidth() + 8;
        }
        const int inner = std::max({100, row, font->getWidth(c.caption)}) + 16;
        EXPECT_EQ(w.getWidth(), inner + 6);
        EXPECT_EQ(w.getHeight(), static_cast<int>(w.getTitleBarHeight()) + d.okButton().getHeight() + 40 + 32);
        EXPECT_EQ(d.content().getX(), (inner - 100) / 2);
        EXPECT_EQ(d.content().getY(), 8);
        EXPECT_EQ(d.okButton().getX(), (inner - row) / 2);
        EXPECT_EQ(d.okButton().getY(), 40 + 16);
        int next = d.okButton().getX() + d.okButton().getWidth() + 8;
        if (c.third) {
            EXPECT_EQ(d.thirdButton().getX(), next);
            EXPECT_EQ(d.thirdButton().getY(), 56);
            next += d.thirdButton().getWidth() + 8;
        }
        if (c.cancel) {
            EXPECT_EQ(d.cancelButton().getX(), next);
            EXPECT_EQ(d.cancelButton().getY(), 56);
        }
        EXPECT_EQ(w.getX(), (dw - w.getWidth()) / 2);
        EXPECT_EQ(w.getY(), (dh - w.getHeight()) / 2);
    }
}

// ---------------------------------------------------------------------------
// Plain text dialog.

TEST(DaxDialogWrap, TheCaptionWidthIsKeptBetweenHalfAndThreeQuartersOfTheDisplay) {
    // wrapWidth clamps the caption width between half and three quarters of the display width.
    // With 1024: 40 rises to 512, 600 stays at 600, and 900 falls to 768. With 800: 0 rises to
    // 400.
    EXPECT_EQ(DaxDialog::wrapWidth(40, 1024), 512);
    EXPECT_EQ(DaxDialog::wrapWidth(600, 1024), 600);
    EXPECT_EQ(DaxDialog::wrapWidth(900, 1024), 768);
    EXPECT_EQ(DaxDialog::wrapWidth(0, 800), 400);
}

// The caption "Info" is narrower than half the display, so the text wraps at dw / 2. Sixty copies
// of "word " give several full rows before the forced line break.
TEST_F(DialogFixture, ADialogWrapsItsTextAtHalfTheDisplayForAShortCaption) {
    int dw = 0;
    int dh = 0;
    daxDialogDisplaySize(dw, dh);
    std::string text;
    for (int i = 0; i < 60; ++i) {
        text += "word ";
    }
    text += "\nlast line";
    DaxDialog d("Info", text.c_str(), "Ok", nullptr, nullptr);
    const gcn::TextBox& box = d.textBox();
    EXPECT_FALSE(box.isEditable());
    EXPECT_EQ(box.getBackgroundColor(), dax_config.button_color_);
    ASSERT_GT(box.getNumberOfRows(), 2);
    const gcn::Font* font = box.getFont();
    const int wrap = dw / 2;
    // Skips the last two rows: the one cut short by "\n", and "last line".
    for (int r = 0; r + 2 < box.getNumberOfRows(); ++r) {
        SCOPED_TRACE(r);
        // A row ends at the first space where it reached the width.
        const std::string& row = box.getTextRow(r);
        // A full row is at least the wrap width, but without its last word it is narrower. So a
        // row breaks at the first space after it reaches the width.
        EXPECT_GE(font->getWidth(row), wrap);
        EXPECT_LT(font->getWidth(row.substr(0, row.rfind(' '))), wrap);
    }
    EXPECT_EQ(box.getTextRow(box.getNumberOfRows() - 1), "last line");
    // The box sits in the content, the window round it.
    EXPECT_EQ(box.getParent(), &d.content());
    // The window is at least 16 wider than the text box, the same margin the base adds to its
    // inner width.
    EXPECT_GE(d.window().getWidth(), box.getWidth() + 16);
}

// ---------------------------------------------------------------------------
// Message dialog.

class GotoRecorder : public DaxMsgGotoCallback {
public:
    // Records every position the dialog's jump button asks for, in order.
    void gotoPosition(DaxMapPositionI pos) override { positions.push_back(pos); }
    std::vector<DaxMapPositionI> positions;
};

class RecordingSink : public DaxMsgDialogSinkIfc {
public:
    // Records the number of each message the manager hands over to be shown as a dialog.
    void showMessageDialog(DaxMsgMgr&, const DaxMessage& msg) override { shown.push_back(msg.number_); }
    std::vector<int> shown;
};

// The jump button appears only when both coordinates are 0 or more. none(), or a negative x or y,
// hides it.
TEST_F(DialogFixture, AMessageDialogShowsTheTextTheOkTextAndAJumpOnlyWithAPosition) {
    DaxMsgMgr mgr;
    struct Case {
        DaxMapPositionI pos;
        bool jump;
    };
    const Case cases[] = {
        {DaxMapPositionI::none(), false},
        {DaxMapPositionI(-1, 5), false},
        {DaxMapPositionI(5, -1), false},
        {DaxMapPositionI(0, 0), true},
        {DaxMapPositionI(12, 7), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pos.x) + "," + std::to_string(c.pos.y));
        DaxMsgDialog d(&mgr, 2400, "Hello there", c.pos);
        EXPECT_EQ(d.textBox().getText(), "Hello there");
        EXPECT_FALSE(d.textBox().isEditable());
        EXPECT_EQ(d.okButton().getCaption(), "Fine");
        EXPECT_FALSE(d.cancelButton().isVisible());
        EXPECT_EQ(d.thirdButton().isVisible(), c.jump);
        if (c.jump) {
            EXPECT_EQ(d.thirdButton().getCaption(), "--->>");
        }
        // Message dialogs require 1.5 s before a right click counts, three times the base's
        // default.
        EXPECT_FLOAT_EQ(d.minOpenTime(), 1.5f);
        EXPECT_EQ(d.window().getCaption(), "");
        // Radio buttons 1 to 3 carry strings 110 to 112. The jump test pairs button 2 with
        // kDaxMsgScreen, and this test pairs button 3 with kDaxMsgLogOnly.
        EXPECT_EQ(d.modeButton(1).getCaption(), "Ask me");
        EXPECT_EQ(d.modeButton(2).getCaption(), "List it");
        EXPECT_EQ(d.modeButton(3).getCaption(), "Log it");
    }
}

TEST_F(DialogFixture, AMessageDialogClosesOnARightClickOnlyAfterOneAndAHalfSeconds) {
    DaxMsgMgr mgr;
    DaxMsgDialog d(&mgr, 2400, "text", DaxMapPositionI::none());
    d.getContainer();
    // 149 is one unit short of the 150 that 1.5 s comes to, so the dialog stays open.
    EXPECT_FALSE(d.rightClick(d.shownTime() + 149));
    EXPECT_FALSE(d.isFinished());
    EXPECT_TRUE(d.rightClick(d.shownTime() + 150));
    EXPECT_EQ(d.result(), kDaxDialogOk);
}

// Each radio button starts on the message's current mode: 2401 was set to log only, and 150 has
// the default mode 2. Each dialog has its own button group, so a choice in one dialog never clears
// another dialog's choice.
TEST_F(DialogFixture, TheRadioButtonsShowTheCurrentClassAndEachDialogHasItsOwnGroup) {
    DaxMsgMgr mgr;
    mgr.setMode(2401, kDaxMsgLogOnly);
    DaxMsgDialog a(&mgr, 2401, "a", DaxMapPositionI::none());
    DaxMsgDialog b(&mgr, 150, "b", DaxMapPositionI::none());  // default class 2
    EXPECT_TRUE(a.modeButton(3).isSelected());
    EXPECT_EQ(a.chosenMode(), kDaxMsgLogOnly);
    EXPECT_TRUE(b.modeButton(2).isSelected());
    EXPECT_NE(a.modeButton(1).getGroup(), b.modeButton(1).getGroup());
    EXPECT_EQ(a.modeButton(1).getGroup(), a.modeButton(3).getGroup());

    a.modeButton(1).setSelected(true);
    EXPECT_FALSE(a.modeButton(3).isSelected());
    EXPECT_TRUE(b.modeButton(2).isSelected());  // another dialog's choice stays
    EXPECT_EQ(a.chosenMode(), kDaxMsgDialog);
}

TEST_F(DialogFixture, ChoosingLogOnlyWritesMsgIniAtOnceAndLaterPostsOnlyLog) {
    DaxMsgMgr mgr;
    RecordingSink sink;
    mgr.setDialogSink(&sink);
    mgr.postNoPos(2500, "first");
    ASSERT_EQ(sink.shown.size(), 1u);

    DaxMsgDialog d(&mgr, 2500, "first", DaxMapPositionI::none());
    d.modeButton(3).setSelected(true);
    gcn::KeyEvent enter = keyPressEvent(gcn::Key::Enter);
    d.keyPressed(enter);
    EXPECT_EQ(d.result(), kDaxDialogOk);
    EXPECT_EQ(TempDir::read(dir_.file("msg.ini")).find("2500=3") != std::string::npos, true)
        << TempDir::read(dir_.file("msg.ini"));

    mgr.postNoPos(2500, "second");
    EXPECT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(mgr.screenCount(), 0u);
    EXPECT_EQ(mgr.history().size(), 2u);
    // A fresh manager (the next start of the program) reads the choice.
    DaxMsgMgr next;
    // The new manager reads msg.ini from the fixture's user folder, so it starts with the mode the
    // dialog saved.
    EXPECT_EQ(next.modeOf(2500), kDaxMsgLogOnly);
}

// The jump button passes the dialog's position to the goto callback and closes the dialog as OK.
// The mode chosen on the radio buttons is saved as well, so button 2 becomes kDaxMsgScreen.
TEST_F(DialogFixture, TheJumpButtonGoesToThePositionAndClosesAsOk) {
    DaxMsgMgr mgr;
    GotoRecorder go;
    mgr.setGotoCallback(&go);
    DaxMsgDialog d(&mgr, 2600, "over there", DaxMapPositionI(12, 7));
    d.modeButton(2).setSelected(true);
    EXPECT_TRUE(d.pressThird());
    ASSERT_EQ(go.positions.size(), 1u);
    EXPECT_EQ(go.positions[0], DaxMapPositionI(12, 7));
    EXPECT_EQ(d.result(), kDaxDialogOk);
    EXPECT_EQ(mgr.modeOf(2600), kDaxMsgScreen);

    // Without a goto callback the button only closes the dialog.
    mgr.setGotoCallback(nullptr);
    // With no goto callback, the jump button still returns true and closes the dialog as OK. The
    // recorder gains no position.
    DaxMsgDialog e(&mgr, 2601, "over there", DaxMapPositionI(1, 1));
    EXPECT_TRUE(e.pressThird());
    EXPECT_EQ(e.result(), kDaxDialogOk);
    EXPECT_EQ(go.positions.size(), 1u);
}

// ---------------------------------------------------------------------------
// Class-1 messages on the running loop, and the on-screen list.

class PlainScreen : public DaxSubMenuIfc {
public:
    gcn::Container* getContainer() override { return &container; }
    gcn::Container container;
};

class QuietCallback : public DaxLoopGameCallback {
public:
    // Returning false from dialogsBlocked leaves the loop free to show the dialogs the tests
    // stack.
    void updateGame() override {}
    void windowClosing() override {}
    bool dialogsBlocked() override { return false; }
};

// A started game loop with manual ticks on a plain screen; puts back the
// message manager's sink when it goes.
class RunningLoop {
public:
    // Registers menu 1 as a PlainScreen and requests it before the loop starts. Manual ticks mean
    // a step does work only after addPendingTicks.
    RunningLoop() {
        handler_.registerMenu(1, [](int) { return new PlainScreen; }, 1, false, false);
        handler_.requestState(1);
        loop_ = std::make_unique<DaxGameLoop>(&callback_);
        loop_->setManualTicks(true);
        loop_->start();
    }
    // Finishes the loop before destroying it, then deletes the menu instances. Last, it puts back
    // the sink saved before the loop started.
    ~RunningLoop() {
        loop_->finish();
        loop_.reset();
        handler_.deleteAllInstances();
        dax_msgmgr.setDialogSink(before_);
    }
    DaxGameLoop& loop() { return *loop_; }

private:
    QuietCallback callback_;
    DaxMenuHandler handler_;
    // Initialised from its declaration when RunningLoop is constructed, before the constructor
    // body creates and starts the loop, so it holds the sink from before any loop.
    DaxMsgDialogSinkIfc* before_ = dax_msgmgr.dialogSink();
    std::unique_ptr<DaxGameLoop> loop_;
};

TEST_F(DialogFixture, WhileTheLoopRunsClassOneMessagesOpenDialogsOnItsStack) {
    {
        RunningLoop running;
        DaxGameLoop& loop = running.loop();
        // Starting the loop installs its dialog sink on the global manager.
        EXPECT_EQ(dax_msgmgr.dialogSink(), daxMsgDialogSink());

        dax_msgmgr.setMode(2777, kDaxMsgDialog);
        dax_msgmgr.setMode(1777, kDaxMsgScreen);
        const size_t listed = dax_msgmgr.screenCount();
        dax_msgmgr.post(2777, "a dialog message", DaxMapPositionI(4, 2));
        dax_msgmgr.postNoPos(1777, "a list message");
        // Only the message in dialog mode opens a dialog. The list message goes to the screen
        // list, which grows by one unless msg_num_lines_ already caps it.
        ASSERT_EQ(loop.dialogs().size(), 1u);
        auto* d = dynamic_cast<DaxMsgDialog*>(loop.dialogs().back());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->number(), 2777);
        EXPECT_EQ(d->textBox().getText(), "a dialog message");
        EXPECT_EQ(d->position(), DaxMapPositionI(4, 2));
        EXPECT_TRUE(d->thirdButton().isVisible());
        EXPECT_GE(dax_msgmgr.screenCount(), std::min<size_t>(listed + 1, dax_config.msg_num_lines_));
        EXPECT_EQ(dax_msgmgr.screenMessages().back().text_, "a list message");

        // The loop shows the dialog; Enter closes it and the next pass
        // deletes it.
        loop.addPendingTicks(1);
        loop.step();
        EXPECT_EQ(loop.dialogGui()->getTop(), &d->window());
        gcn::KeyEvent enter = keyPressEvent(gcn::Key::Enter);
        loop.keyPressed(enter);
        EXPECT_TRUE(d->isFinished());
        loop.addPendingTicks(1);
        loop.step();
        EXPECT_TRUE(loop.dialogs().empty());
        loop.finish();
        // finish clears the sink. The RunningLoop destructor then restores the one saved before
        // the loop.
        EXPECT_EQ(dax_msgmgr.dialogSink(), nullptr);
    }
}

// A post with the same number, text and position as an open dialog does not open a second one.
// Five identical posts, one at another position and one with another text give 3 dialogs. The
// history keeps all 7.
TEST_F(DialogFixture, AMessageThatStillWaitsInADialogIsNotStackedAgain) {
    {
        RunningLoop running;
        DaxGameLoop& loop = running.loop();
        dax_msgmgr.setMode(2778, kDaxMsgDialog);
        const size_t history = dax_msgmgr.history().size();
        // A building posts the same message at every try while nobody reads
        // it; another text or another place is another message.
        for (int i = 0; i < 5; ++i) dax_msgmgr.post(2778, "no road", DaxMapPositionI(4, 2));
        dax_msgmgr.post(2778, "no road", DaxMapPositionI(5, 2));
        dax_msgmgr.post(2778, "no water", DaxMapPositionI(4, 2));
        EXPECT_EQ(loop.dialogs().size(), 3u);
        EXPECT_EQ(dax_msgmgr.history().size(), history + 7);
        // Once read, the message opens a dialog again.
        auto* first = dynamic_cast<DaxMsgDialog*>(loop.dialogs().front());
        ASSERT_NE(first, nullptr);
        // pressOk finishes the first dialog without a step, so it stays in the list. The repeated
        // post then adds a fourth dialog instead of being dropped.
        EXPECT_TRUE(first->pressOk());
        dax_msgmgr.post(2778, "no road", DaxMapPositionI(4, 2));
        EXPECT_EQ(loop.dialogs().size(), 4u);
    }
}

// The game runs on while message dialogs wait, and a script may post a new
// text every period: its messages open dialogs only while fewer than
// kDaxMsgMaxWaitingForScripts wait, the rest is logged and kept in the
// history. The framework's own messages open theirs as before.
TEST_F(DialogFixture, AScriptsMessagesOpenABoundedNumberOfDialogs) {
    // At debug level 2 the line about a refused script message is logged. clearConsole removes
    // older lines that loggedContaining could otherwise match.
    const int saved_level = dax_config.debug_level_;
    dax_config.debug_level_ = 2;
    clearConsole();
    {
        RunningLoop running;
        DaxGameLoop& loop = running.loop();
        dax_msgmgr.setMode(2779, kDaxMsgDialog);
        const size_t history = dax_msgmgr.history().size();
        // Posts four times the cap from a script. Only the first kDaxMsgMaxWaitingForScripts open
        // dialogs, but every post reaches the history.
        const size_t posts = kDaxMsgMaxWaitingForScripts * 4;
        for (size_t i = 0; i < posts; ++i) dax_msgmgr.postFromScript(2779, "report " + std::to_string(i));
        EXPECT_EQ(loop.dialogs().size(), kDaxMsgMaxWaitingForScripts);
        EXPECT_EQ(DaxMsgDialog::waitingCount(), kDaxMsgMaxWaitingForScripts);
        EXPECT_EQ(dax_msgmgr.history().size(), history + posts);
        EXPECT_TRUE(loggedContaining("m: 2779 of a script opens no dialog: " +
                                     std::to_string(kDaxMsgMaxWaitingForScripts) + " message dialogs wait already"));
        // post, unlike postFromScript, is not limited by the cap, so the loop ends up with cap + 1
        // dialogs.
        dax_msgmgr.post(2779, "the framework's own", DaxMapPositionI(1, 1));
        EXPECT_EQ(loop.dialogs().size(), kDaxMsgMaxWaitingForScripts + 1);
        // Once fewer wait, a script's message opens a dialog again.
        for (int i = 0; i < 2; ++i) {
            auto* read = dynamic_cast<DaxMsgDialog*>(loop.dialogs()[static_cast<size_t>(i)]);
            ASSERT_NE(read, nullptr);
            EXPECT_TRUE(read->pressOk());
        }
        dax_msgmgr.postFromScript(2779, "after two were read");
        EXPECT_EQ(DaxMsgDialog::waitingCount(), kDaxMsgMaxWaitingForScripts);
        EXPECT_TRUE(DaxMsgDialog::isWaiting(2779, "after two were read", DaxMapPositionI::none()));
    }
    // Restored after the block, once the loop and its dialogs are gone.
    dax_config.debug_level_ = saved_level;
}

TEST_F(DialogFixture, WithoutALoopTheSinkOnlyLogs) {
    // With no global game loop, the dialog sink has nowhere to stack a dialog. The post still
    // reaches the manager's history.
    ASSERT_EQ(dax_game_loop, nullptr);
    DaxMsgMgr mgr;
    mgr.setDialogSink(daxMsgDialogSink());
    mgr.postNoPos(2800, "nobody to show it");
    EXPECT_EQ(mgr.history().size(), 1u);
}

// A screen of 800 x 600 on the message base, with the bar added.
class MsgScreen : public DaxMenuScreenMsgBase {
public:
    // The message bar is placed at 0,0 here. The checks below expect logic to move it to its place
    // on the 800 x 600 screen.
    explicit MsgScreen(DaxMsgMgr* mgr) : DaxMenuScreenMsgBase(mgr) {
        setSize(800, 600);
        add(&messageBar(), 0, 0);
    }
    // Counts the visible message buttons; hidden buttons stand for empty slots in the list.
    int visibleButtons() {
        int n = 0;
        for (size_t i = 0; i < messageButtonCount(); ++i) {
            n += messageButton(i).isVisible() ? 1 : 0;
        }
        return n;
    }
};

TEST_F(DialogFixture, TheMessageBarShowsOneButtonPerQueuedMessage) {
    // msg_num_lines_ sets how many message buttons the screen builds, 4 here.
    dax_config.msg_num_lines_ = 4;
    dax_config.msg_show_x_ = 0;
    dax_config.msg_show_y_ = 30;
    DaxMsgMgr mgr;
    MsgScreen screen(&mgr);
    ASSERT_EQ(screen.messageButtonCount(), 4u);
    EXPECT_EQ(screen.getContainer(), &screen);
    screen.logic();
    // With no messages the bar is hidden. Buttons past the last message are disabled.
    EXPECT_FALSE(screen.messageBar().isVisible());
    EXPECT_EQ(screen.visibleButtons(), 0);

    mgr.postNoPos(101, "one");
    mgr.postNoPos(102, "two, a longer text");
    screen.logic();
    EXPECT_TRUE(screen.messageBar().isVisible());
    EXPECT_EQ(screen.visibleButtons(), 2);
    EXPECT_EQ(screen.messageButton(0).getCaption(), "one");
    EXPECT_EQ(screen.messageButton(1).getCaption(), "two, a longer text");
    EXPECT_TRUE(screen.messageButton(1).isEnabled());
    EXPECT_FALSE(screen.messageButton(2).isEnabled());
    // Centred at msg_show_y, two buttons high.
    const gcn::ButtonVBar& bar = screen.messageBar();
    // When msg_show_x_ is 0 the bar is centred across the 800 pixels. With a nonzero value, as
    // below, the bar sits at that x.
    EXPECT_EQ(bar.getX(), (800 - bar.getWidth()) / 2);
    EXPECT_EQ(bar.getY(), 30);
    // Each button takes its height plus 2, and 2 more are added. With buttons 20 high, two of them
    // give 2 + 2 * 22 = 46.
    EXPECT_EQ(bar.getHeight(), 2 + 2 * (screen.messageButton(0).getHeight() + 2));
    EXPECT_EQ(screen.messageButton(0).getBaseColor(), dax_config.button_color_);

    dax_config.msg_show_x_ = 15;
    for (int i = 0; i < 3; ++i) {
        mgr.postNoPos(103 + i, "more " + std::to_string(i));
    }
    screen.logic();
    EXPECT_EQ(bar.getX(), 15);
    // Five posts into four lines push out the oldest, so button 0 now shows the second message.
    EXPECT_EQ(screen.visibleButtons(), 4);  // the fifth pushed the first out
    EXPECT_EQ(screen.messageButton(0).getCaption(), "two, a longer text");
    EXPECT_EQ(screen.messageButton(3).getCaption(), "more 2");

    // Messages time out one per frame, and the buttons follow.
    const uint32_t late = mgr.screenMessages().back().real_time_ + dax_config.msg_show_timeout_ * 100 + 1;
    // Each frame removes one timed-out message, so two frames leave 2 of the 4. The buttons change
    // only on the next logic call.
    mgr.frame(late);
    mgr.frame(late);
    screen.logic();
    EXPECT_EQ(screen.visibleButtons(), 2);
    EXPECT_EQ(screen.messageButton(0).getCaption(), "more 1");
    mgr.frame(late);
    mgr.frame(late);
    screen.logic();
    EXPECT_FALSE(screen.messageBar().isVisible());
}

TEST_F(DialogFixture, AClickedMessageOpensTheDialogOfTheMessageThePlayerSaw) {
    dax_config.msg_num_lines_ = 4;
    DaxMsgMgr mgr;
    MsgScreen screen(&mgr);
    // A loop that has not been started still collects the dialogs that a clicked message button
    // opens.
    DaxGameLoop loop(nullptr);
    mgr.post(201, "first", DaxMapPositionI(1, 2));
    mgr.postNoPos(202, "second");
    mgr.postNoPos(203, "third");
    screen.logic();

    // Button 1 showed "second" at the last logic call, so it opens message 202.
    EXPECT_TRUE(screen.messageButton(1).fireAction());
    ASSERT_EQ(loop.dialogs().size(), 1u);
    auto* d = dynamic_cast<DaxMsgDialog*>(loop.dialogs().back());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->number(), 202);
    EXPECT_EQ(d->textBox().getText(), "second");

    // The list moves on between the last logic tick and the click: the
    // button still opens what it showed, and one past the list is no crash.
    const uint32_t late = mgr.screenMessages().back().real_time_ + dax_config.msg_show_timeout_ * 100 + 1;
    mgr.frame(late);
    mgr.frame(late);
    ASSERT_EQ(mgr.screenCount(), 1u);
    // Only "third" remains in the list, yet buttons 2 and 0 still open 203 and 201 as shown at the
    // last logic call. Message 201 keeps its position. Button 2 is past the end of the one-entry
    // list.
    EXPECT_TRUE(screen.messageButton(2).fireAction());
    EXPECT_TRUE(screen.messageButton(0).fireAction());
    ASSERT_EQ(loop.dialogs().size(), 3u);
    auto* third = dynamic_cast<DaxMsgDialog*>(loop.dialogs()[1]);
    auto* first = dynamic_cast<DaxMsgDialog*>(loop.dialogs()[2]);
    ASSERT_NE(third, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(third->number(), 203);
    EXPECT_EQ(first->number(), 201);
    EXPECT_EQ(first->position(), DaxMapPositionI(1, 2));

    // Another source is not a message button.
    gcn::Button other("other");
    // An action from a button that is not one of the message buttons opens no dialog.
    screen.action(gcn::ActionEvent(&other, ""));
    EXPECT_EQ(loop.dialogs().size(), 3u);
}

}  // namespace
