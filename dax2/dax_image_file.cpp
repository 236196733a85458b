#include "dax2/dax_image_file.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <allegro5/allegro.h>

#include "dax2/dax_error.h"
#include "dax2/dax_mptr.h"

namespace {

const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Signature, IHDR length and type, its 13 bytes of data and its checksum.
constexpr size_t kPngHeaderBytes = 8 + 8 + 13 + 4;
// File header (14 bytes) and the OS/2 info header (12), or the Windows one
// as far as its compression field.
constexpr size_t kBmpHeaderBytes = 14 + 12;
constexpr size_t kBmpInfoBytes = 14 + 20;
// PNG keeps sides in 31 bits.
constexpr int64_t kPngMaxSide = 0x7fffffff;
// The pieces in which a PNG file's chunks are read and inflated.
constexpr size_t kPngChunkPiece = size_t(1) << 16;

uint32_t be32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Two's complement without relying on the conversion of a large unsigned.
int64_t signed32(uint32_t v) { return v < 0x80000000u ? int64_t(v) : int64_t(v) - (int64_t(1) << 32); }

std::string sizeText(int64_t w, int64_t h) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lldx%lld", static_cast<long long>(w), static_cast<long long>(h));
    return buf;
}

bool parsePng(const unsigned char* d, size_t size, DaxImageHeader& out, std::string& why) {
    if (size < kPngHeaderBytes) {
        why = "truncated PNG header";
        return false;
    }
    if (be32(d + 8) != 13 || std::memcmp(d + 12, "IHDR", 4) != 0) {
        why = "PNG file that does not begin with its IHDR chunk";
        return false;
    }
    // The checksum covers the chunk's type and data: a header damaged in
    // transfer is caught here rather than by the decoder after allocating.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), d + 12, 17);
    if (crc != be32(d + 29)) {
        why = "PNG header with a wrong checksum";
        return false;
    }
    const int64_t w = be32(d + 16);
    const int64_t h = be32(d + 20);
    if (w < 1 || h < 1 || w > kPngMaxSide || h > kPngMaxSide) {
        why = "PNG header giving a size of " + sizeText(w, h);
        return false;
    }
    out.format = DaxImageFormat::kPng;
    out.width = w;
    out.height = h;
    return true;
}

bool parseBmp(const unsigned char* d, size_t size, DaxImageHeader& out, std::string& why) {
    if (size < kBmpHeaderBytes) {
        why = "truncated BMP header";
        return false;
    }
    const uint32_t info_size = le32(d + 14);
    int64_t w = 0, h = 0;
    unsigned bpp = 0;
    uint32_t compression = 0;
    if (info_size == 12) {
        // The OS/2 header keeps unsigned 16-bit sides.
        w = le16(d + 18);
        h = le16(d + 20);
        bpp = le16(d + 24);
    } else if (info_size == 40 || info_size == 52 || info_size == 56 || info_size == 64 || info_size == 108 ||
               info_size == 124) {
        if (size < kBmpInfoBytes) {
            why = "truncated BMP header";
            return false;
        }
        // A negative height means rows stored top down.
        w = signed32(le32(d + 18));
        h = signed32(le32(d + 22));
        if (h < 0) {
            h = -h;
        }
        bpp = le16(d + 28);
        compression = le32(d + 30);
    } else {
        char buf[96];
        std::snprintf(buf, sizeof buf, "BMP header of unknown size %lu", static_cast<unsigned long>(info_size));
        why = buf;
        return false;
    }
    if (w < 1 || h < 1) {
        why = "BMP header giving a size of " + sizeText(w, h);
        return false;
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
        why = "BMP header giving " + std::to_string(bpp) + " bits a pixel";
        return false;
    }
    // Only rows stored as they are (with bit masks for 16 and 32 bits) can
    // be checked against the file's length: the decoder takes a file that
    // ends early without a word.
    if (compression != 0 && !(compression == 3 && (bpp == 16 || bpp == 32))) {
        why = "compressed BMP file (the game reads uncompressed ones)";
        return false;
    }
    const uint64_t offset = le32(d + 10);
    if (offset < 14 + uint64_t(info_size)) {
        why = "BMP header giving its pixels inside the header";
        return false;
    }
    // Each row is padded to 4 bytes.
    const uint64_t stride = (uint64_t(w) * bpp + 31) / 32 * 4;
    out.format = DaxImageFormat::kBmp;
    out.width = w;
    out.height = h;
    out.min_file_bytes = offset + stride * uint64_t(h);
    return true;
}

// Reads a file front to back from an offset with pread, so that the
// descriptor's own offset stays where the decoder will start.
class FileReader {
public:
    FileReader(int fd, uint64_t offset) : fd_(fd), offset_(offset) {}
    // Reads up to n bytes into out: fewer only at the end of the file or on
    // a read error (failed() tells which, errno why).
    size_t readUpTo(unsigned char* out, size_t n) {
        size_t done = 0;
        while (done < n) {
            const ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset_));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                failed_ = got < 0;
                break;
            }
            done += static_cast<size_t>(got);
            offset_ += static_cast<uint64_t>(got);
        }
        return done;
    }
    bool read(unsigned char* out, size_t n) { return readUpTo(out, n) == n; }
    bool failed() const { return failed_; }

private:
    int fd_;
    uint64_t offset_;
    bool failed_ = false;
};

// The rows of a PNG image's filtered data as the decoder expects them: one
// pass, or Adam7's seven of an interlaced image, each row its filter byte
// (0..4) and its pixels. take() follows the inflated stream through them.
class PngRows {
public:
    PngRows(uint32_t w, uint32_t h, unsigned bits_per_pixel, bool interlaced) {
        static const int kAdam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                         {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        static const int kPlain[1][4] = {{0, 0, 1, 1}};
        const int (*passes)[4] = interlaced ? kAdam7 : kPlain;
        const int count = interlaced ? 7 : 1;
        for (int i = 0; i < count; ++i) {
            const uint64_t x0 = static_cast<uint64_t>(passes[i][0]), y0 = static_cast<uint64_t>(passes[i][1]);
            const uint64_t dx = static_cast<uint64_t>(passes[i][2]), dy = static_cast<uint64_t>(passes[i][3]);
            const uint64_t cols = w > x0 ? (w - x0 + dx - 1) / dx : 0;
            const uint64_t rows = h > y0 ? (h - y0 + dy - 1) / dy : 0;
            // A pass without pixels has no rows at all, not even filter bytes.
            if (cols == 0 || rows == 0) {
                continue;
            }
            Pass& p = passes_[passes_count_++];
            p.rows = rows;
            p.row_bytes = 1 + (cols * bits_per_pixel + 7) / 8;
            total_ += p.rows * p.row_bytes;
        }
    }
    // Takes the next n bytes of the stream: false for a filter byte above 4
    // or bytes past the last row.
    bool take(const unsigned char* data, size_t n) {
        while (n > 0) {
            if (in_row_ == 0) {
                while (pass_ < passes_count_ && rows_done_ == passes_[pass_].rows) {
                    ++pass_;
                    rows_done_ = 0;
                }
                if (pass_ == passes_count_ || *data > 4) {
                    return false;
                }
                in_row_ = passes_[pass_].row_bytes;
                ++rows_done_;
            }
            const uint64_t k = in_row_ < n ? in_row_ : n;
            in_row_ -= k;
            taken_ += k;
            data += k;
            n -= static_cast<size_t>(k);
        }
        return true;
    }
    // Whether every row was taken whole.
    bool complete() const { return taken_ == total_; }

private:
    struct Pass {
        uint64_t rows = 0;
        uint64_t row_bytes = 0;
    };
    Pass passes_[7];
    int passes_count_ = 0;
    int pass_ = 0;
    uint64_t rows_done_ = 0;  // of the pass
    uint64_t in_row_ = 0;     // bytes of the current row still to come
    uint64_t total_ = 0;      // of every row of every pass
    uint64_t taken_ = 0;
};

// An inflate stream that ends with its owner.
struct Inflater {
    z_stream z{};
    bool open = false;
    Inflater() { open = inflateInit(&z) == Z_OK; }
    ~Inflater() {
        if (open) {
            inflateEnd(&z);
        }
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

// Whether a colour type and bit depth of IHDR go together; the channels of
// the colour type.
bool pngLayout(unsigned colour_type, unsigned depth, unsigned& channels) {
    switch (colour_type) {
        case 0: channels = 1; return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case 2: channels = 3; return depth == 8 || depth == 16;
        case 3: channels = 1; return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case 4: channels = 2; return depth == 8 || depth == 16;
        case 6: channels = 4; return depth == 8 || depth == 16;
        default: return false;
    }
}

// Why a read of the file stopped early.
std::string endText(const FileReader& in) { return in.failed() ? std::strerror(errno) : "PNG file cut short"; }

// Walks a whole PNG file as the decoder will: every chunk's checksum, the
// critical chunks' order and content, and the image data inflated to
// exactly the rows the header's size needs, with valid filter bytes.
// Allegro's PNG loader leaks a row buffer when the decoder fails in the
// pixels, which a script retrying a damaged file under pcall would repeat
// without end; a file that passes here gives the decoder nothing to fail
// on. False, with why set, for anything the decoder would refuse.
bool checkPngData(int fd, const DaxImageHeader& header, std::string& why) {
    FileReader in(fd, sizeof kPngSignature);
    std::unique_ptr<unsigned char[]> buf(new unsigned char[kPngChunkPiece]);
    std::unique_ptr<unsigned char[]> out(new unsigned char[kPngChunkPiece]);
    std::unique_ptr<PngRows> rows;
    Inflater inflater;
    if (!inflater.open) {
        why = "no memory to check its image data";
        return false;
    }
    unsigned colour_type = 0, depth = 0;
    bool have_header = false, have_palette = false, stream_ended = false;
    enum { kBeforeData, kInData, kAfterData } data_state = kBeforeData;
    for (;;) {
        unsigned char head[8];
        if (!in.read(head, sizeof head)) {
            why = endText(in);
            return false;
        }
        const uint32_t length = be32(head);
        const unsigned char* type = head + 4;
        for (int i = 0; i < 4; ++i) {
            if (!((type[i] >= 'A' && type[i] <= 'Z') || (type[i] >= 'a' && type[i] <= 'z'))) {
                why = "damaged PNG chunk";
                return false;
            }
        }
        const std::string name(reinterpret_cast<const char*>(type), 4);
        if (length > 0x7fffffffu || (!have_header && name != "IHDR")) {
            why = "damaged PNG chunk " + name;
            return false;
        }
        const bool critical = type[0] >= 'A' && type[0] <= 'Z';
        if (critical && name != "IHDR" && name != "PLTE" && name != "IDAT" && name != "IEND") {
            why = "PNG chunk " + name + " that the decoder does not know";
            return false;
        }
        if (name == "IDAT") {
            if (data_state == kAfterData || (colour_type == 3 && !have_palette)) {
                why = "PNG image data out of place";
                return false;
            }
            data_state = kInData;
        } else if (data_state == kInData) {
            data_state = kAfterData;
        }
        uLong crc = crc32(crc32(0L, Z_NULL, 0), type, 4);
        unsigned char ihdr[13] = {};
        uint32_t left = length;
        while (left > 0) {
            const size_t piece = left < kPngChunkPiece ? left : kPngChunkPiece;
            if (!in.read(buf.get(), piece)) {
                why = endText(in);
                return false;
            }
            crc = crc32(crc, buf.get(), static_cast<uInt>(piece));
            if (name == "IHDR" && length == 13) {
                std::memcpy(ihdr, buf.get(), 13);
            }
            if (name == "IDAT") {
                z_stream& z = inflater.z;
                z.next_in = buf.get();
                z.avail_in = static_cast<uInt>(piece);
                // Output still pending when a piece's input is taken comes
                // with the next piece: the stream's checksum follows it.
                while (z.avail_in > 0) {
                    if (stream_ended) {
                        why = "PNG image data longer than its stream";
                        return false;
                    }
                    z.next_out = out.get();
                    z.avail_out = static_cast<uInt>(kPngChunkPiece);
                    const int rc = inflate(&z, Z_NO_FLUSH);
                    if (rc != Z_OK && rc != Z_STREAM_END) {
                        why = "damaged PNG image data";
                        return false;
                    }
                    if (!rows->take(out.get(), kPngChunkPiece - z.avail_out)) {
                        why = "PNG image data that does not fit its size";
                        return false;
                    }
                    stream_ended = rc == Z_STREAM_END;
                }
            }
            left -= static_cast<uint32_t>(piece);
        }
        unsigned char stored[4];
        if (!in.read(stored, sizeof stored)) {
            why = endText(in);
            return false;
        }
        if (be32(stored) != static_cast<uint32_t>(crc)) {
            why = "PNG chunk " + name + " with a wrong checksum";
            return false;
        }
        if (name == "IHDR") {
            unsigned channels = 0;
            if (have_header || length != 13 || !pngLayout(ihdr[9], ihdr[8], channels) || ihdr[10] != 0 ||
                ihdr[11] != 0 || ihdr[12] > 1) {
                why = "PNG header of a kind the decoder does not know";
                return false;
            }
            // The size was bounded as the header was first read.
            if (be32(ihdr) != header.width || be32(ihdr + 4) != header.height) {
                why = "PNG header changed while it was read";
                return false;
            }
            have_header = true;
            colour_type = ihdr[9];
            depth = ihdr[8];
            rows.reset(new PngRows(be32(ihdr), be32(ihdr + 4), channels * depth, ihdr[12] == 1));
        } else if (name == "PLTE") {
            const uint32_t entries = length / 3;
            if (have_palette || data_state != kBeforeData || colour_type == 0 || colour_type == 4 ||
                length % 3 != 0 || entries < 1 || entries > 256 || (colour_type == 3 && entries > (1u << depth))) {
                why = "damaged PNG palette";
                return false;
            }
            have_palette = true;
        } else if (name == "IEND") {
            if (!stream_ended || !rows->complete()) {
                why = "PNG image data shorter than its size";
                return false;
            }
            return true;
        }
    }
}

}  // namespace

bool daxParseImageHeader(const unsigned char* data, size_t size, DaxImageHeader& out, std::string& why) {
    if (size >= sizeof kPngSignature && std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0) {
        return parsePng(data, size, out, why);
    }
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
        return parseBmp(data, size, out, why);
    }
    why = "neither a PNG nor a BMP image (the game reads only these)";
    return false;
}

DaxWorldImage::~DaxWorldImage() {
    if (file_.fd >= 0) {
        ::close(file_.fd);
    }
}

bool DaxWorldImage::open(const char* name) {
    DAX_ASSERT(file_.fd < 0);
    const DaxWorldFileResult result = daxOpenWorldFile(name, file_);
    if (result == DaxWorldFileResult::kRefused) {
        daxRaiseError("%s", file_.error);
    }
    if (result == DaxWorldFileResult::kMissing) {
        return false;
    }
    unsigned char head[kDaxImageHeaderBytes];
    FileReader in(file_.fd, 0);
    const size_t got = in.readUpTo(head, sizeof head);
    if (in.failed()) {
        daxRaiseError("can't read image %s: %s", file_.path, std::strerror(errno));
    }
    std::string why;
    if (!daxParseImageHeader(head, got, header_, why)) {
        daxRaiseError("can't read image %s: %s", file_.path, why.c_str());
    }
    return true;
}

void DaxWorldImage::checkPixels(int64_t max_pixels) const {
    // Both sides are below 2^32, so the product cannot overflow.
    if (header_.width * header_.height > max_pixels) {
        daxRaiseError("image %s of %s pixels is too large: at most %lld pixels", file_.path,
                      sizeText(header_.width, header_.height).c_str(), static_cast<long long>(max_pixels));
    }
}

ALLEGRO_BITMAP* DaxWorldImage::decode(int flags, int64_t max_pixels) {
    DAX_ASSERT(file_.fd >= 0);
    checkPixels(max_pixels);
    std::string why;
    if (header_.format == DaxImageFormat::kPng && !checkPngData(file_.fd, header_, why)) {
        daxRaiseError("can't read image %s: %s", file_.path, why.c_str());
    }
    struct stat st;
    if (::fstat(file_.fd, &st) != 0) {
        daxRaiseError("can't read image %s: %s", file_.path, std::strerror(errno));
    }
    if (static_cast<uint64_t>(st.st_size) < header_.min_file_bytes) {
        daxRaiseError("can't read image %s: BMP file cut short", file_.path);
    }
    // Allegro reads the descriptor that was checked, not the name again.
    ALLEGRO_FILE_mptr image(al_fopen_fd(file_.fd, "rb"));
    if (!image) {
        daxRaiseError("can't read image %s: can't open it for decoding", file_.path);
    }
    file_.fd = -1;  // closed with the Allegro file
    ALLEGRO_BITMAP_mptr bitmap;
    {
        DaxNewBitmapFlagsSaver saver;
        al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
        const char* kind = header_.format == DaxImageFormat::kPng ? ".png" : ".bmp";
        bitmap.reset(al_load_bitmap_flags_f(image.get(), kind, flags));
    }
    if (!bitmap) {
        daxRaiseError("can't read image %s: its pixels cannot be decoded", file_.path);
    }
    // What is kept and charged follows the header: a decoder that read
    // another size must not get past the bound by it.
    const int w = al_get_bitmap_width(bitmap.get());
    const int h = al_get_bitmap_height(bitmap.get());
    if (w != header_.width || h != header_.height) {
        daxRaiseError("can't read image %s: decoded as %dx%d pixels, but its header says %s", file_.path, w, h,
                      sizeText(header_.width, header_.height).c_str());
    }
    return bitmap.detach();
}
