// The bitmap and tile registry: ids and keys, the transparent copy, range
// checks, tile sizes and footprints, variants and the PNG export. Headless:
// every bitmap is a memory bitmap made by the test.
#include <gtest/gtest.h>

#include <allegro5/allegro.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <vector>
#include <map>
#include <string>

#include "dax2/dax_bitmap.h"
#include "dax2/dax_error.h"
#include "dax2/dax_file.h"
#include "dax2/dax_ini.h"
#include "dax2/dax_mptr.h"
#include "dax2/dax_msg.h"
#include "dax2/dax_random.h"
#include "support/allegro_env.h"
#include "support/dax_probe.h"
#include "support/temp_dir.h"

namespace {

bool sameColor(ALLEGRO_COLOR c, int r, int g, int b, int a) {
    unsigned char cr, cg, cb, ca;
    al_unmap_rgba(c, &cr, &cg, &cb, &ca);
    return cr == r && cg == g && cb == b && ca == a;
}

// Each test gets an empty registry; made_ owns every memory bitmap the test made, so the sources
// stay valid until the test clears made_ or ends.
class BitmapTest : public ::testing::Test {
protected:
    void SetUp() override { zorInitAllegro(); }

    // A w by h memory bitmap filled with one colour.
    ALLEGRO_BITMAP* make(int w, int h, ALLEGRO_COLOR fill = al_map_rgb(10, 20, 30)) {
        // EXPECT_NE only records a failure, so a null bitmap is still stored and returned to the
        // caller.
        ALLEGRO_BITMAP* b = zorMemoryBitmap(w, h, fill);
        EXPECT_NE(b, nullptr);
        made_.emplace_back(b);
        return b;
    }
    DaxBitmapIndex add(const std::string& name, int variant, int flag, int w = 8, int h = 8, bool check = false,
                       int text_id = -1) {
        // Every entry added through this helper has hotspot 1,2. The duplicate-key messages below
        // quote these values.
        return reg_.add(DaxBitmapKey(name, variant, flag), make(w, h), 1, 2, check, text_id);
    }

    DaxBitmapRegistry reg_;
    std::deque<ALLEGRO_BITMAP_mptr> made_;
};

// The ids the test expects are twice the entry's position plus the low bit of the flag. For
// example, ("a",0,7) is the fourth entry, so its id is 2*3+1 = 7. ("a",0,0) is the third entry, so
// its id is 2*2+0 = 4.
TEST_F(BitmapTest, IdsCountEntriesAndCarryTheFlag) {
    EXPECT_EQ(add("a", 0, 1), 1);
    EXPECT_EQ(add("b", 0, 0), 2);
    EXPECT_EQ(add("a", 0, 0), 4);
    EXPECT_EQ(add("a", 0, 7), 7);
    EXPECT_EQ(reg_.size(), 4u);

    // find returns the whole id, flag bit included. A missing variant or a missing name both give
    // kDaxNoBitmap.
    EXPECT_EQ(reg_.find(DaxBitmapKey("a", 0, 1)), 1);
    EXPECT_EQ(reg_.find(DaxBitmapKey("a", 0, 0)), 4);
    EXPECT_EQ(reg_.find(DaxBitmapKey("a", 1, 0)), kDaxNoBitmap);
    EXPECT_EQ(reg_.find(DaxBitmapKey("c", 0, 0)), kDaxNoBitmap);

    // Id 2 halves to position 1, the second entry "b", which still holds the hotspot and the 8x8
    // size that add gave it.
    const DaxBitmapEntry& e = reg_.entry(2);
    EXPECT_EQ(e.key_, DaxBitmapKey("b", 0, 0));
    EXPECT_EQ(e.hot_x_, 1);
    EXPECT_EQ(e.hot_y_, 2);
    EXPECT_EQ(e.width_, 8);
    EXPECT_EQ(e.height_, 8);
    EXPECT_EQ(reg_.name(1), DaxBitmapKey("a", 0, 1));
    EXPECT_EQ(reg_.name(7), DaxBitmapKey("a", 0, 7));

    // The key map, in key order, as the save-game writer reads it.
    std::map<DaxBitmapKey, DaxBitmapIndex> expected = {
        {DaxBitmapKey("a", 0, 0), 4}, {DaxBitmapKey("a", 0, 1), 1},
        {DaxBitmapKey("a", 0, 7), 7}, {DaxBitmapKey("b", 0, 0), 2}};
    EXPECT_EQ(reg_.indexMap(), expected);
}

// The name is compared first, byte by byte: "B" sorts before "a" despite variant 9, and a prefix
// sorts before its longer name. Then the variant is compared, with -1 before 0, and then the flag.
TEST_F(BitmapTest, KeysOrderByBytesThenVariantThenFlag) {
    EXPECT_LT(DaxBitmapKey("B", 9, 9), DaxBitmapKey("a", 0, 0));
    EXPECT_LT(DaxBitmapKey("a", 9, 9), DaxBitmapKey("ab", 0, 0));
    EXPECT_LT(DaxBitmapKey("a", -1, 5), DaxBitmapKey("a", 0, 0));
    EXPECT_LT(DaxBitmapKey("a", 1, 0), DaxBitmapKey("a", 1, 1));
    // Bytes above 127 sort after ASCII whatever the sign of char.
    EXPECT_LT(DaxBitmapKey("z", 0, 0), DaxBitmapKey("\xC3\xA4", 0, 0));
    // The order is strict, so a key is never less than an equal key.
    EXPECT_FALSE(DaxBitmapKey("a", 1, 1) < DaxBitmapKey("a", 1, 1));
}

TEST_F(BitmapTest, DuplicateKeysRaiseAndLeaveTheRegistryAlone) {
    add("house", 2, 0);
    // This is the same key with the same hotspot 1,2 that add() always uses.
    EXPECT_EQ(raisedBy([&] { add("house", 2, 0); }), "bitmap house,2 already loaded with hot=1,2");
    // The same key with hotspot 5,6 gets its own message, which names both hotspots.
    EXPECT_EQ(raisedBy([&] { reg_.add(DaxBitmapKey("house", 2, 0), make(4, 4), 5, 6, false, -1); }),
              "bitmap house,2 already loaded with different hotspot! old=1,2 new=5,6");
    // A null image is refused before its key is checked.
    EXPECT_EQ(raisedBy([&] { reg_.add(DaxBitmapKey("none", 0, 0), nullptr, 0, 0, false, -1); }),
              "bitmap none,0 has no image");
    // None of the three failed adds left an entry behind.
    EXPECT_EQ(reg_.size(), 1u);
}

TEST_F(BitmapTest, LookupsByIdCheckTheRange) {
    // In an empty registry even id 0 fails, and the message shows the range as 0..0.
    EXPECT_EQ(raisedBy([&] { reg_.entry(0); }), "bmp index out of range 0..0: 0");
    add("a", 0, 0);
    add("b", 0, 1);
    add("c", 0, 0);
    struct Case {
        DaxBitmapIndex id;
        const char* error;
    } cases[] = {
        {-2, "bmp index out of range 0..3: -1"},
        {-1, "bmp index out of range 0..3: 0"},
        {-7, "bmp index out of range 0..3: -3"},
        {6, "bmp index out of range 0..3: 3"},
        {7, "bmp index out of range 0..3: 3"},
        {1 << 30, "bmp index out of range 0..3: 536870912"},
    };
    // entry, name and textId all run the same range check with the same message. The message names
    // the id halved toward zero (7 gives 3, -7 gives -3), and a negative id fails even when its
    // half is 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(raisedBy([&] { reg_.entry(c.id); }), c.error);
        EXPECT_EQ(raisedBy([&] { reg_.name(c.id); }), c.error);
        EXPECT_EQ(raisedBy([&] { reg_.textId(c.id); }), c.error);
    }
    // The flag bit does not matter for the look-up.
    EXPECT_EQ(reg_.name(5).name_, "c");
}

TEST_F(BitmapTest, CopyMakesMagentaTransparentAndRestoresCallerState) {
    ALLEGRO_BITMAP* src = make(3, 2);
    {
        // The saver puts the target back after the test pixels are drawn into the source.
        DaxAllegroStateSaver state(ALLEGRO_STATE_TARGET_BITMAP);
        al_set_target_bitmap(src);
        // Magenta is the colour the registry makes transparent. Opaque red and fully transparent
        // black are the controls.
        al_put_pixel(0, 0, al_map_rgb(255, 0, 255));
        al_put_pixel(1, 0, al_map_rgb(200, 0, 0));
        al_put_pixel(2, 0, al_map_rgba(0, 0, 0, 0));
    }
    // This saver restores the test's own Allegro state at the end of the test, so the unusual
    // settings below do not leak out.
    DaxAllegroStateSaver caller_state;
    ALLEGRO_BITMAP* target = make(1, 1);
    // A non-default target, new-bitmap flags and blender let the test see whether add puts each
    // one back.
    al_set_target_bitmap(target);
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP | ALLEGRO_MIN_LINEAR);
    al_set_blender(ALLEGRO_ADD, ALLEGRO_ALPHA, ALLEGRO_INVERSE_ALPHA);

    DaxBitmapIndex id = reg_.add(DaxBitmapKey("pic", 0, 0), src, 0, 0, false, -1);

    EXPECT_EQ(al_get_target_bitmap(), target);
    EXPECT_EQ(al_get_new_bitmap_flags(), ALLEGRO_MEMORY_BITMAP | ALLEGRO_MIN_LINEAR);
    int op, s, d;
    al_get_blender(&op, &s, &d);
    EXPECT_EQ(s, ALLEGRO_ALPHA);
    EXPECT_EQ(d, ALLEGRO_INVERSE_ALPHA);
    // The target is unset before clearing made_ frees the bitmap that was the target.
    al_set_target_bitmap(nullptr);

    ALLEGRO_BITMAP* copy = reg_.entry(id).bitmap_;
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, src);
    EXPECT_EQ(al_get_bitmap_width(copy), 3);
    EXPECT_EQ(al_get_bitmap_height(copy), 2);
    EXPECT_TRUE(al_get_bitmap_flags(copy) & ALLEGRO_MEMORY_BITMAP);
    // The magenta pixel now has alpha 0, while the already transparent pixel at (2,0) keeps alpha
    // 0.
    EXPECT_EQ(al_get_pixel(copy, 0, 0).a, 0.0f);
    EXPECT_TRUE(sameColor(al_get_pixel(copy, 1, 0), 200, 0, 0, 255));
    EXPECT_EQ(al_get_pixel(copy, 2, 0).a, 0.0f);
    // The second row was never drawn on, so it keeps make()'s fill colour, fully opaque.
    EXPECT_TRUE(sameColor(al_get_pixel(copy, 0, 1), 10, 20, 30, 255));

    // The registry's copy does not depend on the source.
    made_.clear();
    EXPECT_TRUE(sameColor(al_get_pixel(copy, 1, 0), 200, 0, 0, 255));
}

// Text ids 9101 and 9102 exist. 9199 is never added, so entry d keeps -1, just like e, which asked
// for none.
TEST_F(BitmapTest, TextIdsAreKeptOnlyWhenTheTextExists) {
    dax_strings.addString(9101, "trees", false);
    dax_strings.addString(9102, "rocks", true);
    DaxBitmapIndex a = add("tree", 0, 0, 8, 8, false, 9101);
    DaxBitmapIndex b = add("tree", 1, 0, 8, 8, false, 9101);
    DaxBitmapIndex c = add("rock", 0, 0, 8, 8, false, 9102);
    DaxBitmapIndex d = add("lake", 0, 0, 8, 8, false, 9199);
    DaxBitmapIndex e = add("road", 0, 0, 8, 8, false, -1);
    EXPECT_EQ(reg_.textId(a), 9101);
    EXPECT_EQ(reg_.textId(c), 9102);
    EXPECT_EQ(reg_.textId(d), -1);
    EXPECT_EQ(reg_.textId(e), -1);
    (void)b;

    // The seed pair {1,99} is missing from the expected map, so countTextIds replaces the map's
    // contents instead of adding to them.
    std::map<int, int> counts = {{1, 99}};
    reg_.countTextIds(counts);
    // 9101 is counted twice because entries a and b both carry it.
    std::map<int, int> expected = {{9101, 2}, {9102, 1}};
    EXPECT_EQ(counts, expected);
}

// Of these iso sizes only 64x32 passes: 64x64, 63x32, 64x31 and 32x64 fail, as do 0x0 and negative
// sizes. In rect mode 32x32, 64x32 and 32x64 pass, while 33x32 and a zero height fail.
TEST_F(BitmapTest, TileSizeIsSetOnceAndOnlyWhenValid) {
    struct Case {
        bool iso;
        int w, h;
        bool ok;
    } fresh[] = {
        {true, 64, 32, true},  {true, 64, 64, false}, {true, 63, 32, false}, {true, 64, 31, false},
        {true, 32, 64, false}, {true, 0, 0, false},   {true, -64, -32, false},
        {false, 32, 32, true}, {false, 64, 32, true}, {false, 32, 64, true}, {false, 33, 32, false},
        {false, 32, 0, false},
    };
    for (const Case& c : fresh) {
        SCOPED_TRACE(std::to_string(c.iso) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
        // Each case needs a fresh registry because a registry accepts a tile size only once.
        DaxBitmapRegistry r;
        EXPECT_EQ(c.iso ? r.setIsoTileSize(c.w, c.h) : r.setRectTileSize(c.w, c.h), c.ok);
        EXPECT_EQ(r.tileMode(), c.ok ? (c.iso ? kDaxTileIso : kDaxTileRect) : kDaxTileNone);
        EXPECT_EQ(r.tileWidth(), c.ok ? c.w : 0);
        EXPECT_EQ(r.tileHeight(), c.ok ? c.h : 0);
    }

    // After the first success, the same size, another iso size and a switch to rect are all
    // refused, and the first setting stays.
    EXPECT_TRUE(reg_.setIsoTileSize(64, 32));
    EXPECT_FALSE(reg_.setIsoTileSize(64, 32));
    EXPECT_FALSE(reg_.setIsoTileSize(32, 16));
    EXPECT_FALSE(reg_.setRectTileSize(32, 32));
    EXPECT_EQ(reg_.tileMode(), kDaxTileIso);
    EXPECT_EQ(reg_.tileWidth(), 64);
    EXPECT_EQ(reg_.tileHeight(), 32);
}

TEST_F(BitmapTest, TileHeightCheckRefusesLowImages) {
    // Without a tile size there is nothing to check against.
    EXPECT_EQ(add("early", 0, 0, 8, 2, true), 0);
    reg_.setIsoTileSize(64, 32);
    // With 64x32 tiles a checked image 30 high is refused: add returns kDaxNoBitmap and nothing is
    // stored. A height of 31 passes, so the limit lies one pixel under the tile height.
    EXPECT_EQ(add("low", 0, 0, 64, 30, true), kDaxNoBitmap);
    EXPECT_EQ(reg_.find(DaxBitmapKey("low", 0, 0)), kDaxNoBitmap);
    EXPECT_EQ(reg_.size(), 1u);
    EXPECT_EQ(add("low", 0, 0, 64, 31, true), 2);
    // Without check, a 16x16 image is added whatever the tile size.
    EXPECT_EQ(add("icon", 0, 0, 16, 16, false), 4);
}

TEST_F(BitmapTest, FootprintFitsTheTileArea) {
    // Measuring needs a tile size first.
    EXPECT_EQ(raisedBy([&] { reg_.fitsTileArea("any", 1, 1); }), "tile size not set");
    reg_.setIsoTileSize(64, 32);
    // A name with no bitmap surfaces as the range error for -1.
    EXPECT_EQ(raisedBy([&] { reg_.fitsTileArea("missing", 1, 1); }), "bmp index out of range 0..0: -1");

    struct Case {
        int img_w, img_h, w, h;
        bool fits;
    } cases[] = {
        {128, 63, 2, 2, true}, {128, 100, 2, 2, true}, {128, 62, 2, 2, false}, {127, 63, 2, 2, false},
        {129, 63, 2, 2, false}, {96, 47, 2, 1, true},  {96, 47, 1, 2, true},   {64, 31, 1, 1, true},
        {64, 31, 2, 2, false},
    };
    // With 64x32 tiles, a w by h footprint needs an image exactly (w+h)*32 wide and at least
    // (w+h)*16-1 high. For 2x2 that is 128 wide and at least 63 high, so 128x100 fits but 127x63
    // does not. 2x1 and 1x2 both need 96x47.
    int n = 0;
    for (const Case& c : cases) {
        std::string name = "bld" + std::to_string(n++);
        add(name, 0, 0, c.img_w, c.img_h);
        EXPECT_EQ(reg_.fitsTileArea(name, c.w, c.h), c.fits) << c.img_w << "x" << c.img_h;
    }
    // Absurd footprints from a script do not wrap around into a fit.
    add("huge", 0, 0, 64, 31);
    // With 0x7FFFFFFF per side, the sum w+h is far beyond int, and the expected answer is no fit.
    EXPECT_FALSE(reg_.fitsTileArea("huge", 0x7FFFFFFF, 0x7FFFFFFF));

    // Only the first variant with flag 0 is measured.
    add("two", 1, 0, 64, 31);
    add("two", 0, 1, 128, 63);
    add("two", 3, 0, 128, 63);
    EXPECT_TRUE(reg_.fitsTileArea("two", 1, 1));
    EXPECT_FALSE(reg_.fitsTileArea("two", 2, 2));
}

TEST_F(BitmapTest, VariantsAreTheUnflaggedKeysOfANameInOrder) {
    DaxBitmapIndex v2 = add("tree", 2, 0);
    DaxBitmapIndex v0 = add("tree", 0, 0);
    add("tree", 1, 1);  // flagged: not a variant
    DaxBitmapIndex v5 = add("tree", 5, 0);
    add("tre", 0, 0);
    add("tree2", 0, 0);
    add("trees", 0, 0);

    // Only unflagged keys with exactly this name count. "tre", "tree2" and "trees" do not, and
    // neither does the flagged variant 1.
    EXPECT_EQ(reg_.variantCount("tree"), 3);
    // findVariant(k) gives the k-th unflagged variant in variant order, not in the order they were
    // added: 0, 2, 5. Any k outside 0..count-1 gives kDaxNoBitmap.
    EXPECT_EQ(reg_.findVariant("tree", 0), v0);
    EXPECT_EQ(reg_.findVariant("tree", 1), v2);
    EXPECT_EQ(reg_.findVariant("tree", 2), v5);
    EXPECT_EQ(reg_.findVariant("tree", 3), kDaxNoBitmap);
    EXPECT_EQ(reg_.findVariant("tree", -1), kDaxNoBitmap);
    EXPECT_EQ(reg_.variantCount("tr"), 0);
    EXPECT_EQ(reg_.findVariant("tr", 0), kDaxNoBitmap);
    EXPECT_EQ(reg_.variantCount("tre"), 1);
}

TEST_F(BitmapTest, RandomVariantsDrawOnlyWhenThereIsAChoice) {
    add("one", 4, 0);
    add("many", 0, 0);
    add("many", 1, 0);
    add("many", 2, 0);

    // Copying the seeded generator lets the test predict every draw the registry makes.
    dax_random.seed(77);
    DaxRandom expected = dax_random;
    // One variant needs no draw and gives number 0. No variant gives -1 and kDaxNoBitmap, also
    // without a draw.
    EXPECT_EQ(reg_.randomVariantNumber("one"), 0);
    EXPECT_EQ(reg_.randomVariant("one"), reg_.findVariant("one", 0));
    EXPECT_EQ(reg_.randomVariantNumber("none"), -1);
    EXPECT_EQ(reg_.randomVariant("none"), kDaxNoBitmap);
    // Nothing was drawn so far.
    EXPECT_EQ(dax_random.next32(), expected.next32());

    dax_random.seed(78);
    expected = dax_random;
    // Each call takes one real from the shared generator and scales it by the 3 variants,
    // truncating: for example, a real of 0.5 gives 1.5, which is variant 1. randomVariant makes
    // its own draw, so the expected generator draws again.
    for (int i = 0; i < 50; ++i) {
        int k = static_cast<int>(expected.real() * 3);
        EXPECT_EQ(reg_.randomVariantNumber("many"), k);
        k = static_cast<int>(expected.real() * 3);
        EXPECT_EQ(reg_.randomVariant("many"), reg_.findVariant("many", k));
    }
}

TEST_F(BitmapTest, VariantFromRealStaysBelowTheCount) {
    struct Case {
        double r;
        int count, k;
    } cases[] = {
        {0.0, 3, 0}, {0.33, 3, 0}, {0.34, 3, 1}, {0.999999, 3, 2},
        // real() returns exactly 1.0 for the generator's largest output.
        {DaxRandom::toReal(0xFFFFFFFFu), 3, 2}, {1.0, 2, 1}, {1.0, 1, 0},
    };
    // The number is the truncated product r*count, held below count: 0.33*3 = 0.99 gives 0 and
    // 0.34*3 = 1.02 gives 1, while r = 1.0 with count 2 would give 2 but yields 1.
    for (const Case& c : cases) {
        EXPECT_EQ(DaxBitmapRegistry::variantFromReal(c.r, c.count), c.k) << c.r << " " << c.count;
    }
}

TEST_F(BitmapTest, ClearForgetsBitmapsAndTileSizeButKeepsExport) {
    reg_.setIsoTileSize(64, 32);
    // Export is off while a and b are added, so nothing is written, and it is turned on just
    // before clear to show that clear keeps the flag.
    reg_.setExportFlag(false);
    add("a", 0, 0);
    add("b", 0, 1);
    reg_.setExportFlag(true);
    reg_.clear();
    EXPECT_EQ(reg_.size(), 0u);
    EXPECT_TRUE(reg_.indexMap().empty());
    EXPECT_EQ(reg_.tileMode(), kDaxTileNone);
    EXPECT_EQ(reg_.tileWidth(), 0);
    EXPECT_EQ(reg_.tileHeight(), 0);
    EXPECT_TRUE(reg_.exportFlag());
    // After clear even id 0 fails again, as in an empty registry.
    EXPECT_EQ(raisedBy([&] { reg_.entry(0); }), "bmp index out of range 0..0: 0");
    // Ids start again from 0 and the tile size can be set anew.
    reg_.setExportFlag(false);
    // Ids restart at position 0, so ("b",0,1) gets 0*2+1 = 1.
    EXPECT_EQ(add("b", 0, 1), 1);
    EXPECT_TRUE(reg_.setRectTileSize(32, 32));
}

// Switches the working directory for one test.
class WorkDir {
public:
    explicit WorkDir(const std::string& dir) {
        char buf[4096];
        // If getcwd fails, for example when the path is longer than buf, the destructor goes back
        // to "/".
        old_ = getcwd(buf, sizeof buf) ? buf : "/";
        // EXPECT instead of ASSERT: a failed chdir is reported, and the test goes on in the old
        // folder.
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    ~WorkDir() { EXPECT_EQ(chdir(old_.c_str()), 0); }

private:
    std::string old_;
};

// The player's export setting for one test, put back after it.
class ExportSetting {
public:
    // The initializers save the config values before the body overwrites them, and the destructor
    // writes them back.
    ExportSetting(int on, const std::string& dir)
        : on_(dax_config.image_export_), dir_(dax_config.image_export_dir_) {
        dax_config.image_export_ = on;
        dax_config.image_export_dir_ = dir;
        // Clearing the console makes loggedCount see only the lines this test produces.
        clearConsole();
    }
    ~ExportSetting() {
        dax_config.image_export_ = on_;
        dax_config.image_export_dir_ = dir_;
    }

private:
    int on_;
    std::string dir_;
};

// The names of the files in dir, sorted; none when it does not exist.
std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code form gives an empty list for a missing folder instead of throwing, and
    // sorting makes the result independent of directory order.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

size_t loggedCount(const std::string& part) {
    size_t n = 0;
    // Each console text counts at most once, however often it contains part.
    for (const std::string& t : consoleTexts()) {
        n += t.find(part) != std::string::npos ? 1 : 0;
    }
    return n;
}

// save_images(1) of a world writes nothing unless the player turned the
// export on; one log line says so, however many images and calls follow.
TEST_F(BitmapTest, ExportWritesNothingWhileThePlayerHasNotTurnedItOn) {
    TempDir dir;
    // The working folder is the empty temp folder, so a file written there would show up in
    // filesIn.
    WorkDir cwd(dir.path());
    ExportSetting setting(0, dir.file("user/exported_images/"));
    // The registry's flag is on, but the player's setting is 0, so the setting decides.
    reg_.setExportFlag(true);
    add("a", 0, 0);
    add("b", 1, 0);
    // Turning the flag off and on again, with a third image after that, still yields only the one
    // log line.
    reg_.setExportFlag(false);
    reg_.setExportFlag(true);
    add("c", 0, 0);
    // Not even the user folder is created.
    EXPECT_TRUE(filesIn(dir.path()).empty());
    EXPECT_EQ(0u, reg_.exportedFiles());
    EXPECT_EQ(1u, loggedCount("save_images: image export is off, no image is written (export_images=1 in "
                              "[daxk_debug] of user.ini or zor.ini turns it on)"));
}

// Turned on, each new image goes to the user's export folder, never the
// working folder, under a name that cannot leave that folder.
TEST_F(BitmapTest, ExportWritesNewBitmapsAsPngIntoTheUsersFolder) {
    TempDir dir;
    WorkDir cwd(dir.path());
    const std::string out = dir.file("user/exported_images/");
    ExportSetting setting(1, out);
    // "quiet" is added before the flag is on, so it is never exported: five files, not six.
    add("quiet", 0, 0);
    reg_.setExportFlag(true);
    ALLEGRO_BITMAP* src = make(5, 4, al_map_rgb(255, 0, 255));
    // The name carries the variant in three digits and the flag in two, so house,3,1 becomes
    // zor_house.003.01.png.
    reg_.add(DaxBitmapKey("house", 3, 1), src, 0, 0, false, -1);
    add("sub/dir", 12, 0);
    add("../..\\up:x", 0, 0);
    // The newline and the embedded NUL each become '_', which gives "nl__z".
    add(std::string("nl\n\0z", 5), 0, 0);
    // A 1000-character name is cut to 200 characters in the file name.
    add(std::string(1000, 'n'), 0, 0);

    // The working folder holds only the user folder, so no file was written beside it.
    EXPECT_EQ(std::vector<std::string>{"user"}, filesIn(dir.path()));
    const std::vector<std::string> expected = {"zor_.._.._up_x.000.00.png", "zor_house.003.01.png",
                                               "zor_nl__z.000.00.png", "zor_" + std::string(200, 'n') + ".000.00.png",
                                               "zor_sub_dir.012.00.png"};
    EXPECT_EQ(expected, filesIn(out));
    EXPECT_EQ(5u, reg_.exportedFiles());
    // With the export on and within its limits, nothing is logged.
    EXPECT_EQ(0u, loggedCount("image export"));

    ALLEGRO_BITMAP_mptr back(al_load_bitmap((out + "zor_house.003.01.png").c_str()));
    ASSERT_TRUE(back);
    EXPECT_EQ(al_get_bitmap_width(back.get()), 5);
    EXPECT_EQ(al_get_bitmap_height(back.get()), 4);
    // Written after the magenta was made transparent.
    EXPECT_EQ(al_get_pixel(back.get(), 2, 2).a, 0.0f);
}

// One run writes at most the limits' files and bytes: past them one log
// line and no more files, also after the registry is cleared for the next
// world. A file is written only when even its largest size keeps to the
// bytes.
TEST_F(BitmapTest, ExportStopsAtItsLimitsWithOneLogLine) {
    const struct {
        const char* what;
        size_t files;
        uint64_t bytes;
    } cases[] = {
        {"files", 3, kDaxMaxExportBytes},
        {"bytes", kDaxMaxExportFiles, 40000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string out = dir.file("exported_images/");
        ExportSetting setting(1, out);
        DaxBitmapRegistry reg;
        // The first case limits the file count and the second limits the bytes, each leaving the
        // other at its default.
        reg.setExportLimits(c.files, c.bytes);
        reg.setExportFlag(true);
        // Noise, which PNG cannot compress much: the files come near their
        // largest size.
        const auto addSome = [&](const char* name) {
            // Ten 64x32 images are added per name, each with its own seed.
            for (int i = 0; i < 10; ++i) {
                ALLEGRO_BITMAP* b = make(64, 32);
                {
                    DaxAllegroStateSaver state(ALLEGRO_STATE_TARGET_BITMAP);
                    DaxPixelWork work(b);
                    uint32_t x = 12345u + static_cast<uint32_t>(i);
                    for (int p = 0; p < 64 * 32; ++p) {
                        // A linear congruential step gives each pixel its channels from the high
                        // bytes of the state.
                        x = x * 1664525u + 1013904223u;
                        al_put_pixel(p % 64, p / 64, al_map_rgb(x >> 24, (x >> 16) & 255, (x >> 8) & 255));
                    }
                }
                reg.add(DaxBitmapKey(name, i, 0), b, 0, 0, false, -1);
            }
        };
        addSome("first");
        // The limits count over the whole run, so after clear the images of "second" write
        // nothing.
        reg.clear();
        addSome("second");

        const std::vector<std::string> files = filesIn(out);
        EXPECT_EQ(files.size(), reg.exportedFiles());
        // At least two files are written in either case. At most c.files are written, and never
        // all ten of "first", since even the bytes case stops by nine.
        EXPECT_GE(files.size(), 2u);
        EXPECT_LE(files.size(), std::min<size_t>(c.files, 9));
        uint64_t bytes = 0;
        for (const std::string& f : files) {
            // Every file written comes from "first".
            EXPECT_EQ(0u, f.find("zor_first.")) << f;
            bytes += std::filesystem::file_size(out + f);
        }
        // exportedBytes matches the sizes on disk, and their sum stays within the byte limit.
        EXPECT_EQ(bytes, reg.exportedBytes());
        EXPECT_LE(bytes, c.bytes);
        // Twenty adds and a clear produce just one stop line.
        EXPECT_EQ(1u, loggedCount("image export stopped: one run exports at most"));
    }
}

}  // namespace
