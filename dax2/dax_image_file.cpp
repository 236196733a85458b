#include "dax2/dax_image_file.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <allegro5/allegro.h>
#include <png.h>

#include "dax2/dax_error.h"
#include "dax2/dax_image_decode.h"
#include "dax2/dax_lua_budget.h"
#include "dax2/dax_mptr.h"

namespace {

const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Signature, IHDR length and type, its 13 bytes of data and its checksum.
constexpr size_t kPngHeaderBytes = 8 + 8 + 13 + 4;
// File header (14 bytes) and the OS/2 info header (12), or the Windows one
// as far as its compression field.
constexpr size_t kBmpHeaderBytes = 14 + 12;
constexpr size_t kBmpInfoBytes = 14 + 20;
constexpr size_t kPcxHeaderBytes = 128;
constexpr size_t kTgaHeaderBytes = 18;
// RIFF header (12 bytes), the first chunk's header (8) and as much of its
// data as holds the size (10 for a lossy or extended image, 5 for a
// lossless one).
constexpr size_t kWebpHeaderBytes = 12 + 8 + 10;
constexpr size_t kWebpLosslessHeaderBytes = 12 + 8 + 5;
// Magic, the header's own size, its flags, height and width.
constexpr size_t kDdsHeaderBytes = 4 + 4 + 4 + 4 + 4;
// What a WebP file may hold besides its pixels' data, which is at most 4
// bytes a pixel: colour profile, Exif and XMP chunks.
constexpr uint64_t kWebpMetadataBytes = uint64_t(16) << 20;
// The most bytes of a file's start the fixed-size headers need.
constexpr size_t kHeaderBytes = 128;
// PNG keeps sides in 31 bits.
constexpr int64_t kPngMaxSide = 0x7fffffff;
// What the addon's loaders allocate besides what grows with the image: a
// BMP's colour scales (some 7 KB), small records.
constexpr uint64_t kAddonScratchBytes = uint64_t(64) << 10;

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
    if (std::memcmp(d, kPngSignature, size < sizeof kPngSignature ? size : sizeof kPngSignature) != 0) {
        why = "PNG file without its signature";
        return false;
    }
    if (size < kPngHeaderBytes) {
        why = "truncated PNG header";
        return false;
    }
    if (be32(d + 8) != 13 || std::memcmp(d + 12, "IHDR", 4) != 0) {
        why = "PNG file that does not begin with its IHDR chunk";
        return false;
    }
    // The checksum covers the chunk's type and data: a header damaged in
    // transfer is refused before its size is believed.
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
    // libpng reads no larger side unless told to, and Allegro's addon does
    // not tell it: such a file is none the game reads (one row of 16 million
    // pixels would also be decoded as one step, past any time limit).
    static_assert(PNG_USER_WIDTH_MAX == PNG_USER_HEIGHT_MAX, "one bound for both sides");
    if (w > PNG_USER_WIDTH_MAX || h > PNG_USER_HEIGHT_MAX) {
        char text[128];
        std::snprintf(text, sizeof text, "PNG header giving a size of %s, more than the %u pixels a side libpng reads",
                      sizeText(w, h).c_str(), static_cast<unsigned>(PNG_USER_WIDTH_MAX));
        why = text;
        return false;
    }
    out.format = DaxImageFormat::kPng;
    out.width = w;
    out.height = h;
    return true;
}

bool parseBmp(const unsigned char* d, size_t size, DaxImageHeader& out, std::string& why) {
    if (size < kBmpHeaderBytes || d[0] != 'B' || d[1] != 'M') {
        why = size < kBmpHeaderBytes ? "truncated BMP header" : "BMP file without its signature";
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
    if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
        why = "BMP header giving " + std::to_string(bpp) + " bits a pixel";
        return false;
    }
    // Rows stored as they are, with bit masks (16, 24 and 32 bits), or
    // run-length coded (RLE8, RLE4): the kinds Allegro's loader reads.
    const bool stored = compression == 0 || (compression == 3 && bpp >= 16);
    if (!stored && !(compression == 1 && bpp == 8) && !(compression == 2 && bpp == 4)) {
        why = "BMP file of compression " + std::to_string(compression) + " with " + std::to_string(bpp) +
              " bits a pixel (the game reads stored, bit-field and run-length coded ones)";
        return false;
    }
    const uint64_t offset = le32(d + 10);
    if (offset < 14 + uint64_t(info_size)) {
        why = "BMP header giving its pixels inside the header";
        return false;
    }
    // Allegro's loader skips the colours a Windows header lists for an
    // image of more than 8 bits a pixel (after a version 1 header's bit
    // masks) and reads the rows from where they end when that lies past the
    // offset, whatever the count: rows it would read past the file's end
    // are refused with the others.
    uint64_t start = offset;
    if (info_size != 12 && bpp > 8 && size >= 50) {
        const uint64_t colours_end =
            14 + uint64_t(info_size) + (info_size == 40 && compression == 3 ? 12 : 0) + uint64_t(le32(d + 46)) * 4;
        if (colours_end > start) start = colours_end;
    }
    out.format = DaxImageFormat::kBmp;
    out.width = w;
    out.height = h;
    // Each stored row is padded to 4 bytes. Coded rows have no length of
    // their own: Allegro's loader refuses a file whose codes end early.
    out.min_file_bytes = stored ? start + (uint64_t(w) * bpp + 31) / 32 * 4 * uint64_t(h) : 0;
    // The bitmap locked in the loader's format, a coded image's indices
    // and a line of pixels.
    out.decoder_bytes = 4 * uint64_t(w) * uint64_t(h) + (stored ? 0 : uint64_t(w) * uint64_t(h)) +
                        8 * (uint64_t(w) + 4) + kAddonScratchBytes;
    return true;
}

// The fewest bytes that code a PCX line of n bytes: runs of up to 63 bytes
// in two bytes each, a single byte in one.
uint64_t pcxLineBytes(uint64_t n) {
    const uint64_t rest = n % 63;
    return 2 * (n / 63) + (rest == 0 ? 0 : rest == 1 ? 1 : 2);
}

bool parsePcx(const unsigned char* d, size_t size, DaxImageHeader& out, std::string& why) {
    if (size < kPcxHeaderBytes || d[0] != 0x0a) {
        why = size < kPcxHeaderBytes ? "truncated PCX header" : "PCX file without its signature";
        return false;
    }
    // The window's corners, both included.
    const int64_t w = int64_t(le16(d + 8)) - le16(d + 4) + 1;
    const int64_t h = int64_t(le16(d + 10)) - le16(d + 6) + 1;
    if (w < 1 || h < 1) {
        why = "PCX header giving a size of " + sizeText(w, h);
        return false;
    }
    out.format = DaxImageFormat::kPcx;
    out.width = w;
    out.height = h;
    // Allegro's loader reads planes of bytes, one (with a palette at the
    // end) or three, of lines as long as the image is wide, coded in runs;
    // it goes on to the last line past the file's end. It keeps the whole
    // image's indices, or a line of three planes.
    const unsigned planes = d[65];
    const uint64_t line = le16(d + 66);
    if (d[3] == 8 && (planes == 1 || planes == 3) && line == uint64_t(w)) {
        out.min_file_bytes = kPcxHeaderBytes + uint64_t(h) * pcxLineBytes(line * planes);
        out.decoder_bytes = 4 * uint64_t(w) * uint64_t(h) + (planes == 1 ? uint64_t(h) : 3) * line + kAddonScratchBytes;
    }
    return true;
}

bool parseTga(const unsigned char* d, size_t size, DaxImageHeader& out, std::string& why) {
    if (size < kTgaHeaderBytes) {
        why = "truncated TGA header";
        return false;
    }
    // Colour-mapped, true-colour and grey images, each stored or
    // run-length coded (8 more).
    const unsigned type = d[2];
    if ((type & 7) < 1 || (type & 7) > 3 || (type & ~0x0bu) != 0) {
        why = "TGA header giving image type " + std::to_string(type);
        return false;
    }
    const int64_t w = le16(d + 12);
    const int64_t h = le16(d + 14);
    if (w < 1 || h < 1) {
        why = "TGA header giving a size of " + sizeText(w, h);
        return false;
    }
    out.format = DaxImageFormat::kTga;
    out.width = w;
    out.height = h;
    // Allegro's loader reads 8-bit indices or grey levels and 15 to 32-bit
    // colours, stored, or coded in packets of up to 128 pixels of a line, a
    // run in one pixel's bytes and the packet's own byte; it goes on to the
    // last line past the file's end. Its colour map is not counted: the
    // loader reads no map of some entry sizes.
    const unsigned bits = d[16];
    const bool readable = (type & 7) == 2 ? bits == 15 || bits == 16 || bits == 24 || bits == 32 : bits == 8;
    if (readable) {
        const uint64_t pixel = (bits + 1) / 8;
        const uint64_t pixels = (type & 8) ? uint64_t(h) * ((uint64_t(w) + 127) / 128) * (1 + pixel)
                                           : uint64_t(w) * uint64_t(h) * pixel;
        out.min_file_bytes = kTgaHeaderBytes + d[0] + pixels;
        out.decoder_bytes = 4 * uint64_t(w) * uint64_t(h) + 4 * uint64_t(w) + kAddonScratchBytes;
    }
    return true;
}

bool parseWebp(const unsigned char* d, size_t size, DaxImageHeader& out, std::string& why) {
    if (size < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WEBP", 4) != 0) {
        why = size < 12 ? "truncated WebP header" : "WebP file without its signature";
        return false;
    }
    int64_t w = 0, h = 0;
    if (size >= kWebpLosslessHeaderBytes && std::memcmp(d + 12, "VP8L", 4) == 0) {
        // A signature byte, then 14 bits each of width and height less one.
        if (d[20] != 0x2f) {
            why = "WebP lossless image without its signature";
            return false;
        }
        const uint32_t bits = le32(d + 21);
        w = int64_t(bits & 0x3fff) + 1;
        h = int64_t((bits >> 14) & 0x3fff) + 1;
    } else if (size >= kWebpHeaderBytes && std::memcmp(d + 12, "VP8 ", 4) == 0) {
        // A key frame's tag (3 bytes), its start code, then 14 bits each of
        // width and height (2 bits of scaling above them).
        if ((d[20] & 1) != 0 || d[23] != 0x9d || d[24] != 0x01 || d[25] != 0x2a) {
            why = "WebP lossy image without its key frame";
            return false;
        }
        w = le16(d + 26) & 0x3fff;
        h = le16(d + 28) & 0x3fff;
    } else if (size >= kWebpHeaderBytes && std::memcmp(d + 12, "VP8X", 4) == 0) {
        // Flags (4 bytes), then 24 bits each of the canvas's width and
        // height less one.
        w = int64_t(d[24] | (d[25] << 8) | (d[26] << 16)) + 1;
        h = int64_t(d[27] | (d[28] << 8) | (d[29] << 16)) + 1;
    } else {
        why = "truncated or unknown WebP header";
        return false;
    }
    if (w < 1 || h < 1) {
        why = "WebP header giving a size of " + sizeText(w, h);
        return false;
    }
    out.format = DaxImageFormat::kWebp;
    out.width = w;
    out.height = h;
    out.max_file_bytes = uint64_t(w) * uint64_t(h) * 4 + kWebpMetadataBytes;
    return true;
}

bool parseDds(const unsigned char* d, size_t size, DaxImageHeader& out, std::string& why) {
    if (size < kDdsHeaderBytes || std::memcmp(d, "DDS ", 4) != 0 || le32(d + 4) != 124) {
        why = size < kDdsHeaderBytes ? "truncated DDS header" : "DDS file without its header";
        return false;
    }
    const int64_t h = le32(d + 12);
    const int64_t w = le32(d + 16);
    if (w < 1 || h < 1 || w > 0x7fffffff || h > 0x7fffffff) {
        why = "DDS header giving a size of " + sizeText(w, h);
        return false;
    }
    out.format = DaxImageFormat::kDds;
    out.width = w;
    out.height = h;
    return true;
}

// An ALLEGRO_FILE that reads through a DaxImageReader, so that Allegro's
// image addon identifies and loads a file without taking its descriptor.
struct ReaderFile {
    DaxImageReader* reader;
    bool eof;
};

ReaderFile* readerFile(ALLEGRO_FILE* f) { return static_cast<ReaderFile*>(al_get_file_userdata(f)); }

bool rfClose(ALLEGRO_FILE*) { return true; }
// A read that comes up short sets Allegro's errno, as its standard files
// do: its loaders look there to tell a file that ends early. The bytes it
// did not give are zeros: some of the addon's identifiers look at their
// buffer without asking how much was read, and a file shorter than their
// header would otherwise be named by whatever was in memory.
size_t rfRead(ALLEGRO_FILE* f, void* out, size_t n) {
    ReaderFile* rf = readerFile(f);
    const size_t got = rf->reader->read(out, n);
    if (got < n) {
        std::memset(static_cast<unsigned char*>(out) + got, 0, n - got);
        rf->eof = true;
        al_set_errno(rf->reader->failed() ? rf->reader->error() : EIO);
    }
    return got;
}
size_t rfWrite(ALLEGRO_FILE*, const void*, size_t) { return 0; }
bool rfFlush(ALLEGRO_FILE*) { return false; }
int64_t rfTell(ALLEGRO_FILE* f) { return static_cast<int64_t>(readerFile(f)->reader->tell()); }
bool rfSeek(ALLEGRO_FILE* f, int64_t offset, int whence) {
    ReaderFile* rf = readerFile(f);
    int64_t base = 0;
    if (whence == ALLEGRO_SEEK_CUR) base = static_cast<int64_t>(rf->reader->tell());
    if (whence == ALLEGRO_SEEK_END) base = rf->reader->size();
    if (base < 0 || offset < -base) return false;
    rf->reader->seek(static_cast<uint64_t>(base + offset));
    rf->eof = false;
    return true;
}
bool rfEof(ALLEGRO_FILE* f) { return readerFile(f)->eof; }
int rfError(ALLEGRO_FILE* f) { return readerFile(f)->reader->error(); }
const char* rfErrorText(ALLEGRO_FILE* f) {
    const DaxImageReader* reader = readerFile(f)->reader;
    return reader->failed() ? std::strerror(reader->error()) : "";
}
void rfClearError(ALLEGRO_FILE* f) { readerFile(f)->eof = false; }
// Steps back over the byte just read, which is what a loader puts back.
int rfUngetc(ALLEGRO_FILE* f, int c) {
    ReaderFile* rf = readerFile(f);
    if (rf->reader->tell() == 0) return -1;
    rf->reader->seek(rf->reader->tell() - 1);
    rf->eof = false;
    return c;
}
off_t rfSize(ALLEGRO_FILE* f) { return static_cast<off_t>(readerFile(f)->reader->size()); }

const ALLEGRO_FILE_INTERFACE kReaderInterface = {
    nullptr, rfClose, rfRead,      rfWrite,      rfFlush,  rfTell, rfSeek,
    rfEof,   rfError, rfErrorText, rfClearError, rfUngetc, rfSize,
};

// Allegro's WebP loader locks the bitmap it made in the byte order libwebp
// writes and, when libwebp fails on a damaged file, destroys the bitmap
// without unlocking it: the buffer the lock converts through is lost. A
// memory bitmap of that very format is locked in place, with no buffer of
// its own, so the file is loaded into one, which is then made a bitmap of
// the caller's flags and format.
ALLEGRO_BITMAP* loadWebp(ALLEGRO_FILE* file, int flags) {
    const int new_flags = al_get_new_bitmap_flags();
    const int new_format = al_get_new_bitmap_format();
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
    al_set_new_bitmap_format(ALLEGRO_PIXEL_FORMAT_ABGR_8888_LE);
    ALLEGRO_BITMAP* bitmap = al_load_bitmap_flags_f(file, ".webp", flags);
    al_set_new_bitmap_flags(new_flags);
    al_set_new_bitmap_format(new_format);
    if (bitmap) {
        al_convert_bitmap(bitmap);
    }
    return bitmap;
}

// The addon's names of the formats the program reads, as al_identify_bitmap
// gives them and as its loaders take them (the first of a format's names),
// and as file names end in any case.
const struct {
    const char* ext;
    DaxImageFormat format;
} kFormatNames[] = {{".png", DaxImageFormat::kPng},   {".jpg", DaxImageFormat::kJpeg},
                    {".jpeg", DaxImageFormat::kJpeg}, {".bmp", DaxImageFormat::kBmp},
                    {".pcx", DaxImageFormat::kPcx},   {".tga", DaxImageFormat::kTga},
                    {".webp", DaxImageFormat::kWebp}, {".dds", DaxImageFormat::kDds}};

DaxWorldImageHook g_image_hook = nullptr;

// The format an extension names (compared as equal() does).
bool formatOfExtension(const char* ext, DaxImageFormat& format, int (*equal)(const char*, const char*)) {
    for (const auto& f : kFormatNames) {
        if (equal(ext, f.ext) == 0) {
            format = f.format;
            return true;
        }
    }
    return false;
}

const char* extensionOf(DaxImageFormat format) {
    for (const auto& f : kFormatNames) {
        if (f.format == format) return f.ext;
    }
    return "";
}

// What a name's extension gives: the addon's own, in any case.
bool formatOfName(const char* name, DaxImageFormat& format) {
    const char* base = std::strrchr(name, '/');
    const char* dot = std::strrchr(base ? base : name, '.');
    return dot && formatOfExtension(dot, format, ::strcasecmp);
}

// The format as Allegro's image addon recognises it: by the content first
// (a signature, a JFIF marker, a plausible header), else by the name.
bool identify(DaxImageReader& reader, const char* name, DaxImageFormat& format, std::string& why) {
    ReaderFile rf{&reader, false};
    reader.seek(0);
    const char* kind = nullptr;
    if (ALLEGRO_FILE* f = al_create_file_handle(&kReaderInterface, &rf)) {
        kind = al_identify_bitmap_f(f);
        al_fclose(f);
    }
    if (kind) {
        if (formatOfExtension(kind, format, std::strcmp)) return true;
        why = std::string("image of a format the game does not read (") + kind + ")";
        return false;
    }
    if (formatOfName(name, format)) return true;
    why = "not an image the game reads (PNG, JPEG, BMP, PCX, TGA, WebP or DDS)";
    return false;
}

bool readHeaderFrom(DaxImageReader& reader, const char* name, DaxImageHeader& out, std::string& why) {
    DaxImageFormat format = DaxImageFormat::kPng;
    if (!identify(reader, name, format, why)) return false;
    if (format == DaxImageFormat::kJpeg) {
        DaxDecodeReport report;
        int64_t w = 0, h = 0;
        if (!daxJpegSize(reader, w, h, report)) {
            why = report.error;
            return false;
        }
        if (w < 1 || h < 1) {
            why = "JPEG header giving a size of " + sizeText(w, h);
            return false;
        }
        out = DaxImageHeader();
        out.format = format;
        out.width = w;
        out.height = h;
        return true;
    }
    unsigned char head[kHeaderBytes];
    reader.seek(0);
    const size_t got = reader.read(head, sizeof head);
    if (reader.failed()) {
        why = std::strerror(reader.error());
        return false;
    }
    out = DaxImageHeader();
    switch (format) {
        case DaxImageFormat::kPng: return parsePng(head, got, out, why);
        case DaxImageFormat::kBmp: return parseBmp(head, got, out, why);
        case DaxImageFormat::kPcx: return parsePcx(head, got, out, why);
        case DaxImageFormat::kWebp: return parseWebp(head, got, out, why);
        case DaxImageFormat::kDds: return parseDds(head, got, out, why);
        default: return parseTga(head, got, out, why);
    }
}

}  // namespace

bool daxParseImageHeader(const unsigned char* data, size_t size, const char* name, DaxImageHeader& out,
                         std::string& why) {
    DaxImageSource source;
    source.data = data;
    source.size = size;
    DaxImageReader reader(source);
    return readHeaderFrom(reader, name, out, why);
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
    world_ = true;
    readHeader();
    return true;
}

void DaxWorldImage::openSettingFile(const std::string& path) {
    DAX_ASSERT(file_.fd < 0);
    std::snprintf(file_.path, sizeof file_.path, "%s", path.c_str());
    // Never waiting on a FIFO or a device: only a regular file is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        daxRaiseError("can't read image %s: %s", file_.path, std::strerror(errno));
    }
    file_.fd = fd;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        daxRaiseError("can't read image %s: %s", file_.path, std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode)) {
        daxRaiseError("can't read image %s: not a regular file", file_.path);
    }
    readHeader();
}

const char* daxImageFormatName(DaxImageFormat format) {
    switch (format) {
    case DaxImageFormat::kPng: return "PNG";
    case DaxImageFormat::kJpeg: return "JPEG";
    case DaxImageFormat::kBmp: return "BMP";
    case DaxImageFormat::kPcx: return "PCX";
    case DaxImageFormat::kTga: return "TGA";
    case DaxImageFormat::kWebp: return "WebP";
    case DaxImageFormat::kDds: return "DDS";
    }
    return "?";
}

DaxWorldImageHook daxSetWorldImageHook(DaxWorldImageHook hook) {
    DaxWorldImageHook previous = g_image_hook;
    g_image_hook = hook;
    return previous;
}

namespace {

// Raises the error of the script run that went past its limits while the
// reader read (DaxLuaBudget's, naming the file), when it did.
void raiseIfStopped(const DaxImageReader& reader) {
    if (reader.stopped()) {
        DaxLuaBudget::chargeProgramWork(DaxLuaBudget::runningThread(), 0);
    }
}

// Raises the refusal of the run's memory that made a decoder give up: the
// memory limit's error, as the call that would keep the bytes raises it,
// naming the file.
void raiseOutOfMemory(const DaxImageReader& reader, const char* path) {
    throw DaxException(std::string(reader.memoryRefusal()) + ": reading image " + path);
}

}  // namespace

void DaxWorldImage::checkRunLimits() const {
    DaxImageReader reader(DaxImageSource(), file_.path);
    reader.pastLimit();
    raiseIfStopped(reader);
}

void DaxWorldImage::readHeader() {
    DaxImageSource source;
    source.fd = file_.fd;
    source.charged = &charged_;
    source.counts_memory = world_;
    DaxImageReader reader(source, file_.path);
    std::string why;
    if (!readHeaderFrom(reader, file_.path, header_, why)) {
        raiseIfStopped(reader);
        // A JPEG's header is read by libjpeg, whose every block is taken.
        if (reader.memoryRefusal()[0] != '\0') raiseOutOfMemory(reader, file_.path);
        daxRaiseError("can't read image %s: %s", file_.path, why.c_str());
    }
}

void DaxWorldImage::checkPixels(int64_t max_pixels) const {
    // Both sides are below 2^32, so the product cannot overflow.
    if (header_.width * header_.height > max_pixels) {
        daxRaiseError("image %s of %s pixels is too large: at most %lld pixels", file_.path,
                      sizeText(header_.width, header_.height).c_str(), static_cast<long long>(max_pixels));
    }
}

ALLEGRO_BITMAP* DaxWorldImage::decode(int flags, int64_t max_pixels) { return decodeAs(flags, max_pixels, true); }

ALLEGRO_BITMAP* DaxWorldImage::decodeForDisplay(int flags, int64_t max_pixels) {
    return decodeAs(flags, max_pixels, false);
}

ALLEGRO_BITMAP* DaxWorldImage::decodeAs(int flags, int64_t max_pixels, bool memory) {
    DAX_ASSERT(file_.fd >= 0);
    // The flags the program's callers use; our decoders honour no others.
    DAX_ASSERT((flags & ~ALLEGRO_NO_PREMULTIPLIED_ALPHA) == 0);
    checkPixels(max_pixels);
    struct stat st;
    if (::fstat(file_.fd, &st) != 0) {
        daxRaiseError("can't read image %s: %s", file_.path, std::strerror(errno));
    }
    if (static_cast<uint64_t>(st.st_size) < header_.min_file_bytes) {
        daxRaiseError("can't read image %s: %s file cut short: %s pixels take %llu bytes at least, the file has %lld",
                      file_.path, daxImageFormatName(header_.format), sizeText(header_.width, header_.height).c_str(),
                      static_cast<unsigned long long>(header_.min_file_bytes), static_cast<long long>(st.st_size));
    }
    if (header_.max_file_bytes != 0 && static_cast<uint64_t>(st.st_size) > header_.max_file_bytes) {
        daxRaiseError("can't read image %s: a file of %lld bytes is longer than an image of %s pixels needs",
                      file_.path, static_cast<long long>(st.st_size), sizeText(header_.width, header_.height).c_str());
    }
    DaxImageSource source;
    source.fd = file_.fd;
    source.charged = &charged_;
    source.counts_memory = world_;
    DaxImageReader reader(source, file_.path);
    ALLEGRO_BITMAP_mptr bitmap;
    DaxNewBitmapFlagsSaver saver;
    if (memory) {
        al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
    }
    if (header_.format == DaxImageFormat::kPng || header_.format == DaxImageFormat::kJpeg) {
        // The bitmap of the header's size is all the memory the pixels
        // take; the decoders refuse a file that holds another size.
        bitmap.reset(al_create_bitmap(static_cast<int>(header_.width), static_cast<int>(header_.height)));
        if (!bitmap) {
            daxRaiseError("can't read image %s: no memory for %s pixels", file_.path,
                          sizeText(header_.width, header_.height).c_str());
        }
        DaxDecodeReport report;
        const bool done = header_.format == DaxImageFormat::kPng
                              ? daxDecodePng(reader, bitmap.get(), flags, report)
                              : daxDecodeJpeg(reader, bitmap.get(), report);
        // The decoder's work since its last check counts too: a deadline
        // that passed meanwhile stops the run here, naming the file.
        reader.pastLimit();
        raiseIfStopped(reader);
        if (!done && report.out_of_memory && reader.memoryRefusal()[0] != '\0') {
            raiseOutOfMemory(reader, file_.path);
        }
        if (!done) {
            daxRaiseError("can't read image %s: %s", file_.path, report.error);
        }
        if (report.warning[0] != '\0') {
            daxLogMessage(2, 1, "image %s: %s", file_.path, report.warning);
        }
        if (g_image_hook) g_image_hook(*this, report.warning);
        return bitmap.detach();
    }
    // Allegro reads the descriptor that was checked, not the name again.
    ReaderFile rf{&reader, false};
    ALLEGRO_FILE_mptr image(al_create_file_handle(&kReaderInterface, &rf));
    if (!image) {
        daxRaiseError("can't read image %s: can't open it for decoding", file_.path);
    }
    // The loader's own blocks, taken from the run's memory before it asks:
    // they go back with the reader.
    if (!reader.takeMemory(static_cast<size_t>(header_.decoder_bytes))) {
        raiseOutOfMemory(reader, file_.path);
    }
    al_set_errno(0);
    if (header_.format == DaxImageFormat::kWebp) {
        bitmap.reset(loadWebp(image.get(), flags));
    } else {
        bitmap.reset(al_load_bitmap_flags_f(image.get(), extensionOf(header_.format), flags));
    }
    // The addon's loaders find no more bytes once the run is past its
    // limits, and may give up or not. They are checked only as they read
    // the file: a deadline that passed while they decoded stops the run
    // here, naming the file.
    reader.pastLimit();
    raiseIfStopped(reader);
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
    if (g_image_hook) g_image_hook(*this, "");
    return bitmap.detach();
}
