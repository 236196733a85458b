// The content functions of the data model: each with its keys, defaults and
// messages, the checks that keep values inside the fields that hold them,
// the build menu and the order rules (model properties before goods, types
// before the types that name them).
#include "test_lua_loader_fixture.h"

#include <cmath>
#include <cstring>
#include <sstream>

using namespace luatest;

namespace {

// The model properties, people, goods, resources and walker types the
// building types below refer to, and one valid table per building kind
// with a function that lays extra keys over it.
constexpr const char* kWorld = R"(
set_model_properties{hours_incr_desirability = 2, hours_decr_desirability = 3, map_range_desirability = 5,
  prod_walker_range = 24, storage_walker_range = 32, storage_walker_capacity = 4, storage_walker_speed = 200,
  storage_network_update_hours = 24, resource_efficiency_update_hours = 12}
create_resource{501}
create_resource{502}
create_people_type{601}
create_people_type{602}
create_goods_type{701, 'wood', class = 801, lot_size = 10, hours_for_1tile_road = 0.5, smooth_move = 1}
create_goods_type{702, 'plank', class = 801, lot_size = 5, hours_for_1tile_road = 1, smooth_move = 0}
create_goods_type{703, 'food', class = 802, lot_size = 20, hours_for_1tile_road = 1, smooth_move = 0}
WALKER = {ro = 'w_ro', ru = 'w_ru', lo = 'w_lo', lu = 'w_lu', distance_to_return = 20, hours_for_1tile_road = 0.25,
  smooth_move = 1}
create_service_walker_type(merge(WALKER, {901}))
create_market_walker_type(merge(WALKER, {902, tiles_without_houses = 3}))
create_builder_walker_type(merge(WALKER, {903}))
HEAD = {[2] = 2, [3] = 2, [4] = 50, [5] = 10, [6] = {10, 20, 30}, image = 'bld22', floor = 'floor22',
  own_attr = 5}
SERV = merge(HEAD, {walker_type = 901, num_walkers = 2, hours_respawn = 4, workers1 = {601, 3, 10}})
STOR = merge(HEAD, {worker_type = 601, num_workers = 4, worker_range = 12, capacity = 16, num_prod_walkers = 2,
  hours_respawn_prod_walker = 3, num_stor_walkers = 2, hours_respawn_stor_walker = 5, goods_class = 801})
MRKT = merge(HEAD, {walker_type = 902, num_walkers = 2, hours_respawn = 2, worker_type = 601, num_workers = 2,
  worker_range = 8, capacity = 6, goods_class = {802}})
BLDR = merge(HEAD, {walker_type = 903, num_walkers = 1, hours_respawn = 6, walker_range = 20, capacity = 10,
  distribute_material = {702}, workers1 = {601, 2, 10}})
PROD = merge(HEAD, {num_walkers = 1, hours_respawn = 2, out_capa = 8, output1 = {702, 1, 6}, input1 = {701, 2},
  workers1 = {601, 4, 10}})
DEKO = {[2] = 2, [3] = 2, [4] = 30, [5] = 5, [6] = {1, 2, 3}, floor = 'floor22', image_active = 'bld22', image_defunc = 'bld22b',
  own_attr_act = 20, own_attr_def = -5}
function serv(id, extra, menu) create_service_type(merge(merge(SERV, {id}), extra), menu or 3) end
function stor(id, extra, menu) create_storage_type(merge(merge(STOR, {id}), extra), menu or 4) end
function mrkt(id, extra, menu) create_market_type(merge(merge(MRKT, {id}), extra), menu or 4) end
function bldr(id, extra, menu) create_builder_type(merge(merge(BLDR, {id}), extra), menu or 5) end
function prod(id, extra, menu) create_production_type(merge(merge(PROD, {id}), extra), menu or 6) end
function deko(id, extra, menu) create_deko_type(merge(merge(DEKO, {id}), extra), menu or 7) end
ROAD_LEVELS = {{1101, 1, 0, image = 'road1', speed = 100}, {1102, 2, 50, image = 'road2', speed = 120},
  {1103, 3, 100, image = 'road3', speed = 150}}
function road(id, levels, menu)
  local t = {id, 2, 1, {50, 50, 50}}
  for _, l in ipairs(levels or ROAD_LEVELS) do t[#t + 1] = l end
  create_road_type(t, menu or 1)
end
LEVELS = {
  {1201, 4, 1, 0, image = 'bld22', floor = 'floor22'},
  {1202, 8, 2, 10, image = 'bld22', floor = 'floor22'},
  {1203, 12, 3, 20, image = 'bld22b', floor = 'floor22', g0 = {703, 2, 24}, s0 = {1001, 48}},
}
HOUS = {people_type = 601, percent_workers = 50, percent_workers_without_job1 = 10,
  percent_workers_without_job2 = 20, hours_people_immigrate = 2, hours_people_leave = 3, hours_level_up = 4,
  hours_level_down = 5}
function hous(id, extra, levels, menu)
  local t = merge(merge(HOUS, {id, 2, 2, 40, 4, {5, 6, 7}}), extra)
  for _, l in ipairs(levels or LEVELS) do t[#t + 1] = l end
  create_house_type(t, menu or 2)
end
)";

// Test fixture for the content functions. Every script is run through the inherited script(),
// which returns the raised error text, or an empty string when the script succeeds. world() puts
// the shared kWorld setup in front of the script, so that model properties, people, goods and
// walker types exist before a building type names them. expectCases runs a batch of scripts that
// should fail or succeed, each in its own fresh world.
class LuaTypesTest : public LuaLoaderTest {
protected:
    // The world, then the text; returns the error raised, "" for none.
    std::string world(const std::string& text) { return script(std::string(kWorld) + text); }

    // Each case in a fresh world.
    void expectCases(const std::vector<ErrorCase>& cases, bool with_world = true) {
        // Each case is traced by its script, so a failing expectation names the Lua text that
        // caused it.
        for (const ErrorCase& c : cases) {
            SCOPED_TRACE(c.script);
            // Resetting before every case keeps the ids defined by one case, such as 1001 or 1401,
            // from making the next case fail with "already defined".
            resetWorld();
            // With with_world false the script runs alone. This is for cases that test the
            // functions kWorld itself calls, such as create_resource with id 501, or the ordering
            // rules that need an empty world.
            std::string err = with_world ? world(c.script) : script(c.script);
            // An empty expected error means the script must succeed. This is how the boundary
            // values that should be accepted are written, such as distance_to_return = 126 next to
            // the refused 127.
            if (c.error[0] == '\0') {
                EXPECT_EQ("", err);
            } else {
                // Matching is by substring, so an expectation may give only the tail of the
                // message, without the "in create_x: name (id n):" prefix. The whole raised text
                // is streamed on failure.
                EXPECT_TRUE(contains(err, c.error)) << "raised: " << err;
            }
        }
    }
};

}  // namespace

// --- resources, terrains, people ---------------------------------------------

TEST_F(LuaTypesTest, SixteenResourcesFitTheMaskTheSeventeenthDoesNot) {
    // Creates 16 resources with ids 1001 to 1016. Each takes the next bit of a 16-bit mask.
    std::string code;
    for (int i = 0; i < 16; ++i) code += "create_resource{" + std::to_string(1001 + i) + "}\n";
    // Succeeds only if the strings n1001 to n1016 exist. A resource without a name string is
    // refused, as the case with 5001 in ResourceErrors shows.
    ASSERT_EQ("", script(code));
    ASSERT_EQ(16u, grn_game.resources().size());
    // Index 0 holds bit 0 (0x0001) and index 15 holds bit 15 (0x8000). The mask is 1 shifted left
    // by the resource's index.
    EXPECT_EQ(0x0001, grn_game.resource(0).mask_);
    EXPECT_EQ(0x8000, grn_game.resource(15).mask_);
    EXPECT_EQ("n1016", grn_game.resource(15).name_);
    // The log prints the index and, on the next line, the mask as four hex digits: 8000 for index
    // 15.
    EXPECT_TRUE(loggedLine("added resource id=1016 name='n1016' at index 15"));
    EXPECT_TRUE(loggedLine("  resource_mask=8000"));
    // A seventeenth resource has no bit left and is refused with its name and id in the message.
    EXPECT_TRUE(contains(script("create_resource{1017}"),
                         "in create_resource: n1017 (id 1017): too many resources, can only have 16"));
    // The refused resource is not appended; the table stays at 16.
    EXPECT_EQ(16u, grn_game.resources().size());
}

// Runs without kWorld, because kWorld already creates resource 501 and every case here would then
// hit "already defined". The 0 case is refused by the shared id range check, 1 to 2147483647.
TEST_F(LuaTypesTest, ResourceErrors) {
    expectCases({
        {"create_resource{0}", "the id (element 1) must be from 1 to 2147483647, is 0 (too small)"},
        {"create_resource{501, 2}", "argument 1 must have 1 element, has 2"},
        {"create_resource({501}, 2)", "wrong number of parameters: 2, expected 1"},
        {"create_resource{5001}",
         "in create_resource: type 5001: string 5001 not found: the resource's name, define it in "},
        {"create_resource{501} create_resource{501}", "resource 501 already defined"},
    }, false);
}

// Resources 501, 502 and 503 get indices 0, 1 and 2. Terrain 101 names 501 and 503, so its mask is
// 0x0001 | 0x0004 = 0x0005. Terrain 102 names none, so its mask is 0.
TEST_F(LuaTypesTest, TerrainGetsFlagsColourAndTheMaskOfItsResources) {
    ASSERT_EQ("", script("create_resource{501} create_resource{502} create_resource{503}\n"
                         "create_terrain{101, {255, 0, 51}, {501, 503}, floor = 'grass', image = 'road1', walkable = 1,"
                         " roads = 0, buildings = 1, flat = 0}\n"
                         "create_terrain{102, {0, 0, 0}, {}, floor = 'grass', walkable = 0, roads = 1, buildings = 0,"
                         " flat = 1}"));
    // Both terrains are stored in order, so terrain(0) is 101 and terrain(1) is 102.
    ASSERT_EQ(2u, grn_game.terrains().size());
    const RnTerrain& t = grn_game.terrain(0);
    EXPECT_EQ(101, t.id_);
    EXPECT_EQ("n101", t.name_);
    EXPECT_EQ("grass", t.floor_name_);
    EXPECT_EQ("road1", t.image_name_);
    // Resources 501 and 503 sit at indices 0 and 2, so their bits are 1 and 4, together 0x0005.
    EXPECT_EQ(0x0005, t.resource_mask_);
    // walkable = 1 and buildings = 1 set these two flags; roads = 0 and flat = 0 add none.
    EXPECT_EQ(kRnTerrainWalkable | kRnTerrainBuildings, t.flags_);
    // Colour bytes are divided by 255: 255 gives 1.0 for red, and 51 gives 0.2 for blue.
    EXPECT_FLOAT_EQ(1.0f, t.colour_[0]);
    EXPECT_FLOAT_EQ(0.2f, t.colour_[2]);
    // The colour table has three elements; the fourth channel is 1.0 with no key for it.
    EXPECT_FLOAT_EQ(1.0f, t.colour_[3]);
    const RnTerrain& u = grn_game.terrain(1);
    // Terrain 102 gives no image key and keeps an empty image name.
    EXPECT_EQ("", u.image_name_);
    EXPECT_EQ(0, u.resource_mask_);
    EXPECT_EQ(kRnTerrainRoads | kRnTerrainFlat, u.flags_);
    EXPECT_TRUE(loggedLine("added terrain id=101 name='n101' at index 0"));
    // The log calls the terrain image bmp_name and shows the mask as 0005.
    EXPECT_TRUE(loggedLine("  bmp_name='road1' resource_mask=0005 walkable=1 roads=0 buildings=1"));
}

// A resource takes an id of the range of every type's, and the terrains
// and production types that name it take the same: a resource of a large
// id is carried and needed like any other.
TEST_F(LuaTypesTest, AResourceIsNamedByAnyIdItWasMadeWith) {
    // Id 40000 needs a name string before create_resource accepts it, so one is added here.
    dax_strings.addString(40000, "Deep forest", true);
    // Three production types each name the resource through a different key: resource_under,
    // resource_nextto and resource_around.
    ASSERT_EQ("", world("create_resource{40000}\n"
                        "create_terrain{101, {0, 90, 20}, {40000}, floor = 'grass', walkable = 1, roads = 1,"
                        " buildings = 0, flat = 0}\n"
                        "prod(1701, {input1 = NIL, output1 = {701, 1, 4}, resource_under = 40000})\n"
                        "prod(1702, {input1 = NIL, output1 = {701, 1, 4}, resource_nextto = 40000})\n"
                        "prod(1703, {input1 = NIL, output1 = {701, 1, 4}, resource_around = 40000})"));
    // The index is looked up by id; a negative result would mean the resource was not stored.
    const int16_t deep = grn_game.resourceIdx(40000);
    ASSERT_GE(deep, 0);
    // The terrain that names only this resource carries exactly that resource's bit.
    EXPECT_EQ(grn_game.resource(deep).mask_, grn_game.terrain(0).resource_mask_);
    // All three production types point at the same resource index, whichever key named it.
    for (int16_t i = 0; i < 3; ++i) EXPECT_EQ(deep, grn_game.prodType(i).resource_idx_) << i;
}

// The shared key tail, reused by most cases, holds every flag field.
TEST_F(LuaTypesTest, TerrainErrors) {
    const std::string keys = "floor = 'grass', walkable = 1, roads = 1, buildings = 1, flat = 1";
    // The texts are held in a named vector because ErrorCase keeps only const char* pointers. The
    // std::strings must outlive the cases built from their c_str().
    std::vector<std::string> texts = {
        "create_terrain{101, {1, 2, 3}, {509}, " + keys + "}",
        "create_terrain{101, {1, 2, 3}, 7, " + keys + "}",
        "create_terrain{101, {1, 2, 3}, {}, floor = 'nope', walkable = 1, roads = 1, buildings = 1, flat = 1}",
        "create_terrain{101, {1, 2, 3}, {}, image = 'nope2', " + keys + "}",
        "create_terrain{101, {1, 2, 3}, {}, floor = 'grass', walkable = 1, roads = 1, buildings = 1}",
        "create_terrain{101, {1, 2, 3}, {}, floor = 'grass', walkable = 2, roads = 1, buildings = 1, flat = 1}",
        "create_terrain{101, {1, 2, 300}, {}, " + keys + "}",
        "create_terrain{101, {1, 2, 3}, " + keys + "}",
    };
    // Case 7 drops the resource table, so the argument has only the id and the colour: 2
    // positional elements where 3 are needed. Case 6 shows that colour bytes are checked one by
    // one, each from 0 to 255, with the channel named (blue is element 3).
    std::vector<ErrorCase> cases = {
        {texts[0].c_str(), "in create_terrain: n101 (id 101): element 3: resource 509 not found"},
        {texts[1].c_str(), "in create_terrain: n101 (id 101): element 3 must be a table, is 7"},
        {texts[2].c_str(), "image nope not found"},
        {texts[3].c_str(), "image nope2 not found"},
        {texts[4].c_str(), "missing required field flat"},
        {texts[5].c_str(), "walkable must be 0 or 1, is 2 (too large)"},
        {texts[6].c_str(),
         "in create_terrain: n101 (id 101): element 2: blue (element 3) must be from 0 to 255, is 300 (too large)"},
        {texts[7].c_str(), "argument 1 must have 3 elements, has 2"},
    };
    // These run without kWorld, since kWorld creates no terrains and these messages do not depend
    // on it.
    expectCases(cases, false);
}

// The second people type, 602, lands at index 1, and its workforce object is told that index.
TEST_F(LuaTypesTest, PeopleTypeTellsItsWorkforceItsIndex) {
    ASSERT_EQ("", script("create_people_type{601} create_people_type{602}"));
    // peoplType is the accessor name as the code spells it.
    EXPECT_EQ(1, grn_game.peoplType(1).workforce_.peopleTypeIdx());
    EXPECT_EQ("n602", grn_game.peoplType(1).name_);
    EXPECT_TRUE(loggedLine("added people id=602 type name='n602' at index 1"));
}

// --- goods ---------------------------------------------------------------------

TEST_F(LuaTypesTest, GoodsTypeBringsItsStorageImageAndBothWalkerTypes) {
    // kWorld alone defines goods types 701, 702 and 703 (wood, plank, food), at indices 0, 1 and
    // 2.
    ASSERT_EQ("", world(""));
    ASSERT_EQ(3u, grn_game.goodsTypes().size());
    const RnGoodsType& g = grn_game.goodsType(0);
    EXPECT_EQ(701, g.id_);
    EXPECT_EQ("n701", g.name_);
    EXPECT_EQ(801, g.class_);
    EXPECT_EQ(10, g.lot_size_);
    // The goods image is variant 0 of the bitmap named by the goods type's second element, here
    // 'wood'.
    EXPECT_EQ(dax_bitmaps.findVariant("wood", 0), g.image_);

    // "wood_stor": four items in a pile, 8 wider and 4 higher, hot spot
    // moved by (4, 4).
    DaxBitmapIndex stor = dax_bitmaps.find(DaxBitmapKey("wood_stor", 1, 0));
    // Making the goods type also registers "<image>_stor", here wood_stor. The lookup must find
    // it.
    ASSERT_GE(stor, 0);
    // The pile's size and hot spot are compared against the single item's bitmap it was built
    // from.
    const DaxBitmapEntry& wood = dax_bitmaps.entry(g.image_);
    const DaxBitmapEntry& pile = dax_bitmaps.entry(stor);
    EXPECT_EQ(wood.width_ + 8, pile.width_);
    EXPECT_EQ(wood.height_ + 4, pile.height_);
    EXPECT_EQ(wood.hot_x_ + 4, pile.hot_x_);
    EXPECT_EQ(wood.hot_y_ + 4, pile.hot_y_);
    // One pixel inside the pile must carry the item's colour. The next line checks that a corner
    // outside the four items stays transparent.
    EXPECT_EQ((Rgba{200, 100, 50, 255}), pixel(pile.bitmap_, 12, 8));
    EXPECT_EQ(0, pixel(pile.bitmap_, 0, 0).a);  // outside the four items

    // One production and one storage walker type per goods type, at its
    // index; the storage walker's time per tile is scaled by the model's
    // storage walker speed (200 %): 0.5 hours become 0.25.
    ASSERT_EQ(3u, grn_game.prodWalkerTypes().size());
    // Both walker tables grow by one entry per goods type, so each has 3 entries, like the goods
    // table.
    ASSERT_EQ(3u, grn_game.storWalkerTypes().size());
    const RnWalkerProdType& pw = grn_game.prodWalkerType(0);
    const RnWalkerStorType& sw = grn_game.storWalkerType(0);
    // Each walker type takes its goods type's id, so a walker is found by the goods id.
    EXPECT_EQ(701, pw.type_id_);
    EXPECT_FLOAT_EQ(0.5f, pw.hours_for_1tile_road_);
    // Wood has smooth_move = 1. Plank, at index 1, has 0 and is checked below.
    EXPECT_TRUE(pw.smooth_move_);
    EXPECT_EQ(g.image_, pw.image_);
    // With storage_walker_speed 200, the storage walker's 0.5 hours per tile become 0.5 × 100 /
    // 200 = 0.25.
    EXPECT_FLOAT_EQ(0.25f, sw.hours_for_1tile_road_);
    EXPECT_EQ(stor, sw.image_);
    EXPECT_FALSE(grn_game.prodWalkerType(1).smooth_move_);
    EXPECT_TRUE(loggedLine("added goods id=701 type name='n701' classid=801 class name='n801' at index 0"));
    // Walker type log lines use the goods id: plank, 702, at index 1.
    EXPECT_TRUE(loggedLine("added prod walker id=702 type name='n702' at index 1"));
    EXPECT_TRUE(loggedLine("added stor walker id=702 type name='n702' at index 1"));
    // The logged time 0.500 is wood's own hours_for_1tile_road, not the 0.25 after scaling.
    EXPECT_TRUE(loggedLine("    time_1tile_road=0.500"));
}

// Goods types need the model's storage walker speed: before
// set_model_properties they are refused, not divided by 0.
TEST_F(LuaTypesTest, GoodsTypeBeforeModelPropertiesIsRefused) {
    // The speed is set nonzero on purpose. The refusal must then come from set_model_properties
    // not having run, not from a zero speed.
    grn_game.storage_walker_speed_ = 100;  // left over from an earlier model
    std::string err = script("create_goods_type{701, 'wood', class = 801, lot_size = 10, hours_for_1tile_road = 1,"
                             " smooth_move = 0}");
    // The message names the required order, set_model_properties before the first goods type.
    EXPECT_TRUE(contains(err, "in create_goods_type: n701 (id 701): model properties are not set: set_model_properties "
                              "must come before the first goods type"))
        << err;
    // A refused goods type adds nothing to the goods table.
    EXPECT_TRUE(grn_game.goodsTypes().empty());
    // No storage image was built either, so a later goods type named 'wood' would not collide with
    // it.
    EXPECT_LT(dax_bitmaps.find(DaxBitmapKey("wood_stor", 1, 0)), 0);
}

// Runs in kWorld, where 701 to 703 already exist. The cases use 704 and 'stone'. The final case of
// the list is accepted, so 704 and stone are free once each refused case is undone.
TEST_F(LuaTypesTest, GoodsErrors) {
    expectCases({
        // A lot size of 0 would be divided by.
        {"create_goods_type{704, 'stone', class = 801, lot_size = 0, hours_for_1tile_road = 1, smooth_move = 0}",
         "lot_size must be from 1 to 32767, is 0 (too small)"},
        {"create_goods_type{704, 'nope', class = 801, lot_size = 1, hours_for_1tile_road = 1, smooth_move = 0}",
         "image nope not found"},
        {"create_goods_type{704, 'stone', class = 0, lot_size = 1, hours_for_1tile_road = 1, smooth_move = 0}",
         "class must be from 1 to 32767, is 0 (too small)"},
        {"create_goods_type{704, 'stone', class = 801, lot_size = 1, hours_for_1tile_road = 0, smooth_move = 0}",
         "hours_for_1tile_road must be a number more than 0 and at most 32767, is 0 (too small)"},
        {"create_goods_type{704, 'stone', class = 801, lot_size = 1, smooth_move = 0}",
         "missing required field hours_for_1tile_road"},
        {"create_goods_type{704, class = 801, lot_size = 1, hours_for_1tile_road = 1, smooth_move = 0}",
         "argument 1 must have 2 elements, has 1"},
        {"create_goods_type{701, 'stone', class = 801, lot_size = 1, hours_for_1tile_road = 1, smooth_move = 0}",
         "goods type 701 already defined"},
        // Two goods types cannot share an image: the storage image exists.
        {"create_goods_type{704, 'wood', class = 801, lot_size = 1, hours_for_1tile_road = 1, smooth_move = 0}",
         "bitmap wood_stor,1 already loaded"},
        {"create_goods_type{704, 'stone', class = 801, lot_size = 1, hours_for_1tile_road = 1, smooth_move = 0}", ""},
    });
}

// A goods type and its two walker types are added together, after every
// field was checked: a refused goods type leaves no table changed (and no
// storage image), so the goods types after it still line up with their
// walker types.
TEST_F(LuaTypesTest, RefusedGoodsTypeLeavesNothingBehind) {
    // Records the sizes after kWorld, so each refused attempt can be checked against them.
    ASSERT_EQ("", world(""));
    const size_t goods = grn_game.goodsTypes().size();
    const size_t images = dax_bitmaps.size();
    // Three refused tails: hours 0, which is out of range; smooth_move 2, which is not 0 or 1; and
    // a missing smooth_move. Each fails on a different field that is checked after the image is
    // found.
    for (const char* bad : {"hours_for_1tile_road = 0, smooth_move = 0", "hours_for_1tile_road = 1, smooth_move = 2",
                            "hours_for_1tile_road = 1"}) {
        // Every attempt uses the same id, 704, and image, stone. If any attempt had left a row or
        // the stone_stor image behind, the next would fail differently.
        std::string err = script(std::string("create_goods_type{704, 'stone', class = 801, lot_size = 1, ") + bad +
                                 "}");
        EXPECT_FALSE(err.empty()) << bad;
        // The goods table and both walker tables stay the same size, so the indices of all three
        // tables still match.
        EXPECT_EQ(goods, grn_game.goodsTypes().size()) << bad;
        EXPECT_EQ(goods, grn_game.prodWalkerTypes().size()) << bad;
        EXPECT_EQ(goods, grn_game.storWalkerTypes().size()) << bad;
        // The bitmap count is unchanged, which shows that no storage image was registered for the
        // refused type.
        EXPECT_EQ(images, dax_bitmaps.size()) << bad;
    }
    // After the refused attempts, a valid 704 with stone is accepted.
    EXPECT_EQ("", script("create_goods_type{704, 'stone', class = 801, lot_size = 1, hours_for_1tile_road = 1,"
                         " smooth_move = 0}"));
    // The new goods type and both of its walker types share one index, as the table alignment
    // requires.
    const int16_t idx = grn_game.goodsTypeIdx(704);
    EXPECT_EQ(idx, grn_game.findProdWalkerTypeIdx(704));
    EXPECT_EQ(idx, grn_game.findStorWalkerTypeIdx(704));
}

// --- walker types ----------------------------------------------------------------

TEST_F(LuaTypesTest, WalkerTypesOfServiceMarketAndBuilder) {
    // kWorld defines one service, one market and one builder walker type, each at index 0 of its
    // own table.
    ASSERT_EQ("", world(""));
    const RnWalkerServType& s = grn_game.servWalkerType(0);
    EXPECT_EQ(901, s.type_id_);
    EXPECT_EQ(20, s.distance_to_return_);
    // The service walker is built without tiles_without_houses, so it keeps 0.
    EXPECT_EQ(0, s.tiles_without_houses_);  // the default
    EXPECT_FLOAT_EQ(0.25f, s.hours_for_1tile_road_);
    EXPECT_TRUE(s.smooth_move_);
    // The four direction images are stored in the order ro, ru, lo, lu: names_[0] is w_ro and
    // names_[3] is w_lu.
    EXPECT_EQ("w_ro", s.images_.names_[0]);
    EXPECT_EQ("w_lu", s.images_.names_[3]);
    // The market walker was given tiles_without_houses = 3 in kWorld.
    EXPECT_EQ(3, grn_game.mrktWalkerType(0).tiles_without_houses_);
    EXPECT_EQ(20, grn_game.bldrWalkerType(0).distance_to_return_);
    EXPECT_TRUE(loggedLine("added service walker id=901 type name='n901' at index 0"));
    // Market walker log line. Only walker kinds that read tiles_without_houses print the
    // w/o_houses field.
    EXPECT_TRUE(loggedLine("    dist_return=20 w/o_houses=3 time_1tile_road=0.250"));
    EXPECT_TRUE(loggedLine("added builder walker id=903 type name='n903' at index 0"));
    // The builder walker's log line has no w/o_houses field, matching the builder not reading that
    // key.
    EXPECT_TRUE(loggedLine("    dist_return=20 time_1tile_road=0.250"));
}

// Each case defines a new walker id, 904, on top of kWorld's WALKER table. The final case of the
// list checks duplicate detection against kWorld's 901.
TEST_F(LuaTypesTest, WalkerTypeErrors) {
    expectCases({
        // The walker counts its steps out and back in a field of 7 bits.
        {"create_service_walker_type(merge(WALKER, {904, distance_to_return = 127}))",
         "distance_to_return must be from 1 to 126, is 127 (too large)"},
        {"create_market_walker_type(merge(WALKER, {904, distance_to_return = 127}))",
         "distance_to_return must be from 1 to 126, is 127 (too large)"},
        {"create_builder_walker_type(merge(WALKER, {904, distance_to_return = 127}))",
         "distance_to_return must be from 1 to 126, is 127 (too large)"},
        {"create_builder_walker_type(merge(WALKER, {904, distance_to_return = 126}))", ""},
        {"create_service_walker_type(merge(WALKER, {904, distance_to_return = 0}))",
         "distance_to_return must be from 1 to 126, is 0 (too small)"},
        // The images are checked in the order ro, ru, lo, lu.
        {"create_service_walker_type(merge(WALKER, {904, ru = 'x_ru', lo = 'x_lo'}))", "image x_ru not found"},
        {"create_market_walker_type(merge(WALKER, {904, lu = 'x_lu'}))", "image x_lu not found"},
        {"create_service_walker_type(merge(WALKER, {904, lo = NIL}))", "missing required field lo"},
        {"create_market_walker_type(merge(WALKER, {904, tiles_without_houses = -1}))",
         "tiles_without_houses must be from 0 to 32767, is -1 (too small)"},
        // Builder walkers have no such field and do not read the key.
        {"create_builder_walker_type(merge(WALKER, {904, tiles_without_houses = -1}))", ""},
        {"create_service_walker_type(merge(WALKER, {904, smooth_move = NIL}))",
         "missing required field smooth_move"},
        {"create_service_walker_type(merge(WALKER, {904, hours_for_1tile_road = 'x'}))",
         "hours_for_1tile_road must be a number, is \"x\""},
        {"create_service_walker_type(merge(WALKER, {901}))",
         "in create_service_walker_type: n901 (id 901): serv walker type 901 already defined"},
    });
}

// --- roads -----------------------------------------------------------------------

TEST_F(LuaTypesTest, RoadTypeWithItsLevelsEntersBuildMenuOne) {
    // road() builds {401, 2, 1, {50, 50, 50}} followed by the three ROAD_LEVELS, and puts the road
    // in menu 1.
    ASSERT_EQ("", world("road(401)"));
    const RnRoadType& rt = grn_game.roadType(0);
    EXPECT_EQ(401, rt.type_id_);
    // Element 2 is the cost of a tile (2) and element 3 the demolition cost (1).
    EXPECT_EQ(2, rt.cost_);
    EXPECT_EQ(1, rt.demolition_cost_);
    // Width, height and flat are all 1; the road table gives no key for them.
    EXPECT_EQ(1, rt.width_);
    EXPECT_EQ(1, rt.height_);
    EXPECT_EQ(1, rt.flat_);
    EXPECT_EQ(0, rt.deprecated_);
    // One level description per level table: 3.
    ASSERT_EQ(3u, rt.level_descs_.size());
    // Index 1 is ROAD_LEVELS[2], {1102, 2, 50, image = 'road2', speed = 120}. Its text id is 1102,
    // desirability 2, needed desirability 50 and speed 120.
    const RnRoadLevelDesc& l = rt.level_descs_[1];
    EXPECT_EQ("road2", l.image_);
    EXPECT_EQ("n1102", l.name_);
    EXPECT_EQ(1102, l.text_id_);
    EXPECT_EQ(2, l.own_attr_);
    EXPECT_EQ(50, l.needed_attr_);
    EXPECT_EQ(120, l.speed_);
    // Build menu 1 gets one button, of road kind, carrying the type id and name.
    const RnBuildMenuEntry& menu = grn_build_menu.entry(1);
    ASSERT_EQ(1u, menu.buttons_.size());
    EXPECT_EQ(RnIdBldRoad, menu.buttons_[0].kind_);
    EXPECT_EQ(401, menu.buttons_[0].type_id_);
    EXPECT_EQ("n401", menu.buttons_[0].name_);
    // The road has deprecated 0, so its button is enabled.
    EXPECT_FALSE(menu.buttons_[0].disabled_);
    EXPECT_TRUE(loggedLine("added road id=401 name='n401' at index 0 - menu=1"));
    // Levels are logged counting from 0: "level 2" is the third level, 1103, with road3, own_attr
    // 3 and needed_attr 100.
    EXPECT_TRUE(loggedLine("  level 2 name='n1103' img='road3'"));
    EXPECT_TRUE(loggedLine("    own_attr=3 needed_attr=100"));
}

TEST_F(LuaTypesTest, RoadErrors) {
    // A road table holds id, cost, demolition cost, colour, then its levels. Element 7 of argument
    // 1 is therefore the third level. The menu must be from 1 to 11, so 11 passes and 0 and 12 are
    // refused.
    expectCases({
        {"create_road_type({401, 2, 1, {50, 50, 50}}, 1)", "argument 1 must have at least 5 elements, has 4"},
        // New roads are laid above the first level: three levels at least.
        {"road(401, {ROAD_LEVELS[1], ROAD_LEVELS[2]})",
         "in create_road_type: n401 (id 401): road type 401 has 2 levels, needs at least 3"},
        {"road(401, {ROAD_LEVELS[1], ROAD_LEVELS[2], {1103, 3, 100, image = 'wide11', speed = 150}})",
         "in create_road_type: n401 (id 401): image size does not fit for image \"wide11\", a footprint of 1 x 1 "
         "tiles"},
        {"road(401, {ROAD_LEVELS[1], ROAD_LEVELS[2], {1103, 3, 100, image = 'nope', speed = 150}})",
         "image nope not found"},
        {"road(401, {ROAD_LEVELS[1], ROAD_LEVELS[2], {1103, 3, 100, image = 'road3', speed = 19}})",
         "in create_road_type: n401 (id 401): element 7 of argument 1: speed must be from 20 to 500, is 19 (too "
         "small)"},
        {"road(401, {ROAD_LEVELS[1], ROAD_LEVELS[2], {1103, 1001, 100, image = 'road3', speed = 20}})",
         "in create_road_type: n401 (id 401): element 7 of argument 1: the desirability (element 2) must be from -1000 "
         "to 1000, is 1001 (too large)"},
        {"road(401, {ROAD_LEVELS[1], ROAD_LEVELS[2], {1103, 3, 100, speed = 20}})",
         "in create_road_type: n401 (id 401): element 7 of argument 1: missing required field image (called from "
         "t.lua:67)"},
        {"road(401, {ROAD_LEVELS[1], ROAD_LEVELS[2], 'level'})",
         "in create_road_type: n401 (id 401): element 7 of argument 1 must be a table, is \"level\" (called from "
         "t.lua:67)"},
        {"road(401, nil, 12)", "menu (argument 2) must be from 1 to 11, is 12 (too large) (called from t.lua:67)"},
        {"road(401, nil, 0)", "menu (argument 2) must be from 1 to 11, is 0 (too small) (called from t.lua:67)"},
        {"create_road_type({401, -1, 1, {50, 50, 50}, ROAD_LEVELS[1], ROAD_LEVELS[2], ROAD_LEVELS[3]}, 1)",
         "the cost of a tile (element 2 of argument 1) must be from 0 to 2147483647, is -1 (too small)"},
        {"road(401, nil, 11)", ""},
    });
}

// --- houses ----------------------------------------------------------------------

TEST_F(LuaTypesTest, HouseTypeWithLevelsNeedsAndMaterial) {
    // Service 1001 is created first because LEVELS[3] requires it through s0. Level 3 is given
    // material {702, 3, 100} before hous() copies it, and the ruin image that a material requires.
    ASSERT_EQ("", world("serv(1001)\n"
                        "LEVELS[3].mat = {702, 3, 100}\n"
                        "hous(1301, {ruine = 'ruin22'})"));
    const RnHousType& ht = grn_game.housType(0);
    EXPECT_EQ(1301, ht.type_id_);
    // The positional elements {1301, 2, 2, 40, 4, {5, 6, 7}} give width 2, height 2, cost 40 and
    // demolition cost 4.
    EXPECT_EQ(2, ht.width_);
    EXPECT_EQ(40, ht.cost_);
    EXPECT_EQ(0, ht.flat_);
    EXPECT_EQ(0, ht.deprecated_);
    // people_type 601 is people type index 0.
    EXPECT_EQ(0, ht.ppl_type_idx_);
    EXPECT_EQ(50, ht.percent_workers_);
    EXPECT_EQ(10, ht.percent_workers_without_job1_);
    EXPECT_EQ(20, ht.percent_workers_without_job2_);
    EXPECT_EQ(2, ht.hours_people_immigrate_);
    EXPECT_EQ(5, ht.hours_level_down_);
    // No tax_percent key is given, so the house gets 100.
    EXPECT_EQ(100, ht.tax_percent_);  // the default
    EXPECT_EQ("ruin22", ht.ruin_image_);
    ASSERT_EQ(3u, ht.level_descs_.size());
    // Index 2 is LEVELS[3], {1203, 12, 3, 20, ...}: at most 12 people, own desirability 3, needed
    // desirability 20, image bld22b.
    const RnHousLevelDesc& top = ht.level_descs_[2];
    EXPECT_EQ("bld22b", top.image_);
    EXPECT_EQ("floor22", top.floor_image_);
    EXPECT_EQ(12, top.people_max_);
    EXPECT_EQ(3, top.own_attr_);
    EXPECT_EQ(20, top.needed_attr_);
    ASSERT_EQ(1u, top.goods_.size());
    // g0 = {703, 2, 24}: food, the third goods type, is index 2, with capacity 2 and 24 hours.
    EXPECT_EQ(2, top.goods_[0].good_type_idx_);
    EXPECT_EQ(2, top.goods_[0].cap_);
    EXPECT_EQ(24, top.goods_[0].hours_);
    ASSERT_EQ(1u, top.services_.size());
    // s0 = {1001, 48}: service 1001 is service type index 0, needed every 48 hours.
    EXPECT_EQ(0, top.services_[0].service_type_idx_);
    EXPECT_EQ(48, top.services_[0].hours_);
    // mat = {702, 3, 100}: plank, index 1, 3 units, 100 hours.
    EXPECT_EQ(1, top.material_.good_type_idx_);
    EXPECT_EQ(3, top.material_.amount_);
    EXPECT_EQ(100, top.material_.hours_);
    // A level without mat gets goods index -1.
    EXPECT_EQ(-1, ht.level_descs_[0].material_.good_type_idx_);
    // The house is the first button of menu 2.
    EXPECT_EQ(RnIdBldHous, grn_build_menu.entry(2).buttons_.at(0).kind_);
    EXPECT_TRUE(loggedLine("added house id=1301 name='n1301' at index 0 - menu=2"));
    EXPECT_TRUE(loggedLine("    people_type_id=601 percent_workers=50 hours_immigr=2, hours_leave=3"));
    EXPECT_TRUE(loggedLine("  level 2 name='n1203' bld='bld22b' flr='floor22' people_max=12 own_attr=3"));
    EXPECT_TRUE(loggedLine("    needs good=703, cap=2, next needed after 24 hour(s)"));
    // distance_to_return 20 x 0.25 hours x 2 = 10 hours.
    EXPECT_TRUE(loggedLine("    needs service=1001, needed again after 48 hour(s), walker round in 10 hour(s)"));
}

// The house table has 6 positional elements before its levels, so levels are elements 7, 8 and 9
// of argument 1. Goods and service needs are refused on the first two levels, indices 0 and 1. A
// house level's people limit, 0 to 1023, must also give at most 255 workers at its
// percent_workers: 256 × 100 % = 256 is refused.
TEST_F(LuaTypesTest, HouseErrors) {
    expectCases({
        {"serv(1001) hous(1301, {}, {LEVELS[1], merge(LEVELS[2], {g0 = {703, 1, 2}}), LEVELS[3]})",
         "in create_house_type: n1301 (id 1301): must not have goods requirements for housing levels < 2"},
        {"serv(1001) hous(1301, {}, {merge(LEVELS[1], {g0 = {703, 1, 2}}), LEVELS[2], LEVELS[3]})",
         "must not have goods requirements for housing levels < 2"},
        {"serv(1001) hous(1301, {}, {LEVELS[1], merge(LEVELS[2], {s0 = {1001, 2}}), LEVELS[3]})",
         "must not have service requirements for housing levels < 2"},
        {"serv(1001) hous(1301, {}, {LEVELS[1], LEVELS[2], merge(LEVELS[3], {s0 = {1001, 0}})})",
         "in create_house_type: n1301 (id 1301): s0 of element 9 of argument 1: the hours (element 2) must be from 1 "
         "to "
         "32767, is 0 (too small)"},
        {"serv(1001) hous(1301, {}, {LEVELS[1], LEVELS[2], merge(LEVELS[3], {g1 = {703, 1, 2}})})",
         "duplicate goods type 703 in level 2"},
        {"serv(1001) hous(1301, {}, {LEVELS[1], LEVELS[2], merge(LEVELS[3], {s1 = {1001, 5}})})",
         "duplicate service type 1001 in level 2"},
        {"hous(1301)", "service type 1001 not found"},  // service types come first
        {"serv(1001) hous(1301, {}, {LEVELS[1], LEVELS[2], merge(LEVELS[3], {mat = {702, 1, 10}})})",
         "in create_house_type: n1301 (id 1301): mat of element 9 of argument 1: missing name for ruine parameter for "
         "type n1301: ruine is the image of the building fallen to ruin"},
        {"serv(1001) hous(1301, {ruine = 'ruin22'}, {merge(LEVELS[1], {mat = {702, 1, 10}}), LEVELS[2],"
         " merge(LEVELS[3], {mat = {702, 2, 10}})})",
         "in create_house_type: n1301 (id 1301): mat of element 9 of argument 1: duplicate goods type 702 for hous "
         "type "
         "n1301: it is the material of a lower level already"},
        {"serv(1001) hous(1301, {ruine = 'ruin22'}, {merge(LEVELS[1], {mat = {702, 1, 0}}), LEVELS[2], LEVELS[3]})",
         "mat of element 7 of argument 1: the hours (element 3) must be from 1 to 32767, is 0 (too small)"},
        {"serv(1001) hous(1301, {ruine = 'nope'})", "image nope not found"},
        {"serv(1001) hous(1301, {}, {merge(LEVELS[1], {floor = 'floor11'}), LEVELS[2], LEVELS[3]})",
         "in create_house_type: n1301 (id 1301): image size does not fit for floor \"floor11\", a footprint of 2 x 2 "
         "tiles"},
        {"serv(1001) hous(1301, {}, {merge(LEVELS[1], {image = 'nope'}), LEVELS[2], LEVELS[3]})",
         "image nope not found"},
        {"serv(1001) hous(1301, {percent_workers = 101})", "percent_workers must be from 0 to 100, is 101 (too large) "
                                                           "(called from t.lua:67)"},
        {"serv(1001) hous(1301, {people_type = 609})", "people type 609 not found"},
        {"serv(1001) hous(1301, {hours_level_up = NIL})", "missing required field hours_level_up (called from "
                                                          "t.lua:67)"},
        {"serv(1001) create_house_type(merge(HOUS, {1301, 2, 2, 40, 4, {5, 6, 7}}), 2)",
         "argument 1 must have at least 7 elements, has 6"},
        // The people count of a house is a 10-bit field.
        {"serv(1001) hous(1301, {percent_workers = 10}, {LEVELS[1], LEVELS[2], {1203, 1024, 3, 20, image = 'bld22',"
         " floor = 'floor22'}})",
         "most people (element 2) must be from 0 to 1023, is 1024 (too large) (called from t.lua:67)"},
        {"serv(1001) hous(1301, {percent_workers = 10}, {LEVELS[1], LEVELS[2], {1203, -1, 3, 20, image = 'bld22',"
         " floor = 'floor22'}})",
         "most people (element 2) must be from 0 to 1023, is -1 (too small) (called from t.lua:67)"},
        {"serv(1001) hous(1301, {percent_workers = 10}, {LEVELS[1], LEVELS[2], {1203, 1023, 3, 20, image = 'bld22',"
         " floor = 'floor22'}})",
         ""},
        // Its worker count is an 8-bit field.
        {"serv(1001) hous(1301, {percent_workers = 100}, {LEVELS[1], LEVELS[2], {1203, 256, 3, 20, image = 'bld22',"
         " floor = 'floor22'}})",
         "element 9 of argument 1: most people (element 2) 256 of level 2 with percent_workers 100 gives 256 workers, "
         "at most 255"},
        {"serv(1001) hous(1301, {}, nil, 12)", "menu (argument 2) must be from 1 to 11, is 12 (too large) (called from "
                                               "t.lua:67)"},
    });
}

// A Lua template that fills L with N copies of the first level; N is put in by snprintf. The
// 128-byte buffer holds the template with a two-digit N.
TEST_F(LuaTypesTest, HouseLevelsAreLimitedToWhatTheLevelFieldHolds) {
    std::string levels = "L = {}\nfor i = 1, %d do L[i] = LEVELS[1] end\n";
    char buf[128];
    // 64 levels, the most allowed, must be accepted in full.
    std::snprintf(buf, sizeof(buf), levels.c_str(), 64);
    EXPECT_EQ("", world(std::string(buf) + "hous(1301, {}, L)"));
    EXPECT_EQ(64u, grn_game.housType(0).level_descs_.size());
    // Reset so house type 1301 can be defined again.
    resetWorld();
    // 65 levels are one more than allowed.
    std::snprintf(buf, sizeof(buf), levels.c_str(), 65);
    std::string err = world(std::string(buf) + "hous(1301, {}, L)");
    // The message gives the count and the limit.
    EXPECT_TRUE(contains(err, "in create_house_type: n1301 (id 1301): house type 1301 has 65 levels, can have at most 64"))
        << err;
    // A refused house leaves the house table empty.
    EXPECT_TRUE(grn_game.housTypes().empty());
}

// --- service -----------------------------------------------------------------------

TEST_F(LuaTypesTest, ServiceTypeKeysAndDefaults) {
    // Extra keys go over SERV. tax_percent is a fraction, in_capa allows an input, workers2 is a
    // second worker requirement, and material1 plus material3 (with no material2) come with the
    // ruin image a material requires.
    ASSERT_EQ("", world("serv(1001, {tax_percent = 12.7, in_capa = 5, input1 = {703, 2}, workers2 = {602, 1, 4},"
                        " ruine = 'ruin22', material1 = {702, 4, 50}, material3 = {701, 1, 1}, deprecated = 1})"));
    const RnServType& t = grn_game.servType(0);
    EXPECT_EQ(1001, t.type_id_);
    EXPECT_EQ("n1001", t.name_);
    // From HEAD, {[2] = 2, [3] = 2, [4] = 50, [5] = 10, [6] = {10, 20, 30}}: width 2, cost 50,
    // demolition cost 10.
    EXPECT_EQ(2, t.width_);
    EXPECT_EQ(50, t.cost_);
    EXPECT_EQ(10, t.demolition_cost_);
    EXPECT_EQ(1, t.deprecated_);
    // Service types default to flat 0. Storage and decoration types default to 1.
    EXPECT_EQ(0, t.flat_);  // the service default
    EXPECT_EQ("bld22", t.image_);
    EXPECT_EQ("floor22", t.floor_image_);
    EXPECT_EQ(5, t.own_attr_);
    // walker_type 901 is service walker index 0.
    EXPECT_EQ(0, t.walker_type_idx_);
    EXPECT_EQ(2, t.req_num_serv_walkers_);
    EXPECT_EQ(4, t.hours_respawn_);
    EXPECT_EQ(5, t.in_capa_);
    // tax_percent 12.7 is stored as 12.
    EXPECT_EQ(12, t.tax_percent_);
    ASSERT_EQ(1u, t.needs_.size());
    EXPECT_EQ(2, t.needs_[0].good_type_idx_);
    ASSERT_EQ(2u, t.worker_reqs_.size());
    // workers2 = {602, 1, 4} is second in the requirements: people index 1, 1 worker, range 4.
    EXPECT_EQ(1, t.worker_reqs_[1].ppl_type_idx_);
    EXPECT_EQ(1, t.worker_reqs_[1].num_req_);
    EXPECT_EQ(4, t.worker_reqs_[1].range_);
    // Material keys stop at the first missing one: material3 is not read.
    ASSERT_EQ(1u, t.build_material_.size());
    EXPECT_EQ(1, t.build_material_[0].good_type_idx_);
    EXPECT_EQ(4, t.build_material_[0].amount_);
    EXPECT_EQ(50, t.build_material_[0].hours_);
    EXPECT_EQ("ruin22", t.ruin_image_);
    // Colour element 2 is 20, stored as 20 / 255.
    EXPECT_FLOAT_EQ(20.0f / 255.0f, t.colour_[1]);
    ASSERT_EQ(1u, grn_build_menu.entry(3).buttons_.size());
    EXPECT_TRUE(grn_build_menu.entry(3).buttons_[0].disabled_);  // deprecated
    EXPECT_TRUE(loggedLine("added service id=1001 name='n1001' at index 0 - menu=3"));
    EXPECT_TRUE(loggedLine("    walker type=901, number=2, respawn_time=4"));
    EXPECT_TRUE(loggedLine("  needs type=703 name='n703' amount=2"));
    EXPECT_TRUE(loggedLine("    workers type=602 name='n602' num_req=1 range=4"));
    EXPECT_TRUE(loggedLine("    material type=702 name='n702' amount=4 duration=50 per unit"));
}

// Service buildings count walkers in 3 bits, so the range is 1 to 7. A material needs the ruin
// image, and its hours must be at least 1. The floor image is checked before the main image. A
// sixth positional element is the most allowed. The duplicate material message says "prod type"
// for a service, and the expected text keeps it word for word.
TEST_F(LuaTypesTest, ServiceErrors) {
    expectCases({
        // The building counts its walkers out in 3 bits.
        {"serv(1001, {num_walkers = 8})",
         "in create_service_type: n1001 (id 1001): num_walkers must be from 1 to 7, is 8 (too large) (called from "
         "t.lua:67)"},
        {"serv(1001, {num_walkers = 7})", ""},
        {"serv(1001, {input1 = {703, 2}})", "input goods are required, but in_capa is 0"},
        {"serv(1001, {in_capa = 0})", "in_capa must be from 1 to 32767, is 0 (too small) (called from t.lua:67)"},
        {"serv(1001, {walker_type = 902})",
         "in create_service_type: n1001 (id 1001): walker_type: serv walker type 902 not found"},
        {"serv(1001, {workers1 = NIL})",
         "in create_service_type: n1001 (id 1001): req workers missing for type id=1001 name=n1001: a workplace needs "
         "workers1 = {people type, number, range}"},
        {"serv(1001, {workers2 = {601, 1, 1}})",
         "in create_service_type: n1001 (id 1001): workers2: duplicate worker type 601 for type id=1001 name=n1001"},
        {"serv(1001, {workers1 = {601, 0, 10}})",
         "in create_service_type: n1001 (id 1001): workers1: the number (element 2) must be from 1 to 32767, is 0 (too "
         "small) (called from t.lua:67)"},
        {"serv(1001, {material1 = {702, 1, 10}})",
         "in create_service_type: n1001 (id 1001): material1: missing name for ruine parameter for type n1001: ruine "
         "is the image of the building fallen to ruin"},
        // A material's hours per unit are divided by: 0 is refused.
        {"serv(1001, {ruine = 'ruin22', material1 = {702, 1, 0}})",
         "in create_service_type: n1001 (id 1001): material1: the hours (element 3) must be from 1 to 32767, is 0 (too "
         "small) (called from t.lua:67)"},
        {"serv(1001, {ruine = 'ruin22', material1 = {702, 1, 5}, material2 = {702, 2, 5}})",
         "in create_service_type: n1001 (id 1001): material2: duplicate goods type 702 for prod type n1001"},
        {"serv(1001, {ruine = 'ruin22', material1 = 5})",
         "in create_service_type: n1001 (id 1001): material1 must be a table, is 5 (called from t.lua:67)"},
        {"serv(1001, {ruine = 'ruin22', material1 = {702, 1}})",
         "in create_service_type: n1001 (id 1001): material1 must have 3 elements, has 2 (called from t.lua:67)"},
        {"serv(1001, {ruine = 'ruin22', material1 = {709, 1, 1}})", "goods type 709 not found"},
        {"serv(1001, {in_capa = 2, input1 = {703, 2}, input2 = {703, 1}})",
         "in create_service_type: n1001 (id 1001): input2: duplicate input goods type 703 for type n1001"},
        {"serv(1001, {floor = 'floor11'})",
         "in create_service_type: n1001 (id 1001): image size does not fit for floor \"floor11\", a footprint of 2 x 2 "
         "tiles"},
        {"serv(1001, {floor = 'nope', image = 'nope2'})", "image nope not found"},  // floor first
        {"serv(1001, {image = 'nope2'})", "image nope2 not found"},
        {"serv(1001, {own_attr = -1001})", "own_attr must be from -1000 to 1000, is -1001 (too small) (called from "
                                           "t.lua:67)"},
        {"serv(1001, {own_attr = NIL})", "missing required field own_attr (called from t.lua:67)"},
        {"serv(1001, {tax_percent = -1})", "tax_percent must be from 0 to 32767, is -1 (too small) (called from "
                                           "t.lua:67)"},
        {"serv(1001, {[7] = 1})", "argument 1 must have 6 elements, has 7 (called from t.lua:67)"},
        {"serv(1001, {deprecated = 2})", "deprecated must be 0 or 1, is 2 (too large) (called from t.lua:67)"},
        {"create_service_type(merge(SERV, {1001}))", "wrong number of parameters: 1, expected 2"},
        {"serv(1001) serv(1001, {}, 4)", "service type 1001 already defined"},
    });
}

// --- storage and market ----------------------------------------------------------

TEST_F(LuaTypesTest, StorageTypeKeysAndGoodsClasses) {
    // 1401 takes STOR as it is. 1402 gives a class table with a repeated 3 and turns flat off.
    ASSERT_EQ("", world("stor(1401)\n"
                        "stor(1402, {goods_class = {3, 3, 5}, flat = 0})"));
    const RnStorType& t = grn_game.storType(0);
    // Storage types default to flat 1.
    EXPECT_EQ(1, t.flat_);  // the storage default
    // worker_type holds the index of people type 601, which is 0.
    EXPECT_EQ(0, t.worker_type_);
    EXPECT_EQ(4, t.num_workers_);
    EXPECT_EQ(12, t.worker_range_);
    EXPECT_EQ(16, t.capacity_);
    EXPECT_EQ(2, t.num_prod_walkers_);
    EXPECT_EQ(3, t.hours_respawn_prod_walker_);
    EXPECT_EQ(2, t.num_stor_walkers_);
    EXPECT_EQ(5, t.hours_respawn_stor_walker_);
    // A single class number, 801 from STOR, becomes a set of one.
    EXPECT_EQ((std::set<int16_t>{801}), t.goods_class_);
    // The table {3, 3, 5} becomes the set {3, 5}; the repeated class merges without error.
    EXPECT_EQ((std::set<int16_t>{3, 5}), grn_game.storType(1).goods_class_);
    EXPECT_EQ(0, grn_game.storType(1).flat_);
    EXPECT_TRUE(loggedLine("added storage id=1401 name='n1401' at index 0 - menu=4"));
    EXPECT_TRUE(loggedLine("    workers type=601 num_req=4 range=12"));
    EXPECT_TRUE(loggedLine("    capacity=16"));
    EXPECT_TRUE(loggedLine("    num_prod_walkers=2 respawn_prod=3"));
    EXPECT_TRUE(loggedLine("    num_stor_walkers=2 respawn_stor=5"));
}

// goods_class takes either one class or a table of classes, each from 1 to 32767. It is read after
// the material, so a bad class behind a bad material shows only the material error. Storage walker
// counts and market walker counts are 4 bits wide (1 to 15). Market capacity is 14 bits (1 to
// 16383). An empty class table is accepted.
TEST_F(LuaTypesTest, StorageAndMarketErrors) {
    expectCases({
        {"stor(1401, {goods_class = 0})", "goods_class must be from 1 to 32767, is 0 (too small) (called from "
                                          "t.lua:67)"},
        {"stor(1401, {goods_class = 'a'})", "goods_class must be a class or a table of classes, is \"a\" (called from "
                                            "t.lua:67)"},
        {"stor(1401, {goods_class = NIL})", "missing required field goods_class (called from t.lua:67)"},
        {"stor(1401, {goods_class = {3, 0}})",
         "in create_storage_type: n1401 (id 1401): goods_class: the class (element 2) must be from 1 to 32767, is 0 "
         "(too small) (called from t.lua:67)"},
        {"stor(1401, {goods_class = 40000})", "goods_class must be from 1 to 32767, is 40000 (too large) (called from "
                                              "t.lua:67)"},
        // The goods classes are read after the material.
        {"stor(1401, {goods_class = 'a', material1 = {702, 1, 1}})",
         "in create_storage_type: n1401 (id 1401): material1: missing name for ruine parameter for type n1401: ruine "
         "is the image of the building fallen to ruin"},
        // Both walker counters of a storage are 4 bits wide.
        {"stor(1401, {num_prod_walkers = 16})", "num_prod_walkers must be from 1 to 15, is 16 (too large) (called from "
                                                "t.lua:67)"},
        {"stor(1401, {num_stor_walkers = 16})", "num_stor_walkers must be from 1 to 15, is 16 (too large) (called from "
                                                "t.lua:67)"},
        {"stor(1401, {num_prod_walkers = 15, num_stor_walkers = 15})", ""},
        {"stor(1401, {worker_type = 609})", "people type 609 not found"},
        {"stor(1401, {capacity = 0})", "capacity must be from 1 to 32767, is 0 (too small) (called from t.lua:67)"},
        {"stor(1401, {hours_respawn_stor_walker = 0})", "hours_respawn_stor_walker must be from 1 to 32767, is 0 (too "
                                                        "small)"},
        // The market counts its walkers in 4 bits too.
        {"mrkt(1501, {num_walkers = 16})",
         "in create_market_type: n1501 (id 1501): num_walkers must be from 1 to 15, is 16 (too large) (called from "
         "t.lua:67)"},
        {"mrkt(1501, {num_walkers = 15})", ""},
        {"mrkt(1501, {walker_type = 901})",
         "in create_market_type: n1501 (id 1501): walker_type: mrkt walker type 901 not found"},
        {"mrkt(1501, {worker_range = 0})", "worker_range must be from 1 to 32767, is 0 (too small) (called from "
                                           "t.lua:67)"},
        // Its promised lots are a 14-bit field.
        {"mrkt(1501, {capacity = 16384})", "capacity must be from 1 to 16383, is 16384 (too large) (called from "
                                           "t.lua:67)"},
        {"mrkt(1501, {capacity = 16383})", ""},
        {"mrkt(1501, {goods_class = {}})", ""},
    });
}

// The market names two classes out of order.
TEST_F(LuaTypesTest, MarketTypeKeys) {
    ASSERT_EQ("", world("mrkt(1501, {goods_class = {802, 801}})"));
    const RnMrktType& t = grn_game.mrktType(0);
    EXPECT_EQ(1, t.flat_);
    EXPECT_EQ(0, t.walker_type_idx_);
    EXPECT_EQ(2, t.num_walkers_);
    EXPECT_EQ(2, t.hours_respawn_);
    EXPECT_EQ(0, t.worker_type_);
    EXPECT_EQ(2, t.num_workers_);
    EXPECT_EQ(8, t.worker_range_);
    EXPECT_EQ(6, t.capacity_);
    // Both classes are held in a set, ordered as 801 then 802.
    EXPECT_EQ((std::set<int16_t>{801, 802}), t.goods_class_);
    EXPECT_TRUE(loggedLine("added market id=1501 name='n1501' at index 0 - menu=4"));
    // The log follows the set's order, so class 801 comes first although the script gave 802
    // first.
    EXPECT_TRUE(loggedLine("    goods class=801 'n801'"));
    EXPECT_TRUE(loggedLine("    walker type=902, number=2, respawn_time=2"));
}

// --- builder -------------------------------------------------------------------------

TEST_F(LuaTypesTest, BuilderTypeReadsNoMaterial) {
    // material1 and ruine = 'nope' would fail for other building kinds. They pass here because the
    // builder reads neither key, as the empty material and ruin below show.
    ASSERT_EQ("", world("bldr(1601, {distribute_material = {702, 701}, material1 = {702, 1, 1}, ruine = 'nope'})"));
    const RnBldrType& t = grn_game.bldrType(0);
    EXPECT_EQ(0, t.flat_);
    EXPECT_EQ(0, t.walker_type_idx_);
    EXPECT_EQ(1, t.req_num_bldr_walkers_);
    EXPECT_EQ(6, t.hours_respawn_);
    EXPECT_EQ(20, t.walker_range_);
    EXPECT_EQ(10, t.capacity_);
    // distribute_material {702, 701} becomes the goods indices {1, 0}, held as the set {0, 1}.
    EXPECT_EQ((std::set<int16_t>{0, 1}), t.goods_allowed_);
    EXPECT_TRUE(t.build_material_.empty());
    EXPECT_EQ("", t.ruin_image_);
    // Only workers1 from BLDR is present.
    ASSERT_EQ(1u, t.worker_reqs_.size());
    EXPECT_TRUE(loggedLine("added builder id=1601 name='n1601' at index 0 - menu=5"));
    // Carried material is logged in the order given, so 702 comes first.
    EXPECT_TRUE(loggedLine("    material type=702 name='n702'"));
    EXPECT_TRUE(loggedLine("    goods walkers number=1, respawn_time=6"));
}

// distribute_material must be a table of one or more distinct existing goods types. A number or a
// missing key gives the same "material table missing" message. The builder's walker count is 3
// bits (1 to 7), and its range is at most 99.
TEST_F(LuaTypesTest, BuilderErrors) {
    expectCases({
        {"bldr(1601, {distribute_material = NIL})",
         "in create_builder_type: n1601 (id 1601): material table missing: distribute_material, a table of the goods "
         "types the builders carry"},
        {"bldr(1601, {distribute_material = 702})",
         "in create_builder_type: n1601 (id 1601): material table missing: distribute_material, a table of the goods "
         "types the builders carry"},
        {"bldr(1601, {distribute_material = {}})", "distribute_material must have at least 1 element, has 0 (called "
                                                   "from t.lua:67)"},
        {"bldr(1601, {distribute_material = {702, 702}})",
         "in create_builder_type: n1601 (id 1601): distribute_material: duplicate material in table: goods type 702 is "
         "given twice"},
        {"bldr(1601, {distribute_material = {709}})", "goods type 709 not found"},
        // The builder counts its walkers out in 3 bits.
        {"bldr(1601, {num_walkers = 8})", "num_walkers must be from 1 to 7, is 8 (too large) (called from t.lua:67)"},
        {"bldr(1601, {walker_range = 100})", "walker_range must be from 1 to 99, is 100 (too large) (called from "
                                             "t.lua:67)"},
        {"bldr(1601, {walker_type = 901})",
         "in create_builder_type: n1601 (id 1601): walker_type: bldr walker type 901 not found"},
        {"bldr(1601, {workers1 = NIL})",
         "in create_builder_type: n1601 (id 1601): req workers missing for type id=1601 name=n1601: a workplace needs "
         "workers1 = {people type, number, range}"},
    });
}

// --- production ----------------------------------------------------------------------

TEST_F(LuaTypesTest, ProductionTypeKeysAndResourceRules) {
    // 1701 is PROD as it is. 1702 has two outputs and no input, and the resource under it. 1703
    // has the resource around it, with radius, percent and roaming markers. 1704 has two inputs
    // and the resource next to it.
    ASSERT_EQ("", world("prod(1701)\n"
                        "prod(1702, {input1 = NIL, output1 = {701, 2, 4}, output2 = {703, 1, 8}, in_capa = 3,"
                        " resource_under = 502, roam = 'roam', num_roam = 3})\n"
                        "prod(1703, {input1 = NIL, output1 = {701, 1, 4}, resource_around = 501,"
                        " resource_radius = 6, resource_percent = 40, roam = 'roam', num_roam = 3})\n"
                        "prod(1704, {input1 = {701, 1}, input2 = {703, 1}, resource_nextto = 501})"));
    const RnProdType& a = grn_game.prodType(0);
    EXPECT_EQ(0, a.flat_);
    EXPECT_EQ(1, a.num_walkers_);
    EXPECT_EQ(2, a.hours_respawn_);
    // out_capa 8 from PROD.
    EXPECT_EQ(8, a.out_capa_);
    EXPECT_EQ(8, a.in_capa_);  // defaults to out_capa
    ASSERT_EQ(1u, a.output_goods_.size());
    EXPECT_EQ(1, a.output_goods_[0].good_type_idx_);
    EXPECT_EQ(1, a.output_goods_[0].amount_);
    // output1 = {702, 1, 6}: goods index 1, amount 1, 6 hours.
    EXPECT_EQ(6, a.output_goods_[0].time_);
    ASSERT_EQ(1u, a.input_goods_.size());
    // input1 = {701, 2}: 2 units of wood.
    EXPECT_EQ(2, a.input_goods_[0].amount_);
    EXPECT_EQ(kRnResNone, a.resource_bld_type_);
    // Without a resource key the production type has no resource kind and index -1.
    EXPECT_EQ(-1, a.resource_idx_);

    const RnProdType& b = grn_game.prodType(1);
    // in_capa 3 is given, so 1702 does not take out_capa.
    EXPECT_EQ(3, b.in_capa_);
    EXPECT_EQ(2u, b.output_goods_.size());
    EXPECT_EQ(kRnResUnderBld, b.resource_bld_type_);
    // Resource 502 is index 1.
    EXPECT_EQ(1, b.resource_idx_);
    EXPECT_EQ("", b.roam_image_);  // roaming markers only around
    EXPECT_EQ(0, b.num_roaming_);

    const RnProdType& c = grn_game.prodType(2);
    EXPECT_EQ(kRnResAroundBld, c.resource_bld_type_);
    // Resource 501 is index 0.
    EXPECT_EQ(0, c.resource_idx_);
    EXPECT_EQ(6, c.resource_radius_);
    EXPECT_EQ(40, c.resource_percent_);
    EXPECT_EQ("roam", c.roam_image_);
    // A resource around the building keeps its roaming image and count.
    EXPECT_EQ(3, c.num_roaming_);

    const RnProdType& d = grn_game.prodType(3);
    EXPECT_EQ(kRnResNextToBld, d.resource_bld_type_);
    // Both input1 and input2 are kept, since 1704 has one output.
    EXPECT_EQ(2u, d.input_goods_.size());

    EXPECT_TRUE(loggedLine("added production id=1701 name='n1701' at index 0 - menu=6"));
    EXPECT_TRUE(loggedLine("  makes type=702 name='n702' amount=1 time=6"));
    EXPECT_TRUE(loggedLine("    goods walkers number=1, respawn_time=2"));
    // The log shows the resource id with its index and the kind of placement. Only resources
    // around the building add radius and percent.
    EXPECT_TRUE(loggedLine("    resource 502 (idx=1) under building"));
    EXPECT_TRUE(loggedLine("    resource 501 (idx=0) around building, rad=6, 40%"));
    EXPECT_TRUE(loggedLine("    resource 501 (idx=0) next to building"));
}

// A production type may not have several outputs and any input together. At least one output is
// required. Walker count is 1 to 5 and roaming markers 0 to 8. At most one of the three resource
// keys may be given. The roam image is checked only for a resource around the building, so 'nope'
// passes with resource_under.
TEST_F(LuaTypesTest, ProductionErrors) {
    expectCases({
        {"prod(1701, {output2 = {703, 1, 1}})",
         "in create_production_type: n1701 (id 1701): output2 and input1: prod has multiple output goods AND at least "
         "one input good, which is not allowed"},
        {"prod(1701, {output1 = NIL})",
         "in create_production_type: n1701 (id 1701): no output goods defined for type n1701: a production needs "
         "output1 = {goods type, amount, hours}"},
        {"prod(1701, {output2 = {702, 1, 1}, input1 = NIL})",
         "in create_production_type: n1701 (id 1701): output2: duplicate output goods type 702 for type n1701"},
        {"prod(1701, {output1 = {702, 1, 0}})",
         "in create_production_type: n1701 (id 1701): output1: the hours (element 3) must be from 1 to 32767, is 0 "
         "(too small) (called from t.lua:67)"},
        {"prod(1701, {num_walkers = 6})", "num_walkers must be from 1 to 5, is 6 (too large) (called from t.lua:67)"},
        {"prod(1701, {num_roam = 9})", "num_roam must be from 0 to 8, is 9 (too large) (called from t.lua:67)"},
        {"prod(1701, {out_capa = NIL})", "missing required field out_capa"},
        {"prod(1701, {in_capa = 0})", "in_capa must be from 1 to 32767, is 0 (too small) (called from t.lua:67)"},
        {"prod(1701, {resource_around = 501, resource_under = 502})", "multiple resources specified"},
        {"prod(1701, {resource_around = 501, resource_nextto = 502})", "multiple resources specified"},
        {"prod(1701, {resource_under = 501, resource_nextto = 502})", "multiple resources specified"},
        {"prod(1701, {resource_under = 509})", "resource 509 not found"},
        // The radius runs from the footprint's larger side to the
        // configured maximum (12).
        {"prod(1701, {resource_around = 501, resource_radius = 1})",
         "resource_radius must be from 2 to 12, is 1 (too small) (called from t.lua:67)"},
        {"prod(1701, {resource_around = 501, resource_radius = 13})",
         "resource_radius must be from 2 to 12, is 13 (too large) (called from t.lua:67)"},
        {"prod(1701, {resource_around = 501, resource_percent = 101})",
         "resource_percent must be from 1 to 100, is 101 (too large) (called from t.lua:67)"},
        {"prod(1701, {resource_around = 501, roam = 'nope', num_roam = 1})", "image nope not found"},
        {"prod(1701, {resource_under = 501, roam = 'nope', num_roam = 1})", ""},
        {"prod(1701, {workers1 = {609, 1, 1}})", "people type 609 not found"},
    });
}

// --- decoration ------------------------------------------------------------------------

TEST_F(LuaTypesTest, DecorationTypeWithGoodsOrService) {
    // 1801 consumes goods. 1802 needs service 1001 and is deprecated. 1803 gives service 0.
    ASSERT_EQ("", world("serv(1001)\n"
                        "deko(1801, {input1 = {703, 2}, in_capa = 4, hours_attr = 24})\n"
                        "deko(1802, {service = 1001, deprecated = 1})\n"
                        "deko(1803, {service = 0})"));
    const RnDecoType& a = grn_game.decoType(0);
    // Decoration types default to flat 1.
    EXPECT_EQ(1, a.flat_);  // the decoration default
    EXPECT_EQ("bld22", a.image_);
    // A decoration keeps an active and a defunct image, with a desirability for each.
    EXPECT_EQ("bld22b", a.image_defunc_);
    EXPECT_EQ(20, a.own_attr_act_);
    EXPECT_EQ(-5, a.own_attr_def_);
    EXPECT_EQ(4, a.in_capa_);
    EXPECT_EQ(24, a.hours_attr_);
    // A decoration without a service has service index -1.
    EXPECT_EQ(-1, a.service_type_idx_);
    ASSERT_EQ(1u, a.goods_.size());
    EXPECT_EQ(2, a.goods_[0].good_type_idx_);
    // 1802's service 1001 is service index 0.
    EXPECT_EQ(0, grn_game.decoType(1).service_type_idx_);
    // service = 0 is stored as no service.
    EXPECT_EQ(-1, grn_game.decoType(2).service_type_idx_);
    // All three decorations are in menu 7. The deprecated 1802 is the second button, and it is
    // disabled.
    const RnBuildMenuEntry& menu = grn_build_menu.entry(7);
    ASSERT_EQ(3u, menu.buttons_.size());
    EXPECT_TRUE(menu.buttons_[1].disabled_);
    EXPECT_EQ(RnIdBldDeco, menu.buttons_[2].kind_);
    EXPECT_TRUE(loggedLine("added deko id=1801 name='n1801' at index 0 - menu=7"));
    // With goods input, the log gives hours_attr and in_capa.
    EXPECT_TRUE(loggedLine("  consumes goods in 24 hours, capa=4"));
}

TEST_F(LuaTypesTest, DecorationErrors) {
    expectCases({
        {"serv(1001) deko(1801, {service = 1001, input1 = {703, 1}, in_capa = 2})",
         "in create_deko_type: n1801 (id 1801): input1 and service: deco can either require goods or a service, but "
         "not both"},
        {"deko(1801, {input1 = {703, 1}})", "input goods are required, but in_capa is 0"},
        {"deko(1801, {service = 1009})", "service type 1009 not found"},
        {"deko(1801, {image_defunc = 'nope'})", "image nope not found"},
        {"deko(1801, {image_active = NIL})", "missing required field image_active (called from t.lua:67)"},
        {"deko(1801, {own_attr_def = 1001})", "own_attr_def must be from -1000 to 1000, is 1001 (too large) (called "
                                              "from t.lua:67)"},
        {"deko(1801, {material1 = {702, 1, 1}})",
         "in create_deko_type: n1801 (id 1801): material1: missing name for ruine parameter for type n1801: ruine is "
         "the image of the building fallen to ruin"},
        {"deko(1801, {ruine = 'ruin22', material1 = {702, 1, 1}})", ""},
    });
}

// --- build menu, model properties and order ---------------------------------------

TEST_F(LuaTypesTest, BuildMenuRefusesASecondTypeOfTheSameNameInOneMenu) {
    // Storage types 1401 and 1402 both show the name "Depot".
    auto sameNames = [] {
        // Gives 1401 and 1402 the same name. The loop after it also covers both ids; the test
        // expects their buttons to read Depot.
        dax_strings.clearWorldTexts();
        dax_strings.addString(1401, "Depot", true);
        dax_strings.addString(1402, "Depot", true);
        for (int id = 1; id < 2000; ++id) dax_strings.addString(id, "n" + std::to_string(id), true);
    };
    sameNames();
    // The two storages are in menus 4 and 5, so the shared name does not clash.
    ASSERT_EQ("", world("stor(1401, {}, 4)\nstor(1402, {goods_class = 802}, 5)"));  // two menus: fine
    EXPECT_EQ("Depot", grn_build_menu.entry(5).buttons_.at(0).name_);

    // Reset, then set the names up again for the second run.
    resetWorld();
    sameNames();
    // Both storages are now in menu 4, so the second Depot is refused, with its shown name and id
    // in the message.
    std::string err = world("stor(1401, {}, 4)\nstor(1402, {goods_class = 802}, 4)");
    EXPECT_TRUE(contains(err, "in create_storage_type: Depot (id 1402): build menu button for Depot already registered"))
        << err;
    // The refused type is not left in its table.
    EXPECT_EQ(1u, grn_game.storTypes().size());
    // Menu 4 keeps only the first button.
    EXPECT_EQ(1u, grn_build_menu.entry(4).buttons_.size());
}

// Registers two 32 × 32 images, so define_menu_entry finds them.
TEST_F(LuaTypesTest, MenuEntriesAreNumberedOneToEleven) {
    addImage("menu_roads", 32, 32);
    addImage("menu_deco", 32, 32);
    // Menus 1 and 11 are the two ends of the allowed range.
    ASSERT_EQ("", script("define_menu_entry(1, 'menu_roads', 1201)\ndefine_menu_entry(11, 'menu_deco', 1202)"));
    EXPECT_EQ("menu_roads", grn_build_menu.entry(1).image_);
    EXPECT_EQ(1201, grn_build_menu.entry(1).text_id_);
    EXPECT_EQ("menu_deco", grn_build_menu.entry(11).image_);
    // Runs without kWorld. The menu, text and argument count are checked before any image is
    // needed.
    expectCases({
        {"define_menu_entry(0, 'x', 1)", "in define_menu_entry: menu (argument 1) must be from 1 to 11, is 0 (too "
                                         "small)"},
        {"define_menu_entry(12, 'x', 1)", "menu (argument 1) must be from 1 to 11, is 12 (too large)"},
        {"define_menu_entry(1, 'x', 0)", "text (argument 3) must be from 1 to 2147483647, is 0 (too small)"},
        {"define_menu_entry(1, 'x')", "wrong number of parameters: 2, expected 3"},
    }, false);
}

// The game screen shows a menu's button as soon as its entry is set: an
// image not registered by then is refused at the call, which leaves the
// entry as it was. A name no image can have is shown by its start.
TEST_F(LuaTypesTest, AMenuEntrysImageMustBeRegisteredBeforeTheCall) {
    // Only menu_roads is registered. menu_rods is not.
    addImage("menu_roads", 32, 32);
    // The first call sets entry 2. The second names an unregistered image and must be refused.
    std::string err = script("define_menu_entry(2, 'menu_roads', 1201)\ndefine_menu_entry(2, 'menu_rods', 1202)");
    EXPECT_TRUE(contains(err, " in define_menu_entry: image menu_rods not found: the button of build menu 2 shows "
                              "it, so load_icons.lua or the data model must register it before this call"))
        << err;
    // The refused call leaves the image and text id from the first call.
    EXPECT_EQ("menu_roads", grn_build_menu.entry(2).image_);
    EXPECT_EQ(1201, grn_build_menu.entry(2).text_id_);
    // A name of 5000 characters.
    err = script("define_menu_entry(2, ('y'):rep(5000), 1202)");
    // The message shows the name cut to its first 60 characters followed by "...".
    EXPECT_TRUE(contains(err, "in define_menu_entry: image " + std::string(60, 'y') +
                                  "... not found: the button of build menu 2"))
        << err;
    // The entry still has the name from the first successful call.
    EXPECT_EQ("menu_roads", grn_build_menu.entry(2).image_);
}

// A data model run without its icons names images it cannot check (the
// world checker's, after icons that failed): names of any length reach
// the entries then.
namespace {
// Turns off the menu image check for its lifetime and turns it back on when destroyed. This way
// the check is restored even when a test ends early. Copying is deleted so that a single object
// does the restoring.
struct MenuImagesUnchecked {
    MenuImagesUnchecked() { rnSetMenuImagesChecked(false); }
    ~MenuImagesUnchecked() { rnSetMenuImagesChecked(true); }
    MenuImagesUnchecked(const MenuImagesUnchecked&) = delete;
    MenuImagesUnchecked& operator=(const MenuImagesUnchecked&) = delete;
};
}  // namespace

// A menu entry keeps its image name until the next data model: names that
// grow in a loop count against the state's memory limit, so the eleven
// entries never hold more than it.
TEST_F(LuaTypesTest, MenuEntryNamesCountAgainstTheMemoryLimit) {
    // With the check off, names made of 'x' need no registered image.
    const MenuImagesUnchecked unchecked;
    // A 1 MB limit for the script's state.
    const size_t limit = size_t(1) << 20;
    loader_.budget().setMemoryLimit(limit);
    // The loop cycles through menus 1 + i % 11, so all eleven entries fill. The names grow by 1000
    // bytes each time: 1000 for i = 1, 2000 for i = 2. The kept names soon pass 1 MB and the call
    // is refused.
    std::string err = script("for i = 1, 1000000 do\n"
                             "  define_menu_entry(1 + i % 11, ('x'):rep(1000 * i), 5)\n"
                             "end");
    // The error is the budget's "not enough memory" message, naming define_menu_entry as the
    // caller that would keep more.
    EXPECT_TRUE(contains(err, ":13: not enough memory: a script may use at most 1 MB (define_menu_entry would keep"))
        << err;
    // Adds up the image name bytes the eleven entries still hold after the refusal.
    size_t held = 0;
    for (int menu = RnBuildMenu::kFirstMenu; menu <= RnBuildMenu::kLastMenu; ++menu) {
        held += grn_build_menu.entry(menu).image_.size();
    }
    EXPECT_GT(held, 0u);
    // The names held are no more than the kept bytes charged, and those are no more than the
    // limit.
    EXPECT_LE(held, DaxLuaBudget::keptBytes());
    EXPECT_LE(DaxLuaBudget::keptBytes(), limit);
}

// An entry is charged what it holds: a name that grows and shrinks again
// and again costs the largest it held, not every growth, and clearing the
// menu gives it all back.
TEST_F(LuaTypesTest, MenuEntriesAreChargedWhatTheyHold) {
    const MenuImagesUnchecked unchecked;
    const size_t limit = size_t(1) << 20;
    loader_.budget().setMemoryLimit(limit);
    // Clears the menu so that kept bytes start at 0.
    grn_build_menu.clear();
    ASSERT_EQ(0u, DaxLuaBudget::keptBytes());
    // 2^18 = 262144 bytes, set and replaced 100 times. If each growth were charged, that would be
    // about 26 MB, far above the 1 MB limit. So success shows that only what is held is charged.
    EXPECT_EQ("", script("local big = ('x'):rep(2^18)\n"
                         "for i = 1, 100 do\n"
                         "  define_menu_entry(1, big, 5)\n"
                         "  define_menu_entry(1, 'x', 5)\n"
                         "end"));
    // The entry ends with the one-byte name 'x'.
    EXPECT_EQ("x", grn_build_menu.entry(1).image_);
    // So exactly 1 byte is charged.
    EXPECT_EQ(1u, DaxLuaBudget::keptBytes());
    // Clearing the menu gives back the last byte.
    grn_build_menu.clear();
    EXPECT_EQ(0u, DaxLuaBudget::keptBytes());
}

// A new name is charged in place of the one it replaces: renaming an entry
// near the limit is measured by what the new name adds, and a name without
// room leaves the entry and its charge as they were. An entry records only
// what was charged: the program's own names cost nothing and give nothing
// back, and a script's name the program replaces gives its charge back.
TEST_F(LuaTypesTest, MenuEntryNamesAreChargedInPlaceOfTheNamesTheyReplace) {
    // Unchecked images, so any name is accepted.
    const MenuImagesUnchecked unchecked;
    // n is 1 MB: each of a and b is n bytes long, and big is 2n.
    const size_t n = size_t(1) << 20;
    grn_build_menu.clear();
    ASSERT_EQ(0u, DaxLuaBudget::keptBytes());
    // big is a global of 2^21 = 2n bytes, kept for the later refused call. collectgarbage settles
    // memoryUsed before the limit is taken from it.
    ASSERT_EQ("", script("big = ('c'):rep(2^21)\ncollectgarbage()"));
    // Room for the state, two names of n bytes in it and one kept, with
    // half a name to spare: with the old name still counted, renaming
    // would need half a name more.
    loader_.budget().setMemoryLimit(loader_.budget().memoryUsed() + 3 * n + n / 2);
    // The loop renames entry 1 twenty times between two names of n bytes. Each rename has to fit
    // within the limit set just before.
    ASSERT_EQ("", script("local a, b = ('a'):rep(2^20), ('b'):rep(2^20)\n"
                         "collectgarbage()\n"
                         "for i = 1, 10 do\n"
                         "  define_menu_entry(1, a, 5)\n"
                         "  define_menu_entry(1, b, 5)\n"
                         "end"));
    // The last name set was b.
    EXPECT_EQ(std::string(n, 'b'), grn_build_menu.entry(1).image_);
    // The entry records the n bytes charged for b. The earlier a was given back each time it was
    // replaced.
    EXPECT_EQ(n, grn_build_menu.entry(1).kept_);
    EXPECT_EQ(n, DaxLuaBudget::keptBytes());

    // Room for the state and what is kept, but not for a name of 2n.
    loader_.budget().setMemoryLimit(loader_.budget().memoryUsed() + n + n / 2);
    // 2097152 is big's length, 2^21.
    EXPECT_TRUE(contains(script("define_menu_entry(1, big, 6)"),
                         "(define_menu_entry would keep 2097152 bytes more beside 0 kept)"));
    // The refused call leaves the name, the text id 5 and the charge unchanged.
    EXPECT_EQ(std::string(n, 'b'), grn_build_menu.entry(1).image_);
    EXPECT_EQ(5, grn_build_menu.entry(1).text_id_);
    EXPECT_EQ(n, grn_build_menu.entry(1).kept_);
    EXPECT_EQ(n, DaxLuaBudget::keptBytes());

    // A name set by the program, not by a script, is charged nothing.
    grn_build_menu.setEntry(2, "own", 7);
    EXPECT_EQ(0u, grn_build_menu.entry(2).kept_);
    // The script's name 'named' is charged its 5 bytes, in place of the program's name, which was
    // charged 0.
    ASSERT_EQ("", script("define_menu_entry(2, 'named', 8)"));
    EXPECT_EQ(5u, grn_build_menu.entry(2).kept_);
    // n for entry 1 plus 5 for entry 2.
    EXPECT_EQ(n + 5, DaxLuaBudget::keptBytes());
    // The program replaces the script's name, and the 5 bytes are given back.
    grn_build_menu.setEntry(2, "own again", 7);
    EXPECT_EQ(0u, grn_build_menu.entry(2).kept_);
    EXPECT_EQ(n, DaxLuaBudget::keptBytes());
    // Clearing gives back the remaining n.
    grn_build_menu.clear();
    EXPECT_EQ(0u, DaxLuaBudget::keptBytes());
}

// kWorld's set_model_properties values are stored one for one in the game fields.
TEST_F(LuaTypesTest, ModelPropertiesAreStoredAndLogged) {
    ASSERT_EQ("", world(""));
    EXPECT_EQ(2, grn_game.hours_incr_desirability_);
    EXPECT_EQ(3, grn_game.hours_decr_desirability_);
    EXPECT_EQ(5, grn_game.map_range_desirability_);
    EXPECT_EQ(24, grn_game.prod_walker_range_);
    EXPECT_EQ(32, grn_game.storage_walker_range_);
    EXPECT_EQ(4, grn_game.storage_walker_capacity_);
    EXPECT_EQ(200, grn_game.storage_walker_speed_);
    EXPECT_EQ(24, grn_game.storage_network_update_hours_);
    EXPECT_EQ(12, grn_game.resource_efficiency_update_hours_);
    // The model properties are marked as set, which goods types then require.
    EXPECT_TRUE(rnModelPropertiesSet());
    EXPECT_TRUE(loggedLine("attr_incr_hours=2 decr=3 range=5"));
    EXPECT_TRUE(loggedLine("stor_walk_capa=4 stor_walk_speed=200 network_upd=24 hours"));
    EXPECT_TRUE(loggedLine("res_eff_upd=12 hours"));
}

// P holds valid values for every field. Each case lays one changed key over it.
TEST_F(LuaTypesTest, ModelPropertyErrors) {
    const std::string base =
        "P = {hours_incr_desirability = 2, hours_decr_desirability = 3, map_range_desirability = 5,"
        " prod_walker_range = 24, storage_walker_range = 32, storage_walker_capacity = 4, storage_walker_speed = 200,"
        " storage_network_update_hours = 24, resource_efficiency_update_hours = 12}\n";
    // map_range_desirability is 1 to 15, prod_walker_range 2 to 128, storage_walker_range 2 to
    // 256, storage_walker_capacity 2 to 8 and storage_walker_speed 20 to 800. The hour fields
    // start at 1. A positional element is refused, since the table takes only keys.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"map_range_desirability = 16", "map_range_desirability must be from 1 to 15, is 16 (too large)"},
        {"hours_incr_desirability = 0", "hours_incr_desirability must be from 1 to 32767, is 0 (too small)"},
        {"hours_decr_desirability = 0", "hours_decr_desirability must be from 1 to 32767, is 0 (too small)"},
        {"prod_walker_range = 129", "prod_walker_range must be from 2 to 128, is 129 (too large)"},
        {"storage_walker_range = 1", "storage_walker_range must be from 2 to 256, is 1 (too small)"},
        {"storage_walker_capacity = 9", "storage_walker_capacity must be from 2 to 8, is 9 (too large)"},
        {"storage_walker_speed = 19", "storage_walker_speed must be from 20 to 800, is 19 (too small)"},
        {"storage_network_update_hours = 0",
         "storage_network_update_hours must be from 1 to 32767, is 0 (too small)"},
        {"resource_efficiency_update_hours = 0",
         "resource_efficiency_update_hours must be from 1 to 32767, is 0 (too small)"},
        {"resource_efficiency_update_hours = NIL", "missing required field resource_efficiency_update_hours"},
        {"storage_walker_speed = NIL", "missing required field storage_walker_speed"},
        {"[1] = 5", "argument 1 must have 0 elements, has 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // Reset before each case, so model properties start unset.
        resetWorld();
        // A value other than P's 5 is set first. If any field of a refused table were stored, this
        // value would change.
        grn_game.map_range_desirability_ = 10;
        // The expected message is checked together with its "in set_model_properties: " prefix.
        std::string err = script(base + "set_model_properties(merge(P, {" + c.first + "}))");
        EXPECT_TRUE(contains(err, "in set_model_properties: " + c.second)) << err;
        // Nothing is stored from a refused table.
        EXPECT_EQ(10, grn_game.map_range_desirability_);
        // The properties stay unset after a refusal.
        EXPECT_FALSE(rnModelPropertiesSet());
    }
}

// Types are referred to by id and must exist when they are named.
TEST_F(LuaTypesTest, TypesMustBeDefinedBeforeTheyAreNamed) {
    // Without kWorld, a goods type is refused before set_model_properties, and a service type is
    // refused before its walker type exists.
    expectCases({
        {"create_goods_type{701, 'wood', class = 801, lot_size = 1, hours_for_1tile_road = 1, smooth_move = 0}",
         "set_model_properties must come before the first goods type"},
        {"create_people_type{601}\n"
         "create_service_type({1001, 2, 2, 1, 1, {1, 2, 3}, image = 'bld22', floor = 'floor22', own_attr = 0,"
         " walker_type = 901, num_walkers = 1, hours_respawn = 1, workers1 = {601, 1, 1}}, 3)",
         "in create_service_type: n1001 (id 1001): walker_type: serv walker type 901 not found"},
    }, false);
    // With kWorld, a production type naming goods type 704 and a decoration naming service 1001
    // fail, because neither type is defined.
    expectCases({
        {"prod(1701, {output1 = {704, 1, 1}})", "goods type 704 not found"},
        {"deko(1801, {service = 1001})", "service type 1001 not found"},
    });
}

// A call written over many lines: an error about one of its fields names
// the building, the field in the data model's words, and the field's own
// line; one the source cannot show (a missing field) the call's line.
TEST_F(LuaTypesTest, AnErrorInACallOverManyLinesNamesTheBuildingTheFieldAndItsLine) {
    // A production type spread over six lines, so each field sits on its own line.
    const std::string production =
        "create_production_type({1701, 2, 2, 50, 10, {10, 20, 30},\n"
        "  image = 'bld22', floor = 'floor22', own_attr = 5,\n"
        "  num_walkers = 1, hours_respawn = 2, out_capa = 8,\n"
        "  output1 = {702, 1, 6},\n"
        "  workers1 = {601, 4, 10},\n"
        "}, 6)";
    const std::string market =
        "create_market_type({1501, 2, 2, 80, 5, {1, 2, 3},\n"
        "  image = 'bld22', floor = 'floor22', own_attr = 1,\n"
        "  walker_type = 902, num_walkers = 1, hours_respawn = 2,\n"
        "  worker_type = 601, num_workers = 2, worker_range = 8, capacity = 6,\n"
        "  goods_class = 802,\n"
        "}, 4)";
    // A service type of footprint 1 × 1 with floor11 comes first, because the house's s0 needs
    // service 1001. floor11 fits this footprint, where it is refused for a 2 × 2 one. The house
    // then lists its three levels on lines of their own.
    const std::string house =
        "create_service_type({1001, 1, 1, 1, 1, {1, 2, 3}, image = 'bld22', floor = 'floor11', own_attr = 0,\n"
        "  walker_type = 901, num_walkers = 1, hours_respawn = 1, workers1 = {601, 1, 1}}, 3)\n"
        "create_house_type({1301, 2, 2, 40, 4, {5, 6, 7},\n"
        "  people_type = 601, percent_workers = 50, percent_workers_without_job1 = 10,\n"
        "  percent_workers_without_job2 = 20, hours_people_immigrate = 2, hours_people_leave = 3,\n"
        "  hours_level_up = 4, hours_level_down = 5,\n"
        "  {1201, 4, 1, 0, image = 'bld22', floor = 'floor22'},\n"
        "  {1202, 8, 2, 10, image = 'bld22', floor = 'floor22'},\n"
        "  {1203, 12, 3, 20, image = 'bld22b', floor = 'floor22',\n"
        "    g0 = {703, 2, 24},\n"
        "    s0 = {1001, 48}},\n"
        "}, 2)";
    // A case takes one of the texts above, replaces `from` with `to`, and expects the message
    // `says` at the line holding `line`.
    struct Case {
        std::string text;
        const char* from;  // what the test changes, and into what
        const char* to;
        const char* says;
        const char* line;  // the text on the line the error must name
    };
    // The out_capa case removes the field, so no line can show it, and the error names the line of
    // create_production_type. The last case puts g0 on the second level, so the error names that
    // level's own line.
    const std::vector<Case> cases = {
        {production, "output1 = {702, 1, 6}", "output1 = {702, 0, 6}",
         "in create_production_type: n1701 (id 1701): output1: the amount (element 2) must be from 1 to 32767, is 0 "
         "(too small)",
         "output1 ="},
        {production, "workers1 = {601, 4, 10}", "workers1 = {609, 4, 10}",
         "in create_production_type: n1701 (id 1701): workers1: people type 609 not found", "workers1 ="},
        {production, "workers1 = {601, 4, 10}", "workers1 = {601, 4}",
         "in create_production_type: n1701 (id 1701): workers1 must have 3 elements, has 2", "workers1 ="},
        {production, "image = 'bld22'", "image = 'bdl22'",
         "in create_production_type: n1701 (id 1701): image bdl22 not found",
         "image ="},
        {production, "out_capa = 8,", "", "missing required field out_capa", "create_production_type"},
        {market, "walker_type = 902", "walker_type = 909",
         "in create_market_type: n1501 (id 1501): walker_type: mrkt walker type 909 not found", "walker_type ="},
        {house, "g0 = {703, 2, 24}", "g0 = {709, 2, 24}",
         "in create_house_type: n1301 (id 1301): g0 of element 9 of argument 1: goods type 709 not found", "g0 ="},
        {house, "s0 = {1001, 48}", "s0 = {1001, 0}",
         "in create_house_type: n1301 (id 1301): s0 of element 9 of argument 1: the hours (element 2) must be from 1 "
         "to "
         "32767, is 0 (too small)",
         "s0 ="},
        {house, "{1202, 8, 2, 10,", "{1202, 8, 2, 10, g0 = 1,",
         "must not have goods requirements for housing levels < 2", "{1202,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        resetWorld();
        std::string text = c.text;
        // Replaces the first place the text occurs. Each `from` appears in its text, so find does
        // not miss.
        text.replace(text.find(c.from), std::strlen(c.from), c.to);
        const std::string err = world(text);
        // The line in the file the script ran from: the last that holds
        // the text, since the world before the case holds it too.
        std::istringstream file(TempDir::read(tmp_.file("t.lua")));
        int line = 0;
        std::string text_line;
        // Keeps the last matching line, since kWorld's earlier lines may hold the same text, such
        // as "output1 =" in PROD.
        for (int n = 1; std::getline(file, text_line); ++n) {
            if (text_line.find(c.line) != std::string::npos) line = n;
        }
        // The marker text must be found at least once.
        ASSERT_GT(line, 0);
        // The error must name the file and that line, in the form "t.lua:<line>: ".
        EXPECT_TRUE(contains(err, "t.lua:" + std::to_string(line) + ": ")) << err;
        EXPECT_TRUE(contains(err, c.says)) << err;
    }
}
