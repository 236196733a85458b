/*
 * Builds image files in memory for tests of the image loaders. PNG and JPEG come from libpng and
 * libjpeg, BMP, PCX, TGA and DDS are laid out byte by byte, and WebP comes from fixed arrays.
 * Pixels of the generated formats come from colourAt, indexAt, greyAt and paletteEntry, pure
 * functions of position, so a test can recompute each expected pixel. zorImageFiles lists 19 by 11
 * samples of each variant, and zorClaimingFiles lists short files whose headers claim sizes from
 * kZorClaims, each with an expected reason. The PNG parts functions split a file so that a long
 * run of zeros can be spliced into its image data.
 */
#include "support/image_files.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs the definitions of stdio.h first.
#include <jpeglib.h>

#include "support/bitmaps.h"

namespace {

// Channels are ints; the generators below keep each one in 0..255 by masking.
struct Colour {
    int r, g, b, a;
};

// Colour and alpha of a true-colour pixel. Formats that code runs see the
// same colour three pixels wide, so that their runs are used.
Colour colourAt(int x, int y, bool runs = false) {
    // With runs, pixels 0-2 of a row share a colour and 3-5 the next, so x=4 is coloured as x=1.
    if (runs) x /= 3;
    // Each channel is masked to 0..255, and alpha varies too: colourAt(1,0) is (41,22,90,27).
    return {(x * 41 + y * 7) & 255, (y * 53 + x * 5 + 17) & 255, (x * y * 9 + 90) & 255, (x * 23 + y * 31 + 4) & 255};
}

int indexAt(int x, int y, int colours, bool runs = false) {
    if (runs) x /= 3;
    // Non-negative coordinates give an index in 0..colours-1: indexAt(3,1,4) is (3+3+1)%4 = 3.
    // colours must not be 0.
    return (x + 3 * y + (x * y) / 2) % colours;
}

// Alpha is always 255 here, so palette transparency comes only from tRNS; entry 1 is (48,94,242).
Colour paletteEntry(int i) { return {(i * 37 + 11) & 255, (i * 91 + 3) & 255, (255 - i * 13) & 255, 255}; }

int greyAt(int x, int y, bool runs = false) {
    const Colour c = colourAt(x, y, runs);
    // Grey is the average of red and green, truncated.
    return (c.r + c.g) / 2;
}

void appendLe(std::string& s, uint32_t v, int bytes) {
    // Appends the lowest bytes bytes of v, least significant first.
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}

// Bits of a row of small samples, the first in the highest bits.
class BitPacker {
public:
    // A byte is flushed only when held_ reaches exactly 8, so bits must divide 8: 1, 2, 4 or 8.
    explicit BitPacker(int bits) : bits_(bits) {}
    void put(unsigned v) {
        // Each value is cut to bits bits and shifted in below the earlier ones.
        acc_ = (acc_ << bits_) | (v & ((1u << bits_) - 1));
        held_ += bits_;
        if (held_ == 8) flush();
    }
    // A partial last byte gets zero low bits: 2-bit values 1, 2, 3 give 0x6c. out_ is emptied, so
    // the packer can start another row.
    std::string take() {
        if (held_ > 0) {
            acc_ <<= 8 - held_;
            flush();
        }
        std::string out;
        out.swap(out_);
        return out;
    }

private:
    void flush() {
        out_ += static_cast<char>(acc_ & 0xff);
        acc_ = 0;
        held_ = 0;
    }
    int bits_;
    unsigned acc_ = 0;
    int held_ = 0;
    std::string out_;
};

// ---- PNG

void pngWrite(png_structp png, png_bytep data, png_size_t n) {
    // libpng's write callback appends to the std::string given as the io pointer.
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}
// Nothing is buffered, so flushing has nothing to do.
void pngFlush(png_structp) {}

// Samples per pixel by PNG colour type: 2 is RGB, 4 grey and alpha, 6 RGBA; grey (0) and palette
// (3) have one.
int pngChannels(int colour_type) {
    switch (colour_type) {
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 1;
    }
}

// A sample of depth bits for channel c of pixel (x, y); 16-bit samples get
// a low byte of their own, so that a reader that rounds instead of dropping
// it shows.
unsigned pngSample(int x, int y, int c, int colour_type, int depth) {
    unsigned v8 = 0;
    if (colour_type == 0 || colour_type == 4) {
        // For grey types, channel 0 is the grey and channel 1 the alpha.
        v8 = c == 0 ? static_cast<unsigned>(greyAt(x, y)) : static_cast<unsigned>(colourAt(x, y).a);
    } else {
        const Colour k = colourAt(x, y);
        const int all[4] = {k.r, k.g, k.b, k.a};
        v8 = static_cast<unsigned>(all[c]);
    }
    // The high byte is the 8-bit value, so a 16-bit file shows the same image as its 8-bit kind
    // once the low byte is dropped.
    if (depth == 16) return (v8 << 8) | static_cast<unsigned>((x * 73 + y * 151 + c * 17) & 255);
    // Lower depths keep the top bits: grey 200 at depth 2 becomes 3.
    if (depth < 8) return v8 >> (8 - depth);
    return v8;
}

// Prepares every row first, then sets the header chunks and writes through pngWrite into out. A
// libpng error jumps back to the setjmp and yields an empty string.
std::string pngBytes(int w, int h, const ZorPngKind& k) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // rows owns the bytes until the write ends; row_ptrs point into strings that are not changed
    // afterwards, so the pointers stay valid.
    std::vector<std::string> rows(static_cast<size_t>(h));
    std::vector<png_bytep> row_ptrs(static_cast<size_t>(h));
    const int channels = pngChannels(k.colour_type);
    for (int y = 0; y < h; ++y) {
        std::string& row = rows[static_cast<size_t>(y)];
        // Below 8 bits one sample per pixel is packed, channel 0 or the palette index, as PNG
        // allows such depths only for grey and palette images.
        if (k.depth < 8) {
            BitPacker bits(k.depth);
            for (int x = 0; x < w; ++x) {
                bits.put(k.colour_type == 3 ? static_cast<unsigned>(indexAt(x, y, 1 << k.depth))
                                            : pngSample(x, y, 0, k.colour_type, k.depth));
            }
            row = bits.take();
        } else {
            for (int x = 0; x < w; ++x) {
                for (int c = 0; c < channels; ++c) {
                    // Palette images have one channel, so each pixel gets one index byte.
                    const unsigned v = k.colour_type == 3 ? static_cast<unsigned>(indexAt(x, y, 1 << k.depth))
                                                          : pngSample(x, y, c, k.colour_type, k.depth);
                    // 16-bit samples go high byte first, as PNG stores them.
                    if (k.depth == 16) row += static_cast<char>(v >> 8);
                    row += static_cast<char>(v & 0xff);
                }
            }
        }
        row_ptrs[static_cast<size_t>(y)] = reinterpret_cast<png_bytep>(&row[0]);
    }
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    png_color_16 key{};
    // libpng reports errors by longjmp to here; the partly written out is dropped and the caller
    // gets an empty string.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return "";
    }
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    // Size, depth, colour type and interlace come from the kind; compression and filter are the
    // defaults.
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), k.depth, k.colour_type,
                 k.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (k.colour_type == 3) {
        // A full palette: 2 entries at depth 1, 256 at depth 8.
        const int n = 1 << k.depth;
        for (int i = 0; i < n; ++i) {
            const Colour c = paletteEntry(i);
            palette.push_back({static_cast<png_byte>(c.r), static_cast<png_byte>(c.g), static_cast<png_byte>(c.b)});
            // tRNS covers the first half of the palette, rounded up: n=2 gives 1 entry and n=256
            // gives 128; the later entries stay opaque.
            if (k.transparency && i < (n + 1) / 2) alphas.push_back(static_cast<png_byte>((i * 61) & 255));
        }
        png_set_PLTE(png, info, palette.data(), n);
        if (k.transparency) png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
    } else if (k.transparency) {
        // The colour of the first pixel, which others share.
        key.gray = static_cast<png_uint_16>(pngSample(0, 0, 0, k.colour_type, k.depth));
        // libpng takes gray for grey images and red, green and blue for true colour, so both sets
        // are filled from pixel (0,0).
        key.red = key.gray;
        key.green = static_cast<png_uint_16>(pngSample(0, 0, 1, k.colour_type, k.depth));
        key.blue = static_cast<png_uint_16>(pngSample(0, 0, 2, k.colour_type, k.depth));
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    // A gamma of 0 writes no gAMA chunk.
    if (k.gamma > 0) png_set_gAMA(png, info, k.gamma);
    if (k.srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    // Header chunks first, then the rows (libpng handles the interlace passes), then IEND.
    png_write_info(png, info);
    png_write_image(png, row_ptrs.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// ---- JPEG

std::string jpegBytes(int w, int h, const ZorJpegKind& k) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates buffer and sets size as it writes; the bytes are copied out before the
    // buffer is freed at the end.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    // The colour space and component count must be set before jpeg_set_defaults, which reads them.
    cinfo.input_components = k.grey ? 1 : 3;
    cinfo.in_color_space = k.grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // Quality 90, with tables limited to baseline-compatible values.
    jpeg_set_quality(&cinfo, 90, TRUE);
    // The defaults give the first component 2x2 sampling; setting it to 1x1 means no component is
    // subsampled.
    if (!k.subsampled && !k.grey) {
        cinfo.comp_info[0].h_samp_factor = 1;
        cinfo.comp_info[0].v_samp_factor = 1;
    }
    // A progressive scan script; a coefficient_scans list set below replaces it.
    if (k.progressive) jpeg_simple_progression(&cinfo);
    std::vector<jpeg_scan_info> scans;
    if (k.coefficient_scans > 0) {
        // Each coefficient of each component alone, first without the
        // lowest bits and then a bit more in each scan.
        const int refine = k.coefficient_scans - 1;
        for (int pass = 0; pass <= refine; ++pass) {
            // Successive approximation: with coefficient_scans 3 (refine 2) the passes use Ah/Al
            // 0/2, 2/1 and 1/0. Each pass has 3 components times 64 coefficients, 576 scans in
            // all.
            const int ah = pass == 0 ? 0 : refine - pass + 1, al = refine - pass;
            for (int c = 0; c < 3; ++c) {
                // One component per scan, with a spectral range of just coef.
                for (int coef = 0; coef < 64; ++coef) scans.push_back({1, {c, 0, 0, 0}, coef, coef, ah, al});
            }
        }
        // scans lives until the function returns, past jpeg_finish_compress, so this pointer stays
        // valid.
        cinfo.scan_info = scans.data();
        cinfo.num_scans = static_cast<int>(scans.size());
    }
    cinfo.arith_code = k.arithmetic ? TRUE : FALSE;
    // A restart marker every that many MCU rows; 0 writes none.
    cinfo.restart_in_rows = k.restart_rows;
    cinfo.write_JFIF_header = k.jfif ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    // Markers must go between jpeg_start_compress and the first scanline. With JFIF off, no APP0
    // comes before this APP1.
    if (!k.jfif) {
        // An Exif block as cameras write it first: "Exif", two zero bytes
        // and an empty little-endian TIFF header.
        const std::string exif("Exif\0\0II*\0\x08\0\0\0\0\0", 16);
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()),
                          static_cast<unsigned>(exif.size()));
    }
    if (k.extra_marker > 0) {
        // An APP2 marker of that many filler bytes, after the other header markers.
        const std::string data(k.extra_marker, 'z');
        jpeg_write_marker(&cinfo, JPEG_APP0 + 2, reinterpret_cast<const JOCTET*>(data.data()),
                          static_cast<unsigned>(data.size()));
    }
    std::string row;
    while (cinfo.next_scanline < cinfo.image_height) {
        // next_scanline advances by one each call, so each pass builds and writes one row.
        const int y = static_cast<int>(cinfo.next_scanline);
        row.clear();
        for (int x = 0; x < w; ++x) {
            if (k.grey) {
                row += static_cast<char>(greyAt(x, y));
            } else {
                const Colour c = colourAt(x, y);
                row += static_cast<char>(c.r);
                row += static_cast<char>(c.g);
                row += static_cast<char>(c.b);
            }
        }
        JSAMPROW p = reinterpret_cast<JSAMPROW>(&row[0]);
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Copied out before libjpeg's memory buffer is released with free.
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return out;
}

// ---- PCX

// Run-length codes one plane of a scan line: a byte of the two top bits set
// counts the byte after it.
std::string pcxRuns(const std::string& line) {
    // Runs are capped at 63 because the count sits in the low six bits. A lone byte of 0xc0 or
    // more still needs a count byte, or a reader would take it as one. "AAAB" gives c3 41 42.
    std::string out;
    for (size_t i = 0; i < line.size();) {
        size_t n = 1;
        while (i + n < line.size() && n < 63 && line[i + n] == line[i]) ++n;
        const unsigned char v = static_cast<unsigned char>(line[i]);
        if (n > 1 || v >= 0xc0) out += static_cast<char>(0xc0 | n);
        out += static_cast<char>(v);
        i += n;
    }
    return out;
}

// WebP files made once with ImageMagick's convert from gradients of 19 x 11
// pixels (no writer of WebP comes with the program's libraries): lossy,
// lossless, and lossy with alpha in the extended format.
const unsigned char kWebpLossy[] = {
  0x52, 0x49, 0x46, 0x46, 0x70, 0x00, 0x00, 0x00, 0x57, 0x45, 0x42, 0x50,
  0x56, 0x50, 0x38, 0x20, 0x64, 0x00, 0x00, 0x00, 0x50, 0x04, 0x00, 0x9d,
  0x01, 0x2a, 0x13, 0x00, 0x0b, 0x00, 0x3e, 0x6d, 0x2c, 0x93, 0x45, 0xa4,
  0x22, 0xa1, 0x98, 0x04, 0x00, 0x40, 0x06, 0xc4, 0xb6, 0x00, 0x4e, 0x99,
  0x42, 0x30, 0x04, 0x90, 0x06, 0x88, 0x0e, 0x7f, 0xf0, 0x1e, 0x40, 0x2b,
  0x89, 0xab, 0x00, 0x00, 0xfe, 0xf5, 0x86, 0xab, 0x73, 0xf2, 0xd8, 0xa4,
  0xe5, 0x55, 0xe4, 0xf9, 0x72, 0x3f, 0xe2, 0x4f, 0xe6, 0x77, 0xff, 0x89,
  0x3f, 0x99, 0xdf, 0xff, 0xae, 0x29, 0xf0, 0xff, 0x9c, 0x53, 0xda, 0x51,
  0xcb, 0x35, 0x2b, 0xbf, 0xb6, 0x0d, 0x63, 0x20, 0xa3, 0xc1, 0x98, 0x02,
  0x90, 0x0d, 0x2f, 0x89, 0x81, 0x77, 0x2c, 0x76, 0x9b, 0x80, 0x00, 0x00};
const unsigned char kWebpLossless[] = {
  0x52, 0x49, 0x46, 0x46, 0x70, 0x00, 0x00, 0x00, 0x57, 0x45, 0x42, 0x50,
  0x56, 0x50, 0x38, 0x4c, 0x64, 0x00, 0x00, 0x00, 0x2f, 0x12, 0x80, 0x02,
  0x00, 0x6f, 0x40, 0x90, 0x6d, 0x8b, 0x3f, 0x8c, 0x9e, 0x20, 0xdb, 0x16,
  0x7f, 0x18, 0x3d, 0x41, 0xb6, 0xcd, 0xd0, 0xef, 0xdc, 0x03, 0xcc, 0x7f,
  0x6c, 0x0b, 0x15, 0xe0, 0x2a, 0x00, 0x15, 0xf8, 0xe1, 0x7e, 0x00, 0x0c,
  0x6a, 0xdb, 0x96, 0xf1, 0x67, 0xf3, 0x14, 0x41, 0x06, 0x19, 0x5e, 0x03,
  0xaf, 0x82, 0x0a, 0x7e, 0x03, 0xb7, 0x82, 0x0a, 0x2a, 0xa8, 0xa0, 0x82,
  0x36, 0xae, 0x0c, 0x11, 0xfd, 0xcf, 0x97, 0xbb, 0x87, 0xdb, 0x9b, 0x9b,
  0x8b, 0xeb, 0x93, 0x2b, 0xe4, 0x0c, 0x1c, 0xd8, 0x51, 0x6e, 0x9c, 0x44,
  0x74, 0x55, 0x15, 0xd1, 0xb8, 0xb0, 0x9f, 0xe6, 0xe9, 0x6b, 0xcd, 0x0f};
const unsigned char kWebpAlpha[] = {
  0x52, 0x49, 0x46, 0x46, 0xcc, 0x00, 0x00, 0x00, 0x57, 0x45, 0x42, 0x50,
  0x56, 0x50, 0x38, 0x58, 0x0a, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00,
  0x12, 0x00, 0x00, 0x0a, 0x00, 0x00, 0x41, 0x4c, 0x50, 0x48, 0x38, 0x00,
  0x00, 0x00, 0x01, 0x57, 0x20, 0x10, 0x48, 0xb1, 0x44, 0x93, 0x1c, 0x11,
  0xb1, 0x44, 0x02, 0x55, 0xb1, 0x6d, 0x53, 0xf7, 0x5e, 0x6f, 0x7f, 0x2a,
  0xa8, 0xa0, 0x82, 0x0a, 0x2a, 0xa8, 0xa0, 0x82, 0x0a, 0x2a, 0xe8, 0xb9,
  0x3b, 0x44, 0xf4, 0x3f, 0x3f, 0xeb, 0x63, 0xb9, 0xcc, 0x87, 0x69, 0x33,
  0x2e, 0x86, 0x49, 0x3f, 0xe8, 0x3a, 0xad, 0x51, 0x85, 0x02, 0x56, 0x50,
  0x38, 0x20, 0x6e, 0x00, 0x00, 0x00, 0xb0, 0x04, 0x00, 0x9d, 0x01, 0x2a,
  0x13, 0x00, 0x0b, 0x00, 0x3e, 0x6d, 0x2c, 0x92, 0x45, 0xa4, 0x22, 0xa1,
  0x98, 0x04, 0x00, 0x40, 0x06, 0xc4, 0xb6, 0x26, 0x00, 0x29, 0xa6, 0xf8,
  0x7a, 0xd5, 0xfd, 0x00, 0xc1, 0x00, 0xf7, 0xff, 0xbb, 0x00, 0x03, 0x02,
  0x9b, 0xde, 0x97, 0xb0, 0x00, 0xfe, 0xf2, 0x9e, 0x0c, 0x1f, 0x0c, 0x46,
  0x85, 0xbb, 0xfd, 0x1e, 0x0c, 0xf2, 0xf8, 0x33, 0xff, 0xef, 0xa3, 0xa9,
  0xee, 0xe3, 0x1f, 0xfe, 0x16, 0xef, 0xbc, 0xff, 0xff, 0xff, 0xbe, 0x89,
  0xaf, 0xff, 0xfd, 0xf7, 0x1b, 0x04, 0xbb, 0x58, 0x25, 0x7e, 0x5e, 0x5b,
  0x0b, 0x02, 0x9c, 0xb7, 0xa7, 0x2d, 0x81, 0x7f, 0x13, 0x78, 0x07, 0x64,
  0x52, 0xc2, 0x58, 0xe4, 0xac, 0x94, 0x00, 0x00};

// The whole array, byte for byte, as a string.
template <size_t n>
std::string bytesOf(const unsigned char (&data)[n]) {
    return std::string(reinterpret_cast<const char*>(data), n);
}

}  // namespace

// A DXT1 DDS image: the 128-byte header and 8 bytes per 4x4 block. A 19 by 11 image needs 5 x 3 =
// 15 blocks, a linear size of 120 and a 248-byte file.
std::string zorDdsFile(int w, int h) {
    // The 128 bytes of the header: what holds, the size, one level of
    // DXT1 blocks.
    std::string s(128, '\0');
    s.replace(0, 4, "DDS ");
    const uint32_t blocks = uint32_t((w + 3) / 4) * uint32_t((h + 3) / 4);
    // The header size after the four-byte magic.
    zorPutLe(s, 4, 124, 4);
    zorPutLe(s, 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000, 4);  // caps, height, width, pixel format, linear size
    zorPutLe(s, 12, uint32_t(h), 4);
    zorPutLe(s, 16, uint32_t(w), 4);
    zorPutLe(s, 20, blocks * 8, 4);
    // The size of the pixel-format block.
    zorPutLe(s, 76, 32, 4);
    zorPutLe(s, 80, 0x4, 4);  // the format is a FourCC
    s.replace(84, 4, "DXT1");
    zorPutLe(s, 108, 0x1000, 4);  // a texture
    // Each block two colours (red, blue in 5-6-5) and 2 bits a pixel.
    for (uint32_t b = 0; b < blocks; ++b) {
        s += std::string("\x00\xf8\x1f\x00", 4);
        // Four identical bytes of 2-bit indices per block, varying with the block number.
        s += std::string(4, static_cast<char>(0x1b + b % 4));
    }
    return s;
}


// Overwrites four existing bytes with v, big-endian; s must already reach at+4.
void zorPutBe32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
}

// Overwrites bytes existing bytes with v, little-endian: 0x1234 with 2 bytes gives 34 12.
void zorPutLe(std::string& s, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
}

std::string zorPngFile(int w, int h, const ZorPngKind& kind) { return pngBytes(w, h, kind); }

std::string zorJpegFile(int w, int h, const ZorJpegKind& kind) { return jpegBytes(w, h, kind); }

namespace {

// Runs a deflater over n bytes with flush, returning what it wrote.
std::string deflateRun(z_stream& z, const char* data, size_t n, int flush) {
    // Continues the caller's stream in z; each round fills up to 64 KiB of output.
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = static_cast<uInt>(n);
    do {
        char buffer[1 << 16];
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        deflate(&z, flush);
        out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0 || z.avail_in > 0);
    return out;
}

// Inflates a zlib stream, stopping at its end or at the first return other than Z_OK, and keeps
// whatever output came by then.
std::string inflated(const std::string& data) {
    z_stream z{};
    inflateInit(&z);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::string out;
    for (int rc = Z_OK; rc == Z_OK;) {
        char buffer[1 << 12];
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    inflateEnd(&z);
    return out;
}

// Reads four bytes at at as a big-endian value, as PNG chunk lengths are stored.
uint32_t be32At(const std::string& s, size_t at) {
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
           (uint32_t(uint8_t(s[at + 2])) << 8) | uint8_t(s[at + 3]);
}

}  // namespace

// Splits a generated PNG into the chunks before the first IDAT, the chunks after the image data,
// and the image data re-deflated without an ending. zorPngZerosTail can then extend that stream,
// and zorPngOfParts puts the pieces back into IDAT chunks.
ZorPngParts zorPngParts(int w, int h, const ZorPngKind& kind) {
    const std::string png = zorPngFile(w, h, kind);
    ZorPngParts parts;
    parts.before = png.substr(0, 8);
    std::string image_data;
    // Each chunk has 12 bytes around its data (length, type and CRC); the walk stops when fewer
    // than that remain.
    for (size_t at = 8; at + 12 <= png.size();) {
        const size_t length = be32At(png, at);
        const std::string chunk = png.substr(at, 12 + length);
        // IDAT contents are joined; other chunks go to before until the first IDAT is seen and to
        // after from then on.
        if (chunk.compare(4, 4, "IDAT") == 0) {
            image_data += chunk.substr(8, length);
        } else {
            (image_data.empty() ? parts.before : parts.after) += chunk;
        }
        at += 12 + length;
    }
    // raw holds the filtered scanlines, each row led by its filter byte.
    const std::string raw = inflated(image_data);
    z_stream z{};
    // A zlib stream with its header but, after only a full flush, no final block and no checksum,
    // so a tail must finish it.
    deflateInit(&z, Z_DEFAULT_COMPRESSION);
    // A full flush leaves the stream byte-aligned and referring to nothing
    // before it, so any piece of deflate data may follow.
    parts.rows = deflateRun(z, raw.data(), raw.size(), Z_FULL_FLUSH);
    deflateEnd(&z);
    // The Adler-32 of raw, from which the tail derives the checksum of the whole stream.
    parts.rows_adler =
        static_cast<uint32_t>(adler32(adler32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(raw.data()),
                                      static_cast<uInt>(raw.size())));
    return parts;
}

std::string zorPngZerosTail(const ZorPngParts& parts, uint64_t zeros) {
    // One megabyte of zeros as raw deflate data of its own, fully flushed:
    // a piece that may be repeated.
    const std::string block(size_t(1) << 20, '\0');
    z_stream z{};
    // Raw deflate (negative window bits) has no header or checksum of its own, since these bytes
    // continue the stream of parts.rows.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The stream that made piece goes on below. After a full flush nothing refers back, so the
    // same bytes may be appended again.
    const std::string piece = deflateRun(z, block.data(), block.size(), Z_FULL_FLUSH);
    std::string tail;
    uLong adler = parts.rows_adler;
    const uLong block_adler =
        adler32(adler32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(block.size()));
    for (uint64_t left = zeros; left > 0;) {
        // A full block, or the remainder under a megabyte.
        const size_t n = left < block.size() ? static_cast<size_t>(left) : block.size();
        const uLong n_adler = n == block.size() ? block_adler
                                                : adler32(adler32(0L, Z_NULL, 0),
                                                          reinterpret_cast<const Bytef*>(block.data()),
                                                          static_cast<uInt>(n));
        tail += n == block.size() ? piece : deflateRun(z, block.data(), n, Z_FULL_FLUSH);
        // adler32_combine extends the checksum by n more bytes without reading the earlier ones
        // again.
        adler = adler32_combine(adler, n_adler, static_cast<z_off_t>(n));
        left -= n;
    }
    deflateEnd(&z);
    // A final block of fixed codes holding only its end, then the checksum.
    tail += std::string("\x03\x00", 2);
    std::string check(4, '\0');
    // zlib stores its Adler-32 big-endian after the last block.
    zorPutBe32(check, 0, static_cast<uint32_t>(adler));
    return tail + check;
}

// Wraps each element of image_data in an IDAT chunk with its own CRC, between parts.before and
// parts.after. How the stream is split over chunks is left to the caller.
std::string zorPngOfParts(const ZorPngParts& parts, const std::vector<std::string>& image_data) {
    std::string file = parts.before;
    for (const std::string& data : image_data) file += zorPngChunk("IDAT", data);
    return file + parts.after;
}

// A BMP whose pixels come from indexAt or colourAt. Compression 1 and 2 are RLE8 and RLE4, and 3
// uses bit masks; info_size picks the 12-byte OS/2 header, 40 bytes, or a larger one. Rows are
// stored bottom-up unless top_down, which is written as a negative height.
std::string zorBmpFile(int w, int h, int bits, int compression, int info_size, bool top_down) {
    const bool runs = compression == 1 || compression == 2;
    // Palettes have 2, 16 or 256 entries; there is none above 8 bits.
    const int colours = bits <= 8 ? 1 << bits : 0;
    // 16 bits are 5-6-5 with masks, 5-5-5 without; 32 bits with masks keep
    // alpha in the top byte.
    const uint32_t masks16[3] = {0xf800, 0x07e0, 0x001f};
    const uint32_t masks32[4] = {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000};
    std::string pixels;
    for (int r = 0; r < h; ++r) {
        // Bottom-up files store the last row first: r=0 is y=h-1.
        const int y = top_down ? r : h - 1 - r;
        std::string row;
        if (compression == 1 || compression == 2) {
            // Runs of equal indices, each row ended by an end-of-line code
            // and the last by the end of the bitmap. RLE4 runs alternate two
            // indices; here both are the same.
            for (int x = 0; x < w;) {
                // A run grows while indices match, up to 255, the largest count a byte holds.
                int n = 1;
                const int v = indexAt(x, y, colours, runs);
                while (x + n < w && n < 255 && indexAt(x + n, y, colours, runs) == v) ++n;
                // A single index with at least three pixels left opens absolute mode: 0, a count
                // of 3, then the indices.
                if (n == 1 && x + 3 <= w) {
                    // A literal group of three indices (odd length, padded
                    // to a 16-bit boundary).
                    row += '\0';
                    row += '\3';
                    // RLE8 takes three bytes plus a pad byte to keep 16-bit alignment; RLE4 packs
                    // three nibbles into two bytes, already even.
                    if (compression == 1) {
                        for (int i = 0; i < 3; ++i) row += static_cast<char>(indexAt(x + i, y, colours, runs));
                        row += '\0';
                    } else {
                        row += static_cast<char>((indexAt(x, y, colours, runs) << 4) | indexAt(x + 1, y, colours, runs));
                        row += static_cast<char>(indexAt(x + 2, y, colours, runs) << 4);
                    }
                    x += 3;
                    continue;
                }
                // An encoded run: the count, then the index (in both nibbles for RLE4).
                row += static_cast<char>(n);
                row += static_cast<char>(compression == 1 ? v : (v << 4) | v);
                x += n;
            }
            // 0,0 ends a line, and 0,1 ends the bitmap on the last row stored.
            row += '\0';
            row += r == h - 1 ? '\1' : '\0';
        } else {
            // Indices are packed high bits first, and each row is then padded to a multiple of 4
            // bytes.
            if (bits <= 8) {
                BitPacker packer(bits);
                for (int x = 0; x < w; ++x) packer.put(static_cast<unsigned>(indexAt(x, y, colours)));
                row = packer.take();
            } else {
                for (int x = 0; x < w; ++x) {
                    const Colour c = colourAt(x, y);
                    if (bits == 16) {
                        // colourAt(1,0) = (41,22,90) gives 0x28ab as 5-6-5 and 0x144b as 5-5-5.
                        const uint32_t v = compression == 3 ? ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3)
                                                            : ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3);
                        appendLe(row, v, 2);
                    } else if (bits == 24) {
                        // 24-bit pixels are stored blue, green, red.
                        row += static_cast<char>(c.b);
                        row += static_cast<char>(c.g);
                        row += static_cast<char>(c.r);
                    } else {
                        // Little-endian ARGB, so the bytes run blue, green, red, alpha.
                        appendLe(row,
                                 (uint32_t(c.a) << 24) | (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | uint32_t(c.b),
                                 4);
                    }
                }
            }
            while (row.size() % 4 != 0) row += '\0';
        }
        pixels += row;
    }
    std::string palette;
    for (int i = 0; i < colours; ++i) {
        const Colour c = paletteEntry(i);
        palette += static_cast<char>(c.b);
        palette += static_cast<char>(c.g);
        palette += static_cast<char>(c.r);
        // The 12-byte OS/2 header takes 3-byte palette entries; the others add a fourth, zero
        // byte.
        if (info_size != 12) palette += '\0';
    }
    std::string info;
    appendLe(info, static_cast<uint32_t>(info_size), 4);
    // The OS/2 header holds only 16-bit width and height, planes and bit count.
    if (info_size == 12) {
        appendLe(info, static_cast<uint32_t>(w), 2);
        appendLe(info, static_cast<uint32_t>(h), 2);
        appendLe(info, 1, 2);
        appendLe(info, static_cast<uint32_t>(bits), 2);
    } else {
        appendLe(info, static_cast<uint32_t>(w), 4);
        // A negative height marks top-down rows, stored as its two's complement: 11 becomes
        // 0xfffffff5.
        appendLe(info, top_down ? static_cast<uint32_t>(-h) : static_cast<uint32_t>(h), 4);
        appendLe(info, 1, 2);
        appendLe(info, static_cast<uint32_t>(bits), 2);
        appendLe(info, static_cast<uint32_t>(compression), 4);
        // The image size field counts the stored pixel bytes, including padding and run codes.
        appendLe(info, static_cast<uint32_t>(pixels.size()), 4);
        appendLe(info, 2835, 4);
        appendLe(info, 2835, 4);
        appendLe(info, static_cast<uint32_t>(colours), 4);
        appendLe(info, 0, 4);
        // masks16 serves 16 bits and masks32 all else. With a 40-byte header and compression 3
        // they are appended to palette, so they land between header and pixels and count in the
        // offset.
        const uint32_t* masks = bits == 16 ? masks16 : masks32;
        // Red, green and blue masks are written with compression 3, and alpha only at 32 bits. The
        // header is then zero-filled to info_size, from 56 bytes to 124 for instance.
        if (info_size > 40) {
            // The masks are part of the larger headers, whatever the
            // compression; the rest (colour space and the like) stays 0.
            for (int i = 0; i < 4; ++i) appendLe(info, compression == 3 && (i < 3 || bits == 32) ? masks[i] : 0, 4);
            info.resize(static_cast<size_t>(info_size), '\0');
        } else if (compression == 3) {
            // The Windows 3 header keeps the three masks after it.
            for (int i = 0; i < 3; ++i) appendLe(palette, masks[i], 4);
        }
    }
    // With a 40-byte header and 256 colours: 14 + 40 + 1024 = 1078.
    const uint32_t offset = static_cast<uint32_t>(14 + info.size() + palette.size());
    std::string file = "BM";
    // The file size field is the offset plus the pixel bytes.
    appendLe(file, offset + static_cast<uint32_t>(pixels.size()), 4);
    appendLe(file, 0, 4);
    appendLe(file, offset, 4);
    return file + info + palette + pixels;
}

// A PCX image: 1 bit in one plane, 4 bits as four 1-bit planes, 8 bits as indices with a palette
// at the end, or 24 bits as red, green and blue planes of bytes. colours bounds the indices used,
// and 0 means all.
std::string zorPcxFile(int w, int h, int bits, int colours) {
    const int planes = bits == 4 ? 4 : bits == 24 ? 3 : 1;
    const int plane_bits = bits == 8 || bits == 24 ? 8 : 1;
    // Bytes a line of one plane holds: the width for planes of bytes, as
    // Allegro writes them (its reader takes no other), else an even number.
    const int line_bytes = plane_bits == 8 ? w : ((w + 7) / 8 + 1) & ~1;
    std::string file(128, '\0');
    // The manufacturer byte, version 5, run-length encoding, and bits per plane.
    file[0] = 0x0a;
    file[1] = 5;
    file[2] = 1;
    file[3] = static_cast<char>(plane_bits);
    // The window's last column and row are inclusive, hence w-1 and h-1.
    zorPutLe(file, 8, static_cast<uint32_t>(w - 1), 2);
    zorPutLe(file, 10, static_cast<uint32_t>(h - 1), 2);
    zorPutLe(file, 12, 72, 2);
    zorPutLe(file, 14, 72, 2);
    // The 16-entry header palette fills bytes 16 to 63.
    for (int i = 0; i < 16; ++i) {
        const Colour c = paletteEntry(i);
        file[static_cast<size_t>(16 + 3 * i)] = static_cast<char>(c.r);
        file[static_cast<size_t>(17 + 3 * i)] = static_cast<char>(c.g);
        file[static_cast<size_t>(18 + 3 * i)] = static_cast<char>(c.b);
    }
    // Plane count, bytes per plane line, and palette type.
    file[65] = static_cast<char>(planes);
    zorPutLe(file, 66, static_cast<uint32_t>(line_bytes), 2);
    zorPutLe(file, 68, 1, 2);
    // 0 stands for every index the bit depth allows.
    if (colours == 0) colours = bits == 1 ? 2 : bits == 4 ? 16 : 256;
    for (int y = 0; y < h; ++y) {
        for (int p = 0; p < planes; ++p) {
            std::string line;
            if (plane_bits == 1) {
                BitPacker packer(1);
                // Plane p holds bit p of each index, so four planes give 16 colours.
                for (int x = 0; x < w; ++x) packer.put(static_cast<unsigned>(indexAt(x, y, colours, true) >> p) & 1);
                line = packer.take();
            } else {
                for (int x = 0; x < w; ++x) {
                    const Colour c = colourAt(x, y, true);
                    // 8 bits store the index; 24 bits store one channel per plane, in red, green,
                    // blue order.
                    const int v = bits == 8 ? indexAt(x, y, colours, true) : p == 0 ? c.r : p == 1 ? c.g : c.b;
                    line += static_cast<char>(v);
                }
            }
            // Each plane line is padded to line_bytes and coded alone, so no run crosses a plane
            // or a line.
            line.resize(static_cast<size_t>(line_bytes), '\0');
            file += pcxRuns(line);
        }
    }
    // A 0x0c byte and 256 RGB entries follow the pixels of 8-bit files.
    if (bits == 8) {
        file += '\x0c';
        for (int i = 0; i < 256; ++i) {
            const Colour c = paletteEntry(i);
            file += static_cast<char>(c.r);
            file += static_cast<char>(c.g);
            file += static_cast<char>(c.b);
        }
    }
    return file;
}

// A TGA file: type 1 is colour-mapped, 2 true colour, 3 grey, plus 8 for run-length coding. A
// 3-byte id follows the 18-byte header.
std::string zorTgaFile(int w, int h, int type, int bits, bool rle, bool top_origin) {
    const std::string id = "zor";
    // Type 1 gets a 40-entry map of 24-bit entries, and its indices come from indexAt over 40.
    const int map_entries = type == 1 ? 40 : 0;
    std::string file(18, '\0');
    file[0] = static_cast<char>(id.size());
    file[1] = type == 1 ? 1 : 0;
    file[2] = static_cast<char>(type + (rle ? 8 : 0));
    zorPutLe(file, 5, static_cast<uint32_t>(map_entries), 2);
    file[7] = type == 1 ? 24 : 0;
    zorPutLe(file, 12, static_cast<uint32_t>(w), 2);
    zorPutLe(file, 14, static_cast<uint32_t>(h), 2);
    file[16] = static_cast<char>(bits);
    // The descriptor holds 8 alpha bits for 32-bit pixels and 0x20 for rows stored top first.
    file[17] = static_cast<char>((bits == 32 ? 8 : 0) | (top_origin ? 0x20 : 0));
    file += id;
    for (int i = 0; i < map_entries; ++i) {
        const Colour c = paletteEntry(i);
        file += static_cast<char>(c.b);
        file += static_cast<char>(c.g);
        file += static_cast<char>(c.r);
    }
    const auto pixelBytes = [&](int x, int y) {
        std::string p;
        // With rle, colours repeat three pixels wide so that run packets form.
        const Colour c = colourAt(x, y, rle);
        if (type == 1) {
            p += static_cast<char>(indexAt(x, y, map_entries, rle));
        } else if (type == 3) {
            p += static_cast<char>(greyAt(x, y, rle));
        } else if (bits == 16) {
            // 16 bits hold 5-5-5 with the top bit set.
            appendLe(p, static_cast<uint32_t>(0x8000 | ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3)), 2);
        } else {
            p += static_cast<char>(c.b);
            p += static_cast<char>(c.g);
            p += static_cast<char>(c.r);
            if (bits == 32) p += static_cast<char>(c.a);
        }
        return p;
    };
    for (int r = 0; r < h; ++r) {
        // Bottom-origin files store the last row first.
        const int y = top_origin ? r : h - 1 - r;
        if (!rle) {
            for (int x = 0; x < w; ++x) file += pixelBytes(x, y);
            continue;
        }
        // Packets of up to 128 pixels within a row: a run of one value, or
        // the values one after another.
        for (int x = 0; x < w;) {
            int n = 1;
            while (x + n < w && n < 128 && pixelBytes(x + n, y) == pixelBytes(x, y)) ++n;
            // A run packet covers matching pixels, up to 128: three equal pixels give 0x82 and a
            // single pixel value.
            if (n > 1) {
                file += static_cast<char>(0x80 | (n - 1));
                file += pixelBytes(x, y);
            } else {
                while (x + n < w && n < 128 && pixelBytes(x + n, y) != pixelBytes(x + n - 1, y)) ++n;
                // A raw packet grows while each next pixel differs from the one before it; its
                // header is n-1, followed by the n pixels.
                file += static_cast<char>(n - 1);
                for (int i = 0; i < n; ++i) file += pixelBytes(x + i, y);
            }
            x += n;
        }
    }
    return file;
}

// Each sample records its name, extension, size, bytes and loads; add passes loads as true unless
// told otherwise.
std::vector<ZorImageFile> zorImageFiles() {
    std::vector<ZorImageFile> files;
    const auto add = [&](const std::string& what, const char* ext, int w, int h, std::string bytes,
                         bool loads = true) { files.push_back({what, ext, w, h, std::move(bytes), loads}); };
    // Neither side is a multiple of 4 or 8, so BMP and PCX rows need padding and JPEG blocks are
    // partial.
    const int w = 19, h = 11;
    // The kind fields, by position: colour type, depth, interlace, tRNS, gamma, and sRGB where
    // given.
    const struct {
        const char* what;
        ZorPngKind kind;
    } pngs[] = {
        {"png rgba", {6, 8, false, false, 0}},
        {"png rgb", {2, 8, false, false, 0}},
        {"png rgb + tRNS", {2, 8, false, true, 0}},
        {"png grey 1 bit", {0, 1, false, false, 0}},
        {"png grey 2 bits", {0, 2, false, false, 0}},
        {"png grey 4 bits", {0, 4, false, false, 0}},
        {"png grey", {0, 8, false, false, 0}},
        {"png grey + tRNS", {0, 8, false, true, 0}},
        {"png grey 16 bits", {0, 16, false, false, 0}},
        {"png grey + alpha", {4, 8, false, false, 0}},
        {"png grey + alpha 16 bits", {4, 16, false, false, 0}},
        {"png palette 1 bit", {3, 1, false, false, 0}},
        {"png palette 4 bits", {3, 4, false, false, 0}},
        {"png palette", {3, 8, false, false, 0}},
        {"png palette + tRNS", {3, 8, false, true, 0}},
        {"png rgb 16 bits", {2, 16, false, false, 0}},
        {"png rgb 16 bits + tRNS", {2, 16, false, true, 0}},
        {"png rgba 16 bits", {6, 16, false, false, 0}},
        {"png interlaced", {6, 8, true, false, 0}},
        {"png interlaced palette", {3, 2, true, true, 0}},
        {"png interlaced 16 bits", {6, 16, true, false, 0}},
        {"png interlaced grey 16 bits", {0, 16, true, false, 0}},
        {"png gamma 1.0", {2, 8, false, false, 1.0}},
        {"png gamma 1/2.2", {6, 8, false, false, 1 / 2.2}},
        {"png gamma 2.0 palette + tRNS", {3, 8, false, true, 2.0}},
        {"png gamma 0.7 16 bits", {6, 16, false, false, 0.7}},
        {"png palette 2 bits", {3, 2, false, false, 0}},
        {"png gamma 2.0 palette", {3, 8, false, false, 2.0}},
        {"png gamma 0.7 palette 1 bit + tRNS", {3, 1, false, true, 0.7}},
        {"png gamma 1/2.2 palette 4 bits + tRNS", {3, 4, false, true, 1 / 2.2}},
        {"png gamma 2.0 interlaced palette + tRNS", {3, 8, true, true, 2.0}},
        {"png gamma 2.0 grey 4 bits + tRNS", {0, 4, false, true, 2.0}},
        {"png gamma 1.0 grey 16 bits + tRNS", {0, 16, false, true, 1.0}},
        {"png gamma 2.0 grey + alpha 16 bits", {4, 16, false, false, 2.0}},
        {"png gamma 1.0 interlaced rgb + tRNS", {2, 8, true, true, 1.0}},
        {"png srgb rgba", {6, 8, false, false, 0, true}},
        {"png srgb palette + tRNS", {3, 8, false, true, 0, true}},
    };
    // Every PNG kind at the same 19 by 11 size.
    for (const auto& p : pngs) add(p.what, ".png", w, h, zorPngFile(w, h, p.kind));
    // The kind fields, by position: grey, progressive, arithmetic, restart rows, subsampled, JFIF,
    // extra marker bytes.
    const struct {
        const char* what;
        ZorJpegKind kind;
    } jpegs[] = {
        {"jpeg baseline", {}},
        {"jpeg 4:4:4", {false, false, false, 0, false, true, 0}},
        {"jpeg grey", {true, false, false, 0, true, true, 0}},
        {"jpeg progressive", {false, true, false, 0, true, true, 0}},
        {"jpeg progressive grey", {true, true, false, 0, true, true, 0}},
        {"jpeg restart markers", {false, false, false, 1, true, true, 0}},
        {"jpeg arithmetic", {false, false, true, 0, true, true, 0}},
        {"jpeg arithmetic progressive", {false, true, true, 0, true, true, 0}},
        {"jpeg exif", {false, false, false, 0, true, false, 0}},
        {"jpeg long marker first", {false, false, false, 0, true, true, 3000}},
    };
    for (const auto& j : jpegs) add(j.what, ".jpg", w, h, zorJpegFile(w, h, j.kind));
    // Bytes between the last scan and the end marker, as some writers pad:
    // libjpeg warns of those its reader did not take in as fill bits (4 of
    // these 10), and the pixels are whole.
    std::string padded = zorJpegFile(w, h, {});
    // The ten zero bytes go just before the last two bytes, the end-of-image marker.
    padded.insert(padded.size() - 2, std::string(10, '\0'));
    add("jpeg padding before its end", ".jpg", w, h, padded);
    add("bmp 1 bit", ".bmp", w, h, zorBmpFile(w, h, 1));
    add("bmp 4 bits", ".bmp", w, h, zorBmpFile(w, h, 4));
    add("bmp 8 bits", ".bmp", w, h, zorBmpFile(w, h, 8));
    add("bmp 16 bits", ".bmp", w, h, zorBmpFile(w, h, 16));
    add("bmp 16 bits 5-6-5", ".bmp", w, h, zorBmpFile(w, h, 16, 3));
    add("bmp 24 bits", ".bmp", w, h, zorBmpFile(w, h, 24));
    add("bmp 24 bits top down", ".bmp", w, h, zorBmpFile(w, h, 24, 0, 40, true));
    add("bmp 32 bits", ".bmp", w, h, zorBmpFile(w, h, 32));
    add("bmp 32 bits with alpha mask", ".bmp", w, h, zorBmpFile(w, h, 32, 3, 124));
    add("bmp v4 header", ".bmp", w, h, zorBmpFile(w, h, 24, 0, 108));
    add("bmp os/2", ".bmp", w, h, zorBmpFile(w, h, 8, 0, 12));
    add("bmp rle8", ".bmp", w, h, zorBmpFile(w, h, 8, 1));
    add("bmp rle4", ".bmp", w, h, zorBmpFile(w, h, 4, 2));
    // loads is false for the 1-bit and 4-bit plane PCX files, as for grey TGA and DDS below.
    add("pcx 1 bit plane", ".pcx", w, h, zorPcxFile(w, h, 1), false);
    add("pcx 4 bit planes", ".pcx", w, h, zorPcxFile(w, h, 4), false);
    add("pcx 8 bits two colours", ".pcx", w, h, zorPcxFile(w, h, 8, 2));
    add("pcx 8 bits 16 colours", ".pcx", w, h, zorPcxFile(w, h, 8, 16));
    add("pcx 8 bits", ".pcx", w, h, zorPcxFile(w, h, 8));
    add("pcx 24 bits", ".pcx", w, h, zorPcxFile(w, h, 24));
    add("tga true colour", ".tga", w, h, zorTgaFile(w, h, 2, 24));
    add("tga true colour + alpha", ".tga", w, h, zorTgaFile(w, h, 2, 32));
    add("tga 16 bits", ".tga", w, h, zorTgaFile(w, h, 2, 16));
    add("tga top origin", ".tga", w, h, zorTgaFile(w, h, 2, 24, false, true));
    add("tga grey", ".tga", w, h, zorTgaFile(w, h, 3, 8), false);
    add("tga colour-mapped", ".tga", w, h, zorTgaFile(w, h, 1, 8));
    add("tga rle true colour", ".tga", w, h, zorTgaFile(w, h, 2, 24, true));
    add("tga rle + alpha top origin", ".tga", w, h, zorTgaFile(w, h, 2, 32, true, true));
    add("tga rle grey", ".tga", w, h, zorTgaFile(w, h, 3, 8, true), false);
    add("tga rle colour-mapped", ".tga", w, h, zorTgaFile(w, h, 1, 8, true));
    // The WebP samples are the fixed arrays above, copied whole.
    add("webp lossy", ".webp", w, h, bytesOf(kWebpLossy));
    add("webp lossless", ".webp", w, h, bytesOf(kWebpLossless));
    add("webp lossy + alpha", ".webp", w, h, bytesOf(kWebpAlpha));
    // The addon reads DDS only into a bitmap of a display.
    add("dds dxt1", ".dds", w, h, zorDdsFile(w, h), false);
    return files;
}

// 64 MiB, 256 MiB, 1 GiB and 2^31-1 bytes, the last being the largest value a signed 32-bit field
// holds.
const uint64_t kZorClaims[4] = {uint64_t(64) << 20, uint64_t(256) << 20, uint64_t(1) << 30, (uint64_t(1) << 31) - 1};

namespace {

// The side of a square image whose pixels take about claim bytes, 4 a
// pixel, within a format's largest side.
int sideFor(uint64_t claim, int most) {
    // Counts up to the largest side whose square times 4 fits the claim: 64 MiB gives exactly
    // 4096, and 2^31-1 gives 23170.
    uint64_t side = 1;
    while ((side + 1) * (side + 1) * 4 <= claim) ++side;
    // Each format caps the side: JPEG at 65500, PCX and TGA at 65535.
    return side > uint64_t(most) ? most : static_cast<int>(side);
}

// The bytes that follow a claiming field, short of anything it claims.
constexpr size_t kFewBytesCount = 16;

void putBe16(std::string& s, size_t at, uint32_t v) {
    s[at] = static_cast<char>((v >> 8) & 0xff);
    s[at + 1] = static_cast<char>(v & 0xff);
}

// A PNG chunk's head: its length and type, the data to follow.
std::string pngHead(uint32_t length, const std::string& type) {
    // Only length and type are written, with no data and no CRC, so the length claims bytes the
    // file lacks.
    std::string s(4, '\0');
    zorPutBe32(s, 0, length);
    return s + type;
}

// The offset of the first segment of a JPEG file's header with the given
// marker (the byte after 0xff), npos when none comes before the first scan.
size_t jpegSegment(const std::string& jpeg, int marker) {
    // Starts after the SOI marker and walks from segment to segment. It stops at a byte other than
    // 0xff, at the first SOS (returned if asked for), or when fewer than 4 bytes remain.
    for (size_t at = 2; at + 4 <= jpeg.size() && uint8_t(jpeg[at]) == 0xff;) {
        const int m = uint8_t(jpeg[at + 1]);
        if (m == marker) return at;
        if (m == 0xda) break;
        // A segment's length counts its own two bytes but not the marker.
        at += 2 + ((size_t(uint8_t(jpeg[at + 2])) << 8) | uint8_t(jpeg[at + 3]));
    }
    return std::string::npos;
}

// The frame's marker of the file (baseline or progressive).
size_t jpegFrame(const std::string& jpeg) {
    // SOF0 is tried first, then SOF2.
    const size_t baseline = jpegSegment(jpeg, 0xc0);
    return baseline != std::string::npos ? baseline : jpegSegment(jpeg, 0xc2);
}

// The file up to its first scan's coded data and a few bytes of it.
std::string jpegCutInScan(const std::string& jpeg) {
    // The scan's coded data begins after the SOS segment, and kFewBytesCount bytes of it are kept.
    const size_t sos = jpegSegment(jpeg, 0xda);
    const size_t data = sos + 2 + ((size_t(uint8_t(jpeg[sos + 2])) << 8) | uint8_t(jpeg[sos + 3]));
    return jpeg.substr(0, data + kFewBytesCount);
}

}  // namespace

std::vector<ZorClaimingFile> zorClaimingFiles() {
    // 16 zero bytes follow each claiming field, far short of any claim.
    const std::string kFewBytes(kFewBytesCount, '\0');
    std::vector<ZorClaimingFile> files;
    // Each entry records a name, extension, the claim, the width and height the file states, its
    // bytes and a reason. The reason is empty for the ICC profile, BMP colours of 8 bits and the
    // BMP size fields.
    const auto add = [&](const std::string& what, const char* ext, uint64_t claim, int w, int h, std::string bytes,
                         const std::string& reason) {
        files.push_back({what, ext, claim, w, h, std::move(bytes), reason});
    };
    const auto claimText = [](uint64_t claim) { return " of " + std::to_string(claim); };
    const std::string kUndecodable = "its pixels cannot be decoded";

    // PNG: each chunk's length, after the header or after the pixels; an
    // ICC profile's length, within a whole chunk (libpng reads no profile
    // past its chunk limit: the file opens without it); the image's size.
    const std::string png_header = zorPngHeader(1, 1);
    // A plain 1x1 PNG from a default kind; its pieces are reused below.
    const std::string png = zorPngFile(1, 1, ZorPngKind());
    // IEND is 12 bytes: a zero length, its type and its CRC.
    const std::string png_pixels = png.substr(0, png.size() - 12);  // without its end chunk
    const char* const kChunks[] = {"PLTE", "IDAT", "IEND", "bKGD", "cHRM", "gAMA", "hIST", "iCCP",
                                   "iTXt", "pCAL", "pHYs", "sBIT", "sCAL", "sPLT", "sRGB", "tEXt",
                                   "tIME", "tRNS", "zTXt", "eXIf", "oFFs", "prVt"};
    // 64 KiB of zeros are compressed once; the first 16 bytes open each claimed image's IDAT.
    std::string zeros(1 << 16, '\0');
    uLongf packed_size = compressBound(static_cast<uLong>(zeros.size()));
    std::string packed(packed_size, '\0');
    compress(reinterpret_cast<Bytef*>(&packed[0]), &packed_size, reinterpret_cast<const Bytef*>(zeros.data()),
             static_cast<uLong>(zeros.size()));
    for (uint64_t claim : kZorClaims) {
        // Every claim fits in 32 bits, since the largest is 2^31-1.
        const uint32_t length = static_cast<uint32_t>(claim);
        const std::string cut = "PNG file cut short: chunk ";
        const std::string rest = " claims " + std::to_string(claim) + " bytes, 16 remain";
        for (const char* type : kChunks) {
            // The 1x1 header, then a chunk of the given type claiming length bytes with only 16
            // behind it.
            add(std::string("png ") + type + " chunk" + claimText(claim), ".png", claim, 1, 1,
                png_header + pngHead(length, type) + kFewBytes, cut + type + rest);
        }
        add("png tEXt chunk after the pixels" + claimText(claim), ".png", claim, 1, 1,
            png_pixels + pngHead(length, "tEXt") + kFewBytes, cut + "tEXt" + rest);
        // A 132-byte profile of zeros whose first four bytes, the profile's own length, claim
        // length; once packed, it sits in a whole, valid chunk.
        std::string profile(132, '\0');
        zorPutBe32(profile, 0, length);
        uLongf profile_size = compressBound(132);
        std::string profile_packed(profile_size, '\0');
        compress(reinterpret_cast<Bytef*>(&profile_packed[0]), &profile_size,
                 reinterpret_cast<const Bytef*>(profile.data()), 132);
        profile_packed.resize(profile_size);
        // The iCCP data is the keyword icc, its terminator and compression method 0, then the zlib
        // data; the normal file from byte 33 follows.
        add("png ICC profile" + claimText(claim), ".png", claim, 1, 1,
            png_header + zorPngChunk("iCCP", std::string("icc\0\0", 5) + profile_packed) + png.substr(33), "");
        // The image data begins: a piece of a stream of zeros.
        const int side = sideFor(claim, 1 << 20);
        // The header claims side by side pixels, about claim bytes at 4 a pixel, followed by only
        // 16 bytes of zlib data.
        add("png image" + claimText(claim), ".png", claim, side, side,
            zorPngHeader(side, side) + zorPngChunk("IDAT", packed.substr(0, 16)), "PNG file cut short");
    }

    // JPEG: the image's size, baseline and progressive (whose coefficients
    // are kept for the whole image); each segment's length at its most, a
    // frame of 255 components and a restart interval of 65535.
    ZorJpegKind progressive;
    progressive.progressive = true;
    const std::string baseline = zorJpegFile(71, 47, ZorJpegKind());
    const std::string progression = zorJpegFile(71, 47, progressive);
    for (uint64_t claim : kZorClaims) {
        const int side = sideFor(claim, 65500);
        for (const std::string* base : {&baseline, &progression}) {
            std::string jpeg = jpegCutInScan(*base);
            const size_t frame = jpegFrame(jpeg);
            // In the frame header, height sits 5 bytes after the marker and width 7, both
            // big-endian.
            putBe16(jpeg, frame + 5, static_cast<uint32_t>(side));
            putBe16(jpeg, frame + 7, static_cast<uint32_t>(side));
            add(std::string(base == &baseline ? "jpeg" : "jpeg progressive") + " image" + claimText(claim), ".jpg",
                claim, side, side, jpeg, "JPEG file cut short");
        }
    }
    const std::string soi = baseline.substr(0, 2);
    const struct {
        const char* what;
        int marker;
        bool first;  // right after the start, else where the file has it
        const char* reason;
    } segments[] = {
        {"APP0", 0xe0, true, "JPEG file cut short"},
        {"APP1", 0xe1, true, "JPEG file cut short"},
        {"APP14", 0xee, true, "JPEG file cut short"},
        {"COM", 0xfe, true, "JPEG file cut short"},
        {"DQT", 0xdb, false, "JPEG file cut short"},
        {"DHT", 0xc4, false, "JPEG file cut short"},
        {"SOF", 0xc0, false, "damaged JPEG file (Empty JPEG image"},
        {"SOS", 0xda, false, "damaged JPEG file (Bogus marker length)"},
        {"DRI", 0xdd, true, "damaged JPEG file (Bogus marker length)"},
    };
    for (const auto& s : segments) {
        // With first set, the segment comes right after SOI; otherwise it replaces the same
        // segment of the baseline file at its offset.
        const size_t at = s.first ? 2 : jpegSegment(baseline, s.marker);
        // The marker and a length of 65535, followed by only 16 bytes.
        std::string head("\xff\0\xff\xff", 4);
        head[1] = static_cast<char>(s.marker);
        add(std::string("jpeg ") + s.what + " segment of 65535", ".jpg", 65535, 71, 47,
            baseline.substr(0, at) + head + kFewBytes, s.reason);
    }
    {
        const size_t frame = jpegFrame(baseline);
        std::string head = baseline.substr(frame, 10);
        // A frame length of 8 plus 3 per component is 773 for 255 components, and the count sits
        // at byte 9. The component data is cut to 16 bytes.
        putBe16(head, 2, 8 + 255 * 3);
        head[9] = static_cast<char>(255);
        add("jpeg frame of 255 components", ".jpg", 255 * 3, 71, 47, baseline.substr(0, frame) + head + kFewBytes,
            "JPEG file cut short");
        const size_t sos = jpegSegment(baseline, 0xda);
        // A DRI segment (length 4, interval 0xffff) is inserted before SOS, and the file is then
        // cut 16 bytes into the scan.
        add("jpeg restart interval of 65535", ".jpg", 65535, 71, 47,
            jpegCutInScan(baseline.substr(0, sos) + std::string("\xff\xdd\x00\x04\xff\xff", 6) + baseline.substr(sos)),
            "JPEG file cut short");
    }

    // BMP: where its pixels begin (stored and coded), how many colours it
    // lists (which the addon skips for an image of more than 8 bits a
    // pixel), the header's own size, the image's and the file's size
    // (which the addon does not read), and the image's size.
    const std::string bmp24 = zorBmpFile(2, 2, 24);
    // 2 by 2 samples: 24 bits, 8 bits with a palette, and RLE8.
    const std::string bmp8 = zorBmpFile(2, 2, 8);
    const std::string rle8 = zorBmpFile(2, 2, 8, 1);
    for (uint64_t claim : kZorClaims) {
        const uint32_t v = static_cast<uint32_t>(claim);
        // Returns a copy of s with one 4-byte little-endian field replaced.
        const auto patched = [](std::string s, size_t at, uint32_t value) {
            zorPutLe(s, at, value, 4);
            return s;
        };
        // The offset of the pixels sits at byte 10.
        add("bmp offset of its pixels" + claimText(claim), ".bmp", claim, 2, 2, patched(bmp24, 10, v),
            "BMP file cut short");
        add("bmp rle8 offset of its pixels" + claimText(claim), ".bmp", claim, 2, 2, patched(rle8, 10, v),
            kUndecodable);
        // Colours used, at byte 46, is a quarter of the claim since each palette entry is 4 bytes.
        add("bmp colours of 24 bits" + claimText(claim), ".bmp", claim, 2, 2, patched(bmp24, 46, v / 4),
            "BMP file cut short");
        add("bmp colours of 8 bits" + claimText(claim), ".bmp", claim, 2, 2, patched(bmp8, 46, v / 4), "");
        // The header's own size field is at byte 14.
        add("bmp header size" + claimText(claim), ".bmp", claim, 2, 2, patched(bmp24, 14, v),
            "BMP header of unknown size " + std::to_string(claim));
        // Byte 34 holds the image size field, and byte 2 the file size field.
        add("bmp image size field" + claimText(claim), ".bmp", claim, 2, 2, patched(bmp24, 34, v), "");
        add("bmp file size field" + claimText(claim), ".bmp", claim, 2, 2, patched(bmp24, 2, v), "");
        // In effect no cap: for these claims sideFor stops at 23170.
        const int side = sideFor(claim, 0x7fffffff);
        const uint32_t s = static_cast<uint32_t>(side);
        // 54 header bytes and 16 bytes of pixels, with width at byte 18 and height at 22 set to
        // side.
        add("bmp image" + claimText(claim), ".bmp", claim, side, side,
            patched(patched(bmp24.substr(0, 54 + kFewBytes.size()), 18, s), 22, s), "BMP file cut short");
        // Where the RLE8 pixels start, taken from the low two bytes of the offset field.
        const size_t rle_start = uint8_t(rle8[10]) | (size_t(uint8_t(rle8[11])) << 8);
        // Header and palette are kept, then 16 bytes: eight runs of one pixel of index 1.
        add("bmp rle8 image" + claimText(claim), ".bmp", claim, side, side,
            patched(patched(rle8.substr(0, rle_start), 18, s), 22, s) + std::string(16, '\x01'), kUndecodable);
    }

    // PCX: the image's size, of one and three planes; bytes a line and
    // planes at their most.
    const std::string pcx8 = zorPcxFile(4, 4, 8);
    // 4 by 4 samples of 8 and 24 bits.
    const std::string pcx24 = zorPcxFile(4, 4, 24);
    for (uint64_t claim : kZorClaims) {
        const int side = sideFor(claim, 65535);
        for (const std::string* base : {&pcx8, &pcx24}) {
            // The 128-byte header and 16 bytes of data.
            std::string pcx = base->substr(0, 128) + kFewBytes;
            zorPutLe(pcx, 8, static_cast<uint32_t>(side - 1), 2);
            zorPutLe(pcx, 10, static_cast<uint32_t>(side - 1), 2);
            // Bytes per line is set to side, so one line of one plane is side bytes.
            zorPutLe(pcx, 66, static_cast<uint32_t>(side), 2);
            add(std::string(base == &pcx8 ? "pcx" : "pcx 24 bits") + " image" + claimText(claim), ".pcx", claim,
                side, side, pcx, "PCX file cut short");
        }
    }
    {
        std::string pcx = pcx8.substr(0, 128) + kFewBytes;
        // 65535 bytes a line on a 4 by 4 image.
        zorPutLe(pcx, 66, 65535, 2);
        add("pcx bytes a line of 65535", ".pcx", 65535, 4, 4, pcx, kUndecodable);
        pcx = pcx8.substr(0, 128) + kFewBytes;
        // 255 planes at byte 65, each line of 4 bytes, hence the claim of 255 times 4.
        pcx[65] = static_cast<char>(255);
        add("pcx 255 planes", ".pcx", 255 * 4, 4, 4, pcx, kUndecodable);
    }

    // TGA: the image's size, stored and coded, true-colour, colour-mapped
    // and grey (with the colour map's length the addon needs for it); the
    // id's and the colour map's lengths at their most.
    const std::string tga32 = zorTgaFile(2, 2, 2, 32);
    // 2 by 2 samples: true colour with alpha, stored and run-length coded, and colour-mapped.
    const std::string tga_rle = zorTgaFile(2, 2, 2, 32, true);
    const std::string tga_mapped = zorTgaFile(2, 2, 1, 8);
    std::string tga_grey = zorTgaFile(2, 2, 3, 8);
    // The grey file gets a colour map length of 256 at byte 5.
    zorPutLe(tga_grey, 5, 256, 2);
    // 18 header bytes plus the 3-byte id.
    const size_t tga_head = 18 + 3;  // with its id
    for (uint64_t claim : kZorClaims) {
        const int side = sideFor(claim, 65535);
        const struct {
            const char* what;
            const std::string& base;
            size_t head;  // with its colour map
        } tgas[] = {{"tga", tga32, tga_head},
                    {"tga rle", tga_rle, tga_head},
                    {"tga colour-mapped", tga_mapped, tga_head + 40 * 3},
                    {"tga grey", tga_grey, tga_head}};
        for (const auto& t : tgas) {
            // The head is kept, followed by 16 bytes; width at byte 12 and height at 14 are set to
            // side.
            std::string tga = t.base.substr(0, t.head) + kFewBytes;
            zorPutLe(tga, 12, static_cast<uint32_t>(side), 2);
            zorPutLe(tga, 14, static_cast<uint32_t>(side), 2);
            add(std::string(t.what) + " image" + claimText(claim), ".tga", claim, side, side, tga,
                "TGA file cut short");
        }
    }
    {
        std::string tga = zorTgaFile(1, 1, 2, 24).substr(0, 18) + kFewBytes;
        // Id length 255 at byte 0, but only 16 bytes follow the header.
        tga[0] = static_cast<char>(255);
        add("tga id of 255", ".tga", 255, 1, 1, tga, "TGA file cut short");
        tga = tga_mapped.substr(0, tga_head) + kFewBytes;
        // A map length of 65535 with an entry size of 32 bits claims 65535 times 4 bytes.
        zorPutLe(tga, 5, 65535, 2);
        tga[7] = 32;
        add("tga colour map of 65535", ".tga", 65535 * 4, 2, 2, tga, kUndecodable);
    }
    return files;
}
