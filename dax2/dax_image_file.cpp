#include "dax2/dax_image_file.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <allegro5/allegro.h>

#include "dax2/dax_error.h"
#include "dax2/dax_mptr.h"

namespace {

const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Signature, IHDR length and type, its 13 bytes of data and its checksum.
constexpr size_t kPngHeaderBytes = 8 + 8 + 13 + 4;
// File header (14 bytes), the info header's size field and the sizes.
constexpr size_t kBmpHeaderBytes = 14 + 4 + 8;
// PNG keeps sides in 31 bits.
constexpr int64_t kPngMaxSide = 0x7fffffff;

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
    if (info_size == 12) {
        // The OS/2 header keeps unsigned 16-bit sides.
        w = le16(d + 18);
        h = le16(d + 20);
    } else if (info_size == 40 || info_size == 52 || info_size == 56 || info_size == 64 || info_size == 108 ||
               info_size == 124) {
        // A negative height means rows stored top down.
        w = signed32(le32(d + 18));
        h = signed32(le32(d + 22));
        if (h < 0) {
            h = -h;
        }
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
    out.format = DaxImageFormat::kBmp;
    out.width = w;
    out.height = h;
    return true;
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
    // Read at offset 0 so that the decoder later starts where the file does.
    unsigned char head[kDaxImageHeaderBytes];
    size_t got = 0;
    while (got < sizeof head) {
        const ssize_t n = ::pread(file_.fd, head + got, sizeof head - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            daxRaiseError("can't read image %s: %s", file_.path, std::strerror(errno));
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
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
