// Map scripts: load_map with its colour table, tolerance and region,
// set_game_properties, set_trigger, and the list-only run of the new-game
// screen.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "dax2/dax_ini.h"
#include "dax2/dax_msg.h"
#include "rn_lua_loader.h"
#include "rn_lua_maploader.h"
#include "rn_map.h"
#include "rn_map_list.h"
#include "rn_trigger.h"
#include "support/bitmaps.h"
#include "support/fifo.h"
#include "support/lua_step_clock.h"
#include "test_map_loader_fixture.h"

namespace worldtest {
namespace {

class MapLoaderTest : public ScriptWorldTest {
protected:
    std::string loadMap(const std::string& image, const std::string& options,
                        const std::string& colours = kColourTable) {
        return runMap("load_map('" + image + "', " + colours + ", 5000, " + options + ")");
    }
};

TEST_F(MapLoaderTest, WholeImageMakesSquareMapOfTerrains) {
    // Left half grass, right half water, a forest block at 200..209 x 30..39.
    makeImage("maps/big.png", 256, 256, [](int x, int y) {
        if (x >= 200 && x < 210 && y >= 30 && y < 40) return forestColour();
        return x < 128 ? grassColour() : waterColour();
    });
    EXPECT_EQ("", loadMap("big.png", "{tolerance = 0}"));
    ASSERT_EQ(256, grn_map.size());

    const RnMapTile& grass = grn_map.tile(5, 100);
    EXPECT_EQ(kGrass, grass.terrain_idx_);
    EXPECT_EQ(kRnTileWalkable | kRnTileRoadsAllowed | kRnTileBuildingsAllowed, grass.flags_);
    EXPECT_EQ("grass_floor", dax_bitmaps.name(grass.gnd_bmp_idx_).name_);
    EXPECT_EQ(-2, grass.second_bmp_idx_);

    const RnMapTile& water = grn_map.tile(128, 0);
    EXPECT_EQ(kWater, water.terrain_idx_);
    EXPECT_EQ(0, water.flags_);

    const RnMapTile& forest = grn_map.tile(209, 39);
    EXPECT_EQ(2, forest.terrain_idx_);
    EXPECT_EQ(kRnTileWalkable | kRnTileRoadsAllowed, forest.flags_);
    EXPECT_EQ("tree", dax_bitmaps.name(forest.second_bmp_idx_).name_);
    EXPECT_EQ(kWater, grn_map.tile(210, 39).terrain_idx_);

    for (const RnTerrain& t : grn_game.terrains()) EXPECT_TRUE(t.isOnMap()) << t.name_;
    EXPECT_TRUE(loggedContaining("load map from image file"));
    EXPECT_TRUE(loggedContaining("set color map: color=000,160,000 to terrain idx=0 id=11"));
}

// A map image may be of any lossless format the program reads, named by
// its extension: the map is the same.
TEST_F(MapLoaderTest, MapImagesOfEachLosslessFormatMakeTheSameMap) {
    for (const char* ext : {".png", ".bmp", ".tga", ".pcx"}) {
        SCOPED_TRACE(ext);
        makeImage(std::string("maps/m") + ext, 24, 24,
                  [](int x, int y) { return x < 12 && y > 3 ? grassColour() : waterColour(); });
        EXPECT_EQ("", loadMap(std::string("m") + ext, "{tolerance = 0}"));
        ASSERT_EQ(24, grn_map.size());
        EXPECT_EQ(kGrass, grn_map.tile(11, 4).terrain_idx_);
        EXPECT_EQ(kWater, grn_map.tile(11, 3).terrain_idx_);
        EXPECT_EQ(kWater, grn_map.tile(12, 23).terrain_idx_);
    }
}

TEST_F(MapLoaderTest, RegionTakesColumnsFromXAndRowsFromY) {
    // Column 10 and column 109 are water, row 5 forest, everything else grass;
    // columns 9 and 110 are forest to show that they stay outside.
    makeImage("maps/r.png", 256, 256, [](int x, int y) {
        if (x == 10 || x == 109) return waterColour();
        if (x == 9 || x == 110 || y == 5) return forestColour();
        return grassColour();
    });
    EXPECT_EQ("", loadMap("r.png", "{tolerance = 0, x = 10, w = 100, h = 100}"));
    ASSERT_EQ(100, grn_map.size());
    EXPECT_EQ(kWater, grn_map.tile(0, 0).terrain_idx_);
    EXPECT_EQ(kWater, grn_map.tile(99, 99).terrain_idx_);
    EXPECT_EQ(kGrass, grn_map.tile(1, 0).terrain_idx_);
    EXPECT_EQ(kGrass, grn_map.tile(98, 0).terrain_idx_);
    EXPECT_EQ(2, grn_map.tile(50, 5).terrain_idx_);
    EXPECT_EQ(kGrass, grn_map.tile(50, 6).terrain_idx_);

    // With y = 5 the forest row becomes row 0.
    EXPECT_EQ("", loadMap("r.png", "{tolerance = 0, x = 20, y = 5, w = 50, h = 50}"));
    ASSERT_EQ(50, grn_map.size());
    EXPECT_EQ(2, grn_map.tile(0, 0).terrain_idx_);
    EXPECT_EQ(kGrass, grn_map.tile(0, 1).terrain_idx_);
}

// The map is square: a side of the region not given follows the one
// given, and a corner given alone makes the map the largest square from
// there; the whole image is the map only where it is square itself.
TEST_F(MapLoaderTest, ASideNotGivenFollowsTheOther) {
    makeImage("maps/sq.png", 10, 10, [](int, int) { return grassColour(); });
    makeImage("maps/wide.png", 10, 8, [](int, int) { return grassColour(); });
    struct Case {
        const char* image;
        const char* options;
        int x, y, side;
    };
    const Case cases[] = {
        {"sq.png", "{tolerance = 0}", 0, 0, 10},
        {"sq.png", "{tolerance = 0, x = 2}", 2, 0, 8},
        {"sq.png", "{tolerance = 0, y = 3}", 0, 3, 7},
        {"sq.png", "{tolerance = 0, x = 1, y = 2}", 1, 2, 8},
        {"sq.png", "{tolerance = 0, w = 5}", 0, 0, 5},
        {"sq.png", "{tolerance = 0, x = 4, h = 3}", 4, 0, 3},
        {"sq.png", "{tolerance = 0, x = 2, y = 2, w = 8, h = 8}", 2, 2, 8},
        {"wide.png", "{tolerance = 0, x = 0}", 0, 0, 8},
        {"wide.png", "{tolerance = 0, x = 2}", 2, 0, 8},
        {"wide.png", "{tolerance = 0, w = 8}", 0, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.image) + " " + c.options);
        RnMapImageInfo info;
        EXPECT_EQ("", runMap(std::string("load_map('") + c.image + "', " + kColourTable + ", 5000, " + c.options + ")",
                             &info));
        EXPECT_EQ(c.side, static_cast<int>(grn_map.size()));
        EXPECT_EQ(c.x, info.x_);
        EXPECT_EQ(c.y, info.y_);
        EXPECT_EQ(c.side, info.w_);
        EXPECT_EQ(c.side, info.h_);
    }
}

TEST_F(MapLoaderTest, TerrainsNotOnTheMapLoseTheirMark) {
    makeImage("maps/g.png", 8, 8, [](int, int) { return grassColour(); });
    grn_game.terrain(kWater).flags_ |= kRnTerrainOnMap;
    EXPECT_EQ("", loadMap("g.png", "{tolerance = 0}"));
    EXPECT_TRUE(grn_game.terrain(kGrass).isOnMap());
    EXPECT_FALSE(grn_game.terrain(kWater).isOnMap());
    EXPECT_FALSE(grn_game.terrain(2).isOnMap());
}

TEST_F(MapLoaderTest, ToleranceChoosesTheNearestColour) {
    // (0, 150, 0) is 10 steps from grass and far from the others.
    makeImage("maps/n.png", 4, 4,
              [](int x, int y) { return x == 2 && y == 3 ? al_map_rgb(0, 150, 0) : grassColour(); });
    std::string err = loadMap("n.png", "{tolerance = 0}");
    // Without tolerance a colour not in the table is named as the table
    // writes colours.
    EXPECT_TRUE(contains(err, "map colour {0, 150, 0} at 2,3 is not in the colour table: map image " +
                                  tmp_.file("maps/n.png") + ", tolerance 0"))
        << err;

    EXPECT_EQ("", loadMap("n.png", "{tolerance = 1}"));
    EXPECT_EQ(kGrass, grn_map.tile(2, 3).terrain_idx_);

    // Far from every entry: the summed distance exceeds the tolerance, in
    // the steps of the table, and the nearest entry is named.
    makeImage("maps/far.png", 2, 2, [](int, int) { return al_map_rgb(255, 255, 255); });
    err = loadMap("far.png", "{tolerance = 1}", "{ {12, {0, 0, 0}}, {11, {0, 0, 9}} }");
    EXPECT_TRUE(contains(err, "map colour {255, 255, 255} at 0,0 is farther from the colour table than tolerance 1 "
                              "allows: the nearest colour, {0, 0, 9} of terrain 11, differs by 756 (red, green and "
                              "blue together), more than 255; map image " +
                                  tmp_.file("maps/far.png")))
        << err;
}

// A map image drawn with transparency picks terrains by the colours it
// holds, whatever its alpha: no pixel is read as darker than it is.
TEST_F(MapLoaderTest, TransparentPixelsPickTerrainsByTheirColour) {
    makeImage("maps/alpha.png", 4, 4, [](int x, int) {
        if (x == 0) return al_map_rgba(0, 160, 0, 0);
        if (x == 1) return al_map_rgba(0, 0, 200, 128);
        return grassColour();
    });
    EXPECT_EQ("", loadMap("alpha.png", "{tolerance = 0}"));
    ASSERT_EQ(4, grn_map.size());
    EXPECT_EQ(kGrass, grn_map.tile(0, 2).terrain_idx_);
    EXPECT_EQ(kWater, grn_map.tile(1, 2).terrain_idx_);
    EXPECT_EQ(kGrass, grn_map.tile(3, 2).terrain_idx_);
}

TEST_F(MapLoaderTest, EqualDistanceGoesToTheColourSortedFirst) {
    // (100, 100, 100) is 20 steps from (90, 100, 100) and from (100, 100, 110);
    // (90, ...) sorts first by red although it is listed second.
    makeImage("maps/tie.png", 2, 2, [](int, int) { return al_map_rgb(100, 100, 100); });
    EXPECT_EQ("", loadMap("tie.png", "{tolerance = 1}", "{ {12, {100, 100, 110}}, {13, {90, 100, 100}} }"));
    EXPECT_EQ(2, grn_map.tile(0, 0).terrain_idx_);
}

TEST_F(MapLoaderTest, RefusedTablesAndImages) {
    makeImage("maps/g.png", 8, 8, [](int, int) { return grassColour(); });
    makeImage("maps/wide.png", 10, 8, [](int, int) { return grassColour(); });
    struct Case {
        std::string image, colours, options, error;
    };
    const Case cases[] = {
        {"g.png", "{ {11, {0, 160, 0}}, {11, {0, 160, 0}} }", "{tolerance = 0}",
         "colour {0, 160, 0} is given twice: it is the colour of terrain 11 already"},
        {"g.png", "{ {99, {0, 160, 0}} }", "{tolerance = 0}", "terrain 99 not found"},
        {"g.png", "{}", "{tolerance = 0}", "argument 2 must have at least 1 element, has 0"},
        {"g.png", "{ {11, {0, 160}} }", "{tolerance = 0}", "element 2 of element 1 of argument 2 must have 3 elements, "
                                                           "has 2"},
        {"g.png", kColourTable, "{}", "missing required field tolerance"},
        {"g.png", kColourTable, "{tolerance = 0, 5}", "argument 4 must have 0 elements, has 1"},
        {"g.png", kColourTable, "{tolerance = 0, x = 7}", "x must be from 0 to 6, is 7 (too large)"},
        {"g.png", kColourTable, "{tolerance = 0, x = 2, w = 7}", "w must be from 1 to 6, is 7 (too large)"},
        {"wide.png", kColourTable, "{tolerance = 0}", "map image is not square: w=10 h=8"},
        {"wide.png", kColourTable, "{tolerance = 0, w = 8, h = 7}", "map region is not square: w=8 h=7"},
        {"wide.png", kColourTable, "{tolerance = 0, x = 1, w = 9}",
         "map region 9x9 at 1,0 reaches past the 10x8 map image: h is not given and follows w"},
        // A missing image says that the file is not there, and where it
        // was looked for.
        {"none.png", kColourTable, "{tolerance = 0}",
         "can't load map image from maps/none.png: can't find file maps/none.png in " + dax_config.searchPathText()},
    };
    for (const Case& c : cases) {
        const std::string err = loadMap(c.image, c.options, c.colours);
        EXPECT_TRUE(contains(err, c.error)) << c.error << "\n" << err;
    }
    EXPECT_TRUE(
        contains(runMap("load_map('g.png', {}, 0, {tolerance = 0})"), "text (argument 3) must be from 1 to 32767, is 0 "
                                                                      "(too small)"));
    EXPECT_TRUE(contains(runMap("load_map('g.png', {}, 1)"), "wrong number of parameters: 3, expected 4"));
}

// A map script reads its map image and names its trigger only inside the
// data folders: a name climbing out through "..", an absolute one or a link
// leading out is refused with the name as given, when the map loads and
// when the new-game list reads it, and a FIFO is refused at once. Names
// that stay inside work.
TEST_F(MapLoaderTest, MapImageAndTriggerAreReadOnlyInsideTheDataFolders) {
    TempDir outside;
    ASSERT_TRUE(zorSaveImage(outside.file("secret.png"), 8, 8, [](int, int) { return grassColour(); }));
    outside.write("trig.lua", "KEY = 'VALUE'\n");
    // Both folders lie in the test process's own folder.
    const auto parent = [](const std::string& dir) { return dir.substr(0, dir.rfind('/', dir.size() - 2) + 1); };
    ASSERT_EQ(parent(tmp_.path()), parent(outside.path()));
    const std::string base = outside.path().substr(parent(outside.path()).size());  // ends in '/'
    makeImage("maps/g.png", 8, 8, [](int, int) { return grassColour(); });
    tmp_.write("maps/sub/x", "");
    ASSERT_EQ(0, ::symlink(outside.path().c_str(), tmp_.file("maps/out").c_str()));
    TestFifo pipe_image(tmp_.file("maps/pipe.png"), "fed");
    TestFifo pipe_script(tmp_.file("pipe.lua"), "function tick() fed = 1 end\n");
    ASSERT_TRUE(pipe_image.made() && pipe_script.made());

    const std::string why = ": a script may read only files inside the data folders";
    const auto loadCall = [](const std::string& image) {
        return "load_map('" + image + "', " + kColourTable + ", 5000, {tolerance = 0})";
    };
    const auto triggerCall = [](const std::string& script) {
        return "set_trigger('" + script + "', 'tick', 24, 6)";
    };
    const struct {
        std::string call, error;
    } cases[] = {
        {loadCall("../../" + base + "secret.png"), "can't read file maps/../../" + base + "secret.png" + why},
        {loadCall("out/secret.png"), "can't read file maps/out/secret.png" + why},
        {loadCall("pipe.png"), "can't read file maps/pipe.png: not a regular file"},
        {triggerCall(outside.file("trig.lua")), "can't read file " + outside.file("trig.lua") + why},
        {triggerCall("../" + base + "trig.lua"), "can't read file ../" + base + "trig.lua" + why},
        {triggerCall("maps/out/trig.lua"), "can't read file maps/out/trig.lua" + why},
        {triggerCall("pipe.lua"), "can't read file pipe.lua: not a regular file"},
    };
    for (bool info_only : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.call + (info_only ? " (list only)" : ""));
            RnMapImageInfo info;
            const std::string err = runMap(c.call, &info, info_only);
            EXPECT_TRUE(contains(err, c.error)) << err;
            EXPECT_FALSE(contains(err, "VALUE")) << err;
            EXPECT_EQ(0, info.w_);
            EXPECT_FALSE(grn_trigger.isSet());
        }
    }
    EXPECT_EQ(0, grn_map.size());

    tmp_.write("trig.lua", "function tick() end\n");
    RnMapImageInfo info;
    EXPECT_EQ("", runMap(loadCall("sub/../g.png") + "\n" + triggerCall("maps/sub/../../trig.lua"), &info));
    EXPECT_EQ(8, grn_map.size());
    EXPECT_EQ(tmp_.file("maps/g.png"), info.path_);
    EXPECT_TRUE(grn_trigger.isSet());
}

TEST_F(MapLoaderTest, NameTextIsKeptOnlyWhenTheTextExists) {
    makeImage("maps/g.png", 8, 8, [](int, int) { return grassColour(); });
    dax_strings.addString(5000, "Green Valley", true);
    RnMapImageInfo info;
    EXPECT_EQ("", runMap(std::string("load_map('g.png', ") + kColourTable + ", 5000, {tolerance = 0})", &info));
    EXPECT_EQ(5000, info.text_id_);
    RnMapImageInfo none;
    EXPECT_EQ("", runMap(std::string("load_map('g.png', ") + kColourTable + ", 5999, {tolerance = 0})", &none));
    EXPECT_EQ(-1, none.text_id_);
}

TEST_F(MapLoaderTest, ListOnlyRunDescribesTheMapAndTouchesNothing) {
    makeImage("maps/wide.png", 10, 8, [](int, int) { return grassColour(); });
    grn_game.money_ = 77;
    RnMapImageInfo info;
    // The colour table is never read: 5 is no table.
    std::string err = runMap("load_map('wide.png', 5, 5000, {tolerance = 0, x = 1, y = 2, w = 6})\n"
                             "set_game_properties{initial_cash = 999}\n"
                             "set_trigger('trig.lua', 'tick', 24, 6)",
                             &info, true);
    EXPECT_EQ("", err);
    EXPECT_EQ(1, info.x_);
    EXPECT_EQ(2, info.y_);
    EXPECT_EQ(6, info.w_);
    EXPECT_EQ(6, info.h_);
    EXPECT_TRUE(contains(info.path_, "maps/wide.png"));
    EXPECT_EQ(0, grn_map.size());
    EXPECT_EQ(77, grn_game.money_);
    EXPECT_FALSE(grn_trigger.isSet());
    EXPECT_TRUE(grn_game.updateQueue().empty());

    // The arguments are still checked.
    RnMapImageInfo info2;
    EXPECT_TRUE(contains(runMap("set_trigger('trig.lua', 'tick', 169, 6)", &info2, true),
                         "period (argument 3) must be from 1 to 168, is 169 (too large)"));
    EXPECT_TRUE(contains(runMap("set_game_properties{initial_cash = 0}", &info2, true),
                         "initial_cash must be from 1 to 2147483647, is 0 (too small)"));
}

// The new-game list keeps the region in 16-bit fields and must offer only
// maps that load: an image wider than the largest map, or a region that is
// not square, is refused in both modes and leaves the record as it was.
// The size is taken from the image's header before it is decoded, so a
// small file claiming more is refused by the size it claims; a map image
// may have as many pixels as the largest map (more than a sheet).
TEST_F(MapLoaderTest, OversizedImageAndNonSquareRegionRefusedInBothModes) {
    makeImage("maps/huge.png", RnMap::kMaxSide + 1, 4, [](int, int) { return grassColour(); });
    makeImage("maps/tall.png", 4, RnMap::kMaxSide + 1, [](int, int) { return grassColour(); });
    makeImage("maps/wide.png", 10, 8, [](int, int) { return grassColour(); });
    makeImage("maps/liar.png", 4, 4, [](int, int) { return grassColour(); });
    ASSERT_TRUE(zorClaimPngSize(tmp_.file("maps/liar.png"), 20000, 20000));
    makeImage("maps/largest.png", 4, 4, [](int, int) { return grassColour(); });
    ASSERT_TRUE(zorClaimPngSize(tmp_.file("maps/largest.png"), RnMap::kMaxSide, RnMap::kMaxSide));
    const std::string liar =
        "map image " + tmp_.file("maps/liar.png") + " is 20000x20000 pixels, larger than the largest map side 5792";
    const std::string largest =
        "can't read image " + tmp_.file("maps/largest.png") + ": damaged PNG file (Not enough image data)";
    const struct {
        const char* call;
        std::string error;
    } cases[] = {
        {"load_map('huge.png', {}, 5000, {tolerance = 0})", "is 5793x4 pixels, larger than the largest map side 5792"},
        {"load_map('tall.png', {}, 5000, {tolerance = 0})", "is 4x5793 pixels, larger than the largest map side 5792"},
        {"load_map('wide.png', {}, 5000, {tolerance = 0})", "map image is not square: w=10 h=8"},
        {"load_map('liar.png', {}, 5000, {tolerance = 0})", liar},
        {"load_map('largest.png', {}, 5000, {tolerance = 0})", largest},
    };
    for (bool info_only : {true, false}) {
        for (const auto& c : cases) {
            RnMapImageInfo info;
            EXPECT_TRUE(contains(runMap(c.call, &info, info_only), c.error)) << c.call << info_only;
            EXPECT_EQ(0, info.w_);
            EXPECT_EQ(0, info.h_);
            EXPECT_TRUE(info.path_.empty());
        }
    }
    EXPECT_EQ(0, grn_map.size());
}

// The new-game screen shows only the maps listed: the log says why each
// script is left out, and why the list is empty.
TEST_F(MapLoaderTest, TheNewGameListLogsWhyAMapIsMissingAndWhyItIsEmpty) {
    makeImage("maps/g.png", 8, 8, [](int, int) { return grassColour(); });
    const std::string no_map = "no map to start a new game on: ";
    RnMapList list;
    clearConsole();
    list.refresh();
    EXPECT_TRUE(list.maps().empty());
    EXPECT_EQ(no_map + "no map script (maps/*.lua) in " + tmp_.path(), list.emptyWhy());
    EXPECT_TRUE(loggedLine(list.emptyWhy()));

    tmp_.write("maps/plain.lua", "set_game_properties{initial_cash = 10}\n");
    clearConsole();
    list.refresh();
    EXPECT_TRUE(loggedLine("map " + tmp_.file("maps/plain.lua") +
                           " left out of the new-game list: the script lays no map (it does not call load_map)"));
    EXPECT_EQ(no_map + "each map script is left out of the list", list.emptyWhy());
    EXPECT_TRUE(loggedLine(list.emptyWhy()));

    tmp_.write("maps/good.lua", std::string("load_map('g.png', ") + kColourTable + ", 5000, {tolerance = 0})\n");
    clearConsole();
    list.refresh();
    EXPECT_EQ(1u, list.maps().size());
    EXPECT_EQ("", list.emptyWhy());
    EXPECT_FALSE(loggedContaining(no_map));
    EXPECT_TRUE(loggedContaining("plain.lua left out of the new-game list"));
}

TEST_F(MapLoaderTest, GamePropertiesSetMoneyAndFlag) {
    EXPECT_EQ("", runMap("set_game_properties{initial_cash = 2500, disable_unused_prod = 1}"));
    EXPECT_EQ(2500, grn_game.money_);
    EXPECT_TRUE(grn_game.disable_unused_prod_);
    EXPECT_TRUE(loggedContaining("initial_cash=2500"));

    EXPECT_EQ("", runMap("set_game_properties{initial_cash = 10}"));
    EXPECT_FALSE(grn_game.disable_unused_prod_);

    EXPECT_TRUE(contains(runMap("set_game_properties{initial_cash = 10, disable_unused_prod = 2}"),
                         "disable_unused_prod must be 0 or 1, is 2 (too large)"));
    EXPECT_TRUE(contains(runMap("set_game_properties{5, initial_cash = 10}"), "argument 1 must have 0 elements, has "
                                                                              "1"));
    EXPECT_TRUE(contains(runMap("set_game_properties{}"), "missing required field initial_cash"));
    // A sum too large is told as too large, with the range it must lie in.
    EXPECT_TRUE(contains(runMap("set_game_properties{initial_cash = 1000000000000}"),
                         "initial_cash must be from 1 to 2147483647, is 1000000000000 (too large)"));
    EXPECT_EQ(10, grn_game.money_);
}

TEST_F(MapLoaderTest, SetTriggerDefinesTheTriggerAndItsFirstJob) {
    tmp_.write("trig.lua", "function tick() end\n");
    EXPECT_EQ("", runMap("set_trigger('trig.lua', 'tick', 24, 6)"));
    EXPECT_TRUE(loggedContaining("set trigger: tick in trig.lua every 24 game hours, first after 6 hours"));
    EXPECT_FALSE(loggedContaining("not found"));
    EXPECT_TRUE(grn_trigger.isSet());
    EXPECT_EQ("trig.lua", grn_trigger.scriptFile());
    EXPECT_EQ("tick", grn_trigger.functionName());
    EXPECT_EQ(24u, grn_trigger.periodHours());
    DaxGameTime t;
    ASSERT_TRUE(grn_game.updateQueue().pendingTime(RnScriptTrigger::jobId(), t));
    EXPECT_EQ(72u, t.value());

    // A second definition replaces names and period; a later first job
    // leaves the pending one, an earlier one replaces it.
    EXPECT_EQ("", runMap("set_trigger('trig.lua', 'other', 12, 10)"));
    EXPECT_EQ("other", grn_trigger.functionName());
    ASSERT_TRUE(grn_game.updateQueue().pendingTime(RnScriptTrigger::jobId(), t));
    EXPECT_EQ(72u, t.value());
    EXPECT_EQ("", runMap("set_trigger('trig.lua', 'other', 12, 2)"));
    ASSERT_TRUE(grn_game.updateQueue().pendingTime(RnScriptTrigger::jobId(), t));
    EXPECT_EQ(24u, t.value());
    EXPECT_EQ(1u, grn_game.updateQueue().size());

    const char* bad[][2] = {
        {"set_trigger('trig.lua', 'tick', 0, 6)", "period (argument 3) must be from 1 to 168, is 0 (too small)"},
        {"set_trigger('trig.lua', 'tick', 24, 0)", "first (argument 4) must be from 1 to 32767, is 0 (too small)"},
        {"set_trigger('trig.lua', 'tick', 24)", "wrong number of parameters: 3, expected 4"},
        {"set_trigger('trig.lua', {}, 24, 1)", "function (argument 2) must be a string, is a table"},
        // Both names are saved with the game.
        {"set_trigger('trig.lua', ('f'):rep(1024), 24, 1)", "function name of 1024 bytes is too long, at most 1023"},
        {"set_trigger(('./'):rep(512) .. 'trig.lua', 'tick', 24, 1)",
         "script name of 1032 bytes is too long, at most 1023"},
    };
    for (const auto& c : bad) EXPECT_TRUE(contains(runMap(c[0]), c[1])) << c[0];
}

TEST_F(MapLoaderTest, MissingTriggerScriptIsAnErrorAtItsLineWhenTheMapLoads) {
    EXPECT_EQ("", runMap("local period = 24\nset_trigger('nowhere.lua', 'tick', period, 6)"));
    EXPECT_TRUE(loggedContaining("t.lua:3: trigger script nowhere.lua not found, trigger tick will not run"));
    EXPECT_TRUE(grn_trigger.isSet());
}

// A world's script that loops without end stops at the loaders' limit with
// its file and line, both when the map loads and when the new-game list
// reads it, instead of hanging the program. The instruction limit is
// tested (the tests' clock never moves), with a loop that ends, after a
// few seconds, where it fails to stop it.
TEST_F(MapLoaderTest, MapScriptThatLoopsWithoutEndStops) {
    std::string path = tmp_.write("maps/loop.lua", "x = 1\nfor i = 1, 2 * " +
                                                       std::to_string(kRnScriptMaxInstructions) + " do end\n");
    for (bool info_only : {false, true}) {
        SCOPED_TRACE(info_only ? "list only" : "load");
        RnLuaMapLoader loader;
        loader.init();
        RnMapImageInfo info;
        const int rc = info_only ? loader.runForInfo(path.c_str(), &info) : loader.run(path.c_str(), &info);
        EXPECT_EQ(LUA_ERRRUN, rc);
        EXPECT_TRUE(contains(loader.lastError(), "loop.lua:2: stopped after " +
                                                     std::to_string(kRnScriptMaxInstructions) + " instructions"))
            << loader.lastError();
    }
}

// A map script that takes too long to parse stops at the loaders' time
// limit, as the clock says, with its file, the line the parse reached and
// the time taken: both when the map loads and when the new-game list reads
// it, which sets the same limit. Where the limit fails, the parse ends by
// itself after a second or so.
TEST_F(MapLoaderTest, MapScriptThatTakesTooLongToParseStops) {
    std::string path = tmp_.write("maps/chain.lua", orChain(20000));
    for (bool info_only : {false, true}) {
        SCOPED_TRACE(info_only ? "list only" : "load");
        TestStepClock clock(1000);
        RnLuaMapLoader loader;
        loader.init();
        EXPECT_EQ(kRnScriptMaxMilliseconds, loader.budget().timeLimit());
        RnMapImageInfo info;
        const int rc = info_only ? loader.runForInfo(path.c_str(), &info) : loader.run(path.c_str(), &info);
        EXPECT_EQ(LUA_ERRRUN, rc);
        EXPECT_TRUE(contains(loader.lastError(), "chain.lua:")) << loader.lastError();
        EXPECT_TRUE(contains(loader.lastError(), ": " + clock.parsingStop(kRnScriptMaxMilliseconds)))
            << loader.lastError();
    }
}

// A map image is decoded within the map script's time limit: one that takes
// long stops at the first reading of the clock past it, in both modes,
// with the script's position and the file.
TEST_F(MapLoaderTest, MapImageThatTakesTooLongToDecodeStops) {
    makeImage("maps/slow.png", 16, 2000, [](int, int) { return grassColour(); });
    const std::string path = tmp_.write("maps/slow.lua", "load_map('slow.png', {}, 5000, {tolerance = 0})\n");
    for (bool info_only : {false, true}) {
        SCOPED_TRACE(info_only ? "list only" : "load");
        TestStepClock clock(100);
        RnLuaMapLoader loader;
        loader.init();
        RnMapImageInfo info;
        const int rc = info_only ? loader.runForInfo(path.c_str(), &info) : loader.run(path.c_str(), &info);
        EXPECT_EQ(LUA_ERRRUN, rc);
        EXPECT_TRUE(contains(loader.lastError(), "slow.lua:1: " + clock.stopWhile(kRnScriptMaxMilliseconds,
                                                                                   "reading image " +
                                                                                       tmp_.file("maps/slow.png"))))
            << loader.lastError();
    }
}

// A world's script that piles up data past the memory limit stops with its
// file, line and the limit, both when the map loads and when the new-game
// list reads it, instead of taking the machine's memory.
TEST_F(MapLoaderTest, MapScriptPastTheMemoryLimitStops) {
    std::string path = tmp_.write("maps/hoard.lua", "x = 1\nlocal s = 'x'\nwhile true do s = s .. s end\n");
    for (bool info_only : {false, true}) {
        SCOPED_TRACE(info_only ? "list only" : "load");
        RnLuaMapLoader loader;
        loader.init();
        EXPECT_EQ(kDaxLuaMemoryLimit, loader.budget().memoryLimit());
        loader.budget().setMemoryLimit(size_t(8) << 20);
        RnMapImageInfo info;
        const int rc = info_only ? loader.runForInfo(path.c_str(), &info) : loader.run(path.c_str(), &info);
        EXPECT_EQ(LUA_ERRMEM, rc);
        EXPECT_TRUE(contains(loader.lastError(), "hoard.lua:3: not enough memory: a script may use at most 8 MB"))
            << loader.lastError();
    }
}

TEST_F(MapLoaderTest, MapLoaderRefusesToOpenBesideAnotherLuaState) {
    DaxLua other;
    other.init();
    RnLuaMapLoader loader;
    EXPECT_TRUE(contains(raised([&] { loader.init(); }), "another Lua state is open"));
    EXPECT_FALSE(loader.isOpen());
    other.close();
    loader.init();
    EXPECT_TRUE(loader.isOpen());
}

}  // namespace
}  // namespace worldtest
