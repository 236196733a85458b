// Image files a world names: their format and size read from the file's own
// header before a pixel is decoded, so that a small file claiming a huge
// image is refused before the decoder asks for gigabytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dax2/dax_file.h"

struct ALLEGRO_BITMAP;

// The formats a world's images may have. Both are lossless, so the exact
// colours that map images and colour keys rely on survive, and both begin
// with a signature, so the format never depends on a name's extension.
enum class DaxImageFormat { kPng, kBmp };

struct DaxImageHeader {
    DaxImageFormat format = DaxImageFormat::kPng;
    int64_t width = 0;
    int64_t height = 0;
    // The length the file needs at least for the pixels the header gives
    // (a BMP's; 0 for a PNG, whose data is checked as it is read).
    uint64_t min_file_bytes = 0;
};

// The most bytes of a file's start that daxParseImageHeader looks at.
constexpr size_t kDaxImageHeaderBytes = 64;

// Reads format and size from the first size bytes of an image file (fewer
// than a header needs is a truncated header). False, with why set to a short
// phrase, for a file of another format or a header that is cut short,
// damaged or gives a side of 0 or one past 2^31 - 1; a BMP must store its
// pixels uncompressed (1, 4, 8, 16, 24 or 32 bits).
bool daxParseImageHeader(const unsigned char* data, size_t size, DaxImageHeader& out, std::string& why);

// An image file a world names, opened once (daxOpenWorldFile: inside the
// data folders, a regular file, never waiting) and sized by its header;
// decode reads the pixels from that same descriptor. Every error names the
// file as it was found.
class DaxWorldImage {
public:
    DaxWorldImage() = default;
    ~DaxWorldImage();
    DaxWorldImage(const DaxWorldImage&) = delete;
    DaxWorldImage& operator=(const DaxWorldImage&) = delete;

    // Opens name and reads its header. False for a name found nowhere (the
    // caller words that). Raises the reason of a refused name, and "can't
    // read image <path>: <why>" for a file that cannot be read or holds no
    // header of an accepted format.
    bool open(const char* name);

    const char* path() const { return file_.path; }
    DaxImageFormat format() const { return header_.format; }
    int64_t width() const { return header_.width; }
    int64_t height() const { return header_.height; }

    // Raises "image <path> of <w>x<h> pixels is too large: at most <max>
    // pixels" when the header's size is past max_pixels.
    void checkPixels(int64_t max_pixels) const;
    // Checks the size against max_pixels and the file against its header
    // (a PNG whole: chunks, checksums and image data; a BMP's length), then
    // decodes it (once) as a memory bitmap with Allegro's load flags.
    // Raises "can't read image <path>: <why>" for a damaged file, when the
    // decoder fails or when it gives a bitmap of another size than the
    // header's. The caller owns the bitmap.
    ALLEGRO_BITMAP* decode(int flags, int64_t max_pixels);

private:
    DaxWorldFile file_;
    DaxImageHeader header_;
};
