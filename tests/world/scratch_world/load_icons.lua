-- The images of the game screen: the top bar's four buttons and the map's
-- eight markers (all required), and the build menus' images, which the
-- data model names. They come from one sheet.

open_file("images/sheet.png")

for i, name in ipairs({"icon_pause", "icon_options", "icon_minimap", "icon_overview"}) do
  read_bitmap({name}, {(i - 1) * 32, 0, w = 32, h = 32})
end

for i, name in ipairs({"menu_roads", "menu_houses", "menu_services", "menu_trade"}) do
  read_bitmap({name}, {(i - 1) * 32, 32, w = 32, h = 32})
end

for i, name in ipairs({"walker_direct_marker", "walker_second_marker", "red_alert_marker",
                       "orange_alert_marker", "people_unhappy_marker", "people_yellow_marker",
                       "no_people_marker", "no_goods_marker"}) do
  read_bitmap({name}, {(i - 1) * 16, 64, w = 16, h = 16})
end
