-- The data model of the example world: the bundled world's model, and an
-- orchard beside its farm, a second building that grows food.

-- The bundled model first. This world has no ddm.lua of its own, so the
-- name finds the bundled world's file, which defines everything the
-- orchard names below: the settlers, the food, the floor images.
dofile("ddm.lua")

-- The orchard's texts: orchard.en.txt beside this file (the language of
-- [system] language, "en" by default).
import_language_strings("orchard")

local ORCHARD = 7001          -- the type's id, the number of its name's text
local SETTLERS, FOOD = 5201, 5313
local M_PRODUCTION = 5        -- the bundled build menu "Production"

-- Its image: a low shed on a green floor, 2 by 2 tiles, drawn here.
begin_mtile(2, 2, 130)
draw_ground({90, 140, 60}, 1)
draw_house({30, 30, 12, g = 1, hg = 4}, {150, 110, 70}, {70, 120, 40}, 12, 12)
store_mtile{"orchard"}

-- Three settlers pick two lots of food every twelve hours.
create_production_type({ORCHARD, 2, 2, 60, 5, {80, 150, 60},
  image = "orchard", floor = "floor_2x2", own_attr = 4,
  num_walkers = 1, hours_respawn = 1, out_capa = 6,
  output1 = {FOOD, 2, 12},
  workers1 = {SETTLERS, 3, 24},
}, M_PRODUCTION)
