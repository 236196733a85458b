// Script functions that cut images out of sheet files and register them in
// the bitmap registry: free-form bitmaps with a hot spot, flip, scaling and
// colour key, and isometric or rectangular tiles sized by the tile size.
#pragma once

#include <cstdint>

#include "dax2/dax_bitmap.h"

struct ALLEGRO_BITMAP;
struct lua_State;
class DaxLua;

// Registers open_file, read_file and read_bitmap (DaxLua::init calls it).
void daxLuaRegisterBitmapFunctions(DaxLua& lua);
// Registers set_iso_tile_size, set_rect_tile_size, read_ground_tile,
// read_1tile__ and read_mtile__ (DaxLua::registerTileFunctions).
void daxLuaRegisterTileFunctions(DaxLua& lua);

// Registers a copy of bmp under key in dax_bitmaps for the script of L, as
// DaxBitmapRegistry::add does, after charging what the registry will keep
// to the Lua state (DaxLuaBudget::keep): images stay until the game is
// cleared, so a script that registers them in a loop stops with "not enough
// memory" instead of taking the machine's memory. The registry gives the
// charge back when it drops the image; an image it refuses is given back
// at once.
DaxBitmapIndex daxLuaAddBitmap(lua_State* L, const DaxBitmapKey& key, ALLEGRO_BITMAP* bmp, int hot_x, int hot_y,
                               bool check_tile_height, int text_id);

// Raises "error loading subbitmap %s,%d from current file size=%d,%d" for
// the image of key, w x h pixels, that daxLuaAddBitmap refused when checked
// against the tile height, and says why after it: it is lower than a tile.
[[noreturn]] void daxLuaRaiseNotStored(const DaxBitmapKey& key, int w, int h);

// The sheet opened last (magenta already turned transparent), or null.
// While it is open its bytes are charged to the scripts' budget
// (DaxLuaBudget::keep), from its header's size before it is decoded.
ALLEGRO_BITMAP* daxLuaBitmapFile();
// Destroys the current sheet (once Allegro has shut down it is only
// forgotten: Allegro destroyed it) and gives back what it was charged.
void daxLuaReleaseBitmapFile();

// Bounds of the images script calls make, so that a script value cannot ask
// for gigabytes: a footprint is at most this many tiles a side, and an image
// at most 32767 pixels a side (the registry's sizes are 16-bit) and this
// many pixels in all (64 MB). A sheet that open_file or read_file decodes
// keeps to the same number of pixels, checked on its header first.
constexpr int kDaxMaxFootprintTiles = 64;
constexpr int64_t kDaxMaxImagePixels = int64_t(1) << 24;
// Raises "<what> of WxH pixels is out of range ..." unless both sides are at
// least 1 and the image keeps to the bounds above.
void daxCheckImageSize(const char* what, int64_t w, int64_t h);
// Raises "footprint AxB is out of range ..." unless both sides are in
// min_side..kDaxMaxFootprintTiles and together at least 1.
void daxCheckFootprint(int64_t a, int64_t b, int min_side);
