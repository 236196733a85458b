// Image files a world names: their format and size read from the file's own
// header before a pixel is decoded, so that a small file claiming a huge
// image is refused before the decoder asks for gigabytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dax2/dax_file.h"

struct ALLEGRO_BITMAP;

// The formats of Allegro's image addon, which the program reads. PNG and
// JPEG are decoded by libpng and libjpeg themselves (dax_image_decode.h);
// BMP, PCX, TGA, WebP and DDS by the addon, once their header is checked
// (the addon reads DDS only into a bitmap of the display, so a world's
// image of it is refused as it always was).
enum class DaxImageFormat { kPng, kJpeg, kBmp, kPcx, kTga, kWebp, kDds };
// The format's usual name: "PNG", "JPEG", "BMP" ...
const char* daxImageFormatName(DaxImageFormat format);

struct DaxImageHeader {
    DaxImageFormat format = DaxImageFormat::kPng;
    int64_t width = 0;
    int64_t height = 0;
    // The length the file needs at least for the pixels the header gives,
    // for the formats Allegro's addon decodes, whose loaders take a file
    // that ends early without a word (a BMP's stored rows) or go on
    // reading past its end to the last row (PCX, TGA): a BMP's stored
    // rows from where the addon reads them, a PCX file's coded lines and
    // a TGA file's stored or coded pixels, each as short as they can be;
    // 0 for the others, whose decoders refuse a file that ends early.
    uint64_t min_file_bytes = 0;
    // What the addon's loader allocates besides the bitmap it returns, at
    // most (BMP, PCX, TGA of a kind it reads): the bitmap locked in its
    // own pixel format, a coded image's indices, a line. It is taken from
    // the memory of the script run that reads a world's file while the
    // loader works, as libpng's and libjpeg's blocks are as they ask.
    uint64_t decoder_bytes = 0;
    // The longest the file may be, 0 for no bound: Allegro's WebP loader
    // reads a whole file into memory before it decodes it, so its length
    // must follow the header's size too.
    uint64_t max_file_bytes = 0;
};

// Reads format and size of the image file whose bytes are data (size of
// them: a JPEG's frame may lie anywhere in the file). The format is the one
// Allegro's image addon finds in the content, else the one the extension
// of name gives (.png, .jpg, .jpeg, .bmp, .pcx, .tga, .webp, .dds in any
// case; a TGA has no signature). False, with why set to a short phrase, for a file of
// another format or one whose header is cut short, damaged or gives a side
// of 0 or past the format's range.
bool daxParseImageHeader(const unsigned char* data, size_t size, const char* name, DaxImageHeader& out,
                         std::string& why);

// An image file, opened once and sized by its header; decode reads the
// pixels from that same descriptor. A world's image is opened by the name
// the world gives (daxOpenWorldFile: inside the data folders, a regular
// file, never waiting), one of the program's settings by its path. Every
// error names the file as it was found.
class DaxWorldImage;

// Sees each image file decoded (a world's or a setting's), with what its
// decoder warned of ("" for nothing), for a program that reports what a
// world opened (the world checker). One hook at a time; returns the one
// before, null for none.
using DaxWorldImageHook = void (*)(const DaxWorldImage& image, const char* warning);
DaxWorldImageHook daxSetWorldImageHook(DaxWorldImageHook hook);

class DaxWorldImage {
public:
    DaxWorldImage() = default;
    ~DaxWorldImage();
    DaxWorldImage(const DaxWorldImage&) = delete;
    DaxWorldImage& operator=(const DaxWorldImage&) = delete;

    // Opens name and reads its header. False for a name found nowhere (the
    // caller words that). Raises the reason of a refused name, and "can't
    // read image <path>: <why>" for a file that cannot be read or holds no
    // header of a format the program reads.
    bool open(const char* name);
    // Opens the file at path (found by the caller in the program's own
    // folders) and reads its header: it must be a regular file. Raises "can't
    // read image <path>: <why>" for one that cannot be opened or read.
    void openSettingFile(const std::string& path);

    const char* path() const { return file_.path; }
    DaxImageFormat format() const { return header_.format; }
    int64_t width() const { return header_.width; }
    int64_t height() const { return header_.height; }

    // Raises "image <path> of <w>x<h> pixels is too large: at most <max>
    // pixels" when the header's size is past max_pixels.
    void checkPixels(int64_t max_pixels) const;
    // Checks the size against max_pixels, then decodes the file once, with
    // Allegro's load flags (0 or ALLEGRO_NO_PREMULTIPLIED_ALPHA), as a
    // memory bitmap. Raises "can't read image <path>: <why>" for a damaged
    // file, when the decoder fails or when it gives a bitmap of another
    // size than the header's. The caller owns the bitmap.
    ALLEGRO_BITMAP* decode(int flags, int64_t max_pixels);
    // The same as a bitmap of the caller's new-bitmap flags (a video
    // bitmap when a display is current, as al_load_bitmap would give).
    ALLEGRO_BITMAP* decodeForDisplay(int flags, int64_t max_pixels);
    // Decoding checks the limits of the open script run as it goes and
    // raises the run's error, naming the file, past one. A caller's own
    // long work on the decoded pixels (a pass over them) checks them the
    // same way, between pieces small enough that a run stops soon after
    // its deadline.
    void checkRunLimits() const;

private:
    void readHeader();
    ALLEGRO_BITMAP* decodeAs(int flags, int64_t max_pixels, bool memory);

    DaxWorldFile file_;
    // A world's file: what its decoders allocate counts against the memory
    // of the script run that reads it.
    bool world_ = false;
    DaxImageHeader header_;
    // How far into the file its bytes were charged to the script run: the
    // header's reading and the decoder's share it, so that each byte of
    // the file is charged once.
    uint64_t charged_ = 0;
};
