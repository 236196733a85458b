// Small image files of every format and kind a world's images come in, made
// here: BMP, PCX, TGA and DDS byte by byte, PNG and JPEG with libpng's and
// libjpeg's own writers; three small WebP files are kept as bytes. Each
// made file's pixels follow a pattern of its position, so that a row read
// twice or out of order shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One made file: what kind it is, the name ending its format is known by,
// its size and its bytes.
struct ZorImageFile {
    std::string what;  // "png palette + tRNS", "tga rle colour-mapped"...
    std::string ext;   // ".png", ".jpg", ".bmp", ".pcx", ".tga", ".webp", ".dds"
    int w = 0;
    int h = 0;
    std::string bytes;
    // Whether Allegro's image addon reads it as a memory bitmap: it takes
    // PCX files only of planes of bytes, no grey TGA without a colour map's
    // length, and DDS only into a display's bitmap.
    bool loads = true;
};

// Every kind of file the program reads, of each format.
std::vector<ZorImageFile> zorImageFiles();

// PNG files through libpng's writer. colour_type and depth as in IHDR;
// palette entries (colour type 3) and transparency (tRNS: alpha of the
// first entries of a palette, or one colour key for grey and RGB) are made
// from the pattern; gamma > 0 writes a gAMA chunk, srgb an sRGB one.
struct ZorPngKind {
    int colour_type = 6;
    int depth = 8;
    bool interlaced = false;
    bool transparency = false;
    double gamma = 0;
    bool srgb = false;  // an sRGB chunk
};
std::string zorPngFile(int w, int h, const ZorPngKind& kind);

// A PNG file of zorPngFile in parts, to build files whose image data goes
// on after their rows: the chunks before the image data, the rows as a
// zlib stream flushed whole (every row can be inflated from it, and what
// follows needs none of it) but not ended, and the chunks after.
struct ZorPngParts {
    std::string before;
    std::string rows;
    std::string after;
    uint32_t rows_adler = 1;  // the zlib checksum of the raw rows
};
ZorPngParts zorPngParts(int w, int h, const ZorPngKind& kind);
// What ends the rows' stream after zeros bytes of zeros: gigabytes of them
// take megabytes, made of one piece repeated.
std::string zorPngZerosTail(const ZorPngParts& parts, uint64_t zeros);
// The file of the parts with IDAT chunks of image_data between them.
std::string zorPngOfParts(const ZorPngParts& parts, const std::vector<std::string>& image_data);

// JPEG files through libjpeg's writer.
struct ZorJpegKind {
    bool grey = false;
    bool progressive = false;
    bool arithmetic = false;
    int restart_rows = 0;        // restart markers every this many MCU rows
    bool subsampled = true;      // 4:2:0; false keeps every chroma sample
    bool jfif = true;            // a JFIF marker first, else an Exif one
    size_t extra_marker = 0;     // bytes of an APP marker before the frame
    // Progressive with each coefficient of each component in scans of its
    // own: n scans each when n, the first without the n-1 lowest bits and
    // each later one adding a bit (192 n scans for three components; 11
    // is the most libjpeg writes, 2,112 scans).
    int coefficient_scans = 0;
};
std::string zorJpegFile(int w, int h, const ZorJpegKind& kind);

// A BMP file: bits a pixel (1, 4, 8 with a palette; 16, 24, 32), its
// compression (0 none, 1 RLE8, 2 RLE4, 3 bit masks), the info header's size
// (12 for OS/2's, 40, 108 or 124) and the row order.
std::string zorBmpFile(int w, int h, int bits, int compression = 0, int info_size = 40, bool top_down = false);

// A PCX file, run-length coded as every PCX is: 1 bit (two colours), 4 bits
// (four planes of one bit, the header's palette), 8 bits (palette at the
// end; the pixels use its first colours entries, all when 0) or 24 bits
// (three planes).
std::string zorPcxFile(int w, int h, int bits, int colours = 0);

// A TGA file: type 1 (colour-mapped), 2 (true colour) or 3 (grey), run-
// length coded or not; bits a pixel of the data (8 for types 1 and 3; 16,
// 24 or 32 for type 2); origin at the top or, as usual, at the bottom.
std::string zorTgaFile(int w, int h, int type, int bits, bool rle = false, bool top_origin = false);

// A DDS file of one level of DXT1 blocks.
std::string zorDdsFile(int w, int h);

// Writes big-endian or little-endian numbers into s at at.
void zorPutBe32(std::string& s, size_t at, uint32_t v);
void zorPutLe(std::string& s, size_t at, uint32_t v, int bytes);

// A file in which one field claims a size (a chunk's or a segment's length,
// a count, an offset, the image's own size) and that ends soon after it,
// long before what the field claims would.
struct ZorClaimingFile {
    std::string what;  // "png pCAL chunk length", "bmp colours of 24 bits"...
    std::string ext;
    uint64_t claim = 0;  // the bytes the field claims (a field of 16 bits its most)
    int w = 0;           // the size the header gives
    int h = 0;
    std::string bytes;
    // What the program says of it after "can't read image <path>: " (the
    // start of it); "" when it opens. An image larger than the program's
    // bound is refused as too large before this is asked.
    std::string reason;
};

// The sizes a field claims in zorClaimingFiles: 64 MiB, 256 MiB, 1 GiB and
// 2 GiB - 1.
extern const uint64_t kZorClaims[4];

// Each field that claims a size in PNG, JPEG, BMP, PCX and TGA files, at
// each of kZorClaims (a field of 16 bits once, at its most): every PNG
// chunk's length, before and after the pixels, and an ICC profile's; a
// JPEG segment's length, its frame's components and its restart interval;
// a BMP's offset of its pixels, count of colours, header size, image and
// file size; a PCX file's bytes a line and planes; a TGA file's id and
// colour map lengths; and each format's image size (the bytes of its
// pixels, 4 a pixel), of baseline and progressive JPEG, stored and coded
// BMP and TGA, PCX of one and three planes.
std::vector<ZorClaimingFile> zorClaimingFiles();
