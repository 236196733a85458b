// The header readers of world image files: format and size from the first
// bytes of a PNG or BMP file, and every other, cut short or damaged start
// refused with the reason.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "dax2/dax_image_file.h"
#include "support/bitmaps.h"

namespace {

void putLe(std::string& s, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        s[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
    }
}

// A BMP file's start: the file header and the first fields of an info
// header of info_size bytes (12: 16-bit sides, else 32-bit ones).
std::string bmpHeader(uint32_t info_size, uint32_t w, uint32_t h) {
    std::string s(64, '\0');
    s[0] = 'B';
    s[1] = 'M';
    putLe(s, 14, info_size, 4);
    if (info_size == 12) {
        putLe(s, 18, w, 2);
        putLe(s, 20, h, 2);
    } else {
        putLe(s, 18, w, 4);
        putLe(s, 22, h, 4);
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
        {"jpeg", std::string("\xff\xd8\xff\xe0\0\x10JFIF", 10), "neither a PNG nor a BMP image (the game reads only these)"},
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
}

}  // namespace
