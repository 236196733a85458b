// The map-script runner and its functions load_map, set_game_properties and
// set_trigger.
#include "rn_lua_maploader.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include <allegro5/allegro.h>

extern "C" {
#include <lua.h>
}

#include "dax2/dax_bitmap.h"
#include "dax2/dax_error.h"
#include "dax2/dax_file.h"
#include "dax2/dax_lua_args.h"
#include "dax2/dax_lua_budget.h"
#include "dax2/dax_image_file.h"
#include "dax2/dax_ini.h"
#include "rn_file_save.h"
#include "dax2/dax_mptr.h"
#include "dax2/dax_msg.h"
#include "rn_game.h"
#include "rn_lua_loader.h"
#include "rn_map.h"
#include "rn_trigger.h"
#include "rn_types.h"

namespace {

// A map image has a bound of its own, larger than a sheet's
// (kDaxMaxImagePixels): the largest map needs an image of its side, 33.5
// million pixels (134 MB decoded), which is still less than the tiles of
// such a map take.
constexpr int64_t kRnMaxMapImagePixels = int64_t(RnMap::kMaxSide) * RnMap::kMaxSide;

// Set while a map script runs only to describe its map (the new-game list).
bool g_list_only = false;
// The caller's record of the running map script; may be null.
RnMapImageInfo* gsp_map_info = nullptr;

// A colour of the map image, ordered by red, green, blue, then alpha.
struct MapColour {
    float r, g, b, a;
};
struct MapColourLess {
    bool operator()(const MapColour& x, const MapColour& y) const {
        if (x.r != y.r) return x.r < y.r;
        if (x.g != y.g) return x.g < y.g;
        if (x.b != y.b) return x.b < y.b;
        return x.a < y.a;
    }
};
using ColourMap = std::map<MapColour, int16_t, MapColourLess>;

// A channel 0..1 as the 0..255 value it was made from: rounded, since the
// float of a value times 255 may fall just below it.
int channel255(float c) { return static_cast<int>(std::lround(c * 255.0f)); }

// A colour as a script writes it in the colour table: "{0, 90, 20}".
std::string colourWords(float r, float g, float b) {
    return "{" + std::to_string(channel255(r)) + ", " + std::to_string(channel255(g)) + ", " +
           std::to_string(channel255(b)) + "}";
}

// Whether table[name] is given (not nil), looked up raw.
bool hasField(lua_State* L, int table, const char* name) {
    lua_pushstring(L, name);
    lua_rawget(L, table);
    const bool given = !lua_isnil(L, -1);
    lua_pop(L, 1);
    return given;
}

// The colour table (argument 2): terrain id and colour per element; a colour
// given twice is refused even for the same terrain.
void readColourMap(lua_State* L, ColourMap& colours) {
    int n = daxLuaCheckTable(L, 2, 1, -1);
    for (int i = 1; i <= n; ++i) {
        daxLuaPushElement(L, 2, i);
        int row = lua_gettop(L);
        daxLuaCheckTable(L, row, 2, 2);
        int32_t terrain_id = daxLuaGetTableInt(L, row, 1, Tchk_gt0i(), "the terrain id");
        ALLEGRO_COLOR c = daxLuaGetColor(L, row, 2);
        MapColour key{c.r, c.g, c.b, c.a};
        int16_t terrain_idx = -1;
        {
            // An unknown terrain or a colour given twice is named at its row.
            const DaxLuaValueScope at(L, row);
            terrain_idx = grn_game.terrainIdx(terrain_id);
            auto found = colours.find(key);
            if (found != colours.end()) {
                daxRaiseError("colour %s is given twice: it is the colour of terrain %d already",
                              colourWords(c.r, c.g, c.b).c_str(), grn_game.terrain(found->second).id_);
            }
        }
        lua_pop(L, 1);
        colours.emplace(key, terrain_idx);
        daxLogMessage(2, 1, "set color map: color=%03d,%03d,%03d to terrain idx=%d id=%d", channel255(c.r),
                      channel255(c.g), channel255(c.b), terrain_idx, terrain_id);
    }
}

// The terrain of one pixel of the map image at path: exact colours with
// tolerance 0, else the nearest colour by summed channel difference (the
// first in colour order on ties).
int16_t terrainOfPixel(const ColourMap& colours, ALLEGRO_COLOR px, int tolerance, int x, int y,
                       const std::string& path) {
    if (tolerance == 0) {
        for (const auto& entry : colours) {
            if (entry.first.r == px.r && entry.first.g == px.g && entry.first.b == px.b) return entry.second;
        }
        daxRaiseError("map colour %s at %d,%d is not in the colour table" ": map image %s, tolerance 0",
                      colourWords(px.r, px.g, px.b).c_str(), x, y, path.c_str());
    }
    const MapColour* nearest = nullptr;
    float best = 0.0f;
    int16_t terrain = -1;
    for (const auto& entry : colours) {
        const float d =
            std::abs(entry.first.r - px.r) + std::abs(entry.first.g - px.g) + std::abs(entry.first.b - px.b);
        if (nearest == nullptr || d < best) {
            nearest = &entry.first;
            best = d;
            terrain = entry.second;
        }
    }
    if (static_cast<float>(tolerance) < best) {
        // In the 0..255 steps the table is written in.
        daxRaiseError("map colour %s at %d,%d is farther from the colour table than tolerance %d allows"
                      ": the nearest colour, %s of terrain %d, differs by %ld (red, green and blue together), more "
                      "than %ld; map image %s",
                      colourWords(px.r, px.g, px.b).c_str(), x, y, tolerance,
                      colourWords(nearest->r, nearest->g, nearest->b).c_str(), grn_game.terrain(terrain).id_,
                      std::lround(static_cast<double>(best) * 255.0), 255L * tolerance, path.c_str());
    }
    return terrain;
}

// load_map (image name, colour table, name text number, options).
int luaLoadMap(lua_State* L) {
    daxLuaCheckArgCount(L, lua_gettop(L), 4);
    const char* name = daxLuaGetString(L, 1, "image");
    int text_id = daxLuaGetInt(L, 3, Tchk_gt0s(), "text");
    if (gsp_map_info && dax_strings.hasString(text_id)) gsp_map_info->text_id_ = text_id;
    // The new-game list runs the map script without the world's own texts.
    if (!g_list_only && !dax_strings.hasString(text_id)) {
        char where[kDaxMsgBufSize];
        daxWarnUndefinedText(daxLuaScriptPosition(L, where, sizeof where) ? where : "", text_id, "the map's name");
    }

    // A name found nowhere keeps its relative path in the map's message.
    std::string path = std::string("maps/") + name;
    // The colours as the image holds them: Allegro would otherwise multiply
    // them by their alpha, and a pixel drawn transparent would read as black
    // (or darker than its colour).
    ALLEGRO_BITMAP_mptr image(rnLoadMapImage(path.c_str(), ALLEGRO_NO_PREMULTIPLIED_ALPHA, path));
    if (!image) daxRaiseError("can't load map image from %s" ": %s", path.c_str(), daxFileNotFoundText(path).c_str());
    const int img_w = al_get_bitmap_width(image.get());
    const int img_h = al_get_bitmap_height(image.get());

    // The region's bounds depend on x and y, so they are read first.
    daxLuaCheckTable(L, 4, 0, 0);
    int tolerance = daxLuaGetFieldInt(L, 4, "tolerance", Tchk_ge0s());
    const bool corner = hasField(L, 4, "x") || hasField(L, 4, "y");
    int x = daxLuaGetFieldIntOpt(L, 4, "x", Tchk_range(0, img_w - 2), 0);
    int y = daxLuaGetFieldIntOpt(L, 4, "y", Tchk_range(0, img_h - 2), 0);
    const bool has_w = hasField(L, 4, "w");
    const bool has_h = hasField(L, 4, "h");
    int w = has_w ? daxLuaGetFieldInt(L, 4, "w", Tchk_range(1, img_w - x)) : 0;
    int h = has_h ? daxLuaGetFieldInt(L, 4, "h", Tchk_range(1, img_h - y)) : 0;
    // The map is square: a side not given follows the one given; with
    // neither, the map is the largest square from the corner x, y given,
    // or, with no corner, the whole image, which must be square.
    if (has_w && !has_h) {
        h = w;
    } else if (has_h && !has_w) {
        w = h;
    } else if (!has_w && !has_h) {
        w = img_w - x;
        h = img_h - y;
        if (corner) w = h = std::min(w, h);
    }
    if (x + w > img_w || y + h > img_h) {
        const DaxLuaValueScope at(L, 4, has_w ? "w" : "h");
        daxRaiseError("map region %dx%d at %d,%d reaches past the %dx%d map image" ": %s is not given and follows %s",
                      w, h, x, y, img_w, img_h, has_w ? "h" : "w", has_w ? "w" : "h");
    }
    // The new-game list shows only maps that can be played.
    if (w != h) {
        if (has_w && has_h) daxRaiseError("map region is not square: w=%d h=%d", w, h);
        daxRaiseError("map image is not square: w=%d h=%d", w, h);
    }

    if (g_list_only) {
        DAX_ASSERT_AT(gsp_map_info, "src/rn_lua_maploader", __LINE__);
        gsp_map_info->x_ = static_cast<int16_t>(x);
        gsp_map_info->y_ = static_cast<int16_t>(y);
        gsp_map_info->w_ = static_cast<int16_t>(w);
        gsp_map_info->h_ = static_cast<int16_t>(h);
        gsp_map_info->path_ = path;
        return 0;
    }

    ColourMap colours;
    readColourMap(L, colours);

    grn_map.createEmpty(static_cast<unsigned>(w));
    grn_game.clearTerrainOnMapMarks();
    if (gsp_map_info) {
        gsp_map_info->x_ = static_cast<int16_t>(x);
        gsp_map_info->y_ = static_cast<int16_t>(y);
        gsp_map_info->w_ = static_cast<int16_t>(w);
        gsp_map_info->h_ = static_cast<int16_t>(h);
        gsp_map_info->path_ = path;
    }

    // A locked memory bitmap reads its pixels without a round trip per call.
    al_lock_bitmap(image.get(), ALLEGRO_PIXEL_FORMAT_ANY, ALLEGRO_LOCK_READONLY);
    try {
        for (int i = 0; i < w; ++i) {
            for (int j = 0; j < h; ++j) {
                ALLEGRO_COLOR px = al_get_pixel(image.get(), x + i, y + j);
                int16_t terrain_idx = terrainOfPixel(colours, px, tolerance, x + i, y + j, path);
                RnTerrain& terrain = grn_game.terrain(terrain_idx);
                RnMapTile& tile = grn_map.tile(i, j);
                tile.terrain_idx_ = terrain_idx;
                tile.flags_ = static_cast<uint16_t>((tile.flags_ & ~0x07u) | (terrain.flags_ & 0x07));
                tile.gnd_bmp_idx_ = dax_bitmaps.randomVariant(terrain.floor_name_);
                if (!terrain.image_name_.empty() && dax_bitmaps.variantCount(terrain.image_name_) > 0) {
                    tile.second_bmp_idx_ = dax_bitmaps.randomVariant(terrain.image_name_);
                }
                terrain.flags_ = static_cast<int16_t>(terrain.flags_ | kRnTerrainOnMap);
            }
        }
    } catch (...) {
        al_unlock_bitmap(image.get());
        throw;
    }
    al_unlock_bitmap(image.get());
    daxLogMessage(2, 1, "load map from image file %s", path.c_str());
    return 0;
}

// set_game_properties {initial_cash = n, disable_unused_prod = 0|1}.
int luaSetGameProperties(lua_State* L) {
    daxLuaCheckArgCount(L, lua_gettop(L), 1);
    daxLuaCheckTable(L, 1, 0, 0);
    int cash = daxLuaGetFieldInt(L, 1, "initial_cash", Tchk_gt0i());
    int disable = daxLuaGetFieldIntOpt(L, 1, "disable_unused_prod", Tchk_bool(), 0);
    if (g_list_only) return 0;
    grn_game.money_ = cash;
    grn_game.disable_unused_prod_ = disable != 0;
    daxLogMessage(2, 1, "initial_cash=%d", cash);
    return 0;
}

// set_trigger (script file, function, period hours 1..168, first after hours).
int luaSetTrigger(lua_State* L) {
    daxLuaCheckArgCount(L, lua_gettop(L), 4);
    std::string script = daxLuaGetString(L, 1, "script");
    std::string function = daxLuaGetString(L, 2, "function");
    int period = daxLuaGetInt(L, 3, Tchk_range(1, kRnTriggerMaxPeriodHours), "period");
    int first = daxLuaGetInt(L, 4, Tchk_gt0s(), "first");
    // Both names are saved with the game, which keeps strings of fewer than
    // kRnSaveMaxString bytes: a longer one would make every save fail.
    for (const std::string* name : {&script, &function}) {
        if (name->size() >= kRnSaveMaxString) {
            daxRaiseError("%s name of %zu bytes is too long, at most %u", name == &script ? "script" : "function",
                          name->size(), kRnSaveMaxString - 1);
        }
    }
    // Its runner reads the script as every file a world names: a name it
    // would refuse fails the map now, also in the new-game list, which
    // shows only maps that can be played.
    DaxWorldFile file;
    const DaxWorldFileResult found = daxOpenWorldFile(script.c_str(), file);
    if (found == DaxWorldFileResult::kOpened) ::close(file.fd);
    if (found == DaxWorldFileResult::kRefused) daxRaiseError("%s", file.error);
    if (g_list_only) return 0;
    daxLogMessage(2, 16, "set trigger: %s in %s every %d game hours, first after %d hours", function.c_str(),
                  script.c_str(), period, first);
    // The trigger's state treats a missing script as empty, so say so now,
    // at the line that names it, rather than leave a trigger that silently
    // does nothing. The map still loads: the game goes on without it.
    char where[256];
    if (!daxLuaScriptPosition(L, where, sizeof where)) where[0] = '\0';
    if (found == DaxWorldFileResult::kMissing) {
        daxLogMessage(0, 1, "%s%strigger script %s not found, trigger %s will not run", where, where[0] ? " " : "",
                      script.c_str(), function.c_str());
    }
    grn_game.setTrigger(script, function, static_cast<uint32_t>(period), static_cast<uint32_t>(first));
    // A script that lacks the function is told of at this line too.
    grn_trigger.setDefinedAt(where);
    return 0;
}

}  // namespace

ALLEGRO_BITMAP* rnLoadMapImage(const char* name, int flags, std::string& path) {
    DaxWorldImage image;
    if (!image.open(name)) return nullptr;
    path = image.path();
    // No map is larger, and within this the region fits the 16-bit fields
    // of the map information.
    if (image.width() > RnMap::kMaxSide || image.height() > RnMap::kMaxSide) {
        daxRaiseError("map image %s is %lldx%lld pixels, larger than the largest map side %d", image.path(),
                      static_cast<long long>(image.width()), static_cast<long long>(image.height()),
                      RnMap::kMaxSide);
    }
    return image.decode(flags, kRnMaxMapImagePixels);
}

void RnLuaMapLoader::init() {
    rnOpenLuaState(*this, "run a map script");
    registerLoggedFunction("load_map", luaLoadMap);
    registerLoggedFunction("set_game_properties", luaSetGameProperties);
    registerLoggedFunction("set_trigger", luaSetTrigger);
}

int RnLuaMapLoader::run(const char* file_name, RnMapImageInfo* info) {
    g_list_only = false;
    gsp_map_info = info;
    int rc = run_script(file_name, false);
    // The caller's record may go before the next run.
    gsp_map_info = nullptr;
    return rc;
}

ALLEGRO_BITMAP* RnLuaMapLoader::loadImage(const char* name, int flags, std::string& path) {
    DAX_ASSERT(isOpen());
    DaxLuaBudget::Run run(budget());
    return rnLoadMapImage(name, flags, path);
}

int RnLuaMapLoader::runForInfo(const char* file_name, RnMapImageInfo* info) {
    g_list_only = true;
    gsp_map_info = info;
    int rc = run_script(file_name, false);
    gsp_map_info = nullptr;
    return rc;
}
