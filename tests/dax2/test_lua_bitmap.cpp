// The script functions that cut bitmaps and tiles out of sheet files: each
// test makes small PNG sheets, runs a short script and looks at what the
// bitmap registry holds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <allegro5/allegro.h>

extern "C" {
#include <lua.h>
}

#include "dax2/dax_bitmap.h"
#include "dax2/dax_error.h"
#include "dax2/dax_ini.h"
#include "dax2/dax_lua.h"
#include "dax2/dax_lua_bitmap.h"
#include "dax2/dax_mptr.h"
#include "dax2/dax_msg.h"
#include "support/allegro_env.h"
#include "support/dax_probe.h"
#include "support/image_files.h"
#include "support/lua_step_clock.h"
#include "support/text_checks.h"
#include "support/temp_dir.h"

namespace {

// The colour of the main sheet at (x, y): unique per pixel, never magenta.
Rgba sheetColour(int x, int y) { return {2 * x, 4 * y, 100, 255}; }

class LuaBitmapTest : public ::testing::Test {
protected:
    void SetUp() override {
        zorInitAllegro();
        saved_level_ = dax_config.debug_level_;
        saved_ltype_ = dax_config.debug_ltype_;
        saved_log_ = dax_config.log_path_;
        saved_search_ = dax_config.search_path_;
        dax_config.debug_level_ = 4;
        dax_config.debug_ltype_ = 1;
        dax_config.log_path_.clear();
        dax_config.search_path_ = {tmp_.path()};
        DaxLog::reset();
        dax_bitmaps.clear();
        // 128 x 64 with a magenta block at 8..11 x 8..11.
        makeSheet("sheet.png", 128, 64, [](int x, int y) {
            if (x >= 8 && x < 12 && y >= 8 && y < 12) {
                return al_map_rgb(255, 0, 255);
            }
            Rgba c = sheetColour(x, y);
            return al_map_rgb(c.r, c.g, c.b);
        });
        lua_.init();
        lua_.registerTileFunctions();
    }
    void TearDown() override {
        lua_.close();
        dax_bitmaps.clear();
        dax_strings.clearWorldTexts();
        // Each holder gave back its own charge as it dropped what it held.
        EXPECT_EQ(0u, DaxLuaBudget::keptBytes());
        daxSetErrorLine(0);
        daxSetErrorFunction("");
        dax_config.debug_level_ = saved_level_;
        dax_config.debug_ltype_ = saved_ltype_;
        dax_config.log_path_ = saved_log_;
        dax_config.search_path_ = saved_search_;
        DaxLog::reset();
    }

    void makeSheet(const std::string& name, int w, int h, const std::function<ALLEGRO_COLOR(int, int)>& at) {
        ASSERT_TRUE(zorSaveImage(tmp_.file(name), w, h, at));
    }

    // Runs the script; on failure the error text is returned (as the script
    // saw it), else "".
    std::string script(const std::string& text) {
        tmp_.write("t.lua", "ok, err = pcall(function()\n" + text + "\nend)\n");
        EXPECT_EQ(0, lua_.run_script("t.lua", false));
        lua_State* L = lua_.state();
        lua_getglobal(L, "err");
        const char* s = lua_tostring(L, -1);
        std::string out = s ? s : "";
        lua_pop(L, 1);
        return out;
    }

    const DaxBitmapEntry& entry(const char* name, int var = 1, int anim = 0) {
        DaxBitmapIndex id = dax_bitmaps.find(DaxBitmapKey(name, var, anim));
        EXPECT_GE(id, 0) << name;
        return dax_bitmaps.entry(id < 0 ? 0 : id);
    }

    TempDir tmp_;
    DaxLua lua_;
    int saved_level_ = 0, saved_ltype_ = 0;
    std::string saved_log_;
    std::vector<std::string> saved_search_;
};

TEST_F(LuaBitmapTest, OpenFileLoadsTheSheetWithMagentaTransparent) {
    EXPECT_EQ("", script("open_file('sheet.png')"));
    ALLEGRO_BITMAP* sheet = daxLuaBitmapFile();
    ASSERT_NE(nullptr, sheet);
    EXPECT_EQ(128, al_get_bitmap_width(sheet));
    EXPECT_EQ(64, al_get_bitmap_height(sheet));
    EXPECT_EQ(0, pixel(sheet, 9, 9).a);
    EXPECT_EQ(sheetColour(20, 5), pixel(sheet, 20, 5));
    EXPECT_TRUE(loggedLine("opened bitmap file " + tmp_.file("sheet.png") + ", 128x64 pixel"));
    // Only opaque magenta becomes transparent, as al_convert_mask_to_alpha
    // makes it of the addon's bitmap: not a colour next to it, nor magenta
    // drawn half transparent.
    makeSheet("keys.png", 40, 30, [](int x, int y) {
        switch ((x + y) % 4) {
            case 0: return al_map_rgb(255, 0, 255);
            case 1: return al_map_rgb(255, 0, 254);
            case 2: return al_map_rgba(255, 0, 255, 200);
            default: return al_map_rgb(x, y, 7);
        }
    });
    EXPECT_EQ("", script("open_file('keys.png')"));
    {
        DaxNewBitmapFlagsSaver saver;
        al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
        ALLEGRO_BITMAP_mptr addon(al_load_bitmap(tmp_.file("keys.png").c_str()));
        ASSERT_TRUE(addon);
        al_convert_mask_to_alpha(addon.get(), al_map_rgb(255, 0, 255));
        EXPECT_EQ("", zorBitmapDifference(daxLuaBitmapFile(), addon.get()));
        EXPECT_EQ(0, pixel(daxLuaBitmapFile(), 4, 0).a);
    }
    ASSERT_EQ("", script("open_file('sheet.png')"));
    sheet = daxLuaBitmapFile();

    EXPECT_EQ("t.lua:2: in open_file: can't find file nope.png", script("open_file('nope.png')"));
    EXPECT_EQ(sheet, daxLuaBitmapFile());
    // A file that is no image drops the old sheet as well.
    tmp_.write("text.png", "not an image");
    EXPECT_EQ("t.lua:2: in open_file: can't read image " + tmp_.file("text.png") +
                  ": PNG file without its signature",
              script("open_file('text.png')"));
    EXPECT_EQ(nullptr, daxLuaBitmapFile());
}

// A sheet's size comes from its header, before a pixel is decoded: a small
// file claiming more pixels than the bound is refused with its name and
// that size (a 1.6 MB file of 20000 x 20000 pixels would otherwise take 1.6
// GB and half a minute), whichever way a script opens it. The format comes
// from the content where it tells, whatever the name's ending.
TEST_F(LuaBitmapTest, SheetsAreSizedFromTheirHeaderBeforeDecoding) {
    const auto claim = [&](const std::string& name, uint32_t w, uint32_t h) {
        makeSheet(name, 4, 4, [](int x, int y) { return al_map_rgb(x, y, 1); });
        ASSERT_TRUE(zorClaimPngSize(tmp_.file(name), w, h));
    };
    claim("liar.png", 20000, 20000);
    claim("wide.png", 4097, 4096);
    claim("most.png", 4096, 4096);  // as many as allowed: the pixels are missing
    std::string bmp(64, '\0');
    bmp.replace(0, 2, "BM");
    bmp[10] = 54;                                  // where the pixels begin
    bmp[14] = 40;                                  // info header size
    bmp[28] = 24;                                  // bits a pixel
    bmp.replace(18, 8, "\x88\x13\0\0\x88\x13\0\0", 8);  // 5000 x 5000
    tmp_.write("liar.bmp", bmp);
    tmp_.write("cut.png", zorPngHeader(4, 4));
    const std::string too_large = " pixels is too large: at most 16777216 pixels";
    const struct {
        const char* call;
        std::string error;
    } cases[] = {
        {"open_file('liar.png')", "in open_file: image " + tmp_.file("liar.png") + " of 20000x20000" + too_large},
        {"read_file('liar.png', {'x'}, {})",
         "in read_file: image " + tmp_.file("liar.png") + " of 20000x20000" + too_large},
        {"open_file('wide.png')", "in open_file: image " + tmp_.file("wide.png") + " of 4097x4096" + too_large},
        {"open_file('liar.bmp')", "in open_file: image " + tmp_.file("liar.bmp") + " of 5000x5000" + too_large},
        {"open_file('most.png')",
         "in open_file: can't read image " + tmp_.file("most.png") + ": damaged PNG file (Not enough image data)"},
        {"open_file('cut.png')", "in open_file: can't read image " + tmp_.file("cut.png") + ": PNG file cut short"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ("", script("open_file('sheet.png')"));
        EXPECT_EQ("t.lua:2: " + c.error, script(c.call)) << c.call;
        EXPECT_EQ(nullptr, daxLuaBitmapFile()) << c.call;
    }
    EXPECT_EQ(0u, dax_bitmaps.size());

    // A BMP sheet, and a PNG named as a BMP, are read as what they hold.
    makeSheet("sheet.bmp", 6, 5, [](int x, int y) { return al_map_rgb(10 * x, 10 * y, 3); });
    makeSheet("png.bmp", 6, 5, [](int x, int y) { return al_map_rgb(10 * x, 10 * y, 4); });
    ASSERT_EQ("", script("read_file('sheet.bmp', {'b'}, {})\nread_file('png.bmp', {'p'}, {})"));
    EXPECT_EQ((Rgba{50, 40, 3, 255}), pixel(entry("b").bitmap_, 5, 4));
    EXPECT_EQ((Rgba{50, 40, 4, 255}), pixel(entry("p").bitmap_, 5, 4));
}

// Decoding a sheet is one call of the program's own, which checks the
// run's limits as it goes: between a PNG's rows, a JPEG's rows of blocks
// and at each buffer it reads of any file (also one the addon decodes), so
// that open_file and read_file stop within one step of the time limit, with
// the run's error naming the file, and the script cannot go on. The clock
// moves a step at each reading: the error's time says the decode stopped at
// the first reading past the limit, and was raised at the next one, once
// the decoder had given up: the time the run really took.
TEST_F(LuaBitmapTest, DecodingASheetStopsWithinAStepOfTheTimeLimit) {
    ZorPngKind interlaced;
    interlaced.interlaced = true;
    ZorJpegKind progressive;
    progressive.progressive = true;
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"rows.png", zorPngFile(16, 2000, ZorPngKind())},
        {"passes.png", zorPngFile(16, 300, interlaced)},
        {"rows.jpg", zorJpegFile(16, 2000, ZorJpegKind())},
        {"scans.jpg", zorJpegFile(256, 256, progressive)},
        {"buffers.bmp", zorBmpFile(1024, 1024, 24)},
        {"buffers.tga", zorTgaFile(1024, 1024, 2, 24)},
        {"buffers.pcx", zorPcxFile(1024, 1024, 24)},
    };
    constexpr uint32_t kLimit = 1000;
    lua_.budget().setTimeLimit(kLimit);
    for (const auto& f : files) {
        tmp_.write(f.name, f.bytes);
        for (const std::string call : {"open_file", "read_file"}) {
            SCOPED_TRACE(call + " of " + f.name);
            const std::string args = call == "open_file" ? "('" + std::string(f.name) + "')"
                                                         : "('" + std::string(f.name) + "', {'x'}, {})";
            tmp_.write("stop.lua", "ok = pcall(" + call + ", " + args.substr(1, args.size() - 2) + ")\nafter = 1\n");
            TestStepClock clock(100);
            EXPECT_EQ(LUA_ERRRUN, lua_.run_script("stop.lua", false));
            EXPECT_EQ("stop.lua:1: " + clock.stopWhile(kLimit, "reading image " + tmp_.file(f.name)) +
                          " (a file too large or too complex?)",
                      lua_.lastError());
            EXPECT_EQ(nullptr, daxLuaBitmapFile());
            lua_getglobal(lua_.state(), "after");
            EXPECT_TRUE(lua_isnil(lua_.state(), -1));
            lua_pop(lua_.state(), 1);
        }
    }
    EXPECT_EQ(0u, dax_bitmaps.size());
    // Within the limit they open.
    for (const auto& f : files) EXPECT_EQ("", script("open_file('" + std::string(f.name) + "')")) << f.name;
}

// Decoding a file, keying its colour and cutting pieces are work of the
// program's own that counts against a run's instructions at about the time
// it takes, so that a loop of them stops at the instruction limit as a loop
// of Lua code would (a trigger's open_file of a large sheet in a loop was
// charged a few instructions for seconds). Each of these loops of 10,000
// calls would need more than the limit of a million (the Lua code alone
// takes a tenth of it); a stop while a file is decoded or keyed names the
// file.
// An image call is charged as a library call's copy: every 8 bytes of the
// file it reads, and of the pieces it cuts, as one instruction, each byte
// once, though the file's header is read before its pixels and a PNG's
// chunks are checked after its rows (a PNG's whole file was charged twice).
// Decoding itself is held to the time limit only, so that a world may open
// as many sheets as it did.
TEST_F(LuaBitmapTest, ImageCallsAreChargedTheBytesTheyReadAndCut) {
    lua_.budget().setInstructionLimit(100000000);
    // Pixels of no pattern, so that the files are about as large as their
    // pixels, in the formats libpng and libjpeg decode and one the addon
    // does.
    const auto noise = [](int x, int y) {
        uint32_t v = static_cast<uint32_t>(y * 256 + x) * 2654435761u;
        v ^= v >> 13;
        v *= 2246822519u;
        v ^= v >> 16;
        return al_map_rgb(v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF);
    };
    for (const char* name : {"noise.png", "noise.jpg", "noise.bmp"}) makeSheet(name, 512, 512, noise);
    // A PNG whose image data lies in one chunk, with chunks after it, all
    // of which the check of its end reads.
    std::string png = TempDir::read(tmp_.file("noise.png"));
    std::string image_data;
    for (size_t at = 8; at + 12 <= png.size();) {
        const size_t length = (size_t(uint8_t(png[at])) << 24) | (size_t(uint8_t(png[at + 1])) << 16) |
                              (size_t(uint8_t(png[at + 2])) << 8) | uint8_t(png[at + 3]);
        if (png.compare(at + 4, 4, "IDAT") == 0) image_data += png.substr(at + 8, length);
        at += 12 + length;
    }
    const size_t first_idat = png.find("IDAT") - 4;
    tmp_.write("chunks after.png", png.substr(0, first_idat) + zorPngChunk("IDAT", image_data) +
                                       zorPngChunk("tEXt", "Comment" + std::string(1, '\0') +
                                                               std::string(70000, 'z')) +
                                       zorPngChunk("IDAT", "") + zorPngChunk("IEND", ""));
    // What the call costs besides the file: the script's few instructions
    // and what it allocates.
    const unsigned long kCall = 1000;
    for (const char* name : {"noise.png", "chunks after.png", "noise.jpg", "noise.bmp"}) {
        SCOPED_TRACE(name);
        struct stat st {};
        ASSERT_EQ(0, ::stat(tmp_.file(name).c_str(), &st));
        ASSERT_GT(st.st_size, 100000);
        ASSERT_EQ("", script(std::string("open_file('") + name + "')"));
        const unsigned long bytes = static_cast<unsigned long>(st.st_size) / kDaxLuaBytesPerStep;
        EXPECT_GE(lua_.budget().instructionsCharged(), bytes);
        EXPECT_LE(lua_.budget().instructionsCharged(), bytes + kCall);
    }
    // A piece cut out of the sheet, whether or not it is kept (a name kept
    // already is refused after the cut): a loop of them meets the limit.
    lua_.budget().setInstructionLimit(1000000);
    for (const char* loop :
         {"for i = 1, 10000 do read_file('sheet.png', {'r' .. i}, {0, 0, w = 32, h = 32}) n = i end",
          "open_file('sheet.png')\nfor i = 1, 10000 do pcall(read_bitmap, {'x'}, {0, 0, w = 32, h = 32}) n = i end"}) {
        SCOPED_TRACE(loop);
        tmp_.write("loop.lua", std::string("n = 0\n") + loop + "\n");
        EXPECT_EQ(LUA_ERRRUN, lua_.run_script("loop.lua", false));
        EXPECT_TRUE(contains(lua_.lastError(), "stopped after 1000000 instructions")) << lua_.lastError();
        lua_getglobal(lua_.state(), "n");
        EXPECT_LT(lua_tointeger(lua_.state(), -1), 10000);
        lua_pop(lua_.state(), 1);
        dax_bitmaps.clear();
    }
}

TEST_F(LuaBitmapTest, ClosingOrDestroyingTheRunnerReleasesTheSheet) {
    EXPECT_EQ("", script("open_file('sheet.png')"));
    EXPECT_NE(nullptr, daxLuaBitmapFile());
    lua_.close();
    EXPECT_EQ(nullptr, daxLuaBitmapFile());
    {
        DaxLua other;
        other.init();
        tmp_.write("o.lua", "open_file('sheet.png')\n");
        EXPECT_EQ(0, other.run_script("o.lua", false));
        EXPECT_NE(nullptr, daxLuaBitmapFile());
    }
    EXPECT_EQ(nullptr, daxLuaBitmapFile());
    lua_.init();
}

using LuaBitmapDeathTest = LuaBitmapTest;

// A runner that ends after Allegro shut down (one held by a global object)
// must leave the sheet alone: Allegro destroyed it with everything else.
TEST_F(LuaBitmapDeathTest, ARunnerEndingAfterAllegroLeavesTheSheetAlone) {
    // With a display set, Allegro holds a connection to the X server and a
    // thread reading it. A forked child shares that connection: its shutdown
    // of Allegro talks to the server over it, the parent's reader thread then
    // fails on the connection, and Xlib's handler for that calls exit() from
    // the thread in the middle of the test. The child runs as a fresh process
    // instead, with a connection of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (script("open_file('sheet.png')") != "" || daxLuaBitmapFile() == nullptr) {
                std::_Exit(2);
            }
            al_uninstall_system();
            lua_.close();
            std::_Exit(daxLuaBitmapFile() == nullptr ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(LuaBitmapTest, ReadBitmapCutsPiecesWithHotSpotsAndKeys) {
    ASSERT_EQ("", script("open_file('sheet.png')\n"
                         "read_bitmap({'whole'}, {})\n"
                         "read_bitmap({'piece', var = 2, anim = 1}, {6, 6, w = 8, h = 6, xhot = 3, yhot = -5})\n"
                         "read_file('sheet.png', {'viafile', var = 0}, {20, 10, w = 4, h = 2})\n"));
    const DaxBitmapEntry& whole = entry("whole");
    EXPECT_EQ(128, whole.width_);
    EXPECT_EQ(64, whole.height_);
    EXPECT_EQ(64, whole.hot_x_);  // w / 2
    EXPECT_EQ(65, whole.hot_y_);  // h + 1
    EXPECT_EQ(0, dax_bitmaps.find(DaxBitmapKey("whole", 1, 0)));
    EXPECT_TRUE(loggedLine("loaded bitmap whole,1 from current file hotspot=64,65 size=128,64 at index=0"));

    // anim is the key's flag: the id is odd.
    EXPECT_EQ(3, dax_bitmaps.find(DaxBitmapKey("piece", 2, 1)));
    const DaxBitmapEntry& piece = entry("piece", 2, 1);
    EXPECT_EQ(8, piece.width_);
    EXPECT_EQ(6, piece.height_);
    EXPECT_EQ(3, piece.hot_x_);
    EXPECT_EQ(-5, piece.hot_y_);
    EXPECT_EQ(sheetColour(6, 6), pixel(piece.bitmap_, 0, 0));
    EXPECT_EQ(kClear, pixel(piece.bitmap_, 3, 3));  // the magenta block
    EXPECT_EQ(sheetColour(13, 11), pixel(piece.bitmap_, 7, 5));

    const DaxBitmapEntry& viafile = entry("viafile", 0);
    EXPECT_EQ(4, viafile.width_);
    EXPECT_EQ(sheetColour(23, 11), pixel(viafile.bitmap_, 3, 1));
    EXPECT_EQ(-1, viafile.text_id_);
}

TEST_F(LuaBitmapTest, FlipMirrorsThePiece) {
    ASSERT_EQ("", script("open_file('sheet.png')\n"
                         "read_bitmap({'f', flip = 1}, {30, 3, w = 5, h = 2})\n"));
    const DaxBitmapEntry& f = entry("f");
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(sheetColour(34 - x, 3), pixel(f.bitmap_, x, 0)) << x;
        EXPECT_EQ(sheetColour(34 - x, 4), pixel(f.bitmap_, x, 1)) << x;
    }
}

TEST_F(LuaBitmapTest, ColourKeyPixelTurnsItsColourTransparentWithoutChangingTheSheet) {
    // Two white pixels in an otherwise coloured sheet.
    makeSheet("white.png", 16, 4, [](int x, int y) {
        return (x == 2 && y == 1) || (x == 9 && y == 3) ? al_map_rgb(255, 255, 255) : al_map_rgb(x, y, 7);
    });
    ASSERT_EQ("", script("open_file('white.png')\n"
                         "read_bitmap({'keyed'}, {0, 0, w = 16, h = 4, xtrans = 2, ytrans = 1})\n"
                         "read_bitmap({'plain'}, {0, 0, w = 16, h = 4})\n"));
    const DaxBitmapEntry& keyed = entry("keyed");
    EXPECT_EQ(kClear, pixel(keyed.bitmap_, 2, 1));
    EXPECT_EQ(kClear, pixel(keyed.bitmap_, 9, 3));
    EXPECT_EQ((Rgba{5, 2, 7, 255}), pixel(keyed.bitmap_, 5, 2));
    const DaxBitmapEntry& plain = entry("plain");
    EXPECT_EQ((Rgba{255, 255, 255, 255}), pixel(plain.bitmap_, 2, 1));
    EXPECT_EQ((Rgba{255, 255, 255, 255}), pixel(plain.bitmap_, 9, 3));
}

TEST_F(LuaBitmapTest, ScalingFollowsWsHsAndHw) {
    struct Case {
        const char* fields;
        int w, h, xhot, yhot;
    };
    // A 50 x 20 piece: default hot spot (25, 21).
    const Case cases[] = {
        {"", 50, 20, 25, 21},
        {"ws = 100", 100, 40, 50, 42},
        {"hs = 40", 100, 40, 50, 42},
        {"ws = 100, hs = 10", 50, 20, 25, 21},  // both given: the piece's size
        {"ws = 100, hw = 0.5", 100, 20, 50, 21},
        {"hs = 40, hw = 2", 50, 40, 25, 42},
        {"ws = 100, yhot_offset = 3", 100, 40, 50, 39},
        {"ws = 25, xhot = 10, yhot = 10", 25, 10, 5, 5},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string name = "s" + std::to_string(n++);
        ASSERT_EQ("", script("open_file('sheet.png')\nread_bitmap({'" + name + "'}, {10, 20, w = 50, h = 20, " +
                             c.fields + "})\n"))
            << c.fields;
        const DaxBitmapEntry& e = entry(name.c_str());
        EXPECT_EQ(c.w, e.width_) << c.fields;
        EXPECT_EQ(c.h, e.height_) << c.fields;
        EXPECT_EQ(c.w, al_get_bitmap_width(e.bitmap_)) << c.fields;
        EXPECT_EQ(c.h, al_get_bitmap_height(e.bitmap_)) << c.fields;
        EXPECT_EQ(c.xhot, e.hot_x_) << c.fields;
        EXPECT_EQ(c.yhot, e.hot_y_) << c.fields;
    }
    // Doubling repeats each pixel.
    const DaxBitmapEntry& twice = entry("s1");
    EXPECT_EQ(sheetColour(10, 20), pixel(twice.bitmap_, 1, 1));
    EXPECT_EQ(sheetColour(11, 21), pixel(twice.bitmap_, 2, 2));
}

TEST_F(LuaBitmapTest, IndexArgumentIsTheTextNumberOfTheBitmap) {
    dax_strings.addString(31001, "Farm", true);
    ASSERT_EQ("", script("open_file('sheet.png')\n"
                         "read_bitmap(31001, {'known'}, {0, 0, w = 2, h = 2})\n"
                         "read_bitmap(31002, {'unknown'}, {0, 0, w = 2, h = 2})\n"
                         "read_file('sheet.png', 31001, {'file'}, {0, 0, w = 2, h = 2})\n"));
    EXPECT_EQ(31001, entry("known").text_id_);
    EXPECT_EQ(-1, entry("unknown").text_id_);  // no such text
    EXPECT_EQ(31001, entry("file").text_id_);
    std::map<int, int> counts;
    dax_bitmaps.countTextIds(counts);
    EXPECT_EQ(2, counts[31001]);
    dax_strings.clearWorldTexts();
}

// An image registered twice names where the script registered it first,
// with the lines that called that helper; what each image keeps of that
// is bounded, however long the files' names.
TEST_F(LuaBitmapTest, AnImageRegisteredTwiceNamesWhereItWasFirst) {
    const std::string folder = std::string(150, 'f') + "/";
    tmp_.write(folder + "cut.lua", "function cut(name)\n  read_bitmap({name}, {0, 0, w = 2, h = 2})\nend\n");
    ASSERT_EQ("", script("open_file('sheet.png')\nread_bitmap({'one'}, {0, 0, w = 2, h = 2})\ndofile('" + folder +
                         "cut.lua')\ncut('two')"));
    EXPECT_EQ("t.lua:3", entry("one").origin_);
    const std::string two = entry("two").origin_;
    EXPECT_EQ(kDaxBitmapMaxOrigin, two.size());
    EXPECT_EQ(0u, two.find(folder.substr(0, 20)));
    EXPECT_EQ("...", two.substr(two.size() - 3));
    EXPECT_EQ("t.lua:2: in read_bitmap: bitmap one,1 already loaded at t.lua:3 with hot=1,3",
              script("read_bitmap({'one'}, {0, 0, w = 2, h = 2})"));
}

TEST_F(LuaBitmapTest, ReadBitmapErrors) {
    EXPECT_EQ("t.lua:2: in read_bitmap: no bitmap file opened: open_file or read_file opens one",
              script("read_bitmap({'x'}, {})"));
    ASSERT_EQ("", script("open_file('sheet.png')\nread_bitmap({'dup'}, {0, 0, w = 2, h = 2})"));
    struct Case {
        const char* call;
        const char* error;
    };
    const Case cases[] = {
        {"read_bitmap({'x'})", "in read_bitmap: wrong number of parameters: 1, expected at least 2"},
        {"read_bitmap(1, {'x'}, {}, 4)", "in read_bitmap: wrong number of parameters: 4, expected from 2 to 3"},
        {"read_bitmap(0, {'x'}, {})", "in read_bitmap: text (argument 1) must be from 1 to 32767, is 0 (too small)"},
        {"read_bitmap({'x'}, {1})", "in read_bitmap: argument 2 must be {} (the whole sheet) or {x, y, w = w, h = h}, "
                                    "has 1 element"},
        {"read_bitmap({'x'}, {1, 2, 3})", "in read_bitmap: argument 2 must have from 0 to 2 elements, has 3"},
        {"read_bitmap({'x', 'y'}, {})", "in read_bitmap: argument 1 must have 1 element, has 2"},
        {"read_bitmap({}, {})", "in read_bitmap: argument 1 must have 1 element, has 0"},
        {"read_bitmap({3}, {})", "in read_bitmap: the image's name (element 1 of argument 1) must be a string, is 3"},
        {"read_bitmap({'x', var = 40000}, {})",
         "in read_bitmap: var must be from -32768 to 32767, is 40000 (too large)"},
        {"read_bitmap({'x', anim = -1}, {})", "in read_bitmap: anim must be from 0 to 32767, is -1 (too small)"},
        {"read_bitmap({'x', flip = 2}, {})", "in read_bitmap: flip must be 0 or 1, is 2 (too large)"},
        {"read_bitmap({'x'}, {0, 0, h = 2})", "in read_bitmap: missing required field w"},
        {"read_bitmap({'x'}, {-1, 0, w = 2, h = 2})",
         "in read_bitmap: x (element 1 of argument 2) must be from 0 to 32767, is -1 (too small)"},
        {"read_bitmap({'x'}, {0, 0, w = 0, h = 2})",
         "in read_bitmap: w must be from 1 to 32767, is 0 (too small)"},
        {"read_bitmap({'x'}, {0, 0, w = 8, h = 2, xtrans = 8, ytrans = 0})",
         "in read_bitmap: xtrans must be from 0 to 7, is 8 (too large)"},
        {"read_bitmap({'x'}, {0, 0, w = 8, h = 2, xtrans = 0, ytrans = 2})",
         "in read_bitmap: ytrans must be from 0 to 1, is 2 (too large)"},
        {"read_bitmap({'x'}, {0, 0, w = 8, h = 2, ws = 40000})",
         "in read_bitmap: ws must be from 1 to 32767, is 40000 (too large)"},
        {"read_bitmap({'x'}, {0, 0, w = 8, h = 2, hw = 'a'})",
         "in read_bitmap: hw must be a number, is \"a\""},
        {"read_bitmap({'x'}, {120, 0, w = 10, h = 4})",
         "in read_bitmap: image x,1: can't create subbitmap: 120,0 size 10,4 is outside the 128x64 sheet sheet.png"},
        {"read_bitmap({'x'}, {0, 60, w = 10, h = 5})",
         "in read_bitmap: image x,1: can't create subbitmap: 0,60 size 10,5 is outside the 128x64 sheet sheet.png"},
        {"read_bitmap({'x'}, {0, 0, w = 2, h = 2, xhot = 30000, ws = 4})",
         "in read_bitmap: hotspot 60000,6 of bitmap x,1 is out of range"},
        {"read_bitmap({'dup'}, {0, 0, w = 2, h = 2})", "in read_bitmap: bitmap dup,1 already loaded at t.lua:3 with "
                                                       "hot=1,3"},
        // A game saves the names of its images.
        {"read_bitmap({('n'):rep(1024)}, {0, 0, w = 2, h = 2})",
         "in read_bitmap: bitmap name of 1024 bytes is too long, at most 1023"},
        {"read_file('nope.png', {'x'}, {})", "in read_file: can't find file nope.png"},
        {"read_file('sheet.png', {'x'})", "in read_file: wrong number of parameters: 2, expected at least 3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string("t.lua:2: ") + c.error, script(c.call)) << c.call;
    }
    // Nothing of the failed calls was registered.
    EXPECT_EQ(1u, dax_bitmaps.size());
    EXPECT_EQ("", script("read_bitmap({('n'):rep(1023)}, {0, 0, w = 2, h = 2})"));
}

// A script number outside int's range must never reach a conversion to
// int, and the scale factor hw, a real number, must never reach the
// scaling as NaN, an infinity or a value that makes any side absurd: every
// number a cutter reads, at each extreme, is refused with the parameter's
// name, and nothing is registered.
TEST_F(LuaBitmapTest, ScriptNumbersAtTheExtremesAreRefusedByName) {
    ASSERT_EQ("", script("set_iso_tile_size(64, 32)\nopen_file('sheet.png')"));
    const char* const extremes[] = {"0/0",  "1/0",     "-1/0",    "1e300",   "-1e300",  "2^31",
                                    "-2^31", "-2^31-1", "2^53",    "-2^53",   "2^31-0.5"};
    const struct {
        const char* call;  // V is the value
        const char* refusal;
    } cases[] = {
        {"read_bitmap({'b'}, {V, 0, w = 4, h = 4})",
         "in read_bitmap: x (element 1 of argument 2) must be from 0 to 32767, is "},
        {"read_bitmap({'b'}, {0, 0, w = V, h = 4})",
         "in read_bitmap: w must be from 1 to 32767, is "},
        {"read_bitmap({'b'}, {0, 0, w = 4, h = 4, ws = V})",
         "in read_bitmap: ws must be from 1 to 32767, is "},
        {"read_bitmap({'b'}, {0, 0, w = 4, h = 4, xhot = V})",
         "in read_bitmap: xhot must be from -32768 to 32767, is "},
        {"read_bitmap({'b'}, {0, 0, w = 4, h = 4, yhot_offset = V})",
         "in read_bitmap: yhot_offset must be from -32768 to 32767, is "},
        {"read_bitmap({'b'}, {0, 0, w = 4, h = 4, xtrans = V, ytrans = 0})",
         "in read_bitmap: xtrans must be from 0 to 3, is "},
        {"read_bitmap({'b'}, {0, 0, w = 4, h = 4, hw = V})",
         "in read_bitmap: hw must be a number from 1/32767 to 32767, is "},
        {"read_bitmap({'b'}, {0, 0, w = 4, h = 4, ws = 8, hw = V})",
         "in read_bitmap: hw must be a number from 1/32767 to 32767, is "},
        {"read_bitmap({'b'}, {0, 0, w = 4, h = 4, hs = 8, hw = V})",
         "in read_bitmap: hw must be a number from 1/32767 to 32767, is "},
        {"read_bitmap({'b', var = V}, {})", "in read_bitmap: var must be from -32768 to 32767, is "},
        {"read_bitmap(V, {'b'}, {})", "in read_bitmap: text (argument 1) must be from 1 to 32767, is "},
        {"read_ground_tile({'g'}, V, 1, {0, 0})", "in read_ground_tile: a (argument 2) must be from 0 to 32767, is "},
        {"read_ground_tile({'g'}, 1, 1, {0, V})",
         "in read_ground_tile: y (element 2 of argument 4) must be from 0 to 32767, is "},
        {"read_1tile__({'o'}, V, 0)", "in read_1tile__: x (argument 2) must be from 0 to 32767, is "},
        {"read_mtile__({'m'}, 0, 0, 1, V, 0)", "in read_mtile__: b (argument 5) must be from 1 to 32767, is "},
        {"read_mtile__({'m'}, 0, 0, 1, 1, V)", "in read_mtile__: height (argument 6) must be from 0 to 32767, is "},
    };
    for (const auto& c : cases) {
        for (const char* value : extremes) {
            std::string call = c.call;
            call.replace(call.find('V'), 1, value);
            SCOPED_TRACE(call);
            const std::string err = script(call);
            EXPECT_TRUE(contains(err, std::string("t.lua:2: ") + c.refusal)) << err;
        }
    }
    // Within the bounds the factor works at both ends.
    EXPECT_EQ("", script("read_bitmap({'tall'}, {0, 0, w = 2, h = 1, ws = 1, hw = 32767})"));
    EXPECT_EQ(16383, entry("tall").height_);
    EXPECT_EQ(1u, dax_bitmaps.size());
    EXPECT_EQ("t.lua:2: in read_bitmap: the scaled height must be at least 1 pixel, is 0: the piece of 4 x 4 "
              "pixels scaled to ws = 4 with hw = 3.05185e-05 is 0.000122074 pixels high; give hs, or a larger ws or "
              "hw",
              script("read_bitmap({'flat'}, {0, 0, w = 4, h = 4, ws = 4, hw = 1/32767})"));
    EXPECT_EQ("t.lua:2: in read_bitmap: the scaled width must be at least 1 pixel, is 0: the piece of 4 x 4 "
              "pixels scaled to hs = 1 with hw = 8 is 0.125 pixels wide; give ws, or a larger hs or a smaller hw",
              script("read_bitmap({'narrow'}, {0, 0, w = 4, h = 4, hs = 1, hw = 8})"));
    EXPECT_EQ("t.lua:2: in read_bitmap: scaled size 131068,4 is larger than 32767",
              script("read_bitmap({'wide'}, {0, 0, w = 4, h = 4, hs = 4, hw = 1/32767})"));
    EXPECT_EQ(1u, dax_bitmaps.size());
}

TEST_F(LuaBitmapTest, TileSizeIsSetOnceAndMustBeEven) {
    EXPECT_EQ("", script("set_iso_tile_size(64, 32)"));
    EXPECT_EQ(kDaxTileIso, dax_bitmaps.tileMode());
    EXPECT_EQ(64, dax_bitmaps.tileWidth());
    EXPECT_EQ(32, dax_bitmaps.tileHeight());
    EXPECT_EQ("t.lua:2: in set_iso_tile_size: cannot set iso tile size 64,32: the tile size is set already, to "
              "64,32, and it is set once",
              script("set_iso_tile_size(64, 32)"));
    EXPECT_EQ("t.lua:2: in set_rect_tile_size: cannot set rect tile size 32,32: the tile size is set already, to "
              "64,32, and it is set once",
              script("set_rect_tile_size(32, 32)"));
    struct Case {
        const char* call;
        const char* error;  // "" passes
    };
    const Case fresh[] = {
        {"set_iso_tile_size(64, 64)",
         "in set_iso_tile_size: cannot set iso tile size 64,64: the height must be less than the width"},
        {"set_iso_tile_size(63, 32)", "in set_iso_tile_size: cannot set iso tile size 63,32: the width must be even"},
        {"set_iso_tile_size(64, 31)", "in set_iso_tile_size: cannot set iso tile size 64,31: the height must be even"},
        {"set_iso_tile_size(0, 2)", "in set_iso_tile_size: w (argument 1) must be from 1 to 32767, is 0 (too small)"},
        {"set_iso_tile_size(64)", "in set_iso_tile_size: wrong number of parameters: 1, expected 2"},
        {"set_rect_tile_size(31, 32)", "in set_rect_tile_size: cannot set rect tile size 31,32: the width must be "
                                       "even"},
        {"set_rect_tile_size(32, 31)",
         "in set_rect_tile_size: cannot set rect tile size 32,31: the height must be even"},
        {"set_rect_tile_size(32, 64)", ""},
    };
    for (const Case& c : fresh) {
        dax_bitmaps.clear();
        std::string expected = c.error[0] ? std::string("t.lua:2: ") + c.error : "";
        EXPECT_EQ(expected, script(c.call)) << c.call;
    }
    EXPECT_EQ(kDaxTileRect, dax_bitmaps.tileMode());
}

TEST_F(LuaBitmapTest, TileFunctionsNeedASheetAndATileSize) {
    const char* calls[] = {"read_1tile__({'t'}, 0, 0)", "read_mtile__({'t'}, 0, 0, 1, 1, 0)",
                           "read_ground_tile({'t'}, 1, 1, {0, 0})"};
    for (const char* call : calls) {
        std::string fn = std::string(call).substr(0, std::string(call).find('('));
        EXPECT_EQ("t.lua:2: in " + fn + ": no bitmap file opened: open_file or read_file opens one", script(call))
            << call;
    }
    ASSERT_EQ("", script("open_file('sheet.png')"));
    for (const char* call : calls) {
        std::string fn = std::string(call).substr(0, std::string(call).find('('));
        EXPECT_EQ("t.lua:2: in " + fn + ": tile size not set", script(call)) << call;
    }
}

TEST_F(LuaBitmapTest, OneTileAndMultiTileImages) {
    ASSERT_EQ("", script("set_iso_tile_size(64, 32)\nopen_file('sheet.png')\n"
                         "read_1tile__({'one'}, 2, 3)\n"
                         "read_1tile__({'oneflip', flip = 1}, 2, 3)\n"
                         "read_mtile__({'m'}, 0, 0, 2, 1, 0)\n"
                         "read_mtile__({'mtall'}, 10, 5, 2, 1, 50)\n"));
    const DaxBitmapEntry& one = entry("one");
    EXPECT_EQ(64, one.width_);
    EXPECT_EQ(31, one.height_);
    EXPECT_EQ(32, one.hot_x_);
    EXPECT_EQ(0, one.hot_y_);
    EXPECT_EQ(sheetColour(2, 3), pixel(one.bitmap_, 0, 0));
    EXPECT_EQ(kClear, pixel(one.bitmap_, 7, 6));  // magenta at 9, 9
    const DaxBitmapEntry& flipped = entry("oneflip");
    EXPECT_EQ(sheetColour(65, 3), pixel(flipped.bitmap_, 0, 0));
    EXPECT_EQ(sheetColour(2, 3), pixel(flipped.bitmap_, 63, 0));
    EXPECT_EQ(kClear, pixel(flipped.bitmap_, 56, 6));

    const DaxBitmapEntry& m = entry("m");
    EXPECT_EQ(96, m.width_);
    EXPECT_EQ(47, m.height_);
    EXPECT_EQ(64, m.hot_x_);
    EXPECT_EQ(16, m.hot_y_);
    EXPECT_TRUE(loggedLine("loaded 2x1 mtile m,1 from current file size=96,47 at index=2"));
    const DaxBitmapEntry& tall = entry("mtall");
    EXPECT_EQ(50, tall.height_);
    EXPECT_EQ(19, tall.hot_y_);
    EXPECT_EQ(sheetColour(10, 5), pixel(tall.bitmap_, 0, 0));

    struct Case {
        const char* call;
        const char* error;
    };
    const Case cases[] = {
        {"read_mtile__({'e'}, 0, 0, 2, 1, 40)", "in read_mtile__: height (40) is too small, needs to be at least 47"},
        {"read_mtile__({'e'}, 0, 0, 0, 1, 0)", "in read_mtile__: a (argument 4) must be from 1 to 32767, is 0 (too "
                                               "small)"},
        {"read_mtile__({'e'}, 0, 0, 2, 1)", "in read_mtile__: wrong number of parameters: 5, expected 6"},
        {"read_mtile__({'e'}, 40, 0, 2, 1, 0)",
         "in read_mtile__: image e,1: can't create subbitmap: 40,0 size 96,47 is outside the 128x64 sheet sheet.png"},
        {"read_mtile__({'e'}, 0, 0, 2000, 2000, 0)",
         "in read_mtile__: footprint 2000x2000 is out of range: from 1 to 64 tiles a side"},
        {"read_1tile__({'e'}, 70, 0)",
         "in read_1tile__: image e,1: can't create subbitmap: 70,0 size 64,31 is outside the 128x64 sheet sheet.png"},
        {"read_1tile__({'one'}, 0, 0)", "in read_1tile__: bitmap one,1 already loaded at t.lua:4 with hot=32,0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string("t.lua:2: ") + c.error, script(c.call)) << c.call;
    }
}

TEST_F(LuaBitmapTest, IsometricGroundTileIsCutToItsDiamond) {
    ASSERT_EQ("", script("set_iso_tile_size(64, 32)\nopen_file('sheet.png')\n"
                         "read_ground_tile({'g'}, 1, 1, {40, 20})\n"
                         "read_ground_tile({'gb'}, 1, 1, {40, 20, border = 1})\n"
                         "read_ground_tile({'big'}, 2, 1, {0, 0})\n"));
    const DaxBitmapEntry& g = entry("g");
    EXPECT_EQ(64, g.width_);
    EXPECT_EQ(31, g.height_);
    EXPECT_EQ(32, g.hot_x_);
    EXPECT_EQ(32, g.hot_y_);
    EXPECT_TRUE(loggedLine("loaded ground tile g,1 from current file size=64,31 at index=0"));
    const DaxBitmapEntry& gb = entry("gb");
    // Top and bottom rows: the tip is kept, the pixel beside it becomes the
    // border, the rest is cleared.
    for (int y : {0, 30}) {
        for (int x = 0; x < 64; ++x) {
            Rgba plain = pixel(g.bitmap_, x, y);
            Rgba framed = pixel(gb.bitmap_, x, y);
            if (x == 30 || x == 33) {
                EXPECT_EQ(sheetColour(40 + x, 20 + y), plain) << x << "," << y;
                EXPECT_EQ(kBlack, framed) << x << "," << y;
            } else if (x == 31 || x == 32) {
                EXPECT_EQ(sheetColour(40 + x, 20 + y), plain) << x << "," << y;
                EXPECT_EQ(plain, framed) << x << "," << y;
            } else {
                EXPECT_EQ(kClear, plain) << x << "," << y;
                EXPECT_EQ(kClear, framed) << x << "," << y;
            }
        }
    }
    // The middle row is kept whole; the corners are cleared.
    for (int x = 1; x < 63; ++x) {
        EXPECT_EQ(sheetColour(40 + x, 35), pixel(g.bitmap_, x, 15)) << x;
    }
    EXPECT_EQ(kClear, pixel(g.bitmap_, 0, 0));
    EXPECT_EQ(kClear, pixel(g.bitmap_, 63, 30));

    const DaxBitmapEntry& big = entry("big");
    EXPECT_EQ(96, big.width_);
    EXPECT_EQ(47, big.height_);
    EXPECT_EQ(64, big.hot_x_);
    EXPECT_EQ(48, big.hot_y_);
}

TEST_F(LuaBitmapTest, RectangularGroundTileAndItsDottedFrame) {
    ASSERT_EQ("", script("set_rect_tile_size(32, 32)\nopen_file('sheet.png')\n"
                         "read_ground_tile({'r'}, 1, 1, {20, 10})\n"
                         "read_ground_tile({'rb'}, 1, 1, {20, 10, border = 1})\n"));
    const DaxBitmapEntry& r = entry("r");
    EXPECT_EQ(32, r.width_);
    EXPECT_EQ(31, r.height_);
    EXPECT_EQ(0, r.hot_x_);
    EXPECT_EQ(32, r.hot_y_);
    EXPECT_EQ(sheetColour(20, 10), pixel(r.bitmap_, 0, 0));
    const DaxBitmapEntry& rb = entry("rb");
    EXPECT_EQ(kBlack, pixel(rb.bitmap_, 0, 0));    // even row: left edge
    EXPECT_EQ(kBlack, pixel(rb.bitmap_, 31, 1));   // odd row: right edge
    EXPECT_EQ(kBlack, pixel(rb.bitmap_, 1, 30));   // odd column: bottom edge
    EXPECT_EQ(kBlack, pixel(rb.bitmap_, 2, 0));    // even column: top edge
    EXPECT_EQ(sheetColour(21, 10), pixel(rb.bitmap_, 1, 0));
    EXPECT_EQ(sheetColour(20, 11), pixel(rb.bitmap_, 0, 1));
    EXPECT_EQ(sheetColour(30, 25), pixel(rb.bitmap_, 10, 15));
}

TEST_F(LuaBitmapTest, GroundTileEdgeCases) {
    ASSERT_EQ("", script("set_iso_tile_size(64, 32)\nopen_file('sheet.png')\n"
                         "read_ground_tile({'edge'}, 1, 1, {100, 40})\n"));
    // The part of the region past the sheet stays clear.
    const DaxBitmapEntry& edge = entry("edge");
    EXPECT_EQ(sheetColour(127, 55), pixel(edge.bitmap_, 27, 15));
    EXPECT_EQ(kClear, pixel(edge.bitmap_, 40, 15));
    EXPECT_EQ(kClear, pixel(edge.bitmap_, 30, 25));

    struct Case {
        const char* call;
        const char* error;
    };
    const Case cases[] = {
        {"read_ground_tile({'e'}, 0, 0, {0, 0})",
         "in read_ground_tile: footprint 0x0 is out of range: from 0 to 64 tiles a side"},
        // One tile in all is half a tile high: refused, with what to change.
        {"read_ground_tile({'e'}, 1, 0, {0, 0})",
         "in read_ground_tile: error loading subbitmap e,1 from current file size=32,15: it is lower than a tile, it "
         "must be at least 31 pixels high: a and b together must be at least 2"},
        {"read_ground_tile({'e'}, 0, 1, {0, 0})",
         "in read_ground_tile: error loading subbitmap e,1 from current file size=32,15: it is lower than a tile, it "
         "must be at least 31 pixels high: a and b together must be at least 2"},
        {"read_ground_tile({'e'}, 1, 1, {0})", "in read_ground_tile: argument 4 must have 2 elements, has 1"},
        {"read_ground_tile({'e'}, 1, 1, {0, 0, border = 3})",
         "in read_ground_tile: border must be 0 or 1, is 3 (too large)"},
        {"read_ground_tile({'e'}, 30000, 30000, {0, 0})",
         "in read_ground_tile: footprint 30000x30000 is out of range: from 0 to 64 tiles a side"},
        {"read_ground_tile({'e'}, 65, 0, {0, 0})",
         "in read_ground_tile: footprint 65x0 is out of range: from 0 to 64 tiles a side"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string("t.lua:2: ") + c.error, script(c.call)) << c.call;
    }
}

// Every side may be below 32767 and the image still take gigabytes: one
// ground tile of a 32766 by 16382 tile would be 530 MB. Each image a call
// makes is bounded in area as well, and the error names the call.
TEST_F(LuaBitmapTest, ImagesAreBoundedInArea) {
    ASSERT_EQ("", script("set_iso_tile_size(32766, 16382)\nopen_file('sheet.png')\n"));
    const char* const too_large = "pixels is out of range: from 1 to 32767 pixels a side, at most 16777216 pixels";
    const struct {
        const char* call;
        const char* error;
    } cases[] = {
        {"read_ground_tile({'g'}, 1, 0, {0, 0})", "in read_ground_tile: ground tile of 16383x8190 "},
        {"read_ground_tile({'g'}, 1, 1, {0, 0})", "in read_ground_tile: ground tile of 32766x16381 "},
        {"read_mtile__({'m'}, 0, 0, 1, 1, 0)", "in read_mtile__: multi-tile of 32766x16381 "},
        {"read_bitmap({'b'}, {0, 0, w = 4, h = 4, ws = 32767})", "in read_bitmap: scaled bitmap of 32767x32767 "},
        {"read_bitmap({'b'}, {0, 0, w = 8, h = 4, hs = 16000})", "in read_bitmap: scaled bitmap of 32000x16000 "},
    };
    for (const auto& c : cases) {
        std::string err = script(c.call);
        EXPECT_TRUE(contains(err, c.error)) << c.call << ": " << err;
        EXPECT_TRUE(contains(err, too_large)) << c.call << ": " << err;
    }
    EXPECT_EQ(0u, dax_bitmaps.size());
}

// Registered images stay until the game is cleared, so what they take
// counts against the state's memory limit: each cutter called in a loop
// under new names stops with "not enough memory", its file, line and the
// limit, and the registry holds no more than the limit allows. A name
// registered already is refused without being counted.
TEST_F(LuaBitmapTest, ImagesRegisteredInALoopCountAgainstTheMemoryLimit) {
    const size_t limit = size_t(2) << 20;
    const struct {
        const char* function;
        const char* call;  // i is the loop's number
    } cases[] = {
        {"read_bitmap", "read_bitmap({'p' .. i}, {0, 0, w = 16, h = 24})"},
        {"read_ground_tile", "read_ground_tile({'g' .. i}, 1, 1, {0, 0})"},
        {"read_1tile__", "read_1tile__({'o' .. i}, 0, 0)"},
        {"read_mtile__", "read_mtile__({'m' .. i}, 0, 0, 1, 1, 0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        lua_.close();
        dax_bitmaps.clear();
        EXPECT_EQ(0u, DaxLuaBudget::keptBytes());
        lua_.init();
        lua_.registerTileFunctions();
        lua_.budget().setMemoryLimit(limit);
        tmp_.write("loop.lua", std::string("set_iso_tile_size(16, 8)\nopen_file('sheet.png')\n") +
                                   "for i = 1, 1000000 do\n  " + c.call + "\nend\n");
        // The script's own allocations or the cutter's keeping meet the
        // limit first, whichever asks for the last bytes.
        EXPECT_NE(0, lua_.run_script("loop.lua", false));
        const std::string why = "loop.lua:4: not enough memory: a script may use at most 2 MB";
        EXPECT_TRUE(contains(lua_.lastError(), why)) << lua_.lastError();
        EXPECT_TRUE(loggedContaining(why));
        EXPECT_GT(dax_bitmaps.size(), 100u);
        EXPECT_LT(dax_bitmaps.size(), 4000u);
        // The open sheet is kept beside the images.
        EXPECT_EQ(dax_bitmaps.bytes() + DaxBitmapRegistry::bytesFor(DaxBitmapKey(), 128, 64),
                  DaxLuaBudget::keptBytes());
        EXPECT_LE(dax_bitmaps.bytes(), limit);
    }
    const size_t kept = DaxLuaBudget::keptBytes();
    // Room for the script itself beside what was kept.
    lua_.budget().setMemoryLimit(2 * limit);
    EXPECT_TRUE(contains(script("read_mtile__({'m1'}, 0, 0, 1, 1, 0)"), "in read_mtile__: bitmap m1,1 already loaded"));
    EXPECT_EQ(kept, DaxLuaBudget::keptBytes());
}

// A sheet stays open until it is replaced or its runner closes, so its
// bytes count against the scripts' memory while it is open: charged from
// its header before it is decoded, so a sheet with no room left is never
// decoded, and given back when it goes, however it goes.
TEST_F(LuaBitmapTest, AnOpenSheetIsChargedWhileItIsOpen) {
    const auto sheetBytes = [](int w, int h) { return DaxBitmapRegistry::bytesFor(DaxBitmapKey(), w, h); };
    makeSheet("small.png", 16, 4, [](int x, int y) { return al_map_rgb(x, y, 0); });
    makeSheet("big.png", 4, 4, [](int x, int y) { return al_map_rgb(x, y, 0); });
    ASSERT_TRUE(zorClaimPngSize(tmp_.file("big.png"), 2048, 2048));
    tmp_.write("text.png", "not an image");
    const size_t piece = DaxBitmapRegistry::bytesFor(DaxBitmapKey("p", 1, 0), 2, 2);
    const struct {
        const char* call;
        bool fails;
        size_t kept;  // besides the piece, once it is registered
        bool open;
    } steps[] = {
        {"open_file('sheet.png')", false, sheetBytes(128, 64), true},
        {"open_file('small.png')", false, sheetBytes(16, 4), true},
        {"read_file('sheet.png', {'p'}, {0, 0, w = 2, h = 2})", false, sheetBytes(128, 64), true},
        {"open_file('nope.png')", true, sheetBytes(128, 64), true},  // found nowhere: the sheet stays
        {"open_file('text.png')", true, 0, false},
        {"open_file('sheet.png')", false, sheetBytes(128, 64), true},
        {"open_file('big.png')", true, 0, false},  // 16 MB with room for 8
    };
    lua_.budget().setMemoryLimit(size_t(8) << 20);
    size_t registered = 0;
    for (const auto& c : steps) {
        SCOPED_TRACE(c.call);
        const std::string err = script(c.call);
        EXPECT_EQ(c.fails, !err.empty()) << err;
        registered = dax_bitmaps.size() > 0 ? piece : 0;
        EXPECT_EQ(c.kept + registered, DaxLuaBudget::keptBytes());
        EXPECT_EQ(c.open, daxLuaBitmapFile() != nullptr);
    }
    EXPECT_TRUE(contains(script("open_file('big.png')"),
                         "t.lua:2: not enough memory: a script may use at most 8 MB (open_file would keep 16777728 "
                         "bytes more"));
    ASSERT_EQ("", script("open_file('small.png')"));
    lua_.close();
    EXPECT_EQ(piece, DaxLuaBudget::keptBytes());
}

// What a script was charged for an image is given back when the registry
// drops it, and an image the registry refuses after the charge is given
// back at once; images the program registers itself were never charged
// and give nothing back.
TEST_F(LuaBitmapTest, TheRegistryGivesBackWhatScriptsWereChargedForItsImages) {
    registerMemoryBitmap(DaxBitmapKey("own", 1, 0), 32, 32, 0, 0);
    EXPECT_EQ(0u, DaxLuaBudget::keptBytes());
    ASSERT_EQ("", script("set_iso_tile_size(64, 32)\nopen_file('sheet.png')\n"
                         "read_bitmap({'a'}, {0, 0, w = 8, h = 4})\n"
                         "read_1tile__({'t'}, 0, 0)\n"));
    const size_t sheet = DaxBitmapRegistry::bytesFor(DaxBitmapKey(), 128, 64);
    const size_t images = DaxBitmapRegistry::bytesFor(DaxBitmapKey("a", 1, 0), 8, 4) +
                          DaxBitmapRegistry::bytesFor(DaxBitmapKey("t", 1, 0), 64, 31);
    EXPECT_EQ(sheet + images, DaxLuaBudget::keptBytes());
    // Refused by the registry after the charge: lower than a tile, and a
    // name too long to be saved.
    EXPECT_TRUE(contains(script("read_ground_tile({'low'}, 1, 0, {0, 0})"),
                         "error loading subbitmap low,1 from current file size=32,15: it is lower than a tile"));
    EXPECT_TRUE(contains(script("read_bitmap({('n'):rep(1024)}, {0, 0, w = 2, h = 2})"), "is too long"));
    EXPECT_EQ(sheet + images, DaxLuaBudget::keptBytes());
    EXPECT_EQ(3u, dax_bitmaps.size());

    dax_bitmaps.clear();
    EXPECT_EQ(sheet, DaxLuaBudget::keptBytes());
    lua_.close();
    EXPECT_EQ(0u, DaxLuaBudget::keptBytes());
}

}  // namespace
