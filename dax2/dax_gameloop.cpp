/*
 * Drives the program's frame loop on an Allegro event queue. Each step drains the queued events
 * into the gui input, repairing lone print-screen releases, and counts frame-timer ticks and
 * stats-timer seconds. frame() then takes the menu handler's new top widget and the top dialog,
 * runs the pending ticks through daxRunLogicTicks, draws both guis and the overlays, and flips. A
 * constructed loop becomes the global dax_game_loop until it is destroyed; step starts the loop on
 * demand, and finish undoes start. The loop owns the dialogs pushed on it and deletes each one
 * when it finishes or when the loop goes. Ending, by window close or end signal, asks the menu
 * handler for state 0, and the loop stops once the handler's current state quits.
 */
#include "dax2/dax_gameloop.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "al5gcn/allegro5graphics.hpp"
#include "al5gcn/allegro5input.hpp"
#include "dax2/dax_clock.h"
#include "dax2/dax_dialog.h"
#include "dax2/dax_dialog_ifc.h"
#include "dax2/dax_error.h"
#include "dax2/dax_ini.h"
#include "dax2/dax_menu_ifc.h"
#include "dax2/dax_msg.h"
#include "dax2/dax_platform.h"
#include "gcn/color.hpp"
#include "gcn/font.hpp"
#include "gcn/gui.hpp"
#include "gcn/rectangle.hpp"
#include "gcn/widgets/container.hpp"

// The loop most recently constructed and not yet destroyed; each constructor keeps the former
// value in previous_.
DaxGameLoopIfc* dax_game_loop = nullptr;
// This second's counts and perf-counter times, plus the last second's figures that drawStatistics
// shows.
DaxLoopStats dax_loop_stats;

namespace {

const char* const kLoopSrc = "dax2/dax_gameloop";

// Alpha 180 makes the overlay backing translucent.
const gcn::Color kConsoleBack(0, 0, 0, 180);
const gcn::Color kConsoleText(255, 255, 255, 255);

}  // namespace

// Moves the counts into last_* and turns each time into a percent of frequency: with frequency
// 1000000 and logic_time 250000, last_logic_pct is 25. A frequency of 0 is treated as 1 so the
// division cannot fail. The figures cover every pass since the previous roll.
void DaxLoopStats::rollSecond(uint64_t frequency) {
    if (frequency == 0) {
        frequency = 1;
    }
    last_ticks = ticks;
    last_flips = flips;
    last_passes = passes;
    last_logic_pct = static_cast<int>(logic_time * 100 / frequency);
    last_draw_pct = static_cast<int>(draw_time * 100 / frequency);
    last_flip_pct = static_cast<int>(flip_time * 100 / frequency);
    ticks = flips = passes = 0;
    logic_time = draw_time = flip_time = 0;
}

// Runs gui logic once per pending tick and the game tick alongside it when no dialog is on top.
// For example, with catches_up, max_skip 2 and pending 10, four ticks run (i reaches 3) and
// dropped is 6.
DaxTickResult daxRunLogicTicks(int& pending, const DaxTickStep& step, const std::function<void()>& gui_logic,
                               const std::function<void()>& game_tick) {
    DaxTickResult r;
    // Starts at -1 so the first tick counts as 0 against max_skip.
    int i = -1;
    while (pending > 0) {
        gui_logic();
        ++r.ticks;
        --pending;
        ++i;
        r.logic_ran = true;
        // With a dialog on top only gui logic runs: the game stands still and no ticks are
        // dropped.
        if (!step.dialog_on_top) {
            if (step.runs_game) {
                game_tick();
                ++r.game_ticks;
            }
            if (step.catches_up && i > step.max_skip) {
                // After a long stall the game jumps ahead a little and
                // forgets the rest rather than running minutes of ticks.
                r.dropped = pending;
                pending = 0;
                break;
            }
        }
        // A state that does not catch up runs one tick per call; the rest stay in pending for
        // later frames.
        if (!step.catches_up) {
            break;
        }
    }
    return r;
}

// Returns the events to feed to the gui input in order, with the given event always last. Only
// print-screen key events are tracked; any other event comes back alone.
std::vector<ALLEGRO_EVENT> DaxPrintScreenFix::process(const ALLEGRO_EVENT& event) {
    std::vector<ALLEGRO_EVENT> out;
    if (event.keyboard.keycode == ALLEGRO_KEY_PRINTSCREEN) {
        if (event.type == ALLEGRO_EVENT_KEY_DOWN) {
            down_ = true;
        } else if (event.type == ALLEGRO_EVENT_KEY_UP) {
            if (down_) {
                down_ = false;
            } else {
                // Some platforms take the press for themselves and send only
                // the release: make up the press the gui expects.
                ALLEGRO_EVENT down = event;
                // The made-up events are copies of the release, so they keep its keycode and
                // display.
                down.type = ALLEGRO_EVENT_KEY_DOWN;
                down.keyboard.repeat = false;
                out.push_back(down);
                ALLEGRO_EVENT chr = event;
                chr.type = ALLEGRO_EVENT_KEY_CHAR;
                chr.keyboard.repeat = false;
                out.push_back(chr);
            }
        }
    }
    out.push_back(event);
    return out;
}

DaxGameLoop::DaxGameLoop(DaxLoopGameCallback* callback)
    : callback_(callback), queue_(al_create_event_queue()), previous_(dax_game_loop) {
    dax_game_loop = this;
}

DaxGameLoop::~DaxGameLoop() {
    if (started_) {
        finish();
    }
    // A loop destroyed out of order leaves the global to whichever loop holds it.
    if (dax_game_loop == this) {
        dax_game_loop = previous_;
    }
    // The loop owns the dialogs pushed on it; those still open go with it.
    std::deque<DaxDialogIfc*> left;
    // The deletes run on a local copy, so dialogs_ is already empty while they run.
    left.swap(dialogs_);
    for (DaxDialogIfc* d : left) {
        delete d;
    }
}

// Must come before start so that start has timers to run. A normal_fps of 0 or less leaves no
// frame timer, and then frame gives each frame one tick.
void DaxGameLoop::readConfig(const char* ini_path) {
    daxIniOpenBase(ini_path);
    settings_.read();

    if (settings_.normal_fps > 0) {
        frame_timer_.reset(al_create_timer(1.0 / settings_.normal_fps));
        if (frame_timer_ && queue_) {
            al_register_event_source(queue_.get(), al_get_timer_event_source(frame_timer_.get()));
        }
    }
    stats_timer_.reset(al_create_timer(1.0));
    if (stats_timer_ && queue_) {
        al_register_event_source(queue_.get(), al_get_timer_event_source(stats_timer_.get()));
    }
}

void DaxGameLoop::start() {
    input_ = std::make_unique<gcn::Allegro5Input>();
    if (!settings_.keyboard_repeat) {
        input_->setIgnoreKeyRepeat(true);
    }
    // Both guis share one input and one graphics object, and the loop listens to global keys on
    // each.
    graphics_ = std::make_unique<gcn::Allegro5Graphics>();
    perf_frequency_ = daxPerfFrequency();

    screen_gui_ = std::make_unique<gcn::Gui>();
    dialog_gui_ = std::make_unique<gcn::Gui>();
    for (gcn::Gui* gui : {screen_gui_.get(), dialog_gui_.get()}) {
        gui->setInput(input_.get());
        gui->setGraphics(graphics_.get());
        gui->addGlobalKeyListener(this);
    }

    connectInputSources(true);
    // With manual_ticks_ the frame timer stays stopped and frame adds no tick of its own.
    if (frame_timer_ && !manual_ticks_) {
        al_start_timer(frame_timer_.get());
    }
    if (stats_timer_) {
        al_start_timer(stats_timer_.get());
    }

    // A loop started again after finish begins with no backlog and a fresh print-screen tracker.
    pending_ticks_ = 0;
    seconds_ = 0;
    print_screen_ = DaxPrintScreenFix();
    daxInstallMsgDialogSink();  // class-1 messages open dialogs on this loop
    started_ = true;
    ended_ = false;
    ending_ = false;
}

// Undoes start and does nothing when not started. The timers stop but stay registered, so a later
// start can run them again.
void DaxGameLoop::finish() {
    if (!started_) {
        return;
    }
    started_ = false;
    daxRemoveMsgDialogSink();
    if (frame_timer_) {
        al_stop_timer(frame_timer_.get());
    }
    if (stats_timer_) {
        al_stop_timer(stats_timer_.get());
    }
    connectInputSources(false);
    for (gcn::Gui* gui : {screen_gui_.get(), dialog_gui_.get()}) {
        gui->removeGlobalKeyListener(this);
    }
    dialog_gui_.reset();
    screen_gui_.reset();
    graphics_.reset();
    input_.reset();
}

// Both directions compute the same list of sources from what is installed at the time of the call.
void DaxGameLoop::connectInputSources(bool connect) {
    if (!queue_) {
        return;
    }
    // Whatever of keyboard, mouse and display this process has: a loop
    // without them (tests, tools) still runs its logic.
    std::vector<ALLEGRO_EVENT_SOURCE*> sources;
    if (al_is_keyboard_installed()) {
        sources.push_back(al_get_keyboard_event_source());
    }
    if (al_is_mouse_installed()) {
        sources.push_back(al_get_mouse_event_source());
    }
    if (ALLEGRO_DISPLAY* d = al_get_current_display()) {
        sources.push_back(al_get_display_event_source(d));
    }
    for (ALLEGRO_EVENT_SOURCE* source : sources) {
        if (connect) {
            al_register_event_source(queue_.get(), source);
        } else {
            al_unregister_event_source(queue_.get(), source);
        }
    }
}

void DaxGameLoop::run() {
    start();
    while (step()) {
    }
    finish();
}

// One pass: drain every queued event, act on an end signal, then run one frame. Returns false once
// the loop has ended, including on the pass that ends it.
bool DaxGameLoop::step() {
    if (!started_) {
        start();
    }
    if (ended_) {
        return false;
    }
    ALLEGRO_EVENT event;
    while (queue_ && al_get_next_event(queue_.get(), &event)) {
        handleEvent(event);
    }
    const int sig = DaxEndSignals::pending();
    // An end signal is handled once, like a window close.
    if (sig != 0 && !ending_) {
        daxLogMessage(1, 1, "%s (%d): the program ends as when its window is closed", DaxEndSignals::name(sig), sig);
        endRun();
    }
    // Once ending, this frame leaves, whatever an event after the close
    // asked for.
    if (ending_ && dax_menu_handler && dax_menu_handler->requestedState() != 0) {
        dax_menu_handler->requestState(0);
    }
    frame();
    return !ended_;
}

// Runs up to max_passes steps and stops early when the loop ends or when until holds before a
// step. Returns the number of steps run, which is 0 when until holds at once.
int DaxGameLoop::runPasses(int max_passes, const std::function<bool()>& until) {
    if (!started_) {
        start();
    }
    int n = 0;
    while (n < max_passes && !ended_) {
        if (until && until()) {
            break;
        }
        step();
        ++n;
    }
    return n;
}

void DaxGameLoop::handleEvent(const ALLEGRO_EVENT& event) {
    switch (event.type) {
    case ALLEGRO_EVENT_KEY_DOWN:
    case ALLEGRO_EVENT_KEY_CHAR:
    case ALLEGRO_EVENT_KEY_UP:
        for (const ALLEGRO_EVENT& e : print_screen_.process(event)) {
            if (input_) {
                input_->pushInput(e);
            }
        }
        break;
    case ALLEGRO_EVENT_TIMER:
        if (stats_timer_ && event.timer.source == stats_timer_.get()) {
            ++seconds_;
        } else if (frame_timer_ && event.timer.source == frame_timer_.get()) {
            ++pending_ticks_;
        }
        break;
    case ALLEGRO_EVENT_DISPLAY_CLOSE:
        endRun();
        break;
    default:
        // Mouse and joystick events; display and user events are not ours.
        if (event.type < ALLEGRO_EVENT_TIMER && input_) {
            input_->pushInput(event);
        }
        break;
    }
}

// windowClosing is called only on the first end, while state 0 is requested on every call.
void DaxGameLoop::endRun() {
    if (!ending_) {
        ending_ = true;
        if (callback_) {
            callback_->windowClosing();
        }
    }
    if (dax_menu_handler) {
        dax_menu_handler->requestState(0);
    }
}

void DaxGameLoop::frame() {
    DaxMenuHandler* handler = dax_menu_handler;
    DAX_ASSERT(handler != nullptr);

    gcn::Container* new_top = handler->takeNewTopWidget();
    // A quitting state ends the loop before anything more is set up or drawn.
    if (handler->currentQuits()) {
        ended_ = true;
        return;
    }
    if (new_top) {
        screen_gui_->setTop(new_top);
        // Instances are deleted only after the gui points at the new top.
        handler->deleteUnneededInstances();
    }
    if (!screen_gui_->getTop()) {
        // Stops the program when no screen has ever been set.
        daxAssertFailed(kLoopSrc, 316, "no top widget for gui");
    }

    DaxDialogIfc* top = nullptr;
    // While dialogs are blocked the dialog gui keeps its old top and is still drawn, but it gets
    // no logic and no dialog can finish.
    if (!dialogs_.empty() && !(callback_ && callback_->dialogsBlocked())) {
        top = dialogs_.back();
    }
    if (top) {
        gcn::Container* c = top->getContainer();
        if (c != dialog_gui_->getTop()) {
            dialog_gui_->setTop(c);
        }
    }

    dax_msgmgr.frame();

    // Without a frame timer every frame runs one tick.
    if (!frame_timer_ && !manual_ticks_ && pending_ticks_ <= 0) {
        pending_ticks_ = 1;
    }
    uint64_t t0 = daxPerfCounter();
    DaxTickStep tick_step;
    tick_step.dialog_on_top = top != nullptr;
    tick_step.runs_game = handler->currentRunsGame();
    tick_step.catches_up = handler->currentCatchesUp();
    tick_step.max_skip = settings_.max_skip;
    // Only one gui gets logic per tick: the dialog gui while a dialog is on top, the screen gui
    // otherwise.
    gcn::Gui* logic_gui = top ? dialog_gui_.get() : screen_gui_.get();
    last_ticks_ = daxRunLogicTicks(
        pending_ticks_, tick_step, [logic_gui] { logic_gui->logic(); },
        [this] {
            dax_gameclock.tick();
            if (callback_) {
                callback_->updateGame();
            }
        });
    dax_loop_stats.ticks += last_ticks_.ticks;
    uint64_t t1 = daxPerfCounter();
    dax_loop_stats.logic_time += t1 - t0;

    // Drawing happens only in passes that ran a tick, so flips follow the tick rate. An idle pass
    // rests instead, for rest_dur_ms in a game state and 1 ms otherwise.
    if (last_ticks_.logic_ran) {
        if (ALLEGRO_DISPLAY* display = al_get_current_display()) {
            al_set_target_backbuffer(display);
            screen_gui_->draw();
            if (dialog_gui_->getTop()) {
                dialog_gui_->draw();
            }
            drawOverlays(al_get_display_height(display));
            uint64_t t2 = daxPerfCounter();
            dax_loop_stats.draw_time += t2 - t1;
            al_flip_display();
            ++dax_loop_stats.flips;
            dax_loop_stats.flip_time += daxPerfCounter() - t2;
        }
    } else if (handler->currentRunsGame()) {
        if (settings_.rest_dur_ms > 0) {
            daxSleepMs(settings_.rest_dur_ms);
        }
    } else {
        daxSleepMs(1);
    }

    // A finished dialog is removed after it has been drawn one last time.
    if (top && top->isFinished()) {
        finishDialog(top);
    }

    ++dax_loop_stats.passes;
    // Rolls once per pass however many seconds have passed.
    if (seconds_ > 0) {
        dax_loop_stats.rollSecond(perf_frequency_);
        seconds_ = 0;
    }
}

void DaxGameLoop::finishDialog(DaxDialogIfc* dialog) {
    // Clearing the top first keeps the dialog gui from holding the container of a deleted dialog.
    dialog_gui_->setTop(nullptr);
    // A dialog's ok handler may have pushed another dialog in the same
    // pass: remove the finished one itself, not whatever is on top now.
    auto it = std::find(dialogs_.begin(), dialogs_.end(), dialog);
    if (it != dialogs_.end()) {
        dialogs_.erase(it);
    }
    delete dialog;
}

void DaxGameLoop::pushDialog(DaxDialogIfc* dialog) {
    // A null dialog or one already pushed is ignored. Otherwise the loop takes ownership, and the
    // dialog shows from the next frame.
    if (!dialog || std::find(dialogs_.begin(), dialogs_.end(), dialog) != dialogs_.end()) {
        return;
    }
    dialogs_.push_back(dialog);
}

// Keys left unconsumed by the widgets go to the top dialog, or to the menu handler when there is
// no dialog.
void DaxGameLoop::keyPressed(gcn::KeyEvent& event) {
    if (event.isConsumed()) {
        return;
    }
    if (!dialogs_.empty() && dialogs_.back()) {
        dialogs_.back()->keyPressed(event);
    } else if (dax_menu_handler) {
        dax_menu_handler->dispatchKey(event);
    }
}

bool DaxGameLoop::expireConsole(std::deque<DaxConsoleEntry>& queue, uint32_t now, int msg_timeout,
                                int err_timeout) {
    // One timeout covers the whole queue: err_timeout while any entry is important.
    bool important = false;
    for (const DaxConsoleEntry& e : queue) {
        important = important || e.important;
    }
    const int64_t timeout = important ? err_timeout : msg_timeout;
    // Ages by unsigned difference: the real-time counter wraps.
    while (!queue.empty() && static_cast<int64_t>(static_cast<uint32_t>(now - queue.front().time)) >= timeout) {
        queue.pop_front();
    }
    return important;
}

void DaxGameLoop::drawOverlays(int display_height) {
    if (!graphics_) {
        return;
    }
    drawConsole(display_height);
    if (settings_.loop_display != 0) {
        drawStatistics(display_height);
    }
}

void DaxGameLoop::drawConsole(int display_height) {
    // The queue is shared with logging, so expiry and drawing both run under the console mutex.
    DaxMutexLock lock(DaxLog::consoleMutex());
    std::deque<DaxConsoleEntry>& queue = DaxLog::consoleQueue();
    const bool important =
        expireConsole(queue, daxRealTime(), settings_.console_msg_timeout, settings_.console_err_timeout);
    const int show = dax_config.console_show_;
    gcn::Font* font = dax_config.overlay_font_.get();
    // A console_show_ of 0 or less hides the console, 1 shows it only when an entry is important,
    // and more than 1 always shows it.
    if (show <= 0 || queue.empty() || !(show > 1 || important) || !font) {
        return;
    }
    const int line_height = font->getHeight() + 2;
    const int x = settings_.loop_x;
    // A negative loop_y counts from the bottom: a display height of 600, loop_y -10 and 3 lines of
    // height 14 give y = 548.
    int y = settings_.loop_y < 0
                ? display_height + settings_.loop_y - static_cast<int>(queue.size()) * line_height
                : settings_.loop_y;
    graphics_->_beginDraw();
    graphics_->setFont(font);
    for (const DaxConsoleEntry& e : queue) {
        // A line that would start above line_height is skipped but still takes its space.
        if (y >= line_height) {
            graphics_->setColor(kConsoleBack);
            graphics_->fillRectangle(gcn::Rectangle(x, y, font->getWidth(e.text) + 2, line_height));
            graphics_->setColor(kConsoleText);
            graphics_->drawText(e.text, x + 1, y, gcn::Graphics::Left);
        }
        y += line_height;
    }
    graphics_->_endDraw();
}

void DaxGameLoop::drawStatistics(int display_height) {
    gcn::Font* font = dax_config.overlay_font_.get();
    if (!font) {
        return;
    }
    const DaxLoopStats& s = dax_loop_stats;
    char text[128];
    // Ticks, flips and passes of the last second, then logic, draw and flip time as percents of
    // it.
    std::snprintf(text, sizeof(text), "fps=%3d/%3d/%3d cpu=%3d/%3d/%3d", s.last_ticks, s.last_flips, s.last_passes,
                  s.last_logic_pct, s.last_draw_pct, s.last_flip_pct);
    const int h = font->getHeight();
    const int x = settings_.loop_x;
    // Placed like the console, with a negative loop_y counted from the bottom.
    const int y = settings_.loop_y < 0 ? display_height + settings_.loop_y - h : settings_.loop_y;
    graphics_->_beginDraw();
    graphics_->setFont(font);
    graphics_->setColor(kConsoleBack);
    graphics_->fillRectangle(gcn::Rectangle(x, y, font->getWidth(text) + 4, h + 4));
    graphics_->setColor(kConsoleText);
    graphics_->drawText(text, x + 2, y + 2, gcn::Graphics::Left);
    graphics_->_endDraw();
}
