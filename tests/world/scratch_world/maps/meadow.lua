-- Meadow: a 32 by 32 map of grass with a river.

local GRASS, WATER = 8101, 8102

load_map("meadow.png", {
  {GRASS, {0, 160, 0}},
  {WATER, {0, 0, 200}},
}, 8091, {tolerance = 0})

set_game_properties{initial_cash = 3000}

set_trigger("triggers/meadow.lua", "daily", 24, 6)
