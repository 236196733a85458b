#include "rn_headless.h"

#include <allegro5/allegro.h>
#include <allegro5/allegro_image.h>
#include <allegro5/allegro_primitives.h>

#include <cstdlib>

#include "dax2/dax_error.h"
#include "dax2/dax_ini.h"
#include "dax2/dax_msg.h"
#include "dax2/dax_platform.h"
#include "rn.h"
#include "rn_bld_texts.h"

RnHeadlessWorld::RnHeadlessWorld(DaxLuaClock clock, RnTickServicesIfc* services)
    : previous_box_mode_(daxMsgBoxMode()) {
    if (!startAllegro()) daxRaiseError("can't start Allegro's system with its image and primitives addons");
    daxSetMsgBoxMode(DaxMsgBoxMode::Stderr);
    if (clock != nullptr) {
        previous_clock_ = DaxLuaBudget::setClock(clock);
        clock_set_ = true;
    }
    grn_game.setTickServices(services ? services : &own_services_);
}

RnHeadlessWorld::~RnHeadlessWorld() {
    grn_game.clear();
    grn_game.setTickServices(nullptr);
    if (clock_set_) DaxLuaBudget::setClock(previous_clock_);
    daxSetMsgBoxMode(previous_box_mode_);
}

bool RnHeadlessWorld::startAllegro() {
    return al_install_system(ALLEGRO_VERSION_INT, std::atexit) && al_init_image_addon() &&
           al_init_primitives_addon();
}

void RnHeadlessWorld::readSettings(const std::string& base_ini, const std::vector<std::string>& folders,
                                   Settings settings) {
    daxIniOpenBase(base_ini.c_str());
    if (settings == kGameSettings) {
        dax_config.read();
        // The game's log belongs to the game: a headless run leaves it alone.
        dax_config.log_path_.clear();
        // The fonts and, after the window's settings, the background image,
        // at the points of the game's start where it loads them, from the
        // game's own data folders: they are the program's files, not the
        // world's.
        daxCheckStartupFiles(DaxStartupFiles::kFonts);
    }
    dax_gameclock.readConfig();
    if (settings == kGameSettings) {
        // Read as the program reads them as it opens its window and starts
        // its loop, so that a setting it would not start with is refused.
        DaxWindowSettings::read();
        daxCheckStartupFiles(DaxStartupFiles::kBackImage);
        DaxLoopSettings().read();
    }
    if (!folders.empty()) dax_config.search_path_ = folders;
    rnReadConfig();
    daxIniOpenBase(nullptr);
    if (settings == kGameSettings) rnReadUserConfig();
}

void RnHeadlessWorld::readTexts() {
    // Declared before the texts are read, so that they are checked as they
    // are read.
    rnDeclareTextFormats();
    dax_strings.loadLanguage("lang.ini");
}

bool RnHeadlessWorld::load(RnWorldLoader& loader, RnWorldLoader::Step stop,
                           const std::function<void(RnWorldLoader::Step, bool)>& after_step) {
    while (loader.next() < stop) {
        const RnWorldLoader::Step step = loader.next();
        const bool ok = loader.runStep();
        if (after_step) after_step(step, ok);
        if (!ok) return false;
    }
    return true;
}

long RnHeadlessWorld::play(DaxGameTime end, const std::function<bool(uint32_t days)>& keep_going) {
    while (dax_gameclock.speed() < dax_gameclock.maxSpeed()) {
        const int before = dax_gameclock.speed();
        if (dax_gameclock.faster() == before) break;
    }
    dax_gameclock.setPaused(false);
    const uint32_t start = dax_gameclock.gameTime().value();
    long ticks = 0;
    while (dax_gameclock.gameTime().value() < end.value()) {
        dax_gameclock.tick();
        grn_game.update();
        ++ticks;
        const uint32_t days = (dax_gameclock.gameTime().value() - start) / DaxGameTime::kPerDay;
        if (keep_going && !keep_going(days)) break;
    }
    return ticks;
}
