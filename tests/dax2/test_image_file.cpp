// Image files: format and size read from a file's header before anything is
// decoded, the pixels of every format and kind the same as Allegro's image
// addon gives, and cut, damaged or lying files refused with their name.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "dax2/dax_image_decode.h"
#include "dax2/dax_image_file.h"
#include "dax2/dax_ini.h"
#include "dax2/dax_lua.h"
#include "dax2/dax_lua_bitmap.h"
#include "dax2/dax_mptr.h"
#include "support/allegro_env.h"
#include "support/bitmaps.h"
#include "support/dax_probe.h"
#include "support/image_files.h"
#include "support/lua_step_clock.h"
#include "support/resident_memory.h"
#include "support/temp_dir.h"

namespace {

// A BMP file's start: the file header and the first fields of an info
// header of info_size bytes (12: 16-bit sides, else 32-bit ones).
std::string bmpHeader(uint32_t info_size, uint32_t w, uint32_t h, uint32_t bpp = 24, uint32_t compression = 0) {
    std::string s(64, '\0');
    s[0] = 'B';
    s[1] = 'M';
    zorPutLe(s, 10, 14 + info_size, 4);
    zorPutLe(s, 14, info_size, 4);
    if (info_size == 12) {
        zorPutLe(s, 18, w, 2);
        zorPutLe(s, 20, h, 2);
        zorPutLe(s, 24, bpp, 2);
    } else {
        zorPutLe(s, 18, w, 4);
        zorPutLe(s, 22, h, 4);
        zorPutLe(s, 28, bpp, 2);
        zorPutLe(s, 30, compression, 4);
    }
    return s;
}

// The offset of a JPEG file's frame header (its marker).
size_t jpegFrame(const std::string& jpeg) {
    for (const char* sof : {"\xff\xc0", "\xff\xc2", "\xff\xc9", "\xff\xca"}) {
        const size_t at = jpeg.find(sof);
        if (at != std::string::npos) return at;
    }
    return std::string::npos;
}

// The file with its header claiming w by h pixels; its data stays.
std::string claiming(const ZorImageFile& f, uint32_t w, uint32_t h) {
    std::string s = f.bytes;
    if (f.ext == ".png") {
        std::string ihdr = s.substr(16, 13);
        zorPutBe32(ihdr, 0, w);
        zorPutBe32(ihdr, 4, h);
        s.replace(8, 25, zorPngChunk("IHDR", ihdr));
    } else if (f.ext == ".jpg") {
        const size_t at = jpegFrame(s);
        s[at + 5] = static_cast<char>(h >> 8);
        s[at + 6] = static_cast<char>(h & 0xff);
        s[at + 7] = static_cast<char>(w >> 8);
        s[at + 8] = static_cast<char>(w & 0xff);
    } else if (f.ext == ".bmp") {
        zorPutLe(s, 18, w, 4);
        zorPutLe(s, 22, h, 4);
    } else if (f.ext == ".pcx") {
        zorPutLe(s, 8, w - 1, 2);
        zorPutLe(s, 10, h - 1, 2);
    } else if (f.ext == ".webp" && s.compare(12, 4, "VP8X") == 0) {
        // The canvas: 24 bits a side, less one.
        zorPutLe(s, 24, w - 1, 3);
        zorPutLe(s, 27, h - 1, 3);
    } else if (f.ext == ".webp" && s.compare(12, 4, "VP8L") == 0) {
        // 14 bits a side, less one, below the alpha and version bits.
        const uint32_t rest = (uint32_t(uint8_t(s[24])) >> 4) << 28;
        zorPutLe(s, 21, ((w - 1) & 0x3fff) | (((h - 1) & 0x3fff) << 14) | rest, 4);
    } else if (f.ext == ".webp") {
        zorPutLe(s, 26, w, 2);
        zorPutLe(s, 28, h, 2);
    } else if (f.ext == ".dds") {
        zorPutLe(s, 12, h, 4);
        zorPutLe(s, 16, w, 4);
    } else {
        zorPutLe(s, 12, w, 2);
        zorPutLe(s, 14, h, 2);
    }
    return s;
}

// The made file of that kind.
ZorImageFile made(const std::string& what) {
    for (const ZorImageFile& f : zorImageFiles()) {
        if (f.what == what) return f;
    }
    ADD_FAILURE() << "no file " << what;
    return {};
}

TEST(ImageHeaderTest, HeadersGiveFormatAndSizeOrWhyNot) {
    zorInitAllegro();
    const std::string png = zorPngHeader(300, 200);
    std::string not_ihdr = png;
    not_ihdr.replace(12, 4, "IDAT");
    std::string bad_crc = png;
    bad_crc[19] = 99;  // the width changed after the checksum was made
    const std::string jpeg = made("jpeg baseline").bytes;
    const std::string far_jpeg = made("jpeg long marker first").bytes;
    const std::string pcx = made("pcx 8 bits").bytes;
    std::string pcx_inverted = pcx;
    zorPutLe(pcx_inverted, 4, 20, 2);  // the window's left beyond its right
    const std::string tga = made("tga true colour").bytes;
    std::string tga_type4 = tga;
    tga_type4[2] = 4;
    const std::string webp = made("webp lossy").bytes;
    std::string webp_no_key_frame = webp;
    webp_no_key_frame[20] = static_cast<char>(webp_no_key_frame[20] | 1);
    std::string webp_unsigned = made("webp lossless").bytes;
    webp_unsigned[20] = 0;
    const std::string dds = made("dds dxt1").bytes;
    const std::string kNotRead = "not an image the game reads (PNG, JPEG, BMP, PCX, TGA, WebP or DDS)";
    const struct {
        const char* what;
        std::string bytes;
        const char* name;
        std::string why;  // "" when read
        DaxImageFormat format = DaxImageFormat::kPng;
        int64_t w = 0, h = 0;
    } cases[] = {
        {"png", png, "i.png", "", DaxImageFormat::kPng, 300, 200},
        {"png named otherwise", png, "i.bmp", "", DaxImageFormat::kPng, 300, 200},
        // libpng's own bound of a side, which Allegro's addon keeps: one
        // row of 16 million pixels would be decoded as a single step.
        {"png widest", zorPngHeader(1000000, 16), "i.png", "", DaxImageFormat::kPng, 1000000, 16},
        {"png highest", zorPngHeader(16, 1000000), "i.png", "", DaxImageFormat::kPng, 16, 1000000},
        {"png wider than libpng reads", zorPngHeader(16777216, 1), "i.png",
         "PNG header giving a size of 16777216x1, more than the 1000000 pixels a side libpng reads"},
        {"png higher than libpng reads", zorPngHeader(1, 1000001), "i.png",
         "PNG header giving a size of 1x1000001, more than the 1000000 pixels a side libpng reads"},
        {"png widest header", zorPngHeader(0x7fffffff, 1), "i.png",
         "PNG header giving a size of 2147483647x1, more than the 1000000 pixels a side libpng reads"},
        {"png width 0", zorPngHeader(0, 5), "i.png", "PNG header giving a size of 0x5"},
        {"png height past 2^31-1", zorPngHeader(5, 0x80000000u), "i.png", "PNG header giving a size of 5x2147483648"},
        {"png cut in the size", png.substr(0, 20), "i.png", "truncated PNG header"},
        {"png other chunk first", not_ihdr, "i.png", "PNG file that does not begin with its IHDR chunk"},
        {"png wrong checksum", bad_crc, "i.png", "PNG header with a wrong checksum"},
        {"text named png", "not an image at all", "i.png", "PNG file without its signature"},
        {"jpeg", jpeg, "i.jpg", "", DaxImageFormat::kJpeg, 19, 11},
        {"jpeg named otherwise", jpeg, "i.tga", "", DaxImageFormat::kJpeg, 19, 11},
        {"jpeg frame past a long marker", far_jpeg, "i.jpg", "", DaxImageFormat::kJpeg, 19, 11},
        {"jpeg largest", claiming(made("jpeg baseline"), 65535, 65535), "i.jpg", "", DaxImageFormat::kJpeg, 65535,
         65535},
        // Allegro knows a JPEG by its JFIF marker; without one, by its name.
        {"exif jpeg", made("jpeg exif").bytes, "i.JPEG", "", DaxImageFormat::kJpeg, 19, 11},
        {"exif jpeg named otherwise", made("jpeg exif").bytes, "i.png", "PNG file without its signature"},
        {"jpeg height 0", claiming(made("jpeg baseline"), 19, 0), "i.jpg",
         "damaged JPEG file (Empty JPEG image (DNL not supported))"},
        {"jpeg cut before its frame", jpeg.substr(0, jpegFrame(jpeg)), "i.jpg", "JPEG file cut short"},
        {"jpeg without a frame", std::string("\xff\xd8\xff\xd9", 4), "i.jpg",
         "damaged JPEG file (JPEG datastream contains no image)"},
        {"bmp", bmpHeader(40, 5, 7), "i.bmp", "", DaxImageFormat::kBmp, 5, 7},
        {"bmp top down", bmpHeader(40, 5, uint32_t(-7)), "i.bmp", "", DaxImageFormat::kBmp, 5, 7},
        {"bmp top down lowest", bmpHeader(124, 5, 0x80000000u), "i.bmp", "", DaxImageFormat::kBmp, 5, 2147483648},
        {"bmp v5", bmpHeader(124, 640, 480), "i.bmp", "", DaxImageFormat::kBmp, 640, 480},
        {"bmp os/2", bmpHeader(12, 65535, 3), "i.bmp", "", DaxImageFormat::kBmp, 65535, 3},
        {"bmp os/2 width 0", bmpHeader(12, 0, 3), "i.bmp", "BMP header giving a size of 0x3"},
        {"bmp negative width", bmpHeader(40, uint32_t(-5), 7), "i.bmp", "BMP header giving a size of -5x7"},
        {"bmp height 0", bmpHeader(40, 5, 0), "i.bmp", "BMP header giving a size of 5x0"},
        {"bmp unknown header", bmpHeader(99, 5, 7), "i.bmp", "BMP header of unknown size 99"},
        {"bmp cut", bmpHeader(40, 5, 7).substr(0, 25), "i.bmp", "truncated BMP header"},
        {"bmp cut before compression", bmpHeader(40, 5, 7).substr(0, 33), "i.bmp", "truncated BMP header"},
        {"bmp 2 bits", bmpHeader(40, 5, 7, 2), "i.bmp", "", DaxImageFormat::kBmp, 5, 7},
        {"bmp rle8", bmpHeader(40, 5, 7, 8, 1), "i.bmp", "", DaxImageFormat::kBmp, 5, 7},
        {"bmp rle4", bmpHeader(40, 5, 7, 4, 2), "i.bmp", "", DaxImageFormat::kBmp, 5, 7},
        {"bmp 24 bits with masks", bmpHeader(40, 5, 7, 24, 3), "i.bmp", "", DaxImageFormat::kBmp, 5, 7},
        {"bmp 7 bits", bmpHeader(40, 5, 7, 7), "i.bmp", "BMP header giving 7 bits a pixel"},
        {"bmp rle8 of 4 bits", bmpHeader(40, 5, 7, 4, 1), "i.bmp",
         "BMP file of compression 1 with 4 bits a pixel (the game reads stored, bit-field and run-length coded "
         "ones)"},
        {"bmp of a jpeg", bmpHeader(40, 5, 7, 24, 4), "i.bmp",
         "BMP file of compression 4 with 24 bits a pixel (the game reads stored, bit-field and run-length coded "
         "ones)"},
        {"bmp pixels in the header", bmpHeader(40, 5, 7).replace(10, 1, 1, '\x20'), "i.bmp",
         "BMP header giving its pixels inside the header"},
        {"pcx", pcx, "i.pcx", "", DaxImageFormat::kPcx, 19, 11},
        {"pcx largest", claiming(made("pcx 8 bits"), 65536, 65536), "i.pcx", "", DaxImageFormat::kPcx, 65536, 65536},
        {"pcx inverted window", pcx_inverted, "i.pcx", "PCX header giving a size of -1x11"},
        {"pcx cut", pcx.substr(0, 100), "i.pcx", "truncated PCX header"},
        {"tga", tga, "i.tga", "", DaxImageFormat::kTga, 19, 11},
        {"tga not known by content", made("tga grey").bytes, "i.TGA", "", DaxImageFormat::kTga, 19, 11},
        {"tga image type 4", tga_type4, "i.tga", "TGA header giving image type 4"},
        {"tga width 0", claiming(made("tga true colour"), 0, 3), "i.tga", "TGA header giving a size of 0x3"},
        {"tga cut", tga.substr(0, 17), "i.tga", "truncated TGA header"},
        {"webp lossy", webp, "i.webp", "", DaxImageFormat::kWebp, 19, 11},
        {"webp lossless named otherwise", made("webp lossless").bytes, "i.png", "", DaxImageFormat::kWebp, 19, 11},
        {"webp extended", made("webp lossy + alpha").bytes, "i.webp", "", DaxImageFormat::kWebp, 19, 11},
        {"webp lossy largest", claiming(made("webp lossy"), 16383, 16383), "i.webp", "", DaxImageFormat::kWebp,
         16383, 16383},
        {"webp lossless largest", claiming(made("webp lossless"), 16384, 16384), "i.webp", "",
         DaxImageFormat::kWebp, 16384, 16384},
        {"webp extended largest", claiming(made("webp lossy + alpha"), 1 << 24, 1 << 24), "i.webp", "",
         DaxImageFormat::kWebp, 1 << 24, 1 << 24},
        {"webp lossy width 0", claiming(made("webp lossy"), 0, 11), "i.webp", "WebP header giving a size of 0x11"},
        {"webp lossy without its key frame", webp_no_key_frame, "i.webp", "WebP lossy image without its key frame"},
        {"webp lossless without its signature", webp_unsigned, "i.webp",
         "WebP lossless image without its signature"},
        {"webp cut", webp.substr(0, 25), "i.webp", "truncated or unknown WebP header"},
        {"dds", dds, "i.dds", "", DaxImageFormat::kDds, 19, 11},
        {"dds named otherwise", dds, "i.tga", "", DaxImageFormat::kDds, 19, 11},
        {"dds width 0", claiming(made("dds dxt1"), 0, 11), "i.dds", "DDS header giving a size of 0x11"},
        {"dds cut", dds.substr(0, 19), "i.dds", "truncated DDS header"},
        {"gif", "GIF89a\x01\0\x01\0", "i.gif", kNotRead},
        {"text", "not an image at all", "i.txt", kNotRead},
        {"no extension", "not an image at all", "png", kNotRead},
        {"empty", "", "i", kNotRead},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DaxImageHeader header;
        std::string why;
        const auto* data = reinterpret_cast<const unsigned char*>(c.bytes.data());
        const bool read = daxParseImageHeader(data, c.bytes.size(), c.name, header, why);
        EXPECT_EQ(c.why, why);
        EXPECT_EQ(c.why.empty(), read);
        if (read) {
            EXPECT_EQ(c.format, header.format);
            EXPECT_EQ(c.w, header.width);
            EXPECT_EQ(c.h, header.height);
        }
    }
    // A stored BMP's pixels must be in the file: rows padded to 4 bytes
    // after the offset the header gives. Coded rows have no such length.
    DaxImageHeader header;
    std::string why;
    const std::string bmp = bmpHeader(40, 5, 7);
    ASSERT_TRUE(
        daxParseImageHeader(reinterpret_cast<const unsigned char*>(bmp.data()), bmp.size(), "i.bmp", header, why));
    EXPECT_EQ(54u + 16u * 7u, header.min_file_bytes);
    const std::string rle = bmpHeader(40, 5, 7, 8, 1);
    ASSERT_TRUE(
        daxParseImageHeader(reinterpret_cast<const unsigned char*>(rle.data()), rle.size(), "i.bmp", header, why));
    EXPECT_EQ(0u, header.min_file_bytes);
}

// World images in a temporary data folder.
class WorldImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        zorInitAllegro();
        saved_search_ = dax_config.search_path_;
        dax_config.search_path_ = {dir_.path()};
    }
    void TearDown() override { dax_config.search_path_ = saved_search_; }

    // Opens and decodes name as open_file does: the error raised, "" when
    // it decoded (into bitmap).
    std::string decode(const std::string& name, int flags, ALLEGRO_BITMAP_mptr& bitmap) {
        return raisedBy(
            [&] {
                DaxWorldImage image;
                ASSERT_TRUE(image.open(name.c_str()));
                bitmap.reset(image.decode(flags, kDaxMaxImagePixels));
            },
            "");
    }

    // What Allegro's image addon gives for the file at path.
    static ALLEGRO_BITMAP* addonBitmap(const std::string& path, int flags) {
        DaxNewBitmapFlagsSaver saver;
        al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
        return al_load_bitmap_flags(path.c_str(), flags);
    }

    TempDir dir_;
    std::vector<std::string> saved_search_;
};

// Every kind of file of every format opens with the size its header
// gives and the pixels Allegro's addon gives for it, with and without
// premultiplied alpha. The kinds the addon does not read are refused.
TEST_F(WorldImageTest, EveryKindOpensWithTheAddonsPixels) {
    for (const ZorImageFile& f : zorImageFiles()) {
        for (int flags : {0, int(ALLEGRO_NO_PREMULTIPLIED_ALPHA)}) {
            SCOPED_TRACE(f.what + (flags ? " not premultiplied" : ""));
            const std::string path = dir_.write("i" + f.ext, f.bytes);
            ALLEGRO_BITMAP_mptr ours;
            const std::string error = decode("i" + f.ext, flags, ours);
            ALLEGRO_BITMAP_mptr addon(addonBitmap(path, flags));
            ASSERT_EQ(f.loads, static_cast<bool>(addon)) << "the addon reads this kind";
            if (!f.loads) {
                EXPECT_EQ("can't read image " + path + ": its pixels cannot be decoded", error);
                continue;
            }
            ASSERT_EQ("", error);
            EXPECT_EQ(f.w, al_get_bitmap_width(ours.get()));
            EXPECT_EQ(f.h, al_get_bitmap_height(ours.get()));
            EXPECT_EQ("", zorBitmapDifference(ours.get(), addon.get()));
            EXPECT_EQ(ALLEGRO_MEMORY_BITMAP, al_get_bitmap_flags(ours.get()) & ALLEGRO_MEMORY_BITMAP);
        }
    }
}

// Allegro's PNG loader corrects colours for a screen gamma: its settings'
// [image] png_screen_gamma, else $SCREEN_GAMMA, else 2.2. So do ours.
TEST_F(WorldImageTest, PngColoursFollowTheAddonsScreenGamma) {
    ALLEGRO_CONFIG* config = al_get_system_config();
    const struct {
        const char* setting;  // null: none
        const char* environment;
    } cases[] = {{"1.0", nullptr}, {"3", nullptr},  {"0", nullptr},     {"-2", nullptr},
                 {"-3", nullptr},  {"-1", "1.8"},   {nullptr, "2.6"},   {nullptr, "1.0"}};
    for (const auto& c : cases) {
        if (c.setting) al_set_config_value(config, "image", "png_screen_gamma", c.setting);
        if (c.environment) ::setenv("SCREEN_GAMMA", c.environment, 1);
        for (const char* what : {"png rgb", "png gamma 1.0", "png gamma 2.0 palette + tRNS", "png gamma 0.7 16 bits",
                                 "png gamma 0.7 palette 1 bit + tRNS", "png gamma 2.0 interlaced palette + tRNS",
                                 "png gamma 2.0 grey 4 bits + tRNS", "png srgb palette + tRNS"}) {
            SCOPED_TRACE(std::string(what) + " at screen gamma " + (c.setting ? c.setting : "-") + " and " +
                         (c.environment ? c.environment : "-"));
            const std::string path = dir_.write("g.png", made(what).bytes);
            ALLEGRO_BITMAP_mptr ours;
            const std::string error = decode("g.png", 0, ours);
            ALLEGRO_BITMAP_mptr addon(addonBitmap(path, 0));
            EXPECT_EQ(static_cast<bool>(addon), static_cast<bool>(ours)) << error;
            if (ours && addon) {
                EXPECT_EQ("", zorBitmapDifference(ours.get(), addon.get()));
            }
        }
        al_remove_config_key(config, "image", "png_screen_gamma");
        ::unsetenv("SCREEN_GAMMA");
    }
}

// The offsets of a JPEG file's scans: each from its SOS marker to the
// marker after its coded data.
std::vector<std::pair<size_t, size_t>> jpegScans(const std::string& jpeg) {
    std::vector<std::pair<size_t, size_t>> scans;
    for (size_t at = jpeg.find("\xff\xda"); at != std::string::npos; at = jpeg.find("\xff\xda", at + 2)) {
        size_t end = at + 2 + ((size_t(uint8_t(jpeg[at + 2])) << 8) | uint8_t(jpeg[at + 3]));
        // Coded data ends at a marker that is neither a stuffed 0xff nor a
        // restart.
        while (end + 1 < jpeg.size() &&
               !(uint8_t(jpeg[end]) == 0xff && uint8_t(jpeg[end + 1]) != 0 &&
                 (uint8_t(jpeg[end + 1]) < 0xd0 || uint8_t(jpeg[end + 1]) > 0xd7))) {
            ++end;
        }
        scans.push_back({at, end});
    }
    return scans;
}

// A progressive JPEG's scans each go over every block of their components,
// however little each codes. Every valid file opens with the addon's
// pixels, also one of as many scans as libjpeg writes; a file whose scans
// go over its blocks more often than a valid one's is refused at once
// instead of decoded for long, however its scans are cut.
TEST_F(WorldImageTest, ProgressiveJpegsAreBoundByTheirWork) {
    ZorJpegKind kind;
    for (int scans : {1, 2, 11}) {
        SCOPED_TRACE(std::to_string(scans) + " scans a coefficient");
        kind.coefficient_scans = scans;
        const std::string jpeg = zorJpegFile(71, 47, kind);
        ASSERT_EQ(size_t(192 * scans), jpegScans(jpeg).size());
        const std::string path = dir_.write("s.jpg", jpeg);
        ALLEGRO_BITMAP_mptr ours;
        ASSERT_EQ("", decode("s.jpg", 0, ours));
        ALLEGRO_BITMAP_mptr addon(addonBitmap(path, 0));
        EXPECT_EQ("", zorBitmapDifference(ours.get(), addon.get()));
    }

    // A scan coded again and again: the luminance's DC scan (its 9 x 6
    // blocks, 54) or simple progression's first one (all three components,
    // 5 x 3 MCUs of 6 blocks, 90). The bound is 896 passes over the 90
    // blocks of the MCUs, 80,640; the files' own scans take 5,376 and 456.
    kind.coefficient_scans = 1;
    const std::string one_scan_each = zorJpegFile(71, 47, kind);
    ZorJpegKind simple;
    simple.progressive = true;
    const std::string simple_progression = zorJpegFile(71, 47, simple);
    const std::string kRefused = "JPEG file whose scans go over its blocks more than 896 times";
    const struct {
        const char* what;
        const std::string& jpeg;
        int copies;
        std::string error;
    } cases[] = {
        {"dc scan within the bound", one_scan_each, 1300, ""},
        {"dc scan past the bound", one_scan_each, 1500, kRefused},
        {"interleaved scan past the bound", simple_progression, 900, kRefused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto first = jpegScans(c.jpeg).front();
        std::string jpeg = c.jpeg;
        const std::string scan = jpeg.substr(first.first, first.second - first.first);
        std::string copies;
        for (int i = 0; i < c.copies; ++i) copies += scan;
        jpeg.insert(first.second, copies);
        const std::string path = dir_.write("s.jpg", jpeg);
        ALLEGRO_BITMAP_mptr ours;
        const std::string error = decode("s.jpg", 0, ours);
        EXPECT_EQ(c.error.empty() ? "" : "can't read image " + path + ": " + c.error, error);
        EXPECT_EQ(c.error.empty(), static_cast<bool>(ours));
    }
}

// A header claiming more pixels than the bound is refused with the file's
// name and that size before anything is decoded, in every format, however
// little the file holds.
TEST_F(WorldImageTest, HugeHeadersAreRefusedBeforeDecoding) {
    for (const char* what :
         {"png rgba", "jpeg baseline", "jpeg progressive", "bmp 24 bits", "bmp rle8", "pcx 24 bits", "tga rle true colour",
          "webp lossy + alpha", "dds dxt1"}) {
        for (uint32_t side : {20000u, 65535u}) {
            const ZorImageFile f = made(what);
            SCOPED_TRACE(f.what + " of side " + std::to_string(side));
            const std::string path = dir_.write("big" + f.ext, claiming(f, side, side));
            ALLEGRO_BITMAP_mptr bitmap;
            EXPECT_EQ("image " + path + " of " + std::to_string(side) + "x" + std::to_string(side) +
                          " pixels is too large: at most 16777216 pixels",
                      decode("big" + f.ext, 0, bitmap));
        }
    }
}

// A file cut short in its pixels, or whose pixel data is damaged, is
// refused with its name, and whatever its decoder took is given back (the
// sanitizer build finds a leak).
TEST_F(WorldImageTest, DamagedFilesAreRefusedWithTheirName) {
    struct Damaged {
        std::string what;
        std::string ext;
        std::string bytes;
        std::string why;  // the start of the reason
    };
    const std::string kUndecodable = "its pixels cannot be decoded";
    std::vector<Damaged> damaged;
    for (const ZorImageFile& f : zorImageFiles()) {
        if (!f.loads) continue;
        // Our decoders say so, and the check of the length the header
        // needs for a BMP's stored rows, a PCX file's and a TGA file's
        // pixels at their shortest; the addon's loaders refuse what they
        // cannot read whole.
        DaxImageHeader header;
        std::string header_why;
        ASSERT_TRUE(daxParseImageHeader(reinterpret_cast<const unsigned char*>(f.bytes.data()), f.bytes.size(),
                                        ("i" + f.ext).c_str(), header, header_why));
        // Cut in the pixels (after the largest header, a palette or colour
        // map included) and a byte short of the end.
        for (size_t keep : {size_t(900), f.bytes.size() * 3 / 4, f.bytes.size() - 1}) {
            if (keep < f.bytes.size()) {
                const std::string why = f.ext == ".png"                 ? "PNG file cut short"
                                        : f.ext == ".jpg"               ? "JPEG file cut short"
                                        : keep < header.min_file_bytes ? std::string(daxImageFormatName(header.format)) +
                                                                              " file cut short: "
                                                                        : kUndecodable;
                damaged.push_back({f.what + " cut to " + std::to_string(keep), f.ext, f.bytes.substr(0, keep), why});
            }
        }
    }
    // Damaged data: a PNG's compressed pixels (with a checksum that fits),
    // a JPEG's coded pixels, a BMP's pixels placed past the file's end, a
    // colour index past a TGA's colour map, a PCX palette without its mark
    // and a run of no bytes.
    const ZorImageFile png = made("png rgb");
    const size_t idat = png.bytes.find("IDAT");
    const uint32_t idat_length = (uint32_t(uint8_t(png.bytes[idat - 4])) << 24) |
                                 (uint32_t(uint8_t(png.bytes[idat - 3])) << 16) |
                                 (uint32_t(uint8_t(png.bytes[idat - 2])) << 8) | uint8_t(png.bytes[idat - 1]);
    std::string idat_data = png.bytes.substr(idat + 4, idat_length);
    idat_data[idat_data.size() / 2] = static_cast<char>(idat_data[idat_data.size() / 2] ^ 0x55);
    damaged.push_back({"png damaged pixel data", ".png",
                       png.bytes.substr(0, idat - 4) + zorPngChunk("IDAT", idat_data) +
                           png.bytes.substr(idat + 8 + idat_length),
                       "damaged PNG file ("});
    std::string png_crc = png.bytes;
    png_crc[idat + 4 + idat_length] = static_cast<char>(png_crc[idat + 4 + idat_length] ^ 1);
    damaged.push_back({"png pixel data of a wrong checksum", ".png", png_crc, "damaged PNG file (IDAT: CRC error)"});
    std::string jpeg = made("jpeg baseline").bytes;
    for (size_t i = jpeg.find("\xff\xda"); i + 40 < jpeg.size(); i += 7) jpeg[i + 20] = static_cast<char>(0xfe);
    damaged.push_back({"jpeg damaged coded pixels", ".jpg", jpeg, "damaged JPEG file (Corrupt JPEG data: "});
    std::string bmp = made("bmp 8 bits").bytes;
    zorPutLe(bmp, 10, static_cast<uint32_t>(bmp.size()), 4);
    damaged.push_back({"bmp pixels past the file's end", ".bmp", bmp, "BMP file cut short"});
    std::string tga = made("tga colour-mapped").bytes;
    tga[tga.size() - 1] = static_cast<char>(200);  // past the 40 colours of its map
    damaged.push_back({"tga index past its colour map", ".tga", tga, kUndecodable});
    std::string pcx = made("pcx 8 bits").bytes;
    pcx[pcx.size() - 769] = 0;
    damaged.push_back({"pcx palette without its mark", ".pcx", pcx, kUndecodable});
    // Allegro's WebP loader reads a whole file before it decodes it: a file
    // longer than its pixels and their metadata can need is not read.
    std::string webp_long = made("webp lossless").bytes;
    webp_long.resize(webp_long.size() + (size_t(16) << 20) + 19 * 11 * 4);
    damaged.push_back({"webp longer than its pixels need", ".webp", webp_long,
                       "a file of " + std::to_string(webp_long.size()) +
                           " bytes is longer than an image of 19x11 pixels needs"});
    std::string pcx_run = made("pcx 24 bits").bytes;
    pcx_run[128] = static_cast<char>(0xc0);
    damaged.push_back({"pcx run of no bytes", ".pcx", pcx_run, kUndecodable});

    for (const Damaged& d : damaged) {
        SCOPED_TRACE(d.what);
        const std::string path = dir_.write("d" + d.ext, d.bytes);
        ALLEGRO_BITMAP_mptr bitmap;
        const std::string error = decode("d" + d.ext, 0, bitmap);
        EXPECT_EQ(0u, error.find("can't read image " + path + ": " + d.why)) << error;
        EXPECT_FALSE(bitmap);
    }
}

// JPEG files whose coded data is damaged are refused for each warning of
// libjpeg's that says so, which would otherwise decode on with pixels
// it made up; one case for each. (Its warning of a file that ends early
// comes only from libjpeg's own sources: ours refuses such a file as cut
// short, as DamagedFilesAreRefusedWithTheirName shows.)
TEST_F(WorldImageTest, DamagedJpegDataIsRefusedForEachWarningOfDamage) {
    const std::string baseline = made("jpeg baseline").bytes;
    const auto scan = jpegScans(baseline).front();
    // The coded data after the SOS segment's header.
    const size_t data = scan.first + 2 + ((size_t(uint8_t(baseline[scan.first + 2])) << 8) |
                                          uint8_t(baseline[scan.first + 3]));
    const auto codedAs = [&](const std::string& jpeg, const std::string& coded) {
        const auto s = jpegScans(jpeg).front();
        const size_t at = s.first + 2 + ((size_t(uint8_t(jpeg[s.first + 2])) << 8) | uint8_t(jpeg[s.first + 3]));
        return jpeg.substr(0, at) + coded + jpeg.substr(s.second);
    };
    ZorJpegKind restart_rows;
    restart_rows.restart_rows = 1;
    std::string restarts = zorJpegFile(19, 40, restart_rows);
    const size_t rst0 = restarts.find("\xff\xd0", jpegScans(restarts).front().first);
    ASSERT_NE(std::string::npos, rst0);
    restarts[rst0 + 1] = static_cast<char>(0xd3);
    std::string padded = baseline;
    padded.insert(padded.size() - 2, std::string(40, '\0'));
    std::string all_ones;
    for (int i = 0; i < 20; ++i) all_ones += std::string("\xff\x00", 2);
    const struct {
        const char* what;
        std::string jpeg;
        std::string error;
    } cases[] = {
        {"restart marker out of order", restarts, "Corrupt JPEG data: found marker 0xd3 instead of RST0"},
        {"coded data ending early", codedAs(baseline, baseline.substr(data, 6)),
         "Corrupt JPEG data: premature end of data segment"},
        {"no Huffman code", codedAs(baseline, all_ones), "Corrupt JPEG data: bad Huffman code"},
        {"no arithmetic code", codedAs(made("jpeg arithmetic").bytes, all_ones),
         "Corrupt JPEG data: bad arithmetic code"},
        {"bytes after the coded data", padded, "Corrupt JPEG data: 34 extraneous bytes before marker 0xd9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir_.write("d.jpg", c.jpeg);
        ALLEGRO_BITMAP_mptr bitmap;
        EXPECT_EQ("can't read image " + path + ": damaged JPEG file (" + c.error + ")", decode("d.jpg", 0, bitmap));
        EXPECT_FALSE(bitmap);
    }
}

std::string deflated(const std::string& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    EXPECT_EQ(Z_OK, compress(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(raw.data()),
                             static_cast<uLong>(raw.size())));
    out.resize(size);
    return out;
}

// A PNG file of IHDR (w by h, depth and colour type as given), the chunks
// between, and IDAT holding raw rows (each its filter byte and pixels).
std::string pngOf(uint32_t w, uint32_t h, int depth, int colour_type, const std::vector<std::string>& chunks,
                  const std::string& raw) {
    std::string ihdr = zorPngHeader(w, h).substr(16, 13);
    ihdr[8] = static_cast<char>(depth);
    ihdr[9] = static_cast<char>(colour_type);
    std::string file = std::string("\x89PNG\r\n\x1a\n", 8) + zorPngChunk("IHDR", ihdr);
    for (const std::string& c : chunks) file += c;
    return file + zorPngChunk("IDAT", deflated(raw)) + zorPngChunk("IEND", "");
}

// Rows of filter byte 0 and bytes pixel bytes each.
std::string plainRows(int rows, int bytes) {
    std::string raw;
    for (int r = 0; r < rows; ++r) raw += '\0' + std::string(static_cast<size_t>(bytes), '\x40');
    return raw;
}

// PNG files open as they open with the addon, both reading them with
// libpng: those it warns about open (an optional chunk with a wrong
// checksum, a palette in a grey image or after the pixels of an image
// without one, more image data than the rows need, an index past the
// palette) with the addon's pixels, those it refuses are refused with the
// file's name, and the addon refuses those that fail after their pixels.
TEST_F(WorldImageTest, PngFilesOpenAsTheAddonOpensThem) {
    const std::string grey = made("png grey").bytes;
    const std::string rgba = made("png rgba").bytes;
    const std::string indexed = made("png palette").bytes;
    const std::string rgb = made("png rgb").bytes;
    const size_t after_ihdr = 33;
    std::string bad_text = zorPngChunk("tEXt", std::string("Title\0Zor", 9));
    bad_text[bad_text.size() - 1] = static_cast<char>(bad_text[bad_text.size() - 1] ^ 1);
    std::string bad_phys = zorPngChunk("pHYs", std::string("\0\0\x0b\x13\0\0\x0b\x13\x01", 9));
    bad_phys[bad_phys.size() - 2] = static_cast<char>(bad_phys[bad_phys.size() - 2] ^ 1);
    const std::string palette = zorPngChunk("PLTE", std::string("\0\0\0\xff\0\xff", 6));
    const std::string iend = zorPngChunk("IEND", "");
    const std::string rows = plainRows(2, 12);
    std::string bad_filter = rows;
    bad_filter[13] = 5;
    const std::string kDamaged = "damaged PNG file (";
    const std::string body = rgba.substr(0, rgba.size() - iend.size());
    const std::string text = zorPngChunk("tEXt", std::string("Title\0Zor", 9));
    std::string bad_idat = zorPngChunk("IDAT", deflated(rows));
    bad_idat[bad_idat.size() - 1] = static_cast<char>(bad_idat[bad_idat.size() - 1] ^ 1);
    std::string bad_palette = palette;
    bad_palette[bad_palette.size() - 1] = static_cast<char>(bad_palette[bad_palette.size() - 1] ^ 1);
    // The file with a palette after its IHDR, and with chunks after its
    // image data.
    const auto paletteFirst = [&](const std::string& file) {
        return file.substr(0, after_ihdr) + palette + file.substr(after_ihdr);
    };
    const auto after = [&](const std::string& file, const std::string& chunks) {
        return file.substr(0, file.size() - iend.size()) + chunks + iend;
    };
    const std::string kDuplicate = "damaged PNG file (PLTE: duplicate)";
    const struct {
        const char* what;
        std::string file;
        std::string error;  // the start of the reason; "" opens
        bool ends_in_error = false;  // after the pixels: the addon is asked too
    } cases[] = {
        {"text chunk of a wrong checksum", rgba.substr(0, after_ihdr) + bad_text + rgba.substr(after_ihdr), ""},
        {"pHYs chunk of a wrong checksum", rgba.substr(0, after_ihdr) + bad_phys + rgba.substr(after_ihdr), ""},
        {"palette in a grey image", grey.substr(0, after_ihdr) + palette + grey.substr(after_ihdr), ""},
        {"bytes after its end", rgba + "junk", ""},
        {"a byte long", pngOf(3, 2, 8, 6, {}, rows + "x"), ""},
        {"a byte short", pngOf(3, 2, 8, 6, {}, rows.substr(0, rows.size() - 1)), kDamaged},
        {"filter 5", pngOf(3, 2, 8, 6, {}, bad_filter), kDamaged},
        {"palette missing", pngOf(4, 1, 1, 3, {}, plainRows(1, 1)), kDamaged},
        {"bit depth 3", pngOf(3, 2, 3, 0, {}, plainRows(2, 2)), kDamaged},
        {"unknown critical chunk", rgba.substr(0, after_ihdr) + zorPngChunk("ABCD", "x") + rgba.substr(after_ihdr),
         kDamaged},
        {"second header", rgba.substr(0, after_ihdr) + rgba.substr(8, 25) + rgba.substr(after_ihdr), kDamaged},
        {"no end chunk", body, "PNG file cut short"},
        // Chunks after the pixels are read to the end chunk as the addon
        // reads them, without inflating more image data.
        {"image data going on after its rows", pngOf(3, 2, 8, 6, {}, rows + std::string(1 << 20, '\0')), ""},
        {"more image data after its rows", body + zorPngChunk("IDAT", deflated(rows)) + iend, ""},
        {"image data after a text", body + text + zorPngChunk("IDAT", deflated(rows)) + iend, ""},
        {"no image data after its rows", body + zorPngChunk("IDAT", "") + iend, ""},
        {"text after its rows", body + text + iend, ""},
        {"text of a wrong checksum after its rows", body + bad_text + iend, ""},
        {"palette after its rows", body + palette + iend, ""},
        {"palette after the rows of a grey image", after(grey, palette), ""},
        {"two palettes after its rows", after(rgba, palette + palette), ""},
        // A second palette is refused wherever it is, before its data is
        // read, as libpng refuses it.
        {"second palette after the rows of a palette image", after(indexed, palette), kDuplicate, true},
        {"second palette after the rows of a colour image", after(paletteFirst(rgb), palette), kDuplicate, true},
        {"second palette after the rows of a grey image", after(paletteFirst(grey), palette), kDuplicate, true},
        {"second palette of a wrong checksum after its rows", after(indexed, bad_palette), kDuplicate, true},
        {"second palette after a text after its rows", after(indexed, text + palette), kDuplicate, true},
        {"transparency after the rows of a palette image", after(indexed, zorPngChunk("tRNS", "\x10")), ""},
        {"image data of a wrong checksum after its rows", body + bad_idat + iend, "damaged PNG file (IDAT: CRC error)"},
        {"unknown critical chunk after its rows", body + zorPngChunk("ABCD", "x") + iend,
         "damaged PNG file (ABCD: unknown critical chunk)"},
        {"second header after its rows", body + rgba.substr(8, 25) + iend, "damaged PNG file (IHDR: out of place)",
         true},
        {"chunk of no name after its rows", body + zorPngChunk("AB1D", "x") + iend,
         "damaged PNG file (invalid chunk type)"},
        {"cut in its end chunk", rgba.substr(0, rgba.size() - 2), "PNG file cut short"},
        // An index past a palette of two colours.
        {"index past its palette", pngOf(3, 2, 8, 3, {palette}, plainRows(2, 3)), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir_.write("w.png", c.file);
        ALLEGRO_BITMAP_mptr ours;
        const std::string error = decode("w.png", 0, ours);
        EXPECT_EQ(c.error.empty(), static_cast<bool>(ours));
        EXPECT_EQ(0u, error.find(c.error.empty() ? "" : "can't read image " + path + ": " + c.error)) << error;
        // The addon refuses the others too, but its loader leaks a row on
        // a file that fails in its pixels, so it is asked only of those
        // that open or fail after them.
        if (c.error.empty()) {
            ALLEGRO_BITMAP_mptr addon(addonBitmap(path, 0));
            ASSERT_TRUE(addon);
            EXPECT_EQ("", zorBitmapDifference(ours.get(), addon.get()));
        } else if (c.ends_in_error) {
            ALLEGRO_BITMAP_mptr addon(addonBitmap(path, 0));
            EXPECT_FALSE(addon);
        }
    }
}

// A PNG file's image data is read up to its last row, and no further:
// libpng's reader would go on to the end of the data's stream, inflating
// all of it (a file of 4 MB whose stream goes on with 4 GB of zeros takes
// it 20 seconds), or refuse a stream that has not ended after the rows.
// Here what follows the rows would fail or warn if inflated, or take long.
// Each file opens, with no warning, with the pixels the addon gives for the
// same rows in a stream that ends after them; the chunks after the rows
// are still checked to the end chunk (PngFilesOpenAsTheAddonOpensThem).
TEST_F(WorldImageTest, PngImageDataIsReadOnlyAsFarAsItsLastRow) {
    static std::string warning;
    const DaxWorldImageHook saved = daxSetWorldImageHook(
        [](const DaxWorldImage&, const char* text) { warning = text; });
    ZorPngKind interlaced;
    interlaced.interlaced = true;
    ZorPngKind interlaced_grey;
    interlaced_grey.interlaced = true;
    interlaced_grey.colour_type = 0;
    interlaced_grey.depth = 16;
    const struct {
        const char* what;
        ZorPngParts parts;
    } images[] = {
        {"rgba", zorPngParts(19, 11, ZorPngKind())},
        // Odd height: the last pass reads no pixels of the last row.
        {"interlaced of odd height", zorPngParts(19, 11, interlaced)},
        {"interlaced grey 16 bits of even height", zorPngParts(8, 12, interlaced_grey)},
    };
    for (const auto& image : images) {
        const ZorPngParts& parts = image.parts;
        const std::string tail = zorPngZerosTail(parts, uint64_t(16) << 20);
        const struct {
            const char* what;
            std::string file;
        } cases[] = {
            {"the stream not ended", zorPngOfParts(parts, {parts.rows})},
            {"zeros after the rows", zorPngOfParts(parts, {parts.rows + tail})},
            {"zeros in chunks after the rows",
             zorPngOfParts(parts, {parts.rows, tail.substr(0, 9000), tail.substr(9000)})},
            {"no deflate data after the rows", zorPngOfParts(parts, {parts.rows, std::string(64, '\xff')})},
        };
        // The pixels as the addon gives them for a file without the zeros.
        dir_.write("plain.png", zorPngOfParts(parts, {parts.rows + zorPngZerosTail(parts, 0)}));
        ALLEGRO_BITMAP_mptr addon(addonBitmap(dir_.file("plain.png"), 0));
        ASSERT_TRUE(addon);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(image.what) + ", " + c.what);
            dir_.write("tail.png", c.file);
            warning = "?";
            ALLEGRO_BITMAP_mptr ours;
            EXPECT_EQ("", decode("tail.png", 0, ours));
            EXPECT_EQ("", warning);
            if (ours) {
                EXPECT_EQ("", zorBitmapDifference(ours.get(), addon.get()));
            }
        }
    }
    daxSetWorldImageHook(saved);
}

// A PNG file is read once, front to back, whatever chunks follow its rows:
// the check of its end goes on from where the rows' reading stopped (it
// went back to the file's start, reading it all twice). Files larger than
// the reader's buffer, so that a byte read again is read from the file
// again.
TEST_F(WorldImageTest, PngFilesAreReadOnce) {
    const uint32_t side = 256;
    std::string raw;
    uint32_t v = 1;
    for (uint32_t y = 0; y < side; ++y) {
        raw += '\0';
        for (uint32_t i = 0; i < side * 4; ++i) {
            v = v * 1103515245u + 12345u;
            raw += static_cast<char>(v >> 23);
        }
    }
    const std::string data = deflated(raw);
    std::string ihdr = zorPngHeader(side, side).substr(16, 13);
    ihdr[9] = 6;
    const std::string head = std::string("\x89PNG\r\n\x1a\n", 8) + zorPngChunk("IHDR", ihdr);
    std::string pieces;
    for (size_t at = 0; at < data.size(); at += 8192) pieces += zorPngChunk("IDAT", data.substr(at, 8192));
    const std::string text = zorPngChunk("tEXt", std::string("Comment\0", 8) + std::string(100000, 'z'));
    const std::string iend = zorPngChunk("IEND", "");
    const struct {
        const char* what;
        std::string file;
        std::string junk = "";  // after the end chunk: read only as far as the buffer holding it goes
    } cases[] = {
        {"one chunk of image data", head + zorPngChunk("IDAT", data) + iend},
        {"image data in pieces", head + pieces + iend},
        {"a long text after one chunk of image data", head + zorPngChunk("IDAT", data) + text + iend},
        {"a long text between pieces of image data", head + pieces + text + zorPngChunk("IDAT", "") + iend},
        {"bytes after its end", head + pieces + iend, std::string(140000, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir_.write("once.png", c.file + c.junk);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        DaxImageSource source;
        source.fd = fd;
        DaxImageReader reader(source, path.c_str());
        ALLEGRO_BITMAP_mptr bitmap(zorMemoryBitmap(side, side));
        DaxDecodeReport report;
        EXPECT_TRUE(daxDecodePng(reader, bitmap.get(), 0, report)) << report.error;
        EXPECT_GE(reader.bytesRead(), c.file.size());
        EXPECT_LE(reader.bytesRead(), c.file.size() + c.junk.size());
        ::close(fd);
    }
}

// A run that meets its deadline while a file is decoded stops with the
// file's name and the time the run really took, read as the error is
// raised once the decoder has given up, in every format. The clock moves
// 600 ms at each reading: the run starts, the file's buffer is read at
// 0.6 s, the decoder's next check comes at 1.2 s, past the limit of 1 s,
// and the error is raised at 1.8 s. That check is the row after the first
// for PNG and JPEG, but for the formats the addon decodes, which reads the
// small file at once, the one after its loader: its work between two reads
// of the file is seen only there.
TEST_F(WorldImageTest, ADecodePastItsDeadlineNamesTheFileAndTheTimeTaken) {
    DaxLua lua;
    lua.init();
    lua.budget().setTimeLimit(1000);
    for (const char* what :
         {"png rgba", "jpeg baseline", "bmp 24 bits", "pcx 24 bits", "tga rle true colour", "webp lossy"}) {
        const ZorImageFile f = made(what);
        SCOPED_TRACE(f.what);
        const std::string path = dir_.write("slow" + f.ext, f.bytes);
        DaxWorldImage image;
        ASSERT_TRUE(image.open(("slow" + f.ext).c_str()));
        TestStepClock clock(600);
        DaxLuaBudget::Run run(lua.budget());
        ALLEGRO_BITMAP_mptr bitmap;
        EXPECT_EQ("stopped after 1.8 seconds while reading image " + path +
                      ", the longest one run may take is 1.0 seconds (a file too large or too complex?)",
                  raisedBy([&] { bitmap.reset(image.decode(0, kDaxMaxImagePixels)); }));
        EXPECT_FALSE(bitmap);
    }
}

// A file of the program's own settings is read the same way, wherever it
// is, but only when it is a regular file; its bitmap is of the caller's
// kind.
TEST_F(WorldImageTest, SettingFilesAreReadTheSameWay) {
    const ZorImageFile f = made("jpeg progressive");
    const std::string path = dir_.write("back.jpg", f.bytes);
    {
        DaxWorldImage image;
        image.openSettingFile(path);
        EXPECT_EQ(f.w, image.width());
        ALLEGRO_BITMAP_mptr bitmap(image.decodeForDisplay(0, kDaxMaxImagePixels));
        ALLEGRO_BITMAP_mptr addon(addonBitmap(path, 0));
        EXPECT_EQ("", zorBitmapDifference(bitmap.get(), addon.get()));
    }
    const std::string huge = dir_.write("huge.tga", claiming(made("tga true colour"), 65535, 65535));
    const std::string fifo = dir_.file("fifo.png");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {huge, "image " + huge + " of 65535x65535 pixels is too large: at most 16777216 pixels"},
        {fifo, "can't read image " + fifo + ": not a regular file"},
        {dir_.file("gone.png"), "can't read image " + dir_.file("gone.png") + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error, raisedBy([&] {
                      DaxWorldImage image;
                      image.openSettingFile(c.path);
                      ALLEGRO_BITMAP_mptr bitmap(image.decodeForDisplay(0, kDaxMaxImagePixels));
                  }));
    }
    ::unlink(fifo.c_str());
}

// The memory a step took at its peak: what the process held at most while
// it ran beyond what it held before (Linux's count, so that whatever a
// library allocates shows, in both builds).
template <typename Step>
uint64_t peakOf(Step&& step) {
    EXPECT_TRUE(zorResetResidentPeak());
    const uint64_t before = zorResidentBytes();
    step();
    const uint64_t peak = zorResidentPeakBytes();
    return peak > before ? peak - before : 0;
}

// World images opened by a script, as a trigger opens them: its limits,
// its memory (256 MB) and the clock the test moves.
class WorldImageRunTest : public WorldImageTest {
protected:
    void SetUp() override {
        WorldImageTest::SetUp();
        lua_.init();
        lua_.budget().setInstructionLimit(10000000);
        lua_.budget().setTimeLimit(2000);
    }
    void TearDown() override {
        lua_.close();
        dax_bitmaps.clear();
        EXPECT_EQ(0u, DaxLuaBudget::keptBytes());
        WorldImageTest::TearDown();
    }

    // Runs open_file(name): "" when it opened, else the run's error. The
    // sheet is let go after.
    std::string openFile(const std::string& name) {
        dir_.write("t.lua", "open_file('" + name + "')\n");
        const int rc = lua_.run_script("t.lua", false);
        daxLuaReleaseBitmapFile();
        return rc == 0 ? "" : lua_.lastError();
    }

    DaxLua lua_;
};

// Every field of each format that claims a size (each PNG chunk's length,
// an ICC profile's, JPEG segments' lengths, a frame's components and its
// restart interval, a BMP's offset, colours and sizes, a PCX file's bytes a
// line and planes, a TGA file's id and colour map, and the image's size of
// each kind) at 64 MiB, 256 MiB, 1 GiB and 2 GiB - 1, in a file that ends
// soon after, made here. Each is refused at once, with why and the file's
// name, or opens (a field the decoder does not read, a profile longer than
// libpng takes) without taking anything near the claim: libpng allocated
// and cleared a pCAL or sCAL chunk's claim before reading it (2 GiB for a
// file of 57 bytes, unseen by the run's limits), the addon's loaders read
// a PCX or TGA file's missing lines to the last one, and read a 24-bit
// BMP's rows past the file's end from after the colours it claims, as
// black. The memory each took is checked: the image of the header's size,
// locked in the addon's format and its indices where its size is within
// the bound, else a few megabytes.
TEST_F(WorldImageRunTest, ClaimsPastTheFileAreRefusedWithinTheRunsLimits) {
    TestStepClock clock(1);
    for (const ZorClaimingFile& f : zorClaimingFiles()) {
        SCOPED_TRACE(f.what);
        const std::string name = "claim" + f.ext;
        const std::string path = dir_.write(name, f.bytes);
        std::string error;
        const uint64_t peak = peakOf([&] { error = openFile(name); });
        const int64_t pixels = int64_t(f.w) * f.h;
        if (pixels > kDaxMaxImagePixels) {
            EXPECT_NE(std::string::npos, error.find("image " + path + " of " + std::to_string(f.w) + "x" +
                                                    std::to_string(f.h) + " pixels is too large"))
                << error;
        } else if (f.reason.empty()) {
            EXPECT_EQ("", error);
        } else {
            EXPECT_NE(std::string::npos, error.find("can't read image " + path + ": " + f.reason)) << error;
        }
        const uint64_t image = pixels > kDaxMaxImagePixels ? 0 : uint64_t(pixels) * 4;
        EXPECT_LE(peak, image * 7 / 2 + (uint64_t(24) << 20)) << error;
        EXPECT_EQ(0u, DaxLuaBudget::keptBytes());
    }
}

// What a decoder allocates counts against the script's memory while it
// decodes, beside the sheet it makes (kept while it is open): libjpeg's
// coefficients of a whole progressive image, the addon's copy of the image
// in its own pixel format and a coded BMP's indices, libpng's blocks (a
// pCAL chunk it would keep, which it skips when there is no room for it).
// With room for both the file opens; with room only for the sheet it is
// refused with the memory limit's error, naming the file.
TEST_F(WorldImageRunTest, DecodersTakeTheirMemoryFromTheScripts) {
    ZorJpegKind progressive;
    progressive.progressive = true;
    const std::string png = zorPngFile(64, 64, ZorPngKind());
    // A linear equation (0) of two parameters, the second 6 MB of digits.
    const std::string pcal = zorPngChunk(
        "pCAL", std::string("x\0\0\0\0\0\0\0\0\x01\0\x02u\0" "1\0", 16) + std::string(6 << 20, '2'));
    // Sheets of 4 MB, each of whose decoders takes 3 MB more or above.
    const struct {
        const char* what;
        std::string name;
        std::string bytes;
    } cases[] = {
        {"progressive jpeg", "p.jpg", zorJpegFile(1024, 1024, progressive)},
        {"tga", "t.tga", zorTgaFile(1024, 1024, 2, 32)},
        {"rle bmp", "r.bmp", zorBmpFile(1024, 1024, 8, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir_.write(c.name, c.bytes);
        lua_.budget().setMemoryLimit(size_t(16) << 20);
        EXPECT_EQ("", openFile(c.name));
        lua_.budget().setMemoryLimit(size_t(6) << 20);
        const std::string error = openFile(c.name);
        EXPECT_NE(std::string::npos,
                  error.find("not enough memory: a script may use at most 6 MB (open_file would keep "))
            << error;
        EXPECT_EQ(error.size() - std::string(": reading image " + path).size(),
                  error.rfind(": reading image " + path))
            << error;
    }
    // A pCAL chunk of 6 MB, after the pixels' header: libpng skips it
    // when the script has no room for it, and the file opens.
    static std::string warning;
    const DaxWorldImageHook saved =
        daxSetWorldImageHook([](const DaxWorldImage&, const char* text) { warning = text; });
    dir_.write("c.png", png.substr(0, 33) + pcal + png.substr(33));
    for (size_t limit : {size_t(64) << 20, size_t(4) << 20}) {
        lua_.budget().setMemoryLimit(limit);
        warning = "?";
        EXPECT_EQ("", openFile("c.png"));
        EXPECT_EQ(limit < (size_t(6) << 20) ? "pCAL: out of memory" : "", warning);
    }
    daxSetWorldImageHook(saved);
    lua_.budget().setMemoryLimit(kDaxLuaMemoryLimit);
}

// Allegro's image addon, on its own: the blocks it takes at most at once
// while it loads each kind of BMP, PCX and TGA file it reads, of a few
// sizes, keep within the bitmap it returns and what the header check
// takes for it from the script's memory beforehand.
TEST(ImageHeaderTest, TheAddonTakesNoMoreThanItsHeaderSays) {
    zorInitAllegro();
    static std::map<void*, size_t> blocks;
    static size_t held = 0, peak = 0;
    struct Meter {
        static void* take(void* p, size_t n) {
            if (p) {
                blocks[p] = n;
                held += n;
                if (held > peak) peak = held;
            }
            return p;
        }
        static void give(void* p) {
            auto it = blocks.find(p);
            if (it == blocks.end()) return;
            held -= it->second;
            blocks.erase(it);
        }
        static void* malloc(size_t n, int, const char*, const char*) { return take(std::malloc(n), n); }
        static void free(void* p, int, const char*, const char*) {
            give(p);
            std::free(p);
        }
        static void* realloc(void* p, size_t n, int, const char*, const char*) {
            give(p);
            return take(std::realloc(p, n), n);
        }
        static void* calloc(size_t c, size_t n, int, const char*, const char*) { return take(std::calloc(c, n), c * n); }
    };
    ALLEGRO_MEMORY_INTERFACE meter = {Meter::malloc, Meter::free, Meter::realloc, Meter::calloc};
    TempDir dir;
    for (const int side : {19, 700}) {
        const std::string kinds[] = {
            zorBmpFile(side, side + 3, 8),    zorBmpFile(side, side + 3, 24), zorBmpFile(side, side + 3, 32, 3, 124),
            zorBmpFile(side, side + 3, 16, 3), zorBmpFile(side, side + 3, 8, 1), zorBmpFile(side, side + 3, 4, 2),
            zorPcxFile(side, side + 3, 8),    zorPcxFile(side, side + 3, 24), zorTgaFile(side, side + 3, 2, 32),
            zorTgaFile(side, side + 3, 2, 24, true), zorTgaFile(side, side + 3, 1, 8, true)};
        const char* const exts[] = {".bmp", ".bmp", ".bmp", ".bmp", ".bmp", ".bmp",
                                    ".pcx", ".pcx", ".tga", ".tga", ".tga"};
        for (size_t i = 0; i < sizeof exts / sizeof exts[0]; ++i) {
            SCOPED_TRACE(std::to_string(side) + " " + exts[i] + " " + std::to_string(i));
            DaxImageHeader header;
            std::string why;
            const std::string& bytes = kinds[i];
            ASSERT_TRUE(daxParseImageHeader(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                            (std::string("i") + exts[i]).c_str(), header, why));
            EXPECT_LE(header.min_file_bytes, bytes.size());
            ALLEGRO_FILE* file = al_fopen(dir.write(std::string("i") + exts[i], bytes).c_str(), "rb");
            ASSERT_NE(nullptr, file);
            DaxNewBitmapFlagsSaver saver;
            al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
            held = peak = 0;
            al_set_memory_interface(&meter);
            ALLEGRO_BITMAP_mptr bitmap(al_load_bitmap_flags_f(file, exts[i], 0));
            al_set_memory_interface(nullptr);
            al_fclose(file);
            ASSERT_TRUE(bitmap);
            EXPECT_LE(peak, 4 * uint64_t(header.width) * uint64_t(header.height) + 4096 + header.decoder_bytes);
            blocks.clear();
        }
    }
}

}  // namespace
