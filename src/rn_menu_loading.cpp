// The loading screen's stages.
#include "rn_menu_loading.h"

#include <allegro5/allegro.h>

#include <cstdio>
#include <map>

#include "dax2/dax_bitmap.h"
#include "dax2/dax_dialog.h"
#include "dax2/dax_error.h"
#include "dax2/dax_gameloop.h"
#include "dax2/dax_ini.h"
#include "dax2/dax_mptr.h"
#include "dax2/dax_platform.h"
#include "gcn/font.hpp"
#include "gcn/graphics.hpp"
#include "gcn/key.hpp"
#include "rn.h"
#include "rn_bld_texts.h"
#include "rn_file_load.h"
#include "rn_game.h"
#include "rn_lua_loader.h"
#include "rn_mainmap.h"
#include "rn_menu_game.h"

namespace {

// The title's text number, shared with the failure dialog's title; both fall back to "Loading"
// when the text is not found.
constexpr int kTextTitle = 1042;
constexpr int kTextEnter = 1003;
// Rows the progress box has room for.
constexpr int kProgressRows = 14;

// Longer results are cut to 255 characters by vsnprintf, which always ends the buffer with a zero.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char buf[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    return buf;
}

// The line broken at spaces into rows at most width pixels wide in font (a
// word wider than that keeps a row of its own), added to rows.
void addWrapped(std::vector<std::string>& rows, const std::string& line, gcn::Font& font, int width) {
    // Words are cut at each single space, so two spaces in a row give an empty word. An empty line
    // still yields one empty row. Example: "aa bb cc" where "aa bb" fits but "aa bb cc" does not
    // gives the rows "aa bb" and "cc".
    std::string row;
    size_t start = 0;
    // The <= runs one more pass when the line ends in a space, adding an empty last word.
    while (start <= line.size()) {
        size_t end = line.find(' ', start);
        if (end == std::string::npos) end = line.size();
        const std::string word = line.substr(start, end - start);
        std::string longer = row.empty() ? word : row + ' ' + word;
        // A row is flushed only if it already holds a word, so a single word wider than the box
        // starts and keeps its own row instead of looping.
        if (!row.empty() && font.getWidth(longer) > width) {
            rows.push_back(row);
            longer = word;
        }
        row = std::move(longer);
        start = end + 1;
    }
    rows.push_back(row);
}

// Seconds since a real time in hundredths.
double secondsSince(uint32_t start) { return static_cast<double>(daxRealTime() - start) / 100.0; }

// The last error logged since real time start (the failing component's
// reason), or "".
std::string lastErrorSince(uint32_t start) {
    // When several important entries match, the last one in the queue wins.
    std::string text;
    // The console queue is read under its mutex.
    DaxMutexLock lock(DaxLog::consoleMutex());
    for (const DaxConsoleEntry& e : DaxLog::consoleQueue()) {
        // The signed difference keeps the comparison right when the real-time counter wraps past
        // start.
        if (e.important && static_cast<int32_t>(e.time - start) >= 0) text = e.text;
    }
    return text;
}

}  // namespace

RnWorldLoader::Plan RnLoadingMenu::loaderPlan(const RnLoadingData& data) {
    // The screen that opened this one cleared the world and set the names;
    // a saved game brings its trigger with it.
    RnWorldLoader::Plan plan;
    // The plan runs the trigger step only for a new game, so stage 5 asks the loader for it only
    // then. runLoaderStep asserts that the stages call the plan's steps in order.
    plan.map_script = data.map_file_name_;
    plan.trigger = data.is_new_;
    return plan;
}

RnLoadingMenu::RnLoadingMenu(int width, int height, const RnLoadingData& data)
    : loading_data_(data), loader_(loaderPlan(data)) {
    // A load is a new game, the last save, or a named save with a file name; any other mix is
    // fatal.
    DAX_ASSERT(!(loading_data_.is_lastsave_ && loading_data_.is_new_));
    DAX_ASSERT((loading_data_.is_lastsave_ || loading_data_.is_new_) == (loading_data_.save_file_name_.length() == 0));

    setDimension(gcn::Rectangle(0, 0, width, height));
    setBaseColor(dax_config.back_color_);
    setBackgroundColor(dax_config.back_color_);
    setOpaque(true);

    title_.setCaption(daxTextOr(kTextTitle, "Loading"));
    if (dax_config.headline_font_) title_.setFont(dax_config.headline_font_.get());
    title_.setAlignment(gcn::Graphics::Center);
    title_.adjustSize();
    map_label_.setCaption(loading_data_.map_file_name_);
    map_label_.adjustSize();
    save_label_.setCaption(loading_data_.save_file_name_);
    save_label_.adjustSize();

    progress_.setEditable(false);
    progress_.setFocusable(false);
    progress_.setOpaque(true);
    // Filler of 14 rows and a word's width, so the layout below sizes the box for kProgressRows
    // lines before any real text exists.
    progress_.setText(std::string("starting") + std::string(12, ' ') + std::string(kProgressRows - 1, '\n'));

    enter_.setCaption(daxTextOr(kTextEnter, "Start"));
    enter_.adjustSize();
    enter_.setBaseColor(dax_config.button_color_);
    enter_.setEnabled(false);
    enter_.addActionListener(this);

    bar_.setSpacingAndMargin(10, 5);
    bar_.add(&title_);
    bar_.add(&map_label_);
    if (!loading_data_.save_file_name_.empty()) bar_.add(&save_label_);
    bar_.add(&progress_);
    bar_.add(&enter_);
    bar_.layout(gcn::kLayoutAll);
    // The column takes 60% of the display width, e.g. 614 pixels on a 1024-wide display. The box
    // size is read after this and kept for every later redraw.
    bar_.setWidthAll(static_cast<int>(width * 0.6));
    box_width_ = progress_.getWidth();
    box_height_ = progress_.getHeight();
    add(&bar_, (width - bar_.getWidth()) / 2, (height - bar_.getHeight()) / 2);
    overlay_.setOwner(this);
}

void RnLoadingMenu::showLines() {
    // A long line (a map's description) goes on over the next rows rather
    // than past the box's edge; the text starts one pixel in.
    std::vector<std::string> rows;
    // Each line is wrapped fresh on every change, so earlier lines rewrap against the same width
    // minus one pixel on each side.
    for (const std::string& line : lines_) addWrapped(rows, line, *progress_.getFont(), box_width_ - 2);
    std::string text;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) text += '\n';
        text += rows[i];
    }
    // Rows are padded with empty lines up to kProgressRows; past 14 rows no padding is added.
    for (size_t i = rows.size(); i < static_cast<size_t>(kProgressRows); ++i) text += '\n';
    progress_.setText(text);
    // Resetting the size after setText keeps the box at its laid-out size whatever the new text
    // is.
    progress_.setSize(box_width_, box_height_);
}

void RnLoadingMenu::addLine(const std::string& line) {
    lines_.push_back(line);
    showLines();
}

void RnLoadingMenu::replaceLastLine(const std::string& line) {
    // With no line yet, the replacement becomes the first line.
    if (lines_.empty()) lines_.emplace_back();
    lines_.back() = line;
    showLines();
}

void RnLoadingMenu::logic() {
    // The counter advances before the stage runs, so a stage that throws is not retried. Once fail
    // sets kFailed, the counter stays there and no stage runs again.
    const int stage = stage_ < kFailed ? stage_++ : stage_;
    if (stage <= kLastStage) {
        stage_start_ = daxRealTime();
        try {
            stage_error_.clear();
            // A stage's own error (from the loader) wins; otherwise the last important console
            // message logged since the stage began explains the failure.
            if (!runStage(stage)) fail(stage_error_.empty() ? lastErrorSince(stage_start_) : stage_error_);
        } catch (const DaxException& e) {
            // The console shows the player what stopped the loading, in the
            // words of the dialog that follows.
            daxLogMessage(1, 1, "loading failed: %s", e.what());
            fail(e.what());
        }
    }
    // The widgets' logic runs on every tick, including after the last stage and after a failure.
    gcn::Container::logic();
}

bool RnLoadingMenu::runStage(int stage) {
    // Every stage's timing starts at the moment logic chose it.
    const uint32_t start = stage_start_;
    switch (stage) {
    case 0:
        lines_.clear();
        addLine("preloader");
        return true;
    case 1: {
        if (dax_menu_handler) dax_menu_handler->setBusyCursor();
        DaxNewBitmapFlagsSaver flags;
        // Images loaded in stages 1 to 3 are created as memory bitmaps; stage 6 converts them for
        // the display once.
        al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
        if (!runLoaderStep(RnWorldLoader::kIcons)) return false;
        daxLogMessage(2, 1, "loading preload data: %s in %.2f sec", dax_config.icon_loader_.c_str(),
                      secondsSince(start));
        addLine("loading game data");
        return true;
    }
    case 2: {
        DaxNewBitmapFlagsSaver flags;
        al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
        // The run screen is created before the data-model script runs, so it can follow the build
        // menus the script registers.
        if (dax_menu_handler) dax_menu_handler->getInstance(kRnStateRunGame);
        if (!runLoaderStep(RnWorldLoader::kDataModel)) return false;
        const char* file = grn_config.datamodel_.c_str();
        const double secs = secondsSince(start);
        daxLogMessage(2, 1, "loading data model: %s in %.2f sec", file, secs);
        replaceLastLine(format("data loaded from %s in %.2f sec", file, secs));
        std::map<int, int> counts;
        dax_bitmaps.countTextIds(counts);
        // The counts come in ascending text-id order, one line per text.
        for (const auto& [text, n] : counts) addLine(format("-- %d images %s", n, rnMsg(text).c_str()));
        addLine("loading map");
        return true;
    }
    case 3: {
        DaxNewBitmapFlagsSaver flags;
        al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
        if (!runLoaderStep(RnWorldLoader::kMap)) return false;
        const RnMapImageInfo& info = loader_.mapInfo();
        const char* file = loading_data_.map_file_name_.c_str();
        const double secs = secondsSince(start);
        daxLogMessage(2, 1, "loading map: %s in %.2f sec", file, secs);
        replaceLastLine(format("loaded map %s (%s) in %.2f sec", file,
                           info.text_id_ >= 0 ? rnMsg(info.text_id_).c_str() : "", secs));
        addLine("post initialize");
        return true;
    }
    case 4: {
        if (!runLoaderStep(RnWorldLoader::kModelCheck)) return false;
        // The view needs the map and the tile size the scripts set.
        if (grn_pmainmap) grn_pmainmap->initView();
        const double secs = secondsSince(start);
        daxLogMessage(2, 1, "loading init after load in %.2f sec", secs);
        // Fast steps (0.3 seconds or less) leave the "post initialize" line as it is.
        if (secs > 0.3) replaceLastLine(format("initialized after load in %.2f sec", secs));
        addLine(loading_data_.is_new_ ? "initializing new game" : "loading save game data");
        return true;
    }
    case 5: {
        // A saved game skips the trigger step, since its plan has none.
        if (!loading_data_.is_new_) {
            // The save brings the trigger's data, the view and the mini map.
            if (loading_data_.is_lastsave_) {
                if (!RnSaveLoader::loadLastSave()) return false;
                const double secs = secondsSince(start);
                daxLogMessage(2, 1, "loading finished load last save in %.2f sec", secs);
                replaceLastLine(format("last save loaded in %.2f sec", secs));
            } else {
                const char* file = loading_data_.save_file_name_.c_str();
                if (!RnSaveLoader::loadGame(loading_data_.save_file_name_)) return false;
                const double secs = secondsSince(start);
                daxLogMessage(2, 1, "loading finished load savegame: %s in %.2f sec", file, secs);
                replaceLastLine(format("savegame %s loaded in %.2f sec", file, secs));
            }
            addLine("converting bitmaps");
            return true;
        }
        // The panel is shown before the trigger runs, so a new game starts with the mini map open.
        if (grn_pmenu_game) grn_pmenu_game->showMiniMap(true);
        if (!runLoaderStep(RnWorldLoader::kTrigger)) return false;
        const double secs = secondsSince(start);
        daxLogMessage(2, 1, "loading finished post processing in %.2f sec", secs);
        if (secs > 0.3) replaceLastLine(format("initialized new game in %.2f sec", secs));
        addLine("converting bitmaps");
        return true;
    }
    case 6: {
        // Without a display there is nothing to convert to, and the images stay as memory bitmaps.
        if (al_get_current_display()) al_convert_memory_bitmaps();
        const double secs = secondsSince(start);
        daxLogMessage(2, 1, "loading finished converting bitmaps in %.2f sec", secs);
        replaceLastLine(format("converted bitmaps in %.2f sec", secs));
        addLine("finished");
        // Entering the run screen becomes possible only after this point: the world is marked
        // loaded and the button is enabled.
        grn_game.setWorldLoaded(true);
        enter_.setEnabled(true);
        return true;
    }
    case 7:
        if (dax_menu_handler) dax_menu_handler->setDefaultCursor();
        return true;
    default:
        return true;
    }
}

bool RnLoadingMenu::runLoaderStep(RnWorldLoader::Step step) {
    // Each stage shows the lines of one step of the loader.
    DAX_ASSERT(loader_.next() == step);
    if (loader_.runStep()) return true;
    stage_error_ = loader_.error();
    return false;
}

void RnLoadingMenu::fail(const std::string& reason) {
    // Setting kFailed first stops every later tick from running a stage.
    stage_ = kFailed;
    // An empty reason, for example when nothing was logged, falls back to a fixed text.
    failure_ = reason.empty() ? std::string("loading failed") : reason;
    addLine(failure_);
    if (dax_menu_handler) {
        dax_menu_handler->setDefaultCursor();
        try {
            dax_menu_handler->backToCaller();
        } catch (const DaxException&) {
            // Opened without a caller: the main menu is where a player can
            // start again.
            dax_menu_handler->requestState(kRnStateMainMenu);
        }
    }
    if (dax_game_loop) {
        // The dialog is pushed after the screen change was requested, so it appears over the
        // screen the player returns to.
        dax_game_loop->pushDialog(new DaxDialog(daxTextOr(kTextTitle, "Loading").c_str(), failure_.c_str(),
                                                daxTextOr(100, "OK").c_str(), nullptr, nullptr));
    }
}

void RnLoadingMenu::keyPressed(gcn::KeyEvent& event) {
    const int key = event.getKey().getValue();
    // The keys only work once stage 6 has enabled the button; before that they pass on to the base
    // handler.
    if ((key == gcn::Key::Enter || key == 'c') && enter_.isEnabled()) {
        enter_.fireActionAndConsume(event);
        return;
    }
    DaxSubMenuIfc::keyPressed(event);
}

void RnLoadingMenu::action(const gcn::ActionEvent& event) {
    if (event.getSource() == &enter_ && dax_menu_handler) dax_menu_handler->requestStateNoPush(kRnStateRunGame);
}

void rnStartLoading(const std::string& map_name, const std::string& game_name, const RnLoadingData& data) {
    DAX_ASSERT(dax_menu_handler);
    // The run screen goes before the world it shows is cleared.
    dax_menu_handler->deleteInstance(kRnStateRunGame);
    // Clearing and naming cannot fail.
    RnWorldLoader loader(RnWorldLoader::names(map_name, game_name));
    // The names-only plan runs entirely here, before the loading screen takes over the remaining
    // steps.
    loader.runAll();
    // The handler holds this heap copy until rnCreateLoadingMenu copies it out and releases it.
    dax_menu_handler->setMenuData(new RnLoadingData(data));
    dax_menu_handler->requestState(kRnStateLoading);
}

DaxSubMenuIfc* rnCreateLoadingMenu(int /*id*/) {
    DaxMenuData* pdata = dax_menu_handler ? dax_menu_handler->getMenuData() : nullptr;
    DAX_ASSERT(pdata);
    const RnLoadingData* data = dynamic_cast<const RnLoadingData*>(pdata);
    DAX_ASSERT(data);
    // The data is copied before the release, since the handler's object is not used after it is
    // released.
    const RnLoadingData copy = *data;
    dax_menu_handler->releaseMenuData();
    ALLEGRO_DISPLAY* display = al_get_current_display();
    // Without a current display, the screen is laid out for 1024 by 768.
    return new RnLoadingMenu(display ? al_get_display_width(display) : 1024,
                             display ? al_get_display_height(display) : 768, copy);
}
