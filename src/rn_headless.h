// A world without any interface: Allegro's system with its image and
// primitives addons but no display, the game's settings read as the game
// reads them, a world loaded step by step through RnWorldLoader and played
// at top speed with the world's own tick services. The headless world
// program (tests/headless) and the world checker (zor --check-world) load
// and play worlds through it.
//
// They differ in two things, both chosen here:
// - the clock the scripts' time limits read: zor_world_headless runs as a
//   test and installs a clock that never moves, so that a busy machine
//   cannot stop a script (the instruction and memory limits hold); the
//   checker keeps the program's clock, the real one (the processor time
//   of the thread that runs the scripts), so that a world's scripts meet
//   the game's own limits as on a player's machine (a test
//   that runs the checker keeps the test's clock, which it controls);
// - the settings: the test program reads the game's sections of the data
//   folder's zor.ini alone, so that nothing of the user's folder changes
//   what it runs; the checker reads the program's settings with the
//   user's ini over them, as the game does (kGameSettings).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dax2/dax_clock.h"
#include "dax2/dax_lua_budget.h"
#include "dax2/dax_platform.h"
#include "rn_game.h"
#include "rn_lua_loader.h"
#include "rn_trigger.h"

class RnHeadlessWorld {
public:
    // Starts what is not yet started of Allegro's system and its image and
    // primitives addons (raises when one cannot start), sends message boxes
    // to stderr while it lives, and installs the tick services (null: the world's own,
    // RnTriggerTickServices) and the scripts' clock (null: the program's
    // clock stays).
    explicit RnHeadlessWorld(DaxLuaClock clock, RnTickServicesIfc* services = nullptr);
    // Clears the game and puts the services, the clock and the boxes back.
    ~RnHeadlessWorld();
    RnHeadlessWorld(const RnHeadlessWorld&) = delete;
    RnHeadlessWorld& operator=(const RnHeadlessWorld&) = delete;

    // Starts what is not yet started of Allegro's system and its image and
    // primitives addons; false when one cannot start.
    static bool startAllegro();

    // Reads the settings from the base ini file: with kGameSettings as the
    // game does at its start (the framework's, the clock's, the window's,
    // the game loop's and the game's, with the user's ini over them), with
    // kWorldSettings only the clock's and the game's, from that file alone.
    // With kGameSettings it also loads the fonts and the background image
    // the settings name, through the program's hook
    // (daxCheckStartupFiles), from the game's data folders; a program
    // without the hook (the world library's tests) does not check them.
    // folders, when not empty, then replace the data folders of the search
    // path. No log file is opened: a headless run says what it has to say
    // on its own output. Raises for settings that cannot be read, as the
    // game would not start with them.
    enum Settings { kGameSettings, kWorldSettings };
    static void readSettings(const std::string& base_ini, const std::vector<std::string>& folders,
                             Settings settings);
    // Reads the language's texts from the data folders, as the game does
    // after its settings. Raises for a file missing or unreadable.
    static void readTexts();

    // Runs the loader's steps before stop, one at a time; after_step (may
    // be empty) sees each step that ran and whether it succeeded. Stops at
    // the first step that fails; an error a step raises passes through.
    // True when every step ran.
    static bool load(RnWorldLoader& loader, RnWorldLoader::Step stop,
                     const std::function<void(RnWorldLoader::Step, bool)>& after_step = {});

    // Plays the loaded world: ticks as the game loop runs them at the
    // clock's top speed, from now until the game clock reads end.
    // keep_going (may be empty) is called after each tick with the whole
    // game days played so far; the play stops when it returns false.
    // Returns the ticks run.
    static long play(DaxGameTime end, const std::function<bool(uint32_t days)>& keep_going = {});

private:
    DaxMsgBoxMode previous_box_mode_;
    DaxLuaClock previous_clock_ = nullptr;
    bool clock_set_ = false;
    RnTriggerTickServices own_services_;
};
