-- The data model of Meadow: settlers who live in houses, fetch water from
-- a well and buy the fruit an orchard grows, through a store and a market.
-- Every id is the number of its name's text in zor.en.txt.

local GRASS, WATER = 8101, 8102
local SETTLERS = 8201
local CLASS_FOOD = 8301
local FRUIT = 8311
local WLK_WATER, WLK_MARKET = 8401, 8402
local ROAD = 8501
local HOUSE = 8601
local WELL = 8701
local STORE = 8751
local MARKET = 8801
local ORCHARD = 8901

local M_ROADS, M_HOUSES, M_SERVICES, M_TRADE = 1, 2, 3, 4

set_iso_tile_size(64, 32)

-- Grounds and buildings, drawn here.
local function ground(name, var, w, h, rgb, border)
  begin_mtile(w, h, 0)
  draw_ground(rgb, border)
  store_mtile{name, var = var}
end

local function building(name, w, h, height, box, wall, roof)
  begin_mtile(w, h, height)
  draw_ground({150, 120, 80}, 1)
  draw_house(box, wall, roof, 6 * w, 6 * w)
  store_mtile{name}
end

ground("grass", 1, 1, 1, {70, 170, 60}, 0)
ground("grass", 2, 1, 1, {60, 160, 50}, 0)
ground("water", 1, 1, 1, {40, 80, 200}, 0)
ground("path", 1, 1, 1, {150, 120, 80}, 1)
ground("lane", 1, 1, 1, {170, 160, 130}, 1)
ground("street", 1, 1, 1, {130, 130, 140}, 1)
ground("floor_1", 1, 1, 1, {150, 120, 80}, 1)
ground("floor_2", 1, 2, 2, {150, 120, 80}, 1)

building("hut", 2, 2, 110, {30, 30, 14, g = 1, hg = 4}, {170, 140, 90}, {150, 120, 60})
building("cottage", 2, 2, 110, {40, 40, 20, g = 3, hg = 6}, {230, 210, 170}, {180, 60, 40})
building("farmhouse", 2, 2, 130, {44, 36, 30, g = 3, hg = 8}, {240, 230, 210}, {120, 40, 40})
building("well", 1, 1, 70, {18, 18, 10, g = 0}, {150, 150, 150}, {60, 100, 230})
building("store", 2, 2, 130, {48, 40, 26, g = 2, hg = 6}, {170, 120, 70}, {110, 80, 50})
building("market", 2, 2, 130, {44, 44, 12, g = 1, hg = 10}, {200, 170, 120}, {210, 50, 50})
building("orchard", 2, 2, 130, {30, 30, 12, g = 1, hg = 4}, {150, 110, 70}, {70, 120, 40})

-- Walkers and goods, cut from the sheet.
open_file("images/sheet.png")
for row, kind in ipairs({"carrier", "seller"}) do
  for col, dir in ipairs({"ro", "ru", "lo", "lu"}) do
    read_bitmap({kind .. "_" .. dir}, {((row - 1) * 4 + col - 1) * 16, 80, w = 16, h = 24})
  end
end
read_bitmap({"fruit"}, {0, 104, w = 16, h = 12})

set_model_properties{
  hours_incr_desirability = 6,
  hours_decr_desirability = 12,
  map_range_desirability = 6,
  prod_walker_range = 24,
  storage_walker_range = 32,
  storage_walker_capacity = 4,
  storage_walker_speed = 150,
  storage_network_update_hours = 24,
  resource_efficiency_update_hours = 24,
}

create_terrain{GRASS, {0, 160, 0}, {}, floor = "grass",
  walkable = 1, roads = 1, buildings = 1, flat = 1}
create_terrain{WATER, {0, 0, 200}, {}, floor = "water",
  walkable = 0, roads = 0, buildings = 0, flat = 1}

create_people_type{SETTLERS}

create_goods_type{FRUIT, "fruit", class = CLASS_FOOD, lot_size = 4,
  hours_for_1tile_road = 0.3, smooth_move = 1}

create_service_walker_type{WLK_WATER, ro = "carrier_ro", ru = "carrier_ru", lo = "carrier_lo", lu = "carrier_lu",
  distance_to_return = 20, tiles_without_houses = 8, hours_for_1tile_road = 0.2, smooth_move = 1}
create_market_walker_type{WLK_MARKET, ro = "seller_ro", ru = "seller_ru", lo = "seller_lo", lu = "seller_lu",
  distance_to_return = 20, tiles_without_houses = 8, hours_for_1tile_road = 0.2, smooth_move = 1}

create_road_type({ROAD, 2, 1, {170, 150, 110},
  {8511, 0, -1000, image = "path", speed = 100},
  {8512, 1, 20, image = "lane", speed = 150},
  {8513, 2, 60, image = "street", speed = 200},
}, M_ROADS)

create_service_type({WELL, 1, 1, 40, 5, {60, 100, 230},
  image = "well", floor = "floor_1", own_attr = 5,
  walker_type = WLK_WATER, num_walkers = 1, hours_respawn = 2,
  workers1 = {SETTLERS, 2, 20},
}, M_SERVICES)

-- A farmhouse needs water and fruit.
create_house_type({HOUSE, 2, 2, 20, 2, {220, 200, 160},
  {8611, 6, 0, -200, image = "hut", floor = "floor_2"},
  {8612, 12, 2, 10, image = "cottage", floor = "floor_2"},
  {8613, 20, 4, 30, image = "farmhouse", floor = "floor_2", g0 = {FRUIT, 2, 24}, s0 = {WELL, 48}},
  people_type = SETTLERS, percent_workers = 50,
  percent_workers_without_job1 = 20, percent_workers_without_job2 = 40,
  hours_people_immigrate = 2, hours_people_leave = 6, hours_level_up = 6, hours_level_down = 24,
}, M_HOUSES)

create_storage_type({STORE, 2, 2, 100, 10, {170, 120, 70},
  image = "store", floor = "floor_2", flat = 0, own_attr = -5,
  worker_type = SETTLERS, num_workers = 2, worker_range = 24, capacity = 16,
  num_prod_walkers = 1, hours_respawn_prod_walker = 1,
  num_stor_walkers = 1, hours_respawn_stor_walker = 2,
  goods_class = CLASS_FOOD,
}, M_TRADE)

create_market_type({MARKET, 2, 2, 80, 5, {210, 50, 50},
  image = "market", floor = "floor_2", flat = 0, own_attr = 10,
  walker_type = WLK_MARKET, num_walkers = 1, hours_respawn = 2,
  worker_type = SETTLERS, num_workers = 2, worker_range = 24, capacity = 8,
  goods_class = CLASS_FOOD,
}, M_TRADE)

create_production_type({ORCHARD, 2, 2, 50, 5, {90, 150, 60},
  image = "orchard", floor = "floor_2", own_attr = 2,
  num_walkers = 1, hours_respawn = 1, out_capa = 6,
  output1 = {FRUIT, 2, 8},
  workers1 = {SETTLERS, 3, 24},
}, M_TRADE)

define_menu_entry(M_ROADS, "menu_roads", 8001)
define_menu_entry(M_HOUSES, "menu_houses", 8002)
define_menu_entry(M_SERVICES, "menu_services", 8003)
define_menu_entry(M_TRADE, "menu_trade", 8004)
