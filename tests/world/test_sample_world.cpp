// The bundled sample world under data/, loaded without a display the way the
// front end loads it: the initial-data script of the main menu, then after a
// clear the icon loader, the data model, the map script and the trigger. The
// log must stay free of errors.
#include <gtest/gtest.h>

#include <allegro5/allegro.h>
#include <allegro5/allegro_primitives.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

extern "C" {
#include <lua.h>
}

#include "dax2/dax_bitmap.h"
#include "dax2/dax_error.h"
#include "dax2/dax_ini.h"
#include "dax2/dax_lua.h"
#include "dax2/dax_lua_bitmap.h"
#include "dax2/dax_lua_budget.h"
#include "dax2/dax_msg.h"
#include "dax2/dax_neighbourhood.h"
#include "rn.h"
#include "rn_bld_bldr.h"
#include "rn_bld_deco.h"
#include "rn_bld_hous.h"
#include "rn_bld_mrkt.h"
#include "rn_bld_prod.h"
#include "rn_bld_road.h"
#include "rn_bld_serv.h"
#include "rn_bld_stor.h"
#include "rn_bld_texts.h"
#include "rn_build_menu.h"
#include "rn_file_load.h"
#include "rn_file_save.h"
#include "rn_game.h"
#include "rn_lua_loader.h"
#include "rn_lua_maploader.h"
#include "rn_map.h"
#include "rn_trigger.h"
#include "rn_wlk_bldr.h"
#include "rn_wlk_mrkt.h"
#include "rn_wlk_prod.h"
#include "rn_wlk_serv.h"
#include "rn_wlk_stor.h"
#include "support/temp_dir.h"
#include "support/text_checks.h"
#include "test_sample_world_fixture.h"

namespace worldtest {
namespace {

TEST_F(SampleWorldTest, LoadsEveryTypeTableInTheRequiredOrder) {
    loadWorld();

    ASSERT_EQ(1u, grn_game.resources().size());
    EXPECT_EQ("Forest", grn_game.resource(0).name_);
    ASSERT_EQ(3u, grn_game.terrains().size());
    EXPECT_EQ("Grass", grn_game.terrain(0).name_);
    EXPECT_EQ(grn_game.resource(0).mask_, grn_game.terrain(1).resource_mask_);
    EXPECT_FALSE(grn_game.terrain(2).isWalkable());
    ASSERT_EQ(1u, grn_game.peoplTypes().size());

    // Goods in chain order, each with its production and storage walker type
    // at the same index.
    ASSERT_EQ(3u, grn_game.goodsTypes().size());
    const char* goods[] = {"Wood", "Planks", "Bread"};
    for (int16_t i = 0; i < 3; ++i) {
        EXPECT_EQ(goods[i], grn_game.goodsType(i).name_);
        EXPECT_EQ(goods[i], grn_game.prodWalkerType(i).name_);
        EXPECT_EQ(goods[i], grn_game.storWalkerType(i).name_);
        EXPECT_GE(grn_game.goodsType(i).image_, 0);
    }
    // The storage walkers' speed was known when the goods were made.
    EXPECT_EQ(150, grn_game.storage_walker_speed_);

    EXPECT_EQ(2u, grn_game.servWalkerTypes().size());
    EXPECT_EQ(1u, grn_game.mrktWalkerTypes().size());
    EXPECT_EQ(1u, grn_game.bldrWalkerTypes().size());

    // Every building kind, the road with three levels.
    ASSERT_EQ(1u, grn_game.roadTypes().size());
    EXPECT_EQ(3u, grn_game.roadType(0).level_descs_.size());
    // Two services: water and the tax office, which collects taxes.
    ASSERT_EQ(2u, grn_game.servTypes().size());
    EXPECT_EQ(0, grn_game.servType(grn_game.servTypeIdx(5701)).tax_percent_);
    EXPECT_GT(grn_game.servType(grn_game.servTypeIdx(5702)).tax_percent_, 0);
    EXPECT_EQ(1u, grn_game.storTypes().size());
    EXPECT_EQ(1u, grn_game.mrktTypes().size());
    EXPECT_EQ(1u, grn_game.bldrTypes().size());
    EXPECT_EQ(3u, grn_game.prodTypes().size());
    EXPECT_EQ(2u, grn_game.decoTypes().size());

    // The house: three levels; the top one needs goods, water, building
    // material and pays taxes.
    ASSERT_EQ(1u, grn_game.housTypes().size());
    const RnHousType& house = grn_game.housType(0);
    ASSERT_EQ(3u, house.level_descs_.size());
    const RnHousLevelDesc& top = house.level_descs_[2];
    ASSERT_EQ(1u, top.goods_.size());
    EXPECT_EQ(grn_game.goodsTypeIdx(5313), top.goods_[0].good_type_idx_);
    ASSERT_EQ(2u, top.services_.size());
    EXPECT_EQ(grn_game.servTypeIdx(5701), top.services_[0].service_type_idx_);
    EXPECT_EQ(grn_game.servTypeIdx(5702), top.services_[1].service_type_idx_);
    EXPECT_EQ(grn_game.goodsTypeIdx(5312), top.material_.good_type_idx_);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(house.level_descs_[i].goods_.empty());
        EXPECT_TRUE(house.level_descs_[i].services_.empty());
    }

    // A raw good made into a processed one, and a production on a resource.
    const RnProdType& sawmill = grn_game.prodType(grn_game.prodTypeIdx(5902));
    ASSERT_EQ(1u, sawmill.input_goods_.size());
    EXPECT_EQ(grn_game.goodsTypeIdx(5311), sawmill.input_goods_[0].good_type_idx_);
    EXPECT_EQ(grn_game.goodsTypeIdx(5312), sawmill.output_goods_[0].good_type_idx_);
    const RnProdType& woodcutter = grn_game.prodType(grn_game.prodTypeIdx(5901));
    EXPECT_EQ(0, woodcutter.resource_idx_);

    // The fountain names the well.
    EXPECT_EQ(grn_game.servTypeIdx(5701), grn_game.decoType(grn_game.decoTypeIdx(5952)).service_type_idx_);

    // The build menu: eight menus with their images and texts.
    int offered = 0;
    for (int m = 1; m <= 8; ++m) {
        const RnBuildMenuEntry& e = grn_build_menu.entry(m);
        EXPECT_FALSE(e.image_.empty()) << m;
        EXPECT_GE(dax_bitmaps.findVariant(e.image_, 0), 0) << e.image_;
        EXPECT_TRUE(dax_strings.hasString(e.text_id_)) << m;
        EXPECT_FALSE(e.buttons_.empty()) << m;
        offered += static_cast<int>(e.buttons_.size());
    }
    EXPECT_EQ(12, offered);
    EXPECT_EQ(offered, grn_build_menu.buttonCount());

    EXPECT_EQ(std::vector<std::string>(), troubleLines());
}

TEST_F(SampleWorldTest, TheModelCheckDerivesWhatTheGameNeeds) {
    loadWorld();
    const int16_t wood = grn_game.goodsTypeIdx(5311);
    const int16_t planks = grn_game.goodsTypeIdx(5312);
    const int16_t food = grn_game.goodsTypeIdx(5313);
    // The town house needs food and planks, and the planks need wood.
    EXPECT_EQ("A p-in harv", usageText(grn_game.goodsType(wood)));
    EXPECT_EQ("A prod mat bldr", usageText(grn_game.goodsType(planks)));
    EXPECT_EQ("A hous harv", usageText(grn_game.goodsType(food)));
    for (int16_t g : {wood, planks, food}) EXPECT_EQ(0, grn_game.goodsType(g).stor_type_idx_);
    EXPECT_EQ((std::set<int16_t>{wood, planks, food}), grn_game.storType(0).distribute_goods_);
    EXPECT_EQ((std::set<int16_t>{food}), grn_game.mrktType(0).distribute_goods_);
    // The forest is on the map: every production works here and serves the
    // houses.
    for (const RnProdType& pt : grn_game.prodTypes()) {
        EXPECT_EQ(1, pt.menu_flag_) << pt.name_;
        EXPECT_EQ(1, pt.used_flag_) << pt.name_;
    }
    // The walkers' reach (storage walkers: 32) and the resource radius.
    EXPECT_GE(dax_neighbourhood_manh.radiusCount(), 40);
    EXPECT_GE(dax_neighbourhood_eucl.radiusCount(), grn_config.prod_max_radius_ + 1);
    EXPECT_EQ(std::vector<std::string>(), troubleLines());
}

TEST_F(SampleWorldTest, EveryTextUsedAsAFormatFitsItsArguments) {
    dax_config.debug_level_ = 1;
    clearConsole();
    rnDeclareTextFormats();
    dax_strings.loadFile((kData + "zor.en.txt").c_str(), false);
    EXPECT_FALSE(loggedContaining("does not fit"));
    for (int n : {3001, 3100, 3101, 3106, 2154}) EXPECT_NE(nullptr, dax_strings.declaredFormat(n)) << n;
}

// The reference's table of the bundled world's ids (docs/worlds.md, after
// the line "<!-- bundled-world-ids -->") is what the bundled data model
// makes: every type, level, goods class and build menu, each by its id and
// the name the game shows, and each build menu with its image.
TEST_F(SampleWorldTest, TheReferencesTableOfIdsIsWhatTheBundledModelMakes) {
    loadWorld();
    using Row = std::tuple<std::string, int, std::string>;  // kind, id, name
    std::set<Row> made;
    std::map<int, std::string> menu_images;
    for (const RnResource& r : grn_game.resources()) made.emplace("resource", r.id_, r.name_);
    for (const RnTerrain& t : grn_game.terrains()) made.emplace("terrain", t.id_, t.name_);
    for (const RnPeoplType& p : grn_game.peoplTypes()) made.emplace("people", p.id_, p.name_);
    for (const RnGoodsType& g : grn_game.goodsTypes()) {
        made.emplace("goods", g.id_, g.name_);
        made.emplace("goods class", g.class_, dax_strings.get(g.class_));
    }
    for (const auto& w : grn_game.servWalkerTypes()) made.emplace("service walker", w.type_id_, w.name_);
    for (const auto& w : grn_game.mrktWalkerTypes()) made.emplace("market walker", w.type_id_, w.name_);
    for (const auto& w : grn_game.bldrWalkerTypes()) made.emplace("builder walker", w.type_id_, w.name_);
    for (const RnRoadType& t : grn_game.roadTypes()) {
        made.emplace("road", t.type_id_, t.name_);
        for (const RnRoadLevelDesc& l : t.level_descs_) made.emplace("road level", l.text_id_, l.name_);
    }
    for (const RnHousType& t : grn_game.housTypes()) {
        made.emplace("house", t.type_id_, t.name_);
        for (const RnHousLevelDesc& l : t.level_descs_) made.emplace("house level", l.text_id_, l.name_);
    }
    for (const auto& t : grn_game.servTypes()) made.emplace("service", t.type_id_, t.name_);
    for (const auto& t : grn_game.storTypes()) made.emplace("storage", t.type_id_, t.name_);
    for (const auto& t : grn_game.mrktTypes()) made.emplace("market", t.type_id_, t.name_);
    for (const auto& t : grn_game.bldrTypes()) made.emplace("builder", t.type_id_, t.name_);
    for (const auto& t : grn_game.prodTypes()) made.emplace("production", t.type_id_, t.name_);
    for (const auto& t : grn_game.decoTypes()) made.emplace("decoration", t.type_id_, t.name_);
    for (int menu = RnBuildMenu::kFirstMenu; menu <= RnBuildMenu::kLastMenu; ++menu) {
        const RnBuildMenuEntry& e = grn_build_menu.entry(menu);
        if (e.image_.empty()) continue;
        made.emplace("build menu", menu, dax_strings.get(e.text_id_));
        menu_images[menu] = e.image_;
    }

    std::set<Row> shown;
    const std::string doc = TempDir::read(std::string(ZOR_SOURCE_DIR) + "/docs/worlds.md");
    std::istringstream lines(doc.substr(doc.find("<!-- bundled-world-ids -->\n")));
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);  // the table's head
    std::getline(lines, line);
    while (std::getline(lines, line) && line.compare(0, 2, "| ") == 0) {
        std::vector<std::string> cells;
        for (size_t at = 2, bar; (bar = line.find(" |", at)) != std::string::npos; at = bar + 3) {
            cells.push_back(line.substr(at, bar - at));
        }
        ASSERT_EQ(cells.size(), 4u) << line;
        const int id = std::atoi(cells[1].c_str());
        EXPECT_TRUE(shown.emplace(cells[0], id, cells[2]).second) << "shown twice: " << line;
        if (cells[0] == "build menu") {
            EXPECT_NE(cells[3].find("image `" + menu_images[id] + "`"), std::string::npos) << line;
        }
    }
    const auto text = [](const std::set<Row>& rows) {
        std::string out;
        for (const Row& r : rows) {
            out += std::get<0>(r) + " " + std::to_string(std::get<1>(r)) + " " + std::get<2>(r) + "\n";
        }
        return out;
    };
    EXPECT_GT(shown.size(), 30u);
    EXPECT_EQ(text(made), text(shown));
}

TEST_F(SampleWorldTest, ScreensFindTheirImagesAndTexts) {
    loadWorld();
    const char* images[] = {
        "icon_pause", "icon_options", "icon_minimap", "icon_overview",
        "walker_direct_marker", "walker_second_marker", "red_alert_marker", "orange_alert_marker",
        "people_unhappy_marker", "people_yellow_marker", "no_people_marker", "no_goods_marker",
    };
    for (const char* name : images) EXPECT_GE(dax_bitmaps.findVariant(name, 0), 0) << name;

    // One hot-spot convention: the middle of the bottom edge, one row below.
    for (const char* name : {"no_goods_marker", "icon_pause", "wood", "water_carrier_ro", "tax_collector_lu", "tree"}) {
        const DaxBitmapEntry& e = dax_bitmaps.entry(dax_bitmaps.findVariant(name, 0));
        EXPECT_EQ(e.width_ / 2, e.hot_x_) << name;
        EXPECT_EQ(e.height_ + 1, e.hot_y_) << name;
    }
    // Multi-tiles: the footprint's bottom corner, one row below.
    const DaxBitmapEntry& house = dax_bitmaps.entry(dax_bitmaps.findVariant("house_town", 0));
    EXPECT_EQ(64, house.hot_x_);
    EXPECT_EQ(house.height_ + 1, house.hot_y_);

    // Every text the screens and messages ask for.
    const int texts[] = {100, 101, 110, 111, 112, 120, 1003, 1004, 1021, 1022, 1023, 1024, 1025, 1026, 1027,
                         1031, 1032, 1033, 1034, 1041, 1042, 1051, 1052, 1053, 1055, 1056, 1060, 1061, 1062,
                         1063, 1064, 1070, 1071, 1072, 1102, 1103, 1121, 1122, 1123, 1131, 1132, 1133, 1201,
                         1202, 1203, 1204, 1205, 2001, 2002, 2501, 2502, 2503, 2504, 2701, 2702, 2704, 2707,
                         2708, 2709, 2710, 2711, 2831, 2832, 2833, 2834, 3001, 3002, 3003};
    for (int n : texts) EXPECT_TRUE(dax_strings.hasString(n)) << n;
    for (int n = 2100; n <= 2191; ++n) {
        if (n == 2124 || n == 2168 || n == 2169) continue;
        EXPECT_TRUE(dax_strings.hasString(n)) << n;
    }
    for (int n = 2810; n <= 2819; ++n) EXPECT_TRUE(dax_strings.hasString(n)) << n;
    for (int n = 3100; n <= 3107; ++n) EXPECT_TRUE(dax_strings.hasString(n)) << n;
}

TEST_F(SampleWorldTest, MapScriptLaysTheTerrainAndSetsTheMoney) {
    loadWorld();
    ASSERT_EQ(64, grn_map.size());
    EXPECT_EQ(6101, info_.text_id_);
    EXPECT_EQ(5000, grn_game.money_);

    // The image: grass, a river three tiles wide starting at column 44 in
    // row 0, forests around (14, 14) and (24, 50).
    const int16_t grass = grn_game.terrainIdx(5101);
    const int16_t forest = grn_game.terrainIdx(5102);
    const int16_t water = grn_game.terrainIdx(5103);
    EXPECT_EQ(grass, grn_map.tile(0, 0).terrain_idx_);
    EXPECT_EQ(grass, grn_map.tile(43, 0).terrain_idx_);
    for (int x = 44; x < 47; ++x) EXPECT_EQ(water, grn_map.tile(x, 0).terrain_idx_) << x;
    EXPECT_EQ(grass, grn_map.tile(47, 0).terrain_idx_);
    EXPECT_EQ(forest, grn_map.tile(14, 14).terrain_idx_);
    EXPECT_EQ(forest, grn_map.tile(24, 50).terrain_idx_);
    EXPECT_EQ(0, grn_map.tile(45, 0).flags_ & kRnTileWalkable);
    EXPECT_GE(grn_map.tile(14, 14).second_bmp_idx_, 0);

    int count[3] = {0, 0, 0};
    for (int x = 0; x < 64; ++x) {
        for (int y = 0; y < 64; ++y) {
            const RnMapTile& t = grn_map.tile(x, y);
            ASSERT_GE(t.terrain_idx_, 0);
            ASSERT_LT(t.terrain_idx_, 3);
            ++count[t.terrain_idx_];
            ASSERT_GE(t.gnd_bmp_idx_, 0);
        }
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_GT(count[i], 0) << i;
        EXPECT_TRUE(grn_game.terrain(static_cast<int16_t>(i)).isOnMap());
    }
    EXPECT_GT(count[grass], count[forest] + count[water]);
    EXPECT_EQ(std::vector<std::string>(), troubleLines());
}

TEST_F(SampleWorldTest, TriggerRunsDailyAndPaysAWeeklyGrant) {
    loadWorld();
    EXPECT_EQ("triggers/green_valley.lua", grn_trigger.scriptFile());
    EXPECT_EQ("daily", grn_trigger.functionName());
    EXPECT_EQ(24u, grn_trigger.periodHours());
    DaxGameTime first;
    ASSERT_TRUE(grn_game.updateQueue().pendingTime(RnScriptTrigger::jobId(), first));
    EXPECT_EQ(72u, first.value());

    RnTriggerTickServices services;
    grn_game.setTickServices(&services);
    const size_t messages = dax_msgmgr.history().size();
    // Seven game days from 6 o'clock of day 1: the seventh run pays.
    const uint32_t seventh = 72 + 6 * 288;
    for (uint32_t t = 0; t <= seventh; t += 6) {
        setNow(t);
        grn_game.update();
    }
    EXPECT_TRUE(loggedContaining("trigger starting at 0001/01/01-06:00"));
    EXPECT_TRUE(loggedContaining("trigger starting at 0001/01/07-06:00"));
    EXPECT_EQ(5250, grn_game.money_);
    // The trigger's one message, and the statistics' advice of a town
    // without houses, given once.
    std::vector<int> posted;
    for (size_t i = messages; i < dax_msgmgr.history().size(); ++i) posted.push_back(dax_msgmgr.history()[i].number_);
    EXPECT_EQ((std::vector<int>{3100, 1950}), posted);

    std::map<std::string, std::string> saved;
    int depth = 0;
    for (const RnScriptDataEntry& e : grn_trigger.scriptData()) {
        if (e.value_kind_ == kRnScriptTableEnd) {
            --depth;
            continue;
        }
        std::string key = (depth ? "chronicle." : "") + e.str_key_;
        if (e.value_kind_ == kRnScriptInteger) saved[key] = std::to_string(e.int_value_);
        if (e.value_kind_ == kRnScriptString) saved[key] = e.str_value_;
        if (e.value_kind_ == kRnScriptTableStart) ++depth;
    }
    EXPECT_EQ("7", saved["days"]);
    EXPECT_EQ("1", saved["chronicle.paydays"]);
    EXPECT_EQ("day 7", saved["chronicle.last"]);
    EXPECT_EQ(std::vector<std::string>(), troubleLines());
}

TEST_F(SampleWorldTest, MapListSeesTheSampleMap) {
    // The new-game screen runs the map script for its information only.
    grn_game.clear();
    RnMapImageInfo info;
    RnLuaMapLoader map;
    map.init();
    ASSERT_EQ(0, map.runForInfo("maps/green_valley.lua", &info));
    EXPECT_EQ(64, info.w_);
    EXPECT_EQ(64, info.h_);
    EXPECT_EQ(6101, info.text_id_);
    EXPECT_NE(std::string::npos, info.path_.find("maps/green_valley.png"));
    EXPECT_FALSE(grn_trigger.isSet());
    EXPECT_EQ(0, grn_map.size());
}

TEST_F(SampleWorldTest, WorldLoaderRunsThePlannedStepsInOrderEachRunnerClosedAfterIt) {
    using L = RnWorldLoader;
    RnWorldLoader::Plan saved_game;  // the loading screen's steps for a saved game
    saved_game.map_script = "maps/green_valley.lua";
    RnWorldLoader::Plan own_map = RnWorldLoader::newGame("green_valley", "Testhausen");
    own_map.initial_data = false;
    own_map.own_map = true;
    own_map.trigger = false;
    struct Case {
        const char* name;
        RnWorldLoader::Plan plan;
        L::Step stop;
        std::vector<L::Step> steps;
    } cases[] = {
        {"new game from the main menu", RnWorldLoader::newGame("green_valley", "Testhausen"), L::kDone,
         {L::kInitialData, L::kNewGame, L::kIcons, L::kDataModel, L::kMap, L::kModelCheck, L::kTrigger}},
        {"saved game", saved_game, L::kDone, {L::kIcons, L::kDataModel, L::kMap, L::kModelCheck}},
        {"own map, up to the model check", own_map, L::kModelCheck, {L::kNewGame, L::kIcons, L::kDataModel}},
        {"the main menu's initial data", RnWorldLoader::initialData(), L::kDone, {L::kInitialData}},
        {"a game's names, new or saved", RnWorldLoader::names("green_valley", "Testhausen"), L::kDone,
         {L::kNewGame}},
    };
    const std::map<L::Step, std::string> logged_as = {
        {L::kInitialData, "initial data"}, {L::kNewGame, "new game"}, {L::kIcons, "icons"},
        {L::kDataModel, "data model"},     {L::kMap, "map"},          {L::kModelCheck, "model check"},
        {L::kTrigger, "trigger"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        grn_game.clear();
        grn_game.resetForNewGame("before", "Before");
        grn_game.money_ = 1;
        clearConsole();
        RnWorldLoader loader(c.plan);
        std::vector<L::Step> steps;
        std::vector<std::string> step_lines;
        while (loader.next() < c.stop) {
            steps.push_back(loader.next());
            step_lines.push_back("world loader step: " + logged_as.at(steps.back()));
            ASSERT_TRUE(loader.runStep()) << loader.failedName() << ": " << loader.error();
            if (steps.back() != L::kTrigger) {
                EXPECT_EQ(nullptr, DaxLua::current()) << steps.back();
            }
        }
        EXPECT_EQ(c.steps, steps);
        EXPECT_EQ(c.stop, loader.next());
        EXPECT_EQ("", loader.failedName());
        // The log names each step as it starts, and only those.
        std::vector<std::string> logged;
        for (const std::string& t : consoleTexts()) {
            if (t.rfind("world loader step: ", 0) == 0) logged.push_back(t);
        }
        EXPECT_EQ(step_lines, logged);
        const bool map_laid = c.plan.world && !c.plan.own_map;
        EXPECT_EQ(c.plan.world, !grn_game.goodsTypes().empty());
        EXPECT_EQ(c.plan.new_game ? "Testhausen" : "Before", grn_game.game_name_);
        EXPECT_EQ(c.plan.new_game ? "green_valley" : "before", grn_game.map_name_);
        // The names come with a new game's money; the map script sets its own.
        EXPECT_EQ(map_laid ? 5000 : c.plan.new_game ? 10000 : 1, grn_game.money_);
        EXPECT_EQ(map_laid ? 64 : 0, grn_map.size());
        EXPECT_EQ(map_laid ? 6101 : -1, loader.mapInfo().text_id_);
        EXPECT_EQ(c.plan.trigger, grn_trigger.isLoaded());
        if (c.stop == L::kDone) {
            EXPECT_TRUE(loader.runStep());
        }
        grn_trigger.reset();
    }
}

// A data model may catch the refusals of the memory limit and go on: four
// lines before the sample world's own catch one of string.rep, keeping its
// results, then one of a table grown in a coroutine. The world loads as
// without them. The garbage of the first is collected while the main
// function of the model, whose many registers lie above the values in use
// there, goes on: the collection must leave its stack whole.
TEST_F(SampleWorldTest, ADataModelGoesOnAfterTheRefusalsItCatches) {
    TempDir front;
    dax_config.search_path_ = {front.path(), kData};
    front.write("ddm.lua", "local caught = {pcall(string.rep, 'x', 2^30)}\n"
                           "local grow = coroutine.wrap(function() local t = {} for i = 1, 2^30 do t[i] = i end end)\n"
                           "local ok, why = pcall(grow)\n"
                           "assert(not caught[1] and not ok and why:find('not enough memory'), why)\n" +
                               TempDir::read(kData + "ddm.lua"));
    loadWorld();
    EXPECT_EQ(std::vector<std::string>(), troubleLines());
    EXPECT_EQ(3u, grn_game.goodsTypes().size());
    EXPECT_EQ(64, grn_map.size());
}

// What a world's scripts make the program keep (images, menu entries, the
// authors' texts, an imported text file, the trigger's open sheet) is
// charged while the world is there, and each holder gives its charge back
// as the game drops the world: a player who starts one game after another
// keeps no more than with the first, and no holder is left recording a
// charge the count no longer has. The main menu's texts stay charged, once
// however often the menu runs, also when its data picks other numbers for
// them each time.
TEST_F(SampleWorldTest, WhatAWorldKeepsGoesWithItsChargeAtEveryNewGame) {
    TempDir front;
    dax_config.search_path_ = {front.path(), kData};
    grn_config.datamodel_ = "kept_ddm.lua";  // the fixture sets the default again
    front.write("kept_ddm.lua", "add_author(6301, 'the authors of the world')\n"
                                "import_language_strings('kept')\n"
                                "dofile('ddm.lua')\n");
    front.write("kept.en.txt", "6302 imported\n6303 imported too\n");
    front.write("triggers/green_valley.lua", "open_file('images/gui.png')\nfunction daily() end\n");
    const int world_texts[] = {6301, 6302, 6303};
    const std::string initial_load = TempDir::read(kData + "initial_load.lua");

    // What the holders record: the registry's images, the menu entries,
    // the world's texts and the open sheet.
    const auto recorded = [] {
        size_t bytes = dax_strings.worldTextsKept();
        for (size_t i = 0; i < dax_bitmaps.size(); ++i) {
            bytes += dax_bitmaps.entry(static_cast<DaxBitmapIndex>(2 * i)).kept_;  // an id is twice the entry's number
        }
        for (int menu = RnBuildMenu::kFirstMenu; menu <= RnBuildMenu::kLastMenu; ++menu) {
            bytes += grn_build_menu.entry(menu).kept_;
        }
        if (ALLEGRO_BITMAP* sheet = daxLuaBitmapFile()) {
            bytes += DaxBitmapRegistry::bytesFor(DaxBitmapKey(), al_get_bitmap_width(sheet),
                                                 al_get_bitmap_height(sheet));
        }
        return bytes;
    };
    grn_game.clear();
    dax_strings.clearMenuTexts();
    ASSERT_EQ(0u, DaxLuaBudget::keptBytes());
    size_t first = 0;
    size_t menu_texts = 0;
    for (int game = 1; game <= 4; ++game) {
        SCOPED_TRACE(game);
        const int menu_text = 6400 + game;
        const int menu_import = 6500 + game;
        front.write("initial_load.lua", initial_load + "add_author(" + std::to_string(menu_text) + ", 'menu')\n" +
                                            "import_language_strings('menu')\n");
        front.write("menu.en.txt", std::to_string(menu_import) + " imported by the menu\n");
        RnWorldLoader loader(RnWorldLoader::newGame("green_valley", "Testhausen"));
        ASSERT_TRUE(loader.runUntil(RnWorldLoader::kNewGame)) << loader.error();
        if (game == 1) menu_texts = dax_strings.menuTextsKept();
        EXPECT_GT(menu_texts, 0u);
        EXPECT_EQ(menu_texts, dax_strings.menuTextsKept());
        EXPECT_TRUE(dax_strings.hasString(menu_text));
        EXPECT_TRUE(dax_strings.hasString(menu_import));
        EXPECT_FALSE(dax_strings.hasString(menu_text - 1));
        EXPECT_FALSE(dax_strings.hasString(menu_import - 1));
        ASSERT_TRUE(loader.runAll()) << loader.failedName() << ": " << loader.error();
        ASSERT_NE(nullptr, daxLuaBitmapFile());
        for (int n : world_texts) EXPECT_TRUE(dax_strings.hasString(n)) << n;
        EXPECT_TRUE(dax_strings.hasString(6201));  // the main menu's initial data
        EXPECT_GT(dax_bitmaps.size(), 0u);
        EXPECT_GT(grn_build_menu.entry(1).kept_, 0u);
        EXPECT_GT(dax_strings.worldTextsKept(), 0u);
        const size_t kept = DaxLuaBudget::keptBytes();
        EXPECT_EQ(recorded() + menu_texts, kept);
        EXPECT_GE(kept, dax_bitmaps.bytes());
        if (game == 1) first = kept;
        EXPECT_EQ(first, kept);

        grn_game.clear();
        EXPECT_EQ(menu_texts, DaxLuaBudget::keptBytes());
        EXPECT_EQ(0u, recorded());
        EXPECT_EQ(0u, dax_bitmaps.size());
        EXPECT_EQ(nullptr, daxLuaBitmapFile());
        for (int n : world_texts) EXPECT_FALSE(dax_strings.hasString(n)) << n;
        EXPECT_TRUE(dax_strings.hasString(1201));  // the language file's texts stay
        EXPECT_TRUE(dax_strings.hasString(6201));  // and the main menu's
    }
}

// The main menu's data runs before any world is loaded, and the texts its
// add_author adds stay with the language file's: a world's data model may
// name a type by one, and the world loads by each way a player takes into
// a game (Start, Continue, Load), each of which passes the main menu, then
// the screen that names the game, then the loading screen's steps.
TEST_F(SampleWorldTest, AWorldNamesATypeByATextOfItsMainMenuDataOnEveryWayIn) {
    TempDir front;
    TempDir saves;
    dax_config.search_path_ = {front.path(), kData};
    dax_config.save_dir_ = saves.path();  // the fixture puts it back
    grn_config.datamodel_ = "hedge_ddm.lua";  // the fixture sets the default again
    const int kHedge = 6390;
    ASSERT_FALSE(dax_strings.hasString(kHedge));
    front.write("initial_load.lua", TempDir::read(kData + "initial_load.lua") + "add_author(6390, 'Hedge')\n");
    front.write("hedge_ddm.lua", "dofile('ddm.lua')\n"
                                 "create_deko_type({6390, 1, 1, 15, 1, {40, 120, 40},\n"
                                 "  image_active = 'garden', image_defunc = 'garden_dead', floor = 'floor_1x1',\n"
                                 "  own_attr_act = 10, own_attr_def = 0,\n"
                                 "}, 7)\n");

    // What RnLoadingMenu runs after the main menu and the names; a saved
    // game then loads its save and brings its own trigger.
    const auto enter = [](const std::function<bool()>& load_save) -> std::string {
        RnWorldLoader menu(RnWorldLoader::initialData());
        if (!menu.runAll()) return "main menu: " + menu.error();
        RnWorldLoader(RnWorldLoader::names("green_valley", "Testhausen")).runAll();
        RnWorldLoader::Plan steps;
        steps.map_script = "maps/green_valley.lua";
        steps.trigger = !load_save;
        RnWorldLoader loading(steps);
        std::string why = raised([&] {
            if (!loading.runAll()) daxRaiseError("%s", loading.error().c_str());
            if (load_save && !load_save()) daxRaiseError("the save was refused");
        });
        return why;
    };
    // Where the hedge stands, and whether the town there has it.
    int hx = -1;
    int hy = -1;
    const auto hedgeStands = [&] {
        const int16_t idx = grn_game.decoTypeIdx(kHedge);
        if (idx < 0 || grn_game.decoType(idx).name_ != "Hedge") return false;
        const RnObjectID& oid = grn_map.tile(hx, hy).oid_;
        return oid.kind_ == RnIdBldDeco && oid.type_idx_ == idx;
    };

    ASSERT_EQ("", enter(nullptr));  // Start
    const size_t menu_texts = dax_strings.menuTextsKept();
    for (int y = 0; y < grn_map.size() && hx < 0; ++y) {
        for (int x = 0; x < grn_map.size() && hx < 0; ++x) {
            if (!grn_map.canBuildArea(x, y, 1, 1, false, 0)) continue;
            hx = x;
            hy = y;
        }
    }
    ASSERT_GE(hx, 0);
    place(RnIdBldDeco, kHedge, hx, hy);
    EXPECT_TRUE(hedgeStands());
    const std::string named = saves.file("Hedges.sav");
    ASSERT_TRUE(RnSaveWriter::saveGame(rnSavePath(grn_config.lastsave_), true));
    ASSERT_TRUE(RnSaveWriter::saveGame(named, true));

    const struct {
        const char* way;
        std::function<bool()> load_save;
    } ways[] = {
        {"Continue", [] { return RnSaveLoader::loadLastSave(); }},
        {"Load", [&] { return RnSaveLoader::loadGame(named); }},
        {"Start again", nullptr},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        ASSERT_EQ("", enter(w.load_save));
        EXPECT_EQ(w.load_save != nullptr, hedgeStands());
        EXPECT_EQ("Hedge", dax_strings.get(kHedge));
        EXPECT_EQ(menu_texts, dax_strings.menuTextsKept());
    }
}

TEST_F(SampleWorldTest, WorldLoaderStopsAtTheFailingStepAndSaysWhatFailedAndWhy) {
    // Files put in front of the sample world on the search path.
    TempDir front;
    dax_config.search_path_ = {front.path(), kData};
    const std::string saved_icons = dax_config.icon_loader_;
    struct Case {
        const char* name;
        std::string file;  // written in front
        std::string text;
        std::string map;
        std::string icons;
        bool other_state_open;  // another runner's Lua state is open meanwhile
        RnWorldLoader::Step stops_at;
        std::string failed;  // the name given; empty for a raised error
        int result;       // 0: any failure code
        std::string why;  // in the error, or in the raised text
        bool logged = false;  // each line of the error is in the log as it is
    } cases[] = {
        {"icon loader found nowhere", "", "", "green_valley", "nowhere_icons.lua", false, RnWorldLoader::kIcons,
         "nowhere_icons.lua", -1, "can't find file nowhere_icons.lua"},
        {"icons without the game screen's images", "few_icons.lua", "logmsg(\"no images\")\n", "green_valley",
         "few_icons.lua", false, RnWorldLoader::kIcons, "few_icons.lua", LUA_ERRRUN,
         "image icon_pause is not registered: few_icons.lua must register it (the top bar's pause button, 32 x 32 "
         "pixels)\nimage icon_options is not registered",
         true},
        {"map script found nowhere", "", "", "nowhere", saved_icons, false, RnWorldLoader::kMap, "maps/nowhere.lua",
         -1, "can't find file maps/nowhere.lua"},
        {"broken trigger", "triggers/green_valley.lua", "function daily()\n  x = = 1\nend\n", "green_valley",
         saved_icons, false, RnWorldLoader::kTrigger, "trigger", 0, "triggers/green_valley.lua:2: unexpected symbol"},
        {"raised", "", "", "green_valley", saved_icons, true, RnWorldLoader::kInitialData, "", 0,
         "another Lua state is open, can't run a data script"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.file.empty()) front.write(c.file, c.text);
        dax_config.icon_loader_ = c.icons;
        clearConsole();
        RnWorldLoader loader(RnWorldLoader::newGame(c.map, "Testhausen"));
        RnLuaPreloader other;
        if (c.other_state_open) other.init();
        bool loaded = false;
        const std::string raised_text = raised([&] { loaded = loader.runAll(); });
        other.close();
        EXPECT_FALSE(loaded);
        EXPECT_EQ(c.stops_at, loader.next());
        EXPECT_EQ(c.failed, loader.failedName());
        if (c.failed.empty()) {
            EXPECT_TRUE(contains(raised_text, c.why)) << raised_text;
        } else {
            EXPECT_EQ("", raised_text);
            if (c.result != 0) {
                EXPECT_EQ(c.result, loader.failedResult());
            } else {
                EXPECT_NE(0, loader.failedResult());  // Lua's status of the failed load
            }
            EXPECT_TRUE(contains(loader.error(), c.why)) << loader.error();
            // What the dialog shows, the log keeps: each line of it.
            std::istringstream lines(loader.error());
            for (std::string line; c.logged && std::getline(lines, line);) EXPECT_TRUE(loggedLine(line)) << line;
        }
        // Nothing after the failing step runs, now or later; no Lua state is
        // left open.
        EXPECT_FALSE(loader.runStep());
        EXPECT_EQ(c.stops_at, loader.next());
        EXPECT_FALSE(grn_trigger.isLoaded());
        EXPECT_EQ(nullptr, DaxLua::current());
        if (c.stops_at < RnWorldLoader::kDataModel) {
            EXPECT_TRUE(grn_game.goodsTypes().empty());
        }
        if (c.stops_at < RnWorldLoader::kModelCheck) {
            EXPECT_TRUE(grn_game.storTypes().empty() || grn_game.storType(0).distribute_goods_.empty());
        }
        if (!c.file.empty()) std::remove(front.file(c.file).c_str());
    }
    dax_config.icon_loader_ = saved_icons;
}

TEST_F(SampleWorldTest, HousesFillAndRiseBesideAGardenAndFallWithoutIt) {
    loadWorld();
    grn_game.money_ = 100000;
    // A free block of grass 16 by 6 tiles.
    int ox = -1;
    int oy = -1;
    for (int y = 0; y + 6 <= grn_map.size() && ox < 0; ++y) {
        for (int x = 0; x + 16 <= grn_map.size(); ++x) {
            if (grn_map.canBuildArea(x + 15, y + 5, 16, 6, false, 0)) {
                ox = x;
                oy = y;
                break;
            }
        }
    }
    ASSERT_GE(ox, 0);
    // Two houses with a garden between them; work for their people at the
    // far end of the block (a farm and a storehouse).
    const int32_t house = grn_game.housType(0).type_id_;
    place(RnIdBldHous, house, ox + 1, oy + 1);
    place(RnIdBldDeco, grn_game.decoType(0).type_id_, ox + 2, oy + 1);
    place(RnIdBldHous, house, ox + 4, oy + 1);
    place(RnIdBldProd, grn_game.prodType(grn_game.prodTypeIdx(5903)).type_id_, ox + 14, oy + 1);
    place(RnIdBldStor, grn_game.storType(0).type_id_, ox + 14, oy + 4);
    const RnHous& a = grn_game.housByOid(grn_map.tile(ox + 1, oy + 1).oid_);
    const RnHous& b = grn_game.housByOid(grn_map.tile(ox + 4, oy + 1).oid_);

    // People come every few hours; full, in a garden's neighbourhood, the
    // houses rise to the cottage level.
    const uint32_t days4 = 4 * DaxGameTime::kPerDay;
    runUntil(days4, 3);
    EXPECT_EQ(a.curLevel(), 1);
    EXPECT_EQ(b.curLevel(), 1);
    EXPECT_GT(a.people(), 6);
    EXPECT_GT(b.people(), 6);
    EXPECT_EQ(grn_game.population_, static_cast<uint32_t>(a.people() + b.people()));
    EXPECT_GT(a.employed(), 0);

    // The garden goes: the houses fall back to huts.
    RnSelection sel;
    sel.arm();
    ASSERT_GT(grn_game.selectBuildingsInRect(sel, ox + 2, oy + 1, ox + 2, oy + 1), 0);
    grn_game.demolishSelection(sel);
    runUntil(days4 + 3 * DaxGameTime::kPerDay, 3);
    EXPECT_EQ(a.curLevel(), 0);
    EXPECT_EQ(b.curLevel(), 0);
    EXPECT_EQ(a.peopleTarget(), 6);  // the people beyond it leave one by one
    EXPECT_FALSE(a.isDestroyed());
    EXPECT_EQ(std::vector<std::string>(), troubleLines());
}

}  // namespace
}  // namespace worldtest
