// The header readers of world image files: format and size from the first
// bytes of a PNG or BMP file, and every other, cut short or damaged start
// refused with the reason.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dax2/dax_image_file.h"
#include "dax2/dax_ini.h"
#include "dax2/dax_lua_bitmap.h"
#include "dax2/dax_mptr.h"
#include "support/allegro_env.h"
#include "support/bitmaps.h"
#include "support/dax_probe.h"
#include "support/temp_dir.h"

namespace {

void putLe(std::string& s, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        s[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
    }
}

// A BMP file's start: the file header and the first fields of an info
// header of info_size bytes (12: 16-bit sides, else 32-bit ones).
std::string bmpHeader(uint32_t info_size, uint32_t w, uint32_t h, uint32_t bpp = 24, uint32_t compression = 0) {
    std::string s(64, '\0');
    s[0] = 'B';
    s[1] = 'M';
    putLe(s, 10, 14 + info_size, 4);
    putLe(s, 14, info_size, 4);
    if (info_size == 12) {
        putLe(s, 18, w, 2);
        putLe(s, 20, h, 2);
        putLe(s, 24, bpp, 2);
    } else {
        putLe(s, 18, w, 4);
        putLe(s, 22, h, 4);
        putLe(s, 28, bpp, 2);
        putLe(s, 30, compression, 4);
    }
    return s;
}

TEST(ImageHeaderTest, HeadersGiveFormatAndSizeOrWhyNot) {
    const std::string png = zorPngHeader(300, 200);
    std::string not_ihdr = png;
    not_ihdr.replace(12, 4, "IDAT");
    std::string long_ihdr = png;
    long_ihdr[11] = 14;
    std::string bad_crc = png;
    bad_crc[19] = 99;  // the width changed after the checksum was made
    const struct {
        const char* what;
        std::string bytes;
        const char* why;  // "" when read
        DaxImageFormat format = DaxImageFormat::kPng;
        int64_t w = 0, h = 0;
    } cases[] = {
        {"png", png, "", DaxImageFormat::kPng, 300, 200},
        {"png widest", zorPngHeader(0x7fffffff, 1), "", DaxImageFormat::kPng, 0x7fffffff, 1},
        {"png and more", png + std::string(40, 'x'), "", DaxImageFormat::kPng, 300, 200},
        {"png width 0", zorPngHeader(0, 5), "PNG header giving a size of 0x5"},
        {"png height past 2^31-1", zorPngHeader(5, 0x80000000u), "PNG header giving a size of 5x2147483648"},
        {"png cut in the size", png.substr(0, 20), "truncated PNG header"},
        {"png without checksum", png.substr(0, 29), "truncated PNG header"},
        {"png signature only", png.substr(0, 8), "truncated PNG header"},
        {"png other chunk first", not_ihdr, "PNG file that does not begin with its IHDR chunk"},
        {"png longer IHDR", long_ihdr, "PNG file that does not begin with its IHDR chunk"},
        {"png wrong checksum", bad_crc, "PNG header with a wrong checksum"},
        {"bmp", bmpHeader(40, 5, 7), "", DaxImageFormat::kBmp, 5, 7},
        {"bmp top down", bmpHeader(40, 5, uint32_t(-7)), "", DaxImageFormat::kBmp, 5, 7},
        {"bmp top down lowest", bmpHeader(124, 5, 0x80000000u), "", DaxImageFormat::kBmp, 5, 2147483648},
        {"bmp v5", bmpHeader(124, 640, 480), "", DaxImageFormat::kBmp, 640, 480},
        {"bmp os/2", bmpHeader(12, 65535, 3), "", DaxImageFormat::kBmp, 65535, 3},
        {"bmp os/2 width 0", bmpHeader(12, 0, 3), "BMP header giving a size of 0x3"},
        {"bmp negative width", bmpHeader(40, uint32_t(-5), 7), "BMP header giving a size of -5x7"},
        {"bmp height 0", bmpHeader(40, 5, 0), "BMP header giving a size of 5x0"},
        {"bmp unknown header", bmpHeader(99, 5, 7), "BMP header of unknown size 99"},
        {"bmp huge header size", bmpHeader(0xffffffffu, 5, 7), "BMP header of unknown size 4294967295"},
        {"bmp cut", bmpHeader(40, 5, 7).substr(0, 25), "truncated BMP header"},
        {"bmp cut before compression", bmpHeader(40, 5, 7).substr(0, 33), "truncated BMP header"},
        {"bmp 1 bit", bmpHeader(40, 5, 7, 1), "", DaxImageFormat::kBmp, 5, 7},
        {"bmp 32 bits with masks", bmpHeader(40, 5, 7, 32, 3), "", DaxImageFormat::kBmp, 5, 7},
        {"bmp 7 bits", bmpHeader(40, 5, 7, 7), "BMP header giving 7 bits a pixel"},
        {"bmp os/2 0 bits", bmpHeader(12, 5, 7, 0), "BMP header giving 0 bits a pixel"},
        {"bmp run-length", bmpHeader(40, 5, 7, 8, 1), "compressed BMP file (the game reads uncompressed ones)"},
        {"bmp 24 bits with masks", bmpHeader(40, 5, 7, 24, 3),
         "compressed BMP file (the game reads uncompressed ones)"},
        {"bmp pixels in the header", bmpHeader(40, 5, 7).replace(10, 1, 1, '\x20'),
         "BMP header giving its pixels inside the header"},
        {"jpeg", std::string("\xff\xd8\xff\xe0\0\x10JFIF", 10),
         "neither a PNG nor a BMP image (the game reads only these)"},
        {"gif", "GIF89a\x01\0\x01\0", "neither a PNG nor a BMP image (the game reads only these)"},
        {"text", "not an image at all", "neither a PNG nor a BMP image (the game reads only these)"},
        {"B alone", "B", "neither a PNG nor a BMP image (the game reads only these)"},
        {"empty", "", "neither a PNG nor a BMP image (the game reads only these)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DaxImageHeader header;
        std::string why;
        const auto* data = reinterpret_cast<const unsigned char*>(c.bytes.data());
        const bool read = daxParseImageHeader(data, c.bytes.size(), header, why);
        EXPECT_EQ(c.why, why);
        EXPECT_EQ(c.why[0] == '\0', read);
        if (read) {
            EXPECT_EQ(c.format, header.format);
            EXPECT_EQ(c.w, header.width);
            EXPECT_EQ(c.h, header.height);
        }
    }
    // A BMP's pixels must be in the file: rows padded to 4 bytes after the
    // offset the header gives.
    DaxImageHeader header;
    std::string why;
    const std::string bmp = bmpHeader(40, 5, 7);
    ASSERT_TRUE(daxParseImageHeader(reinterpret_cast<const unsigned char*>(bmp.data()), bmp.size(), header, why));
    EXPECT_EQ(54u + 16u * 7u, header.min_file_bytes);
}

std::string deflated(const std::string& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    EXPECT_EQ(Z_OK, compress(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(raw.data()),
                             static_cast<uLong>(raw.size())));
    out.resize(size);
    return out;
}

// IHDR's data: size, bit depth, colour type, interlace.
std::string ihdr(uint32_t w, uint32_t h, int depth, int colour_type, int interlace = 0) {
    std::string d = zorPngHeader(w, h).substr(16, 13);
    d[8] = static_cast<char>(depth);
    d[9] = static_cast<char>(colour_type);
    d[12] = static_cast<char>(interlace);
    return d;
}

const std::string kSignature("\x89PNG\r\n\x1a\n", 8);

// A PNG file of its chunks, IEND added.
std::string pngOf(const std::vector<std::string>& chunks) {
    std::string file = kSignature;
    for (const std::string& c : chunks) file += c;
    return file + zorPngChunk("IEND", "");
}

// Rows of filter byte 0 and bytes pixel bytes each.
std::string plainRows(int rows, int bytes, char pixel = '\x40') {
    std::string raw;
    for (int r = 0; r < rows; ++r) raw += '\0' + std::string(static_cast<size_t>(bytes), pixel);
    return raw;
}

// The whole file is checked before the decoder sees it, so that every PNG
// the decoder would fail on in its pixels (where Allegro's loader leaks a
// row) is refused first, with what is wrong with it.
TEST(WorldImageTest, PngFilesAreCheckedWholeBeforeDecoding) {
    zorInitAllegro();
    TempDir dir;
    const std::vector<std::string> saved_search = dax_config.search_path_;
    dax_config.search_path_ = {dir.path()};
    const std::string rgba = zorPngChunk("IHDR", ihdr(3, 2, 8, 6));
    const std::string rows = plainRows(2, 12);
    // Adam7 of 3 x 3 RGBA: passes 1, 4, 5, 6 and 7 hold 1x1, 1x1, 2x1, 1x2
    // and 3x1 pixels.
    const std::string adam7 = plainRows(1, 4) + plainRows(1, 4) + plainRows(1, 8) + plainRows(2, 4) + plainRows(1, 12);
    std::string bad_crc = zorPngChunk("IDAT", deflated(rows));
    bad_crc[bad_crc.size() - 1] ^= 1;
    std::string bad_zlib = deflated(rows);
    bad_zlib[bad_zlib.size() / 2] ^= 0x55;
    std::string bad_filter = rows;
    bad_filter[13] = 5;
    const std::string idat = deflated(rows);
    const std::string large = deflated(plainRows(200, 1200));
    const std::string palette = zorPngChunk("PLTE", std::string("\0\0\0\xff\0\xff", 6));
    const struct {
        const char* what;
        std::string file;
        const char* why;  // "" decodes
    } cases[] = {
        {"plain", pngOf({rgba, zorPngChunk("IDAT", idat)}), ""},
        // Inflates to many pieces from a few bytes of input, the last piece
        // only from the stream's checksum in a chunk of its own.
        {"large and uniform",
         pngOf({zorPngChunk("IHDR", ihdr(300, 200, 8, 6)), zorPngChunk("IDAT", large.substr(0, large.size() - 4)),
                zorPngChunk("IDAT", large.substr(large.size() - 4))}),
         ""},
        {"split data", pngOf({rgba, zorPngChunk("IDAT", idat.substr(0, 5)), zorPngChunk("IDAT", idat.substr(5))}), ""},
        {"interlaced", pngOf({zorPngChunk("IHDR", ihdr(3, 3, 8, 6, 1)), zorPngChunk("IDAT", deflated(adam7))}), ""},
        {"palette",
         pngOf({zorPngChunk("IHDR", ihdr(4, 1, 1, 3)), palette, zorPngChunk("IDAT", deflated(plainRows(1, 1)))}), ""},
        {"16-bit grey", pngOf({zorPngChunk("IHDR", ihdr(3, 2, 16, 0)), zorPngChunk("IDAT", deflated(plainRows(2, 6)))}),
         ""},
        {"text chunk", pngOf({rgba, zorPngChunk("tEXt", std::string("a\0b", 3)), zorPngChunk("IDAT", idat)}), ""},
        {"bytes after IEND", pngOf({rgba, zorPngChunk("IDAT", idat)}) + "junk", ""},
        {"a byte short", pngOf({rgba, zorPngChunk("IDAT", deflated(rows.substr(0, rows.size() - 1)))}),
         "PNG image data shorter than its size"},
        {"a byte long", pngOf({rgba, zorPngChunk("IDAT", deflated(rows + "x"))}),
         "PNG image data that does not fit its size"},
        {"filter 5", pngOf({rgba, zorPngChunk("IDAT", deflated(bad_filter))}),
         "PNG image data that does not fit its size"},
        {"interlaced as plain", pngOf({zorPngChunk("IHDR", ihdr(3, 3, 8, 6)), zorPngChunk("IDAT", deflated(adam7))}),
         "PNG image data that does not fit its size"},
        {"stream past its end", pngOf({rgba, zorPngChunk("IDAT", idat + "xx")}),
         "PNG image data longer than its stream"},
        {"damaged stream", pngOf({rgba, zorPngChunk("IDAT", bad_zlib)}), "damaged PNG image data"},
        {"wrong checksum", pngOf({rgba, bad_crc}), "PNG chunk IDAT with a wrong checksum"},
        {"no data", pngOf({rgba}), "PNG image data shorter than its size"},
        {"no IEND", kSignature + rgba + zorPngChunk("IDAT", idat), "PNG file cut short"},
        {"cut in a chunk", (kSignature + rgba + zorPngChunk("IDAT", idat)).substr(0, 50), "PNG file cut short"},
        {"palette missing",
         pngOf({zorPngChunk("IHDR", ihdr(4, 1, 1, 3)), zorPngChunk("IDAT", deflated(plainRows(1, 1)))}),
         "PNG image data out of place"},
        {"palette too long",
         pngOf({zorPngChunk("IHDR", ihdr(4, 1, 1, 3)), zorPngChunk("PLTE", std::string(9, '\0')),
                zorPngChunk("IDAT", deflated(plainRows(1, 1)))}),
         "damaged PNG palette"},
        {"two palettes",
         pngOf(
             {zorPngChunk("IHDR", ihdr(4, 1, 1, 3)), palette, palette, zorPngChunk("IDAT", deflated(plainRows(1, 1)))}),
         "damaged PNG palette"},
        {"palette of grey",
         pngOf({zorPngChunk("IHDR", ihdr(3, 2, 8, 0)), palette, zorPngChunk("IDAT", deflated(plainRows(2, 3)))}),
         "damaged PNG palette"},
        {"data interrupted",
         pngOf({rgba, zorPngChunk("IDAT", idat.substr(0, 5)), zorPngChunk("tEXt", "a"),
                zorPngChunk("IDAT", idat.substr(5))}),
         "PNG image data out of place"},
        {"unknown critical chunk", pngOf({rgba, zorPngChunk("ABCD", "x"), zorPngChunk("IDAT", idat)}),
         "PNG chunk ABCD that the decoder does not know"},
        {"second header", pngOf({rgba, rgba, zorPngChunk("IDAT", idat)}),
         "PNG header of a kind the decoder does not know"},
        {"bit depth 3", pngOf({zorPngChunk("IHDR", ihdr(3, 2, 3, 0)), zorPngChunk("IDAT", idat)}),
         "PNG header of a kind the decoder does not know"},
        {"interlace 2", pngOf({zorPngChunk("IHDR", ihdr(3, 2, 8, 6, 2)), zorPngChunk("IDAT", idat)}),
         "PNG header of a kind the decoder does not know"},
        {"chunk type not letters", pngOf({rgba, zorPngChunk("ID1T", idat)}), "damaged PNG chunk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.write("i.png", c.file);
        DaxWorldImage image;
        std::string err;
        ALLEGRO_BITMAP_mptr bitmap;
        err = raisedBy([&] {
            ASSERT_TRUE(image.open("i.png"));
            bitmap.reset(image.decode(0, kDaxMaxImagePixels));
        }, "");
        EXPECT_EQ(c.why[0] ? "can't read image " + path + ": " + c.why : "", err);
        EXPECT_EQ(c.why[0] == '\0', static_cast<bool>(bitmap));
    }
    dax_config.search_path_ = saved_search;
}

void putLe32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}
void putLe16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>((v >> 8) & 0xff);
}

// A BMP file: the Windows info header (40 bytes) or the OS/2 one (12), a
// palette of the given bytes and the pixel bytes as stored.
std::string bmpFile(int32_t w, int32_t h, int bpp, const std::string& pixels, bool os2 = false,
                    const std::string& palette = "", uint32_t compression = 0) {
    std::string info;
    if (os2) {
        putLe32(info, 12);
        putLe16(info, static_cast<uint32_t>(w));
        putLe16(info, static_cast<uint32_t>(h));
        putLe16(info, 1);
        putLe16(info, static_cast<uint32_t>(bpp));
    } else {
        putLe32(info, 40);
        putLe32(info, static_cast<uint32_t>(w));
        putLe32(info, static_cast<uint32_t>(h));
        putLe16(info, 1);
        putLe16(info, static_cast<uint32_t>(bpp));
        putLe32(info, compression);
        putLe32(info, static_cast<uint32_t>(pixels.size()));
        putLe32(info, 2835);
        putLe32(info, 2835);
        putLe32(info, static_cast<uint32_t>(palette.size() / 4));
        putLe32(info, 0);
    }
    const uint32_t offset = static_cast<uint32_t>(14 + info.size() + palette.size());
    std::string file = "BM";
    putLe32(file, offset + static_cast<uint32_t>(pixels.size()));
    putLe32(file, 0);
    putLe32(file, offset);
    return file + info + palette + pixels;
}

// BMP files decode in each kind the header reader knows; one whose pixels
// are missing, which the decoder would take without a word, is refused
// with the file's name.
TEST(WorldImageTest, BmpFilesOfEachKindDecode) {
    zorInitAllegro();
    TempDir dir;
    const std::vector<std::string> saved_search = dax_config.search_path_;
    dax_config.search_path_ = {dir.path()};
    // 3 x 2 of 24 bits: rows of 9 bytes padded to 12, bottom row first.
    const std::string row24 = std::string("\0\0\xff\0\xff\0\xff\0\0", 9) + std::string(3, '\0');
    const std::string grey = std::string("\0\0\0\0\xff\xff\xff\0", 8);
    const struct {
        const char* what;
        std::string file;
        bool decodes;
    } cases[] = {
        {"24 bits", bmpFile(3, 2, 24, row24 + row24), true},
        {"top down", bmpFile(3, -2, 24, row24 + row24), true},
        {"32 bits", bmpFile(2, 2, 32, std::string(16, '\x40')), true},
        {"8-bit palette", bmpFile(4, 1, 8, std::string("\0\1\1\0", 4), false, grey), true},
        {"OS/2", bmpFile(3, 2, 24, row24 + row24, true), true},
        {"32 bits with masks",
         bmpFile(2, 2, 32, std::string(16, '\x40'), false, std::string("\0\0\xff\0\0\xff\0\0\xff\0\0\0", 12), 3), true},
        {"pixels cut", bmpFile(3, 2, 24, row24 + row24).substr(0, 77), false},
        {"no pixels", bmpFile(3, 2, 24, ""), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.write("i.bmp", c.file);
        DaxWorldImage image;
        ALLEGRO_BITMAP_mptr bitmap;
        const std::string err = raisedBy([&] {
            ASSERT_TRUE(image.open("i.bmp"));
            bitmap.reset(image.decode(0, kDaxMaxImagePixels));
        }, "");
        EXPECT_EQ(c.decodes ? "" : "can't read image " + path + ": BMP file cut short", err);
        EXPECT_EQ(c.decodes, static_cast<bool>(bitmap));
    }
    dax_config.search_path_ = saved_search;
}

}  // namespace
