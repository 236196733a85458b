// The Lua runners of the data scripts. RnLuaPreloader runs plain data
// scripts (the initial-data script, the preload script) with the framework's
// system functions only; RnLuaModelLoader runs the data-model script with the
// framework's tile functions and the 21 content functions, which fill the type
// tables of grn_game and the build menu and draw multi-tile images.
// RnWorldLoader runs them, the map script, the model check and the trigger's
// script in the order that loads a world.
//
// Like every DaxLua, at most one of them is open at a time: close (or
// destroy) a loader before another runner is initialised.
#pragma once

#include <string>
#include <vector>

#include "dax2/dax_lua.h"
#include "rn_lua_maploader.h"

struct ALLEGRO_BITMAP;

// The most Lua instructions one run of a world's script may take: far
// more than a data model or map script needs, even one that draws its
// images pixel by pixel, so that only a script that loops without end
// meets it, after a second or two, instead of hanging the program.
constexpr unsigned long kRnScriptMaxInstructions = 200000000;

// The longest one run of a world's script may last however it spends its
// instructions: ten times what its instructions take at most, so that only
// a script that loops without end on steps that count little (comparing
// long strings, calling a function of the program) meets it.
constexpr uint32_t kRnScriptMaxMilliseconds = 20000;

// Opens the Lua state of a runner for purpose ("run a map script", ...),
// its runs limited to kRnScriptMaxInstructions and kRnScriptMaxMilliseconds. While another runner's
// state is open it raises "another Lua state is open, can't %s" instead of
// reaching the framework's fatal check, and it raises when no state can be
// made: a loading stage can report either and go on.
void rnOpenLuaState(DaxLua& lua, const char* purpose);

// Runs plain data scripts.
class RnLuaPreloader : public DaxLua {
public:
    // Opens the Lua state with the framework's system functions
    // (rnOpenLuaState).
    void init();
    // Runs the file (it must exist): 0 on success, else the run's result
    // (-1 for a file found nowhere, the Lua status of a failed run).
    int run(const char* file);
};

// Runs the data-model script.
class RnLuaModelLoader : public DaxLua {
public:
    RnLuaModelLoader() = default;
    // Destroys a multi-tile the script left open (unless another runner's
    // state is the open one), then closes the state.
    ~RnLuaModelLoader() override;

    // Opens the Lua state (rnOpenLuaState), then destroys any open
    // multi-tile, forgets earlier model properties (a goods type needs
    // set_model_properties of this run first), empties the build menu,
    // registers the system and tile functions and the content functions in
    // table order, each logged "register function %s".
    void init();
    // Creates an empty global table "game" and runs the file (it must
    // exist); returns the run result, nonzero on failure. When the run
    // failed, a multi-tile it left open is destroyed.
    int run(const char* file);
    // Destroys any open multi-tile (unless another runner's state is the
    // open one) and closes the state.
    void close();
};

// The steps that load a world, in the order the game runs them: the
// initial-data script (the main menu's), a new game's names, the icon loader,
// the data-model script, the map script, the model check and the trigger's
// script. The front end runs them in parts: the main menu the initial data,
// a screen that starts a game (new or saved) the names, the loading screen
// the rest, one step a frame between its own work on the screen; the
// headless program, tests and benchmarks run them all. Each step closes its
// script's runner, so the next one can open its Lua state, and logs
// "world loader step: <step>" as it starts.
class RnWorldLoader {
public:
    enum Step { kInitialData, kNewGame, kIcons, kDataModel, kMap, kModelCheck, kTrigger, kDone };

    // Which steps run; a step left out is passed over.
    struct Plan {
        // Clear the world, then run the initial-data script.
        bool initial_data = false;
        // Clear the world and start a new game of these names.
        bool new_game = false;
        std::string map_name;
        std::string game_name;
        // The world's steps: the icons, the data model, the map script and
        // the model check.
        bool world = true;
        // The icons among them: passed over by a caller that goes on after
        // they failed (the data model then names build-menu images it
        // cannot check).
        bool icons = true;
        // The data model among them: passed over by a caller that has it
        // loaded already (the world checker loads it once and each map of
        // the world on a copy of what it made).
        bool data_model = true;
        // The map script, passed over when the caller lays the map itself
        // before the model check.
        std::string map_script;
        bool own_map = false;
        // Load the trigger's script: a saved game brings its own instead.
        bool trigger = false;
    };
    // A new game on the map "maps/<map_name>.lua" as a player starts it from
    // the main menu: every step.
    static Plan newGame(const std::string& map_name, const std::string& game_name);
    // The initial data alone, as the main menu runs it each time it is shown.
    static Plan initialData();
    // A game's names alone, as a screen that starts a game sets them before
    // the loading screen runs the world's steps (a save then brings its own).
    static Plan names(const std::string& map_name, const std::string& game_name);

    explicit RnWorldLoader(const Plan& plan);

    // The step runStep runs next; kDone when none is left.
    Step next() const { return next_; }
    // Runs the next step: true when it succeeded (or none was left), false
    // when its script failed. Errors a step raises (the model check's, a Lua
    // state that cannot open) pass through. After either every call is false.
    bool runStep();
    // Runs the steps before stop, stopping at the first that fails.
    bool runUntil(Step stop);
    bool runAll() { return runUntil(kDone); }

    // What failed: the script's file, or "trigger"; empty while nothing did.
    const std::string& failedName() const { return failed_name_; }
    // The failed run's result (-1 for a script found nowhere, LUA_ERRRUN
    // for icons that ran but left out an image of the game screen).
    int failedResult() const { return failed_result_; }
    // Why it failed, for the player: the script's error with file and line,
    // or one line for each image of the game screen the icons left out.
    const std::string& error() const { return error_; }
    // The images of the game screen the icons step left out, each as
    // rnMissingScreenImageText says it; empty unless that step failed so.
    const std::vector<std::string>& missingImages() const { return missing_images_; }
    // What the map script told of its map (its name's text number).
    const RnMapImageInfo& mapInfo() const { return map_info_; }

    // What the script of the step run last spent of its Lua state's
    // budget, against the limits it ran under.
    struct Usage {
        bool script = false;  // false: the step ran no script (or none yet)
        uint32_t ms = 0;      // by the scripts' clock (DaxLuaBudget::now)
        uint32_t ms_limit = 0;
        unsigned long instructions = 0;
        unsigned long instruction_limit = 0;
        // The most the state held, with what the world's scripts had the
        // program keep when the step ended.
        size_t memory = 0;
        size_t memory_limit = 0;
    };
    const Usage& lastUsage() const { return usage_; }

private:
    bool wanted(Step step) const;
    // The first wanted step from step on.
    Step firstFrom(int step) const;
    bool run(Step step);
    bool scriptFailed(const std::string& name, int result, const DaxLua& runner);
    void noteUsage(const DaxLua& runner, uint32_t start_ms);

    Plan plan_;
    Step next_ = kDone;
    bool failed_ = false;
    std::string failed_name_;
    int failed_result_ = 0;
    std::string error_;
    std::vector<std::string> missing_images_;
    RnMapImageInfo map_info_;
    Usage usage_;
};

// Sets the Lua stack top back to where it was when the guard was made, on
// every exit: a raised error skips the pops of the code it leaves, and a
// registered function must return nothing it did not mean to.
class RnLuaStackGuard {
public:
    explicit RnLuaStackGuard(lua_State* L);
    ~RnLuaStackGuard();
    RnLuaStackGuard(const RnLuaStackGuard&) = delete;
    RnLuaStackGuard& operator=(const RnLuaStackGuard&) = delete;

private:
    lua_State* L_;
    int top_;
};

// A content function of the data model: its Lua name and its body.
struct RnContentFunction {
    const char* name_;
    DaxLuaFunction fn_;
};

// The 21 content functions in registration order.
constexpr int kRnContentFunctionCount = 21;
extern const RnContentFunction kRnContentFunctions[kRnContentFunctionCount];

// The open multi-tile (begin_mtile .. store_mtile), one per process.
// Whether one is open.
bool rnMtileIsOpen();
// Its temporary bitmap (a memory bitmap), null when none is open.
ALLEGRO_BITMAP* rnMtileBitmap();
// Destroys the open multi-tile, if any.
void rnMtileDestroy();

// Whether set_model_properties has run since the model loader's last init.
bool rnModelPropertiesSet();
void rnSetModelPropertiesSet(bool set);

// Whether define_menu_entry checks that its image is registered: always,
// but in a data model the world loader runs without the icons before it
// (the world checker's, after icons that failed), which cannot know the
// images they would have registered.
bool rnMenuImagesChecked();
void rnSetMenuImagesChecked(bool checked);

// Bodies of the content functions (rn_lua_loader.cpp: the image functions;
// rn_lua_types.cpp: the types, the menu entries and the model properties).
int rnLuaBeginMtile(lua_State* L);
int rnLuaStoreMtile(lua_State* L);
int rnLuaDrawGround(lua_State* L);
int rnLuaDrawHouse(lua_State* L);
int rnLuaCreateResource(lua_State* L);
int rnLuaCreateTerrain(lua_State* L);
int rnLuaCreatePeopleType(lua_State* L);
int rnLuaCreateGoodsType(lua_State* L);
int rnLuaCreateServiceWalkerType(lua_State* L);
int rnLuaCreateMarketWalkerType(lua_State* L);
int rnLuaCreateBuilderWalkerType(lua_State* L);
int rnLuaCreateRoadType(lua_State* L);
int rnLuaCreateHouseType(lua_State* L);
int rnLuaCreateServiceType(lua_State* L);
int rnLuaCreateStorageType(lua_State* L);
int rnLuaCreateMarketType(lua_State* L);
int rnLuaCreateBuilderType(lua_State* L);
int rnLuaCreateProductionType(lua_State* L);
int rnLuaCreateDekoType(lua_State* L);
int rnLuaDefineMenuEntry(lua_State* L);
int rnLuaSetModelProperties(lua_State* L);
