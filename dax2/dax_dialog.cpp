/*
 * Implements the framework's dialogs and the on-screen message list. DaxDialogBase builds a window
 * with a content container and a row of ok, third and cancel buttons, and records in result_ which
 * button closed it; DaxDialog and DaxMsgDialog fill the content and then call adjustSize. Each
 * DaxMsgDialog enters a static list of live message dialogs while it exists, and the sink checks
 * that list before pushing another one onto dax_game_loop. DaxMenuScreenMsgBase rebuilds its
 * message buttons on every logic tick from the manager's screen queue and keeps a copy of what it
 * showed, so that a click opens that message's dialog.
 */
#include "dax2/dax_dialog.h"

#include <allegro5/allegro.h>

#include <algorithm>
#include <memory>

#include "dax2/dax_error.h"
#include "dax2/dax_gameloop.h"
#include "dax2/dax_ini.h"
#include "dax2/dax_platform.h"
#include "gcn/font.hpp"
#include "gcn/key.hpp"

namespace {

// Gaps of the dialog layout, in pixels.
constexpr int kGap = 8;
// Passed to setPadding in the constructor; adjustSize reads it back through getPadding for the
// window's width.
constexpr int kWindowPadding = 3;

// Texts of the message dialog.
constexpr int kTextOk = 100;
// Radio captions in the order of radio_, which chosenMode maps to dialog, screen and log.
constexpr int kTextModeDialog = 110;
constexpr int kTextModeScreen = 111;
constexpr int kTextModeLog = 112;

// Names the radio group of each message dialog: groups are global by name.
int g_msg_dialog_counter = 0;

// Both colours are set so that a button looks the same in every state.
void colourButton(gcn::Button& b) {
    b.setBaseColor(dax_config.button_color_);
    b.setBackgroundColor(dax_config.button_color_);
}

}  // namespace

// al_get_current_display is only asked once Allegro runs; before that, and with no current
// display, the fixed 1024 x 768 size is used.
void daxDialogDisplaySize(int& width, int& height) {
    ALLEGRO_DISPLAY* d = al_is_system_installed() ? al_get_current_display() : nullptr;
    if (d) {
        width = al_get_display_width(d);
        height = al_get_display_height(d);
    } else {
        width = 1024;
        height = 768;
    }
}

// A null fallback gives an empty string, never a null pointer.
std::string daxTextOr(int number, const char* fallback) {
    if (dax_strings.hasString(number)) {
        return dax_strings.get(number);
    }
    return fallback ? fallback : "";
}

// ---------------------------------------------------------------------------
// DaxDialogBase

DaxDialogBase::DaxDialogBase(const char* caption, const char* ok_text, const char* cancel_text,
                             const char* third_text)
    : window_(caption), third_(third_text), ok_(ok_text), cancel_(cancel_text) {
    window_.setPadding(kWindowPadding);
    window_.setBaseColor(dax_config.back_color_);
    window_.setBackgroundColor(dax_config.back_color_);
    // A null or empty caption leaves the title bar height as the window has it.
    if (caption && *caption) {
        window_.setTitleBarHeight(static_cast<unsigned>(window_.getFont()->getHeight()));
    }
    content_.setOpaque(false);
    window_.add(&content_);

    // This dialog listens to all three buttons, so action() sees every click, and each button goes
    // into the window.
    for (gcn::Button* b : {&third_, &ok_, &cancel_}) {
        colourButton(*b);
        b->addActionListener(this);
        window_.add(b);
    }
    // The ok button is always enabled and visible. A missing text hides and disables the third or
    // cancel button, so action() ignores it and its fireAction returns false.
    third_.setEnabled(third_text != nullptr);
    third_.setVisible(third_text != nullptr);
    cancel_.setEnabled(cancel_text != nullptr);
    cancel_.setVisible(cancel_text != nullptr);
    window_.addMouseListener(this);
}

// Members are destroyed after this body, so the listeners are detached while the dialog is still
// whole.
DaxDialogBase::~DaxDialogBase() {
    window_.removeMouseListener(this);
    for (gcn::Button* b : {&third_, &ok_, &cancel_}) {
        b->removeActionListener(this);
    }
}

gcn::Container* DaxDialogBase::getContainer() {
    // Only the first call stamps the time. If daxRealTime happens to return 0, the stamp stays 0
    // and the next call stamps again.
    if (shown_time_ == 0) {
        shown_time_ = daxRealTime();
    }
    return &window_;
}

void DaxDialogBase::action(const gcn::ActionEvent& event) {
    gcn::Widget* source = event.getSource();
    // result_ is set before the hook runs, so isFinished turns true (all three results are above
    // 0) even if the hook closes as another button.
    if (source == &ok_ && ok_.isEnabled()) {
        result_ = kDaxDialogOk;
        onOk();
    } else if (source == &cancel_ && cancel_.isEnabled()) {
        result_ = kDaxDialogCancel;
        onCancel();
    } else if (source == &third_ && third_.isEnabled()) {
        result_ = kDaxDialogThird;
        onThirdButton();
    }
}

// A dialog without a cancel button, such as a message dialog, closes as ok.
bool DaxDialogBase::pressCancelOrOk() { return cancel_.isEnabled() ? pressCancel() : pressOk(); }

void DaxDialogBase::keyPressed(gcn::KeyEvent& event) {
    // Escape and Enter act only on an unconsumed event, but the base screen keys always run
    // afterwards.
    if (!event.isConsumed()) {
        const int key = event.getKey().getValue();
        if (key == gcn::Key::Escape) {
            if (cancel_.isEnabled()) {
                cancel_.fireActionAndConsume(event);
            } else {
                ok_.fireActionAndConsume(event);
            }
        } else if (key == gcn::Key::Enter) {
            ok_.fireActionAndConsume(event);
        }
    }
    DaxSubMenuIfc::keyPressed(event);
}

void DaxDialogBase::mouseClicked(gcn::MouseEvent& event) {
    if (event.getButton() != gcn::MouseEvent::Right) {
        return;
    }
    // The right click is consumed even when it comes too early to close the dialog.
    event.consume();
    rightClick(daxRealTime());
}

bool DaxDialogBase::rightClick(uint32_t now) {
    // A right click meant for the map a moment before the dialog opened must
    // not close it unseen. Ages are unsigned differences: the clock wraps.
    const uint32_t shown_for = now - shown_time_;
    // min_open_time_ is in seconds and now is in hundredths. With 0.5 s the limit is 50: shown at
    // 1000, a click at 1040 (40) is refused and one at 1050 closes. Across the wrap, shown
    // 0xFFFFFFF0 and now 0x20 gives 48. Before getContainer shown_time_ is 0, so the age is now
    // itself.
    if (static_cast<double>(shown_for) < static_cast<double>(min_open_time_) * 100.0) {
        return false;
    }
    return pressCancelOrOk();
}

void DaxDialogBase::adjustSize() {
    content_.resizeToContent();
    const int cw = content_.getWidth();
    const int ch = content_.getHeight();

    // The button row width is the visible buttons plus one kGap between each pair.
    int row = ok_.getWidth();
    if (third_.isVisible()) {
        row += third_.getWidth() + kGap;
    }
    if (cancel_.isVisible()) {
        row += cancel_.getWidth() + kGap;
    }
    const int caption_w = window_.getFont()->getWidth(window_.getCaption());
    // Example: content 200 wide, ok 60, cancel 70 and caption 100 give a row of 138 and inner =
    // 200 + 16 = 216, so the window is 222 wide with padding 3.
    const int inner = std::max({cw, row, caption_w}) + 2 * kGap;
    const int pad = static_cast<int>(window_.getPadding());
    const int title = static_cast<int>(window_.getTitleBarHeight());
    window_.setSize(inner + 2 * pad, title + ok_.getHeight() + ch + 4 * kGap);

    // Continuing that example, the content sits at x 8 and the buttons start at (216 - 138) / 2 =
    // 39, laid out as ok, third, cancel.
    content_.setPosition((inner - cw) / 2, kGap);
    const int button_y = ch + 2 * kGap;
    int x = (inner - row) / 2;
    ok_.setPosition(x, button_y);
    x += ok_.getWidth() + kGap;
    if (third_.isVisible()) {
        third_.setPosition(x, button_y);
        x += third_.getWidth() + kGap;
    }
    if (cancel_.isVisible()) {
        cancel_.setPosition(x, button_y);
    }

    int dw = 0;
    int dh = 0;
    daxDialogDisplaySize(dw, dh);
    // A window larger than the display gets a negative position.
    window_.setPosition((dw - window_.getWidth()) / 2, (dh - window_.getHeight()) / 2);
}

// ---------------------------------------------------------------------------
// DaxDialog

int DaxDialog::wrapWidth(int caption_width, int display_width) {
    // The min is applied last, so on a narrow display three quarters wins. Caption 300 on 1024
    // gives 512; caption 900 gives 768.
    int w = caption_width;
    w = std::max(w, display_width / 2);
    w = std::min(w, display_width * 3 / 4);
    return w;
}

DaxDialog::DaxDialog(const char* caption, const char* text, const char* ok_text, const char* cancel_text,
                     const char* third_text)
    : DaxDialogBase(caption, ok_text, cancel_text, third_text) {
    text_box_.setEditable(false);
    text_box_.setBackgroundColor(dax_config.button_color_);
    text_box_.setBaseColor(dax_config.button_color_);
    int dw = 0;
    int dh = 0;
    daxDialogDisplaySize(dw, dh);
    // The caption is measured in the text box's font, the font the text is wrapped in.
    const int caption_w = text_box_.getFont()->getWidth(caption ? caption : "");
    text_box_.setTextWrapped(text ? text : "", wrapWidth(caption_w, dw));
    content_.add(&text_box_, 0, 0);
    adjustSize();
}

// ---------------------------------------------------------------------------
// DaxMsgDialog

namespace {

// The third button exists only for a message that has a place on the map.
bool hasMapPosition(DaxMapPositionI pos) { return pos.x >= 0 && pos.y >= 0; }

// Every message dialog alive, so that a message is not stacked twice.
std::vector<const DaxMsgDialog*>& liveMsgDialogs() {
    static std::vector<const DaxMsgDialog*> dialogs;
    return dialogs;
}

}  // namespace

DaxMsgDialog::DaxMsgDialog(DaxMsgMgr* mgr, int number, const std::string& text, DaxMapPositionI pos)
    : DaxDialogBase("", daxTextOr(kTextOk, "OK").c_str(), nullptr, hasMapPosition(pos) ? "--->>" : nullptr),
      mgr_(mgr),
      number_(number),
      text_(text),
      pos_(pos) {
    // A message dialog stays up longer than the base 0.5 s before a right click can close it.
    min_open_time_ = 1.5f;
    // Registered here and removed in the destructor, so isWaiting and waitingCount see exactly the
    // dialogs that exist.
    liveMsgDialogs().push_back(this);

    text_box_.setEditable(false);
    text_box_.setBackgroundColor(dax_config.button_color_);
    text_box_.setBaseColor(dax_config.button_color_);
    text_box_.setText(text);

    // Radio groups are global by name, so each dialog gets a fresh number and its choice cannot
    // unselect another dialog's buttons.
    const std::string group = std::to_string(++g_msg_dialog_counter);
    const std::string captions[3] = {daxTextOr(kTextModeDialog, "dialog"), daxTextOr(kTextModeScreen, "screen"),
                                     daxTextOr(kTextModeLog, "log")};
    const int mode = mgr_ ? mgr_->modeOf(number_) : kDaxMsgDialog;
    for (int i = 0; i < 3; ++i) {
        radio_[i].setCaption(captions[i]);
        radio_[i].setGroup(group);
        radio_[i].adjustSize();
        hbar_.add(&radio_[i]);
    }
    // The clamp keeps the index in range: a mode of 0 selects the first button and 7 selects the
    // third.
    radio_[std::clamp(mode, 1, 3) - 1].setSelected(true);

    vbar_.setSpacingAndMargin(0, 0);
    vbar_.add(&text_box_);
    vbar_.add(&hbar_);
    // The inner bar is laid out first so that the outer one sees its final size.
    hbar_.layout();
    vbar_.layout();
    content_.add(&vbar_, 0, 0);
    adjustSize();
}

DaxMsgDialog::~DaxMsgDialog() {
    auto& live = liveMsgDialogs();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

bool DaxMsgDialog::isWaiting(int number, const std::string& text, DaxMapPositionI pos) {
    for (const DaxMsgDialog* d : liveMsgDialogs()) {
        // A dialog that is finished but not yet deleted no longer counts as waiting.
        if (d->number_ == number && d->pos_ == pos && d->text_ == text && d->result() == kDaxDialogOpen) return true;
    }
    return false;
}

size_t DaxMsgDialog::waitingCount() {
    size_t n = 0;
    for (const DaxMsgDialog* d : liveMsgDialogs()) {
        n += d->result() == kDaxDialogOpen ? 1 : 0;
    }
    return n;
}

int DaxMsgDialog::chosenMode() const {
    if (radio_[0].isSelected()) {
        return kDaxMsgDialog;
    }
    if (radio_[1].isSelected()) {
        return kDaxMsgScreen;
    }
    // Falls back to log-only when neither of the first two buttons is selected.
    return kDaxMsgLogOnly;
}

void DaxMsgDialog::onOk() {
    if (mgr_) {
        // Only closing as ok stores the choice; the third button reaches here through pressOk.
        mgr_->setMode(number_, chosenMode());
    }
}

void DaxMsgDialog::onThirdButton() {
    if (mgr_ && mgr_->gotoCallback()) {
        mgr_->gotoCallback()->gotoPosition(pos_);
    }
    // Closes as ok, so the chosen class is stored too.
    pressOk();
}

// ---------------------------------------------------------------------------
// DaxMenuScreenMsgBase

DaxMenuScreenMsgBase::DaxMenuScreenMsgBase(DaxMsgMgr* mgr) : msgmgr_(mgr) {
    msg_bar_.setSpacingAndMargin(2, 2);
    msg_bar_.setBaseColor(dax_config.back_color_);
    msg_bar_.setBackgroundColor(dax_config.back_color_);
    // A negative setting gives no buttons at all.
    const int lines = std::max(0, dax_config.msg_num_lines_);
    msg_buttons_.reserve(static_cast<size_t>(lines));
    for (int i = 0; i < lines; ++i) {
        // The unique_ptr holds the button until it is stored; the vector then owns it, and the
        // destructor deletes it.
        auto button = std::make_unique<gcn::Button>();
        colourButton(*button);
        button->setVisible(false);
        button->setEnabled(false);
        button->addActionListener(this);
        msg_bar_.add(button.get());
        msg_buttons_.push_back(button.release());
    }
    msg_bar_.setVisible(false);
}

DaxMenuScreenMsgBase::~DaxMenuScreenMsgBase() {
    // A dying button leaves the bar by itself.
    for (gcn::Button* b : msg_buttons_) {
        delete b;
    }
    msg_buttons_.clear();
}

void DaxMenuScreenMsgBase::logic() {
    const std::deque<DaxMessage>& queue = msgmgr_->screenMessages();
    // Queued messages beyond the button count are not shown. shown_ copies the shown ones so that
    // a later click uses them.
    const size_t n = std::min(queue.size(), msg_buttons_.size());
    shown_.assign(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(n));
    // The bar first: a button counts as visible only inside a visible bar.
    msg_bar_.setVisible(n > 0);
    for (size_t i = 0; i < msg_buttons_.size(); ++i) {
        gcn::Button* b = msg_buttons_[i];
        const bool used = i < n;
        if (used) {
            b->setCaption(shown_[i].text_);
        }
        b->setVisible(used);
        b->setEnabled(used);
    }
    // Only visible buttons take part in the layout, so the bar shrinks to the messages shown.
    msg_bar_.layout(gcn::kLayoutVisible);
    // An x of 0 centres the bar on this screen's width.
    const int x = dax_config.msg_show_x_ == 0 ? (getWidth() - msg_bar_.getWidth()) / 2 : dax_config.msg_show_x_;
    msg_bar_.setPosition(x, dax_config.msg_show_y_);
    gcn::Container::logic();
}

void DaxMenuScreenMsgBase::action(const gcn::ActionEvent& event) {
    auto it = std::find(msg_buttons_.begin(), msg_buttons_.end(), event.getSource());
    if (it == msg_buttons_.end()) {
        return;
    }
    const size_t i = static_cast<size_t>(it - msg_buttons_.begin());
    // A button beyond the last snapshot, or no running game loop, opens nothing.
    if (i >= shown_.size() || !dax_game_loop) {
        return;
    }
    const DaxMessage& msg = shown_[i];
    dax_game_loop->pushDialog(new DaxMsgDialog(msgmgr_, msg.number_, msg.text_, msg.pos_));
}

// ---------------------------------------------------------------------------
// The message-dialog sink

void DaxMsgDialogSink::showMessageDialog(DaxMsgMgr& mgr, const DaxMessage& msg) {
    if (!dax_game_loop) {
        daxLogMessage(3, 1, "m: %d no message dialog can be shown", msg.number_);
        return;
    }
    // Stops the same number, text and position from stacking while its dialog is still open.
    if (DaxMsgDialog::isWaiting(msg.number_, msg.text_, msg.pos_)) {
        daxLogMessage(3, 1, "m: %d waits in a dialog already", msg.number_);
        return;
    }
    // The cap applies only to messages from scripts; other messages always open a dialog.
    if (msg.from_script_ && DaxMsgDialog::waitingCount() >= kDaxMsgMaxWaitingForScripts) {
        daxLogMessage(2, 1, "m: %d of a script opens no dialog: %d message dialogs wait already", msg.number_,
                      static_cast<int>(kDaxMsgMaxWaitingForScripts));
        return;
    }
    dax_game_loop->pushDialog(new DaxMsgDialog(&mgr, msg.number_, msg.text_, msg.pos_));
}

DaxMsgDialogSink* daxMsgDialogSink() {
    // A function-local static, so every caller gets the same sink.
    static DaxMsgDialogSink sink;
    return &sink;
}

void daxInstallMsgDialogSink() { dax_msgmgr.setDialogSink(daxMsgDialogSink()); }

void daxRemoveMsgDialogSink() {
    // Clears only its own sink, so a sink installed by someone else stays in place.
    if (dax_msgmgr.dialogSink() == daxMsgDialogSink()) {
        dax_msgmgr.setDialogSink(nullptr);
    }
}
