// A program that ends with a game loaded: it loads the sample world as a
// new game (the map sets a timed trigger, whose script stays loaded in a Lua
// state of its own), plays a few game days so that the trigger runs and the
// walkers are out, saves the game, and returns from main without clearing
// anything, as a tool or a benchmark built on the world library does. The
// objects of static storage (the game, the map, the trigger, the save
// buffer, the framework's registries) are then destroyed in an order no file
// chooses; none may reach another that is gone already.
//
//   exit_with_game_loaded <data folder>
//
// Run as a test in both builds: it must exit 0, in the sanitizer build with
// no report. A write into freed memory from inside the C++ library (a
// string cleared after its destructor ran) is not seen by the sanitizers,
// whose checks are compiled into our code only, and glibc's allocator sees
// it only when the write happens to break one of its lists. So in the
// normal build this program links the freed-memory guard
// (freed_memory_guard.cpp): every block freed while it runs, its exit
// included, is filled with a pattern and held, and once every object of
// static storage is destroyed the guard checks them all and ends the
// program with status 1, naming the block's size, when one was written to.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "dax2/dax_clock.h"
#include "dax2/dax_error.h"
#include "dax2/dax_lua_budget.h"
#include "dax2/dax_msg.h"
#include "rn_bld_texts.h"
#include "rn_file_save.h"
#include "rn_game.h"
#include "rn_headless.h"
#include "rn_lua_loader.h"
#include "rn_trigger.h"
#include "support/lua_clock.h"

namespace {

// The world's own tick services, in static storage as a program's would be.
RnTriggerTickServices g_services;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <data folder>\n", argv[0]);
        return 2;
    }
    std::string data = argv[1];
    if (data.back() != '/') data += '/';
    if (!RnHeadlessWorld::startAllegro()) {
        std::fprintf(stderr, "exit_with_game_loaded: can't start Allegro\n");
        return 1;
    }
    try {
        // A test: the scripts' time limits read a clock that never moves.
        DaxLuaBudget::setClock(stoppedLuaClock);
        RnHeadlessWorld::readSettings(data + "zor.ini", {data}, RnHeadlessWorld::kWorldSettings);
        rnDeclareTextFormats();
        dax_strings.loadFile((data + "zor.en.txt").c_str(), false);
        grn_game.setTickServices(&g_services);

        RnWorldLoader loader(RnWorldLoader::newGame("green_valley", "Left loaded"));
        if (!RnHeadlessWorld::load(loader, RnWorldLoader::kDone)) {
            std::fprintf(stderr, "exit_with_game_loaded: %s failed: %s\n", loader.failedName().c_str(),
                         loader.error().c_str());
            return 1;
        }
        grn_game.setWorldLoaded(true);
        RnHeadlessWorld::play(DaxGameTime(3 * DaxGameTime::kPerDay));
        // The save buffer keeps its chunks for the next save; the file goes.
        const char* temp = std::getenv("TMPDIR");
        const std::string path = std::string(temp && *temp ? temp : "/tmp") + "/exit_with_game_loaded_" +
                                 std::to_string(::getpid()) + ".sav";
        const bool saved = RnSaveWriter::saveGame(path, true);
        std::remove(path.c_str());
        if (!saved) {
            std::fprintf(stderr, "exit_with_game_loaded: the game was not saved\n");
            return 1;
        }
    } catch (const DaxException& e) {
        std::fprintf(stderr, "exit_with_game_loaded: %s\n", e.what());
        return 1;
    }
    if (!grn_trigger.isLoaded() || grn_trigger.scriptData().empty()) {
        std::fprintf(stderr, "exit_with_game_loaded: the trigger's script did not run\n");
        return 1;
    }
    std::printf("game left loaded at game time %u with its trigger %s\n", dax_gameclock.gameTime().value(),
                grn_trigger.scriptFile().c_str());
    return 0;
}
