// Small memory bitmaps that tests make, save and read back: they need no
// display, so headless test programs can use them.
#pragma once

#include <allegro5/allegro.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

// One pixel's colour as 0..255 channels, comparable and printable in test
// messages.
struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

std::ostream& operator<<(std::ostream& os, const Rgba& c);

constexpr Rgba kClear{0, 0, 0, 0};
constexpr Rgba kBlack{0, 0, 0, 255};

// The colour of the pixel (x, y) of bmp.
Rgba pixel(ALLEGRO_BITMAP* bmp, int x, int y);

// "" when a and b have the same size and pixels, else where they differ
// first ("size 3x2 against 3x3", "pixel (1,0): (1,2,3,255) against
// (1,2,4,255)").
std::string zorBitmapDifference(ALLEGRO_BITMAP* a, ALLEGRO_BITMAP* b);

// A new w by h memory bitmap (null when Allegro cannot make it), its content
// as Allegro leaves it; the new-bitmap flags stay as they were. The caller
// destroys it.
ALLEGRO_BITMAP* zorMemoryBitmap(int w, int h);
// The same, cleared to fill.
ALLEGRO_BITMAP* zorMemoryBitmap(int w, int h, ALLEGRO_COLOR fill);

// Saves a w by h image whose pixel (x, y) is at(x, y) to path (the format
// from its ending); false when the bitmap cannot be made or saved.
bool zorSaveImage(const std::string& path, int w, int h, const std::function<ALLEGRO_COLOR(int, int)>& at);

// A PNG chunk of type: its length, type, data and checksum.
std::string zorPngChunk(const std::string& type, const std::string& data);
// The first 33 bytes of a PNG file of w by h pixels, 8-bit RGBA: the
// signature and the IHDR chunk with its checksum.
std::string zorPngHeader(uint32_t w, uint32_t h);
// Makes the header of the PNG file at path claim w by h pixels (with a
// checksum to match) while its pixels stay those saved: a small file that
// lies about its size. False when path holds no PNG.
bool zorClaimPngSize(const std::string& path, uint32_t w, uint32_t h);
