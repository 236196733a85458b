-- The data model of the example world: the bundled world's model, and a
-- bakery beside its farm, a second building that makes bread.

-- The bundled model first. This world has no ddm.lua of its own, so the
-- name finds the bundled world's file, which defines everything the
-- bakery names below: the settlers, the bread, the floor images.
dofile("ddm.lua")

-- The bakery's texts: bakery.en.txt beside this file (the language of
-- [system] language, "en" by default).
import_language_strings("bakery")

local BAKERY = 7001           -- the type's id, the number of its name's text
local SETTLERS, BREAD = 5201, 5313  -- the bundled world's ids (section 13)
local M_PRODUCTION = 5        -- the bundled build menu "Production"

-- Its image: a bakehouse on a floor of earth, 2 by 2 tiles, drawn here.
begin_mtile(2, 2, 130)
draw_ground({150, 120, 80}, 1)
draw_house({30, 30, 16, g = 3, hg = 4}, {220, 200, 160}, {150, 70, 40}, 12, 12)
store_mtile{"bakery"}

-- Three settlers bake two lots of bread every twelve hours.
create_production_type({BAKERY, 2, 2, 60, 5, {200, 150, 90},
  image = "bakery", floor = "floor_2x2", own_attr = 4,
  num_walkers = 1, hours_respawn = 1, out_capa = 6,
  output1 = {BREAD, 2, 12},
  workers1 = {SETTLERS, 3, 24},
}, M_PRODUCTION)
