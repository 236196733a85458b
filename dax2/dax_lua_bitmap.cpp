#include "dax2/dax_lua_bitmap.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <allegro5/allegro.h>

extern "C" {
#include <lua.h>
}

#include "dax2/dax_bitmap.h"
#include "dax2/dax_error.h"
#include "dax2/dax_image_file.h"
#include "dax2/dax_lua.h"
#include "dax2/dax_lua_args.h"
#include "dax2/dax_mptr.h"

namespace {

// The sheet opened last. A plain pointer rather than an owning handle: a
// handle in static storage would destroy the bitmap after Allegro shut down.
struct HeldSheet {
    ALLEGRO_BITMAP* bitmap = nullptr;
    // Its name as the script gave it, for the errors about the pieces cut
    // from it.
    std::string name;
    // What the sheet was charged to the scripts' budget, given back with it.
    size_t kept = 0;
};

// Made on first use and never destroyed: a Lua runner held by an object of
// static storage in another file (the game's trigger) releases the sheet
// when that object is destroyed at exit, and objects of different files are
// destroyed in no set order, so the sheet must still be there then.
HeldSheet& heldSheet() {
    static HeldSheet* const sheet = new HeldSheet();
    return *sheet;
}

// Registry sizes and hot spots are 16-bit.
constexpr int64_t kMaxImageSide = 32767;

ALLEGRO_COLOR magenta() { return al_map_rgb(255, 0, 255); }

ALLEGRO_BITMAP* requireSheet() {
    ALLEGRO_BITMAP* sheet = heldSheet().bitmap;
    if (!sheet) {
        daxRaiseError("no bitmap file opened" ": open_file or read_file opens one");
    }
    return sheet;
}

void requireTileSize() {
    if (dax_bitmaps.tileMode() == kDaxTileNone) {
        daxRaiseError("tile size not set");
    }
    if (dax_bitmaps.tileWidth() < 1) {
        daxRaiseError("tile width is not set");
    }
}

// All working bitmaps are memory bitmaps: pixel work stays fast and needs no
// display; the registry converts its own copies.
ALLEGRO_BITMAP* createMemoryBitmap(int w, int h) {
    DaxNewBitmapFlagsSaver saver;
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
    return al_create_bitmap(w, h);
}

// The words of every failure to make a piece of the sheet; what follows
// them says why.
const char* const kNoSubbitmap = "can't create subbitmap";

// What an error about the image name,var names in front (DaxErrorSubject).
std::string imageSubject(const std::string& name, int var) { return "image " + name + "," + std::to_string(var); }

// The piece of image name,var taken straight out of the sheet must lie
// inside it.
void checkInSheet(ALLEGRO_BITMAP* sheet, const std::string& name, int var, int x, int y, int w, int h) {
    int sw = al_get_bitmap_width(sheet);
    int sh = al_get_bitmap_height(sheet);
    if (static_cast<int64_t>(x) + w > sw || static_cast<int64_t>(y) + h > sh) {
        const DaxErrorSubject image(imageSubject(name, var));
        daxRaiseError("%s: %d,%d size %d,%d is outside the %dx%d sheet %s", kNoSubbitmap, x, y, w, h, sw, sh,
                      heldSheet().name.c_str());
    }
}

// The image name,var a script asked for could not be made.
[[noreturn]] void cannotMake(const std::string& name, int var) {
    const DaxErrorSubject image(imageSubject(name, var));
    daxRaiseError("%s: no memory", kNoSubbitmap);
}

// The first table argument of every reading function.
struct NameArgs {
    std::string name;
    int var = 1;
    int anim = 0;
    bool flip = false;
};

NameArgs readNameTable(lua_State* L, int table) {
    daxLuaCheckTable(L, table, 1, 1);
    NameArgs n;
    n.name = daxLuaGetTableString(L, table, 1, "the image's name");
    n.var = daxLuaGetFieldIntOpt(L, table, "var", Tchk_short(), 1);
    n.anim = daxLuaGetFieldIntOpt(L, table, "anim", Tchk_ge0s(), 0);
    n.flip = daxLuaGetFieldIntOpt(L, table, "flip", Tchk_bool(), 0) != 0;
    return n;
}

DaxBitmapKey keyOf(const NameArgs& n) { return DaxBitmapKey(n.name, n.var, n.anim); }

// The height-to-width factor hw of a scaled piece: finite and within
// 1/32767..32767, since any other value scales a side of at least 1 pixel
// past the registry's 32767 or below 1 anyway. NaN and the infinities fail,
// so that no later step works on them.
class Tchk_ratio final : public Tchk_Ifc {
public:
    bool checkInt(int32_t v) const override { return v >= 1 && v <= 32767; }
    bool checkDouble(double x) const override { return x >= 1.0 / 32767 && x <= 32767; }
    std::string range() const override { return "a number from 1/32767 to 32767"; }
    double lowest() const override { return 1.0 / 32767; }
    double highest() const override { return 32767; }
};

// The integer part of a computed size; NaN counts as 0 and values past the
// int range are clamped (the callers reject both).
int truncSize(double v) {
    if (!(v == v)) {
        return 0;
    }
    if (v >= 2147483647.0) {
        return 2147483647;
    }
    if (v <= -2147483648.0) {
        return -2147483647 - 1;
    }
    return static_cast<int>(v);
}

// A pixel's bytes as a piece cut from the sheet holds them: a piece is
// charged as a library call's copy of its bytes, once for each pass over
// them (cut, mirrored, scaled).
constexpr unsigned long kPieceBytesPerPixel = 4;
// Pixels of the sheet keyed between two checks of the run's limits.
constexpr int kMaskBandPixels = 1 << 16;
// Opaque magenta as an ARGB_8888 word, and what it becomes.
constexpr uint32_t kMagentaWord = 0xffff00ffu;
constexpr uint32_t kClearWord = 0;

// Makes the sheet's opaque magenta transparent black, as
// al_convert_mask_to_alpha does, but a word at a time: that function reads
// and compares a colour for each pixel, which takes several times as long.
// In bands of rows, with the run's limits checked before each: the pass is
// part of opening the sheet, held to the time limit as its decoding is.
void maskToAlpha(const DaxWorldImage& image, ALLEGRO_BITMAP* sheet) {
    const int w = al_get_bitmap_width(sheet);
    const int h = al_get_bitmap_height(sheet);
    ALLEGRO_LOCKED_REGION* region = al_lock_bitmap(sheet, ALLEGRO_PIXEL_FORMAT_ARGB_8888, ALLEGRO_LOCK_READWRITE);
    if (!region) {
        daxRaiseError("can't lock bitmap file %s", image.path());
    }
    const int band = w < kMaskBandPixels ? kMaskBandPixels / w : 1;
    try {
        for (int y = 0; y < h; y += band) {
            const int rows = band < h - y ? band : h - y;
            image.checkRunLimits();
            for (int r = y; r < y + rows; ++r) {
                auto* p = static_cast<unsigned char*>(region->data) + static_cast<ptrdiff_t>(r) * region->pitch;
                for (int x = 0; x < w; ++x, p += 4) {
                    uint32_t word;
                    std::memcpy(&word, p, 4);
                    if (word == kMagentaWord) std::memcpy(p, &kClearWord, 4);
                }
            }
        }
    } catch (...) {
        al_unlock_bitmap(sheet);
        throw;
    }
    al_unlock_bitmap(sheet);
}

void openSheet(lua_State* L, const char* file) {
    DaxWorldImage image;
    bool found = false;
    try {
        found = image.open(file);
    } catch (const DaxException&) {
        // A file that is there but cannot be read drops the old sheet, as
        // one that cannot be decoded does: later pieces must not come from
        // a sheet the script meant to replace.
        daxLuaReleaseBitmapFile();
        throw;
    }
    if (!found) {
        daxRaiseError("can't find file %s", file);
    }
    // The old sheet goes first, so that both are never held at once.
    daxLuaReleaseBitmapFile();
    // The sheet stays until it is replaced or the runner closes, so it is
    // charged like any image a script keeps, by its header's size: a sheet
    // the budget has no room for is never decoded.
    image.checkPixels(kDaxMaxImagePixels);
    const size_t kept = DaxLuaBudget::keep(
        L, DaxBitmapRegistry::bytesFor(DaxBitmapKey(), static_cast<int>(image.width()), static_cast<int>(image.height())));
    ALLEGRO_BITMAP_mptr sheet;
    try {
        sheet.reset(image.decode(0, kDaxMaxImagePixels));
        maskToAlpha(image, sheet.get());
    } catch (const DaxException&) {
        DaxLuaBudget::release(kept);
        throw;
    }
    HeldSheet& held = heldSheet();
    held.bitmap = sheet.detach();
    held.kept = kept;
    held.name = file;
    daxLogMessage(2, 1, "opened bitmap file %s, %dx%d pixel", image.path(), al_get_bitmap_width(held.bitmap),
                  al_get_bitmap_height(held.bitmap));
}

// Every transparent pixel and every pixel of the key colour becomes opaque
// magenta, which the registry turns back into transparency.
void applyColourKey(ALLEGRO_BITMAP* bmp, int xtrans, int ytrans) {
    int w = al_get_bitmap_width(bmp);
    int h = al_get_bitmap_height(bmp);
    DaxPixelWork work(bmp);
    unsigned char kr = 255, kg = 0, kb = 255, ka = 255;
    if (xtrans >= 0 && ytrans >= 0) {
        al_unmap_rgba(al_get_pixel(bmp, xtrans, ytrans), &kr, &kg, &kb, &ka);
    }
    const ALLEGRO_COLOR mask = magenta();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            unsigned char r, g, b, a;
            al_unmap_rgba(al_get_pixel(bmp, x, y), &r, &g, &b, &a);
            if (a == 0 || (r == kr && g == kg && b == kb && a == ka)) {
                al_put_pixel(x, y, mask);
            }
        }
    }
}

// A new bitmap of the same size holding bmp mirrored left to right; the
// background shows where bmp is transparent. Null when there is no memory
// for it.
ALLEGRO_BITMAP* mirrored(ALLEGRO_BITMAP* bmp, ALLEGRO_COLOR background) {
    int w = al_get_bitmap_width(bmp);
    int h = al_get_bitmap_height(bmp);
    ALLEGRO_BITMAP* out = createMemoryBitmap(w, h);
    if (!out) {
        return nullptr;
    }
    DaxDrawInto draw(out);
    al_clear_to_color(background);
    al_draw_bitmap(bmp, 0, 0, ALLEGRO_FLIP_HORIZONTAL);
    return out;
}

// "index" of read_bitmap / read_file is the text number the registry keeps
// with the bitmap (-1: none).
int readBitmap(lua_State* L, int index, int name_table, int geom) {
    ALLEGRO_BITMAP* sheet = requireSheet();
    NameArgs n = readNameTable(L, name_table);

    int len = daxLuaCheckTable(L, geom, 0, 2);
    if (len == 1) {
        const DaxLuaValueScope at(L, geom);
        daxRaiseError("%s must be {} (the whole sheet) or {x, y, w = w, h = h}, has 1 element",
                      daxLuaTableName(L, geom).c_str());
    }
    int x = 0, y = 0, w = 0, h = 0;
    if (len == 2) {
        x = daxLuaGetTableInt(L, geom, 1, Tchk_ge0s(), "x");
        y = daxLuaGetTableInt(L, geom, 2, Tchk_ge0s(), "y");
        w = daxLuaGetFieldInt(L, geom, "w", Tchk_gt0s());
        h = daxLuaGetFieldInt(L, geom, "h", Tchk_gt0s());
    } else {
        w = al_get_bitmap_width(sheet);
        h = al_get_bitmap_height(sheet);
    }
    if (w <= 0) {
        daxRaiseError("w must be at least 1, is %d", w);
    }
    if (h <= 0) {
        daxRaiseError("h must be at least 1, is %d", h);
    }
    int xhot = daxLuaGetFieldIntOpt(L, geom, "xhot", Tchk_short(), w / 2);
    int yhot = daxLuaGetFieldIntOpt(L, geom, "yhot", Tchk_short(), h + 1);
    int ws_arg = daxLuaGetFieldIntOpt(L, geom, "ws", Tchk_gt0s(), 0);
    int hs_arg = daxLuaGetFieldIntOpt(L, geom, "hs", Tchk_gt0s(), 0);
    double hw = daxLuaGetFieldNumberOpt(L, geom, "hw", Tchk_ratio(), 1.0);
    int yhot_offset = daxLuaGetFieldIntOpt(L, geom, "yhot_offset", Tchk_short(), 0);
    // The key pixel must lie inside the piece: its last column is w - 1.
    int xtrans = daxLuaGetFieldIntOpt(L, geom, "xtrans", Tchk_range(0, w - 1), -1);
    int ytrans = daxLuaGetFieldIntOpt(L, geom, "ytrans", Tchk_range(0, h - 1), -1);

    double ws_f = w, hs_f = h;
    // The side not given follows the other, before it is cut to whole
    // pixels: a side below 1 pixel is told with how it came about.
    double follows = 0;
    if (ws_arg > 0 && hs_arg == 0) {
        ws_f = ws_arg;
        follows = hw * (static_cast<double>(ws_arg) / w * h);
        hs_f = std::trunc(follows);
    } else if (ws_arg == 0 && hs_arg > 0) {
        hs_f = hs_arg;
        follows = static_cast<double>(hs_arg) / h * w / hw;
        ws_f = std::trunc(follows);
    }
    if (!(ws_f > 0)) {
        const DaxLuaValueScope at(L, geom, "hs");
        daxRaiseError("the scaled width must be at least 1 pixel, is %d"
                      ": the piece of %d x %d pixels scaled to hs = %d with hw = %g is %g pixels wide; give ws, or a "
                      "larger hs or a smaller hw",
                      truncSize(ws_f), w, h, hs_arg, hw, follows);
    }
    if (!(hs_f > 0)) {
        const DaxLuaValueScope at(L, geom, "ws");
        daxRaiseError("the scaled height must be at least 1 pixel, is %d"
                      ": the piece of %d x %d pixels scaled to ws = %d with hw = %g is %g pixels high; give hs, or a "
                      "larger ws or hw",
                      truncSize(hs_f), w, h, ws_arg, hw, follows);
    }
    if (ws_f > kMaxImageSide || hs_f > kMaxImageSide) {
        daxRaiseError("scaled size %.0f,%.0f is larger than 32767", ws_f, hs_f);
    }
    int ws = static_cast<int>(ws_f);
    int hs = static_cast<int>(hs_f);
    daxCheckImageSize("scaled bitmap", ws, hs);

    // A copy of the piece: the colour key must not change the sheet, which
    // later pieces are cut from.
    checkInSheet(sheet, n.name, n.var, x, y, w, h);
    const unsigned long pixels = static_cast<unsigned long>(w) * static_cast<unsigned long>(h);
    const unsigned long passed = pixels * (n.flip ? 2 : 1) +
                                 (ws != w || hs != h ? static_cast<unsigned long>(ws) * static_cast<unsigned long>(hs) : 0);
    DaxLuaBudget::chargeProgramWork(L, passed * kPieceBytesPerPixel / kDaxLuaBytesPerStep);
    ALLEGRO_BITMAP_mptr piece(createMemoryBitmap(w, h));
    if (!piece) {
        cannotMake(n.name, n.var);
    }
    {
        DaxDrawInto draw(piece.get());
        al_draw_bitmap_region(sheet, x, y, w, h, 0, 0, 0);
    }
    applyColourKey(piece.get(), xtrans, ytrans);

    if (n.flip) {
        piece.reset(mirrored(piece.get(), magenta()));
        if (!piece) {
            daxRaiseError("can't create bitmap for flip");
        }
    }
    if (ws != w || hs != h) {
        ALLEGRO_BITMAP_mptr scaled(createMemoryBitmap(ws, hs));
        if (!scaled) {
            daxRaiseError("can't create bitmap for scale");
        }
        {
            DaxDrawInto draw(scaled.get());
            al_draw_scaled_bitmap(piece.get(), 0, 0, w, h, 0, 0, ws, hs, 0);
        }
        piece.reset(scaled.detach());
    }

    if (ws != w) {
        xhot = truncSize(static_cast<double>(ws) / w * xhot);
    }
    if (hs != h) {
        yhot = truncSize(static_cast<double>(hs) / h * yhot - yhot_offset);
    }
    if (xhot < -32768 || xhot > 32767 || yhot < -32768 || yhot > 32767) {
        daxRaiseError("hotspot %d,%d of bitmap %s,%d is out of range", xhot, yhot, n.name.c_str(),
                      n.var);
    }

    DaxBitmapIndex id = daxLuaAddBitmap(L, keyOf(n), piece.get(), xhot, yhot, false, index);
    if (id < 0) {
        // Only a tile is checked against the tile height: nothing else
        // refuses an image here.
        daxRaiseError("error loading subbitmap %s,%d from current file hotspot=%d,%d size=%d,%d", n.name.c_str(),
                      n.var, xhot, yhot, ws, hs);
    }
    daxLogMessage(2, 1, "loaded bitmap %s,%d from current file hotspot=%d,%d size=%d,%d at index=%d",
                  n.name.c_str(), n.var, xhot, yhot, ws, hs, id / 2);
    return 0;
}

int luaOpenFile(lua_State* L) {
    daxLuaCheckArgCount(L, lua_gettop(L), 1);
    openSheet(L, daxLuaGetString(L, 1, "file"));
    return 0;
}

int luaReadFile(lua_State* L) {
    int argc = daxLuaCheckArgRange(L, lua_gettop(L), 3, 4);
    openSheet(L, daxLuaGetString(L, 1, "file"));
    if (argc == 4) {
        return readBitmap(L, daxLuaGetInt(L, 2, Tchk_gt0s(), "text"), 3, 4);
    }
    return readBitmap(L, -1, 2, 3);
}

int luaReadBitmap(lua_State* L) {
    int argc = daxLuaCheckArgRange(L, lua_gettop(L), 2, 3);
    if (argc == 3) {
        return readBitmap(L, daxLuaGetInt(L, 1, Tchk_gt0s(), "text"), 2, 3);
    }
    return readBitmap(L, -1, 1, 2);
}

int luaSetIsoTileSize(lua_State* L) {
    daxLuaCheckArgCount(L, lua_gettop(L), 2);
    int w = daxLuaGetInt(L, 1, Tchk_gt0s(), "w");
    int h = daxLuaGetInt(L, 2, Tchk_gt0s(), "h");
    if (!dax_bitmaps.setIsoTileSize(w, h)) {
        daxRaiseError("cannot set iso tile size %d,%d" ": %s", w, h, dax_bitmaps.tileSizeRefusal(w, h, true).c_str());
    }
    return 0;
}

int luaSetRectTileSize(lua_State* L) {
    daxLuaCheckArgCount(L, lua_gettop(L), 2);
    int w = daxLuaGetInt(L, 1, Tchk_gt0s(), "w");
    int h = daxLuaGetInt(L, 2, Tchk_gt0s(), "h");
    if (!dax_bitmaps.setRectTileSize(w, h)) {
        daxRaiseError("cannot set rect tile size %d,%d" ": %s", w, h, dax_bitmaps.tileSizeRefusal(w, h, false).c_str());
    }
    return 0;
}

// Clears the pixels outside the diamond of an a by b isometric tile area;
// with border, the pixels just inside its edge become opaque black.
void maskDiamond(ALLEGRO_BITMAP* bmp, int a, int b, int tw, int th, bool border) {
    const int W = al_get_bitmap_width(bmp);
    const int H = al_get_bitmap_height(bmp);
    const double s = static_cast<double>(W) / (H + 1);
    auto D = [s](int p, int q) { return static_cast<int>(q * s + 0.5 + p); };
    const ALLEGRO_COLOR clear = al_map_rgba(0, 0, 0, 0);
    const ALLEGRO_COLOR black = al_map_rgba(0, 0, 0, 255);
    DaxPixelWork work(bmp);
    auto apply = [&](int x, int y, int d, int bound) {
        if (d < bound) {
            al_put_pixel(x, y, clear);
        } else if (border && d < bound + 1) {
            al_put_pixel(x, y, black);
        }
    };
    const int bw = b * tw / 2, bh = b * th / 2;
    const int aw = a * tw / 2, ah = a * th / 2;
    for (int y = 0; y < H && y < bh; ++y) {
        for (int x = 0; x < W && x < bw; ++x) {
            apply(x, y, D(x, y), bw - 2);
        }
    }
    for (int y = 0; y < H && y < ah; ++y) {
        for (int x = bw < 0 ? 0 : bw; x < W; ++x) {
            apply(x, y, D(W - x, y), W - bw - 1);
        }
    }
    for (int y = bh < 0 ? 0 : bh; y < H; ++y) {
        for (int x = 0; x < W && x < aw; ++x) {
            apply(x, y, D(x, H + 1 - y), aw + 2);
        }
    }
    for (int y = ah < 0 ? 0 : ah; y < H; ++y) {
        for (int x = aw < 0 ? 0 : aw; x < W; ++x) {
            apply(x, y, D(W - x, H + 1 - y), W - aw + 3);
        }
    }
}

// A dotted black frame: left and right edges on alternate rows, top and
// bottom edges on alternate columns.
void dottedFrame(ALLEGRO_BITMAP* bmp) {
    const int W = al_get_bitmap_width(bmp);
    const int H = al_get_bitmap_height(bmp);
    const ALLEGRO_COLOR black = al_map_rgba(0, 0, 0, 255);
    DaxPixelWork work(bmp);
    for (int y = 0; y < H; ++y) {
        al_put_pixel(y % 2 == 0 ? 0 : W - 1, y, black);
    }
    for (int x = 0; x < W; ++x) {
        al_put_pixel(x, x % 2 == 0 ? 0 : H - 1, black);
    }
}

// What daxLuaRaiseNotStored says of the image of key, w x h pixels.
std::string notStoredText(const DaxBitmapKey& key, int w, int h) {
    char text[kDaxMsgBufSize];
    std::snprintf(text, sizeof text,
                  "error loading subbitmap %s,%d from current file size=%d,%d"
                  ": it is lower than a tile, it must be at least %d pixels high",
                  key.name_.c_str(), key.variant_, w, h, dax_bitmaps.tileHeight() - 1);
    return text;
}

DaxBitmapIndex addTile(lua_State* L, const NameArgs& n, ALLEGRO_BITMAP* bmp, int hot_x, int hot_y) {
    DaxBitmapIndex id = daxLuaAddBitmap(L, keyOf(n), bmp, hot_x, hot_y, true, -1);
    if (id < 0) {
        daxLuaRaiseNotStored(keyOf(n), al_get_bitmap_width(bmp), al_get_bitmap_height(bmp));
    }
    return id;
}

int luaReadGroundTile(lua_State* L) {
    daxLuaCheckArgCount(L, lua_gettop(L), 4);
    ALLEGRO_BITMAP* sheet = requireSheet();
    requireTileSize();
    NameArgs n = readNameTable(L, 1);
    int a = daxLuaGetInt(L, 2, Tchk_ge0s(), "a");
    int b = daxLuaGetInt(L, 3, Tchk_ge0s(), "b");
    daxLuaCheckTable(L, 4, 2, 2);
    int x = daxLuaGetTableInt(L, 4, 1, Tchk_ge0s(), "x");
    int y = daxLuaGetTableInt(L, 4, 2, Tchk_ge0s(), "y");
    bool border = daxLuaGetFieldIntOpt(L, 4, "border", Tchk_bool(), 0) != 0;

    const int tw = dax_bitmaps.tileWidth();
    const int th = dax_bitmaps.tileHeight();
    daxCheckFootprint(a, b, 0);
    const int64_t count = static_cast<int64_t>(a) + b;
    const int64_t width = (tw / 2) * count;
    const int64_t height = (th / 2) * count - 1;
    daxCheckImageSize("ground tile", width, height);
    const int W = static_cast<int>(width);
    const int H = static_cast<int>(height);
    // One tile in all is half a tile high, which the registry refuses as
    // lower than a tile: said before anything is cut, with what to change.
    if (count < 2) {
        daxRaiseError("%s: a and b together must be at least 2", notStoredText(keyOf(n), W, H).c_str());
    }

    ALLEGRO_BITMAP_mptr tile(createMemoryBitmap(W, H));
    if (!tile) {
        cannotMake(n.name, n.var);
    }
    {
        // A region reaching past the sheet is clipped: the rest stays clear.
        DaxDrawInto draw(tile.get());
        al_clear_to_color(al_map_rgba(0, 0, 0, 0));
        al_draw_bitmap_region(sheet, x, y, W, H, 0, 0, n.flip ? ALLEGRO_FLIP_HORIZONTAL : 0);
    }
    int hot_x = 0;
    int hot_y = (th / 2) * static_cast<int>(count);
    if (dax_bitmaps.tileMode() == kDaxTileIso) {
        maskDiamond(tile.get(), a, b, tw, th, border);
        hot_x = (tw / 2) * a;
    } else if (border) {
        dottedFrame(tile.get());
    }
    DaxBitmapIndex id = addTile(L, n, tile.get(), hot_x, hot_y);
    daxLogMessage(2, 1, "loaded ground tile %s,%d from current file size=%d,%d at index=%d",
                  n.name.c_str(), n.var, W, H, id / 2);
    return 0;
}

// The piece (x, y, w, h) of the sheet, or with flip a mirrored copy on
// transparent magenta. piece holds the result.
void cutTile(ALLEGRO_BITMAP_mptr& piece, ALLEGRO_BITMAP* sheet, const NameArgs& n, int x, int y,
             int w, int h) {
    daxCheckImageSize("tile", w, h);
    checkInSheet(sheet, n.name, n.var, x, y, w, h);
    piece.reset(al_create_sub_bitmap(sheet, x, y, w, h));
    if (!piece) {
        cannotMake(n.name, n.var);
    }
    if (n.flip) {
        piece.reset(mirrored(piece.get(), al_map_rgba(255, 0, 255, 0)));
        if (!piece) {
            cannotMake(n.name, n.var);
        }
    }
}

int luaRead1Tile(lua_State* L) {
    daxLuaCheckArgCount(L, lua_gettop(L), 3);
    ALLEGRO_BITMAP* sheet = requireSheet();
    requireTileSize();
    NameArgs n = readNameTable(L, 1);
    int x = daxLuaGetInt(L, 2, Tchk_ge0s(), "x");
    int y = daxLuaGetInt(L, 3, Tchk_ge0s(), "y");
    const int tw = dax_bitmaps.tileWidth();
    const int th = dax_bitmaps.tileHeight();

    ALLEGRO_BITMAP_mptr piece;
    cutTile(piece, sheet, n, x, y, tw, th - 1);
    const int height = th - 1;
    DaxBitmapIndex id = addTile(L, n, piece.get(), tw / 2, height - th + 1);
    daxLogMessage(2, 1, "loaded 1tile %s,%d from current file size=%d,%d at index=%d", n.name.c_str(),
                  n.var, tw, height, id / 2);
    return 0;
}

int luaReadMTile(lua_State* L) {
    daxLuaCheckArgCount(L, lua_gettop(L), 6);
    ALLEGRO_BITMAP* sheet = requireSheet();
    requireTileSize();
    NameArgs n = readNameTable(L, 1);
    int x = daxLuaGetInt(L, 2, Tchk_ge0s(), "x");
    int y = daxLuaGetInt(L, 3, Tchk_ge0s(), "y");
    int sx = daxLuaGetInt(L, 4, Tchk_gt0s(), "a");
    int sy = daxLuaGetInt(L, 5, Tchk_gt0s(), "b");
    int height = daxLuaGetInt(L, 6, Tchk_ge0s(), "height");
    const int tw = dax_bitmaps.tileWidth();
    const int th = dax_bitmaps.tileHeight();

    daxCheckFootprint(sx, sy, 1);
    const int64_t width = (static_cast<int64_t>(sx) + sy) * (tw / 2);
    const int64_t min_height = (static_cast<int64_t>(sx) + sy) * (th / 2) - 1;
    daxCheckImageSize("multi-tile", width, min_height);
    if (height != 0 && height < min_height) {
        daxRaiseError("height (%d) is too small, needs to be at least %d", height,
                      static_cast<int>(min_height));
    }
    if (height == 0) {
        height = static_cast<int>(min_height);
    }
    ALLEGRO_BITMAP_mptr piece;
    cutTile(piece, sheet, n, x, y, static_cast<int>(width), height);
    DaxBitmapIndex id = addTile(L, n, piece.get(), (tw / 2) * sx, height - (th - 1));
    daxLogMessage(2, 1, "loaded %dx%d mtile %s,%d from current file size=%d,%d at index=%d", sx, sy,
                  n.name.c_str(), n.var, static_cast<int>(width), height, id / 2);
    return 0;
}

}  // namespace

void daxCheckImageSize(const char* what, int64_t w, int64_t h) {
    if (w < 1 || h < 1 || w > kMaxImageSide || h > kMaxImageSide || w * h > kDaxMaxImagePixels) {
        daxRaiseError("%s of %lldx%lld pixels is out of range: from 1 to %lld pixels a side, at most %lld pixels", what,
                      static_cast<long long>(w), static_cast<long long>(h), static_cast<long long>(kMaxImageSide),
                      static_cast<long long>(kDaxMaxImagePixels));
    }
}

void daxCheckFootprint(int64_t a, int64_t b, int min_side) {
    if (a < min_side || b < min_side || a > kDaxMaxFootprintTiles || b > kDaxMaxFootprintTiles || a + b < 1) {
        daxRaiseError("footprint %lldx%lld is out of range: from %d to %d tiles a side", static_cast<long long>(a),
                      static_cast<long long>(b), min_side, kDaxMaxFootprintTiles);
    }
}

DaxBitmapIndex daxLuaAddBitmap(lua_State* L, const DaxBitmapKey& key, ALLEGRO_BITMAP* bmp, int hot_x, int hot_y,
                               bool check_tile_height, int text_id) {
    // A key registered already is refused by add without keeping anything.
    size_t kept = 0;
    if (bmp && dax_bitmaps.find(key) == kDaxNoBitmap) {
        kept = DaxLuaBudget::keep(L,
                                  DaxBitmapRegistry::bytesFor(key, al_get_bitmap_width(bmp), al_get_bitmap_height(bmp)));
    }
    DaxBitmapIndex id = kDaxNoBitmap;
    try {
        id = dax_bitmaps.add(key, bmp, hot_x, hot_y, check_tile_height, text_id, kept);
    } catch (const DaxException&) {
        DaxLuaBudget::release(kept);
        throw;
    }
    // An image refused for its height keeps nothing.
    if (id < 0) {
        DaxLuaBudget::release(kept);
    }
    return id;
}

void daxLuaRaiseNotStored(const DaxBitmapKey& key, int w, int h) {
    daxRaiseError("%s", notStoredText(key, w, h).c_str());
}

void daxLuaRegisterBitmapFunctions(DaxLua& lua) {
    lua.registerLoggedFunction("open_file", luaOpenFile);
    lua.registerLoggedFunction("read_file", luaReadFile);
    lua.registerLoggedFunction("read_bitmap", luaReadBitmap);
}

void daxLuaRegisterTileFunctions(DaxLua& lua) {
    lua.registerLoggedFunction("set_iso_tile_size", luaSetIsoTileSize);
    lua.registerLoggedFunction("set_rect_tile_size", luaSetRectTileSize);
    lua.registerLoggedFunction("read_ground_tile", luaReadGroundTile);
    lua.registerLoggedFunction("read_1tile__", luaRead1Tile);
    lua.registerLoggedFunction("read_mtile__", luaReadMTile);
}

ALLEGRO_BITMAP* daxLuaBitmapFile() { return heldSheet().bitmap; }

void daxLuaReleaseBitmapFile() {
    HeldSheet& held = heldSheet();
    // After Allegro shut down (a runner held by a global object ends after
    // it) the sheet went with every other bitmap: only forget it.
    if (held.bitmap && al_is_system_installed()) {
        al_destroy_bitmap(held.bitmap);
    }
    held.bitmap = nullptr;
    held.name.clear();
    DaxLuaBudget::release(held.kept);
    held.kept = 0;
}
