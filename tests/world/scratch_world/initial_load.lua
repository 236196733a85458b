-- Meadow, a world made from scratch with nothing of the bundled world:
-- the main menu's data, run before any world is loaded.

add_author(8000, "Meadow: a world made from scratch")
