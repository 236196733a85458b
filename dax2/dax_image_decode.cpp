#include "dax2/dax_image_decode.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <allegro5/allegro.h>
#include <png.h>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <jerror.h>
#include <zlib.h>

#include "dax2/dax_error.h"
#include "dax2/dax_lua_budget.h"

namespace {

constexpr size_t kReadBufferBytes = size_t(1) << 16;

// The decoders write Allegro's ARGB_8888 words straight into the locked
// bitmap: their bytes lie in memory as B, G, R, A on a little-endian
// machine and as A, R, G, B on a big-endian one.
constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
constexpr int kAlphaByte = kLittleEndian ? 3 : 0;
constexpr int kFirstColourByte = kLittleEndian ? 0 : 1;

// Colours as Allegro's loaders premultiply them: each channel times alpha,
// divided by 255 and rounded down.
void premultiplyRow(unsigned char* p, uint32_t w) {
    for (uint32_t x = 0; x < w; ++x, p += 4) {
        const unsigned a = p[kAlphaByte];
        if (a == 255) continue;
        for (int c = kFirstColourByte; c < kFirstColourByte + 3; ++c) p[c] = static_cast<unsigned char>(p[c] * a / 255);
    }
}

// The bitmap locked for writing in the decoders' layout.
struct LockedPixels {
    unsigned char* row0 = nullptr;
    int pitch = 0;
    uint32_t w = 0, h = 0;
    unsigned char* row(uint32_t y) const { return row0 + static_cast<ptrdiff_t>(y) * pitch; }
};

bool lockPixels(ALLEGRO_BITMAP* bitmap, LockedPixels& out, DaxDecodeReport& report) {
    ALLEGRO_LOCKED_REGION* region = al_lock_bitmap(bitmap, ALLEGRO_PIXEL_FORMAT_ARGB_8888, ALLEGRO_LOCK_WRITEONLY);
    if (!region) {
        std::snprintf(report.error, sizeof report.error, "no memory to decode it into");
        return false;
    }
    out.row0 = static_cast<unsigned char*>(region->data);
    out.pitch = region->pitch;
    out.w = static_cast<uint32_t>(al_get_bitmap_width(bitmap));
    out.h = static_cast<uint32_t>(al_get_bitmap_height(bitmap));
    return true;
}

// ---- PNG
//
// libpng reports an error by a longjmp to the setjmp of pngRun. The frames
// it leaves (pngSteps, the callbacks, libpng's own) hold plain data only,
// so that nothing is left without its destructor.

// Where a pixel's channels lie in the bitmap's ARGB_8888 words.
constexpr int kBlueByte = kLittleEndian ? 0 : 3;
constexpr int kGreenByte = kLittleEndian ? 1 : 2;
constexpr int kRedByte = kLittleEndian ? 2 : 1;

// A PNG chunk's length and type, as the file holds them.
struct PngChunk {
    uint32_t length = 0;
    char type[5] = {};
    bool critical() const { return (type[0] & 0x20) == 0; }
    bool is(const char* name) const { return std::memcmp(type, name, 4) == 0; }
};

// Follows a PNG file's chunks through its bytes, taken once and in order:
// the rows' reader hands it every byte libpng reads, and the check of the
// file's end goes on from there, so that no byte is read twice. It knows
// the chunk being read and its checksum so far.
struct PngChunkWalk {
    enum Part { kSignature, kHead, kData, kChecksum };
    enum Event { kNothing, kHeadRead, kChunkRead };

    uint64_t offset = 0;  // the bytes taken
    Part part = kSignature;
    // The signature's, a chunk head's or a checksum's bytes taken so far.
    unsigned char held[8] = {};
    unsigned held_bytes = 0;
    PngChunk chunk;  // the chunk whose head was taken last
    uint32_t data_left = 0;
    uLong crc = 0;  // of the chunk's type and data taken so far
    bool crc_matches = false;  // of the chunk taken last
    // libpng read a palette with the chunks before the image data.
    bool palette_read = false;

    // Takes the next bytes of the file, as far as the end of the part
    // (signature, head, data or checksum) they complete: returns how many
    // it took, and event says whether a chunk's head or a whole chunk was
    // taken with them.
    size_t take(const unsigned char* p, size_t n, Event& event) {
        event = kNothing;
        if (part == kData) {
            const size_t k = n < data_left ? n : data_left;
            crc = crc32_z(crc, p, k);
            data_left -= static_cast<uint32_t>(k);
            offset += k;
            if (data_left == 0) part = kChecksum;
            return k;
        }
        const unsigned need = part == kChecksum ? 4 : 8;
        const size_t k = n < need - held_bytes ? n : need - held_bytes;
        std::memcpy(held + held_bytes, p, k);
        held_bytes += static_cast<unsigned>(k);
        offset += k;
        if (held_bytes < need) return k;
        held_bytes = 0;
        const uint32_t value =
            (uint32_t(held[0]) << 24) | (uint32_t(held[1]) << 16) | (uint32_t(held[2]) << 8) | held[3];
        if (part == kSignature) {
            part = kHead;
        } else if (part == kHead) {
            chunk.length = value;
            std::memcpy(chunk.type, held + 4, 4);
            crc = crc32(crc32(0L, Z_NULL, 0), held + 4, 4);
            data_left = value;
            part = data_left > 0 ? kData : kChecksum;
            event = kHeadRead;
        } else {
            crc_matches = crc == value;
            part = kHead;
            event = kChunkRead;
        }
        return k;
    }
};

// Whether the chunk whose head the walk took last fits in the file, whose
// length is file_size (-1: not known): its data and checksum must lie
// within it. libpng allocates a buffer of some chunks' claimed length and
// fills it with zeros before it reads a byte of them, whatever its chunk
// limit says, so a chunk that claims more than the file holds is refused
// before libpng reads it; the file cannot be read to its end anyway.
bool pngChunkFits(const PngChunkWalk& walk, int64_t file_size, DaxDecodeReport& report) {
    if (file_size < 0) return true;
    const uint64_t left = uint64_t(file_size) > walk.offset ? uint64_t(file_size) - walk.offset : 0;
    if (uint64_t(walk.chunk.length) + 4 <= left) return true;
    std::snprintf(report.error, sizeof report.error, "PNG file cut short: chunk %s claims %lu bytes, %llu remain",
                  walk.chunk.type, static_cast<unsigned long>(walk.chunk.length),
                  static_cast<unsigned long long>(left));
    return false;
}

// A chunk type of four letters, as every valid one is.
bool pngChunkNamed(const PngChunk& chunk) {
    for (int i = 0; i < 4; ++i) {
        const char c = chunk.type[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

struct PngJob {
    DaxImageReader* reader;
    DaxDecodeReport* report;
    int64_t file_size;  // -1: not known
    LockedPixels pixels;
    int flags;
    bool interlaced;
    bool alpha;  // the pixels have alpha to premultiply
    int bytes;   // a pixel's bytes as libpng gives a row (pngConvertRow)
    // Rows of the last pass turned into the bitmap's words.
    uint32_t rows_converted;
    // libpng asked for data after the last row of the last pass: the decode
    // ended there.
    bool rows_done;
    // The run's memory refused the last block libpng asked for, and libpng
    // has not gone on without it (a warning) since.
    bool memory_refused;
    // The chunks as far as libpng read them.
    PngChunkWalk walk;
    // A palette image's colours and alpha by index, in the bitmap's byte
    // order; indices past its palette are opaque black.
    unsigned char palette[256][4];
};

void pngErrorFn(png_structp png, png_const_charp text) {
    auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
    // A reason set before (the file ends) stays: libpng's text only repeats it.
    if (job->report->error[0] == '\0' && job->memory_refused) {
        std::snprintf(job->report->error, sizeof job->report->error, "not enough memory to decode it");
        job->report->out_of_memory = true;
    } else if (job->report->error[0] == '\0') {
        std::snprintf(job->report->error, sizeof job->report->error, "damaged PNG file (%s)", text);
    }
    png_longjmp(png, 1);
}

void pngWarningFn(png_structp png, png_const_charp text) {
    auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
    // A block refused for an optional chunk: libpng skips the chunk.
    job->memory_refused = false;
    if (job->report->warning[0] == '\0') {
        std::snprintf(job->report->warning, sizeof job->report->warning, "%s", text);
    }
}

// Why the reader gave no more bytes: the file ends, a read failed or the
// run is past its limits.
void readerEnded(const DaxImageReader& reader, const char* format, DaxDecodeReport& report) {
    if (reader.stopped()) {
        std::snprintf(report.error, sizeof report.error, "stopped at the run's limits");
    } else if (reader.failed()) {
        std::snprintf(report.error, sizeof report.error, "%s", std::strerror(reader.error()));
    } else {
        std::snprintf(report.error, sizeof report.error, "%s file cut short", format);
    }
}

// Whether libpng has read the last row of the last pass: its row number
// runs past the last row, or for an interlaced image its pass past the
// last pass (libpng's count of passes ends at 7 however many hold pixels).
bool pngRowsRead(png_structp png, const PngJob* job) {
    return job->interlaced ? png_get_current_pass_number(png) >= 7
                           : png_get_current_row_number(png) >= job->pixels.h;
}

void pngReadFn(png_structp png, png_bytep out, size_t n) {
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    // Once the last row is in, libpng's reader goes on to the end of the
    // image data and inflates all of it to check the stream's end, however
    // long that stream goes on (gigabytes of zeros take seconds, and cost
    // a few megabytes of file). The pixels need none of it: the decode ends
    // here, as done, and pngCheckEnd checks the chunks without inflating.
    if (pngRowsRead(png, job)) {
        job->rows_done = true;
        png_longjmp(png, 1);
    }
    if (job->reader->read(out, n) == n) {
        for (size_t at = 0; at < n;) {
            PngChunkWalk::Event event;
            at += job->walk.take(out + at, n - at, event);
            if (event != PngChunkWalk::kHeadRead) continue;
            if (job->walk.chunk.is("PLTE")) job->walk.palette_read = true;
            // libpng reads a chunk's head alone and refuses a name or a
            // length out of range itself.
            if (pngChunkNamed(job->walk.chunk) && job->walk.chunk.length <= 0x7fffffffu &&
                !pngChunkFits(job->walk, job->file_size, *job->report)) {
                png_error(png, job->report->error);
            }
        }
        return;
    }
    readerEnded(*job->reader, "PNG", *job->report);
    png_error(png, job->report->error);
}

// libpng's and zlib's blocks, each taken from the run's memory
// (DaxImageReader::takeMemory) and given back when libpng frees it: its
// size lies in front of it, as far as keeps the block aligned.
constexpr size_t kPngBlockHead = alignof(std::max_align_t);

png_voidp pngMalloc(png_structp png, png_alloc_size_t size) {
    auto* job = static_cast<PngJob*>(png_get_mem_ptr(png));
    if (size > SIZE_MAX - kPngBlockHead) return nullptr;
    if (!job->reader->takeMemory(size)) {
        job->memory_refused = true;
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(size + kPngBlockHead));
    if (!block) {
        job->reader->giveMemory(size);
        return nullptr;
    }
    job->memory_refused = false;
    std::memcpy(block, &size, sizeof size);
    return block + kPngBlockHead;
}

void pngFree(png_structp png, png_voidp p) {
    if (!p) return;
    auto* job = static_cast<PngJob*>(png_get_mem_ptr(png));
    unsigned char* block = static_cast<unsigned char*>(p) - kPngBlockHead;
    png_alloc_size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    job->reader->giveMemory(size);
    std::free(block);
}

// The screen gamma Allegro's PNG loader corrects for: the system settings'
// [image] png_screen_gamma, else (or when it is -1) $SCREEN_GAMMA, else 2.2.
double pngScreenGamma() {
    double gamma = -1.0;
    if (ALLEGRO_CONFIG* config = al_get_system_config()) {
        if (const char* value = al_get_config_value(config, "image", "png_screen_gamma")) {
            gamma = std::strtod(value, nullptr);
        }
    }
    if (gamma == -1.0) {
        const char* value = std::getenv("SCREEN_GAMMA");
        gamma = value ? std::strtod(value, nullptr) : 2.2;
    }
    return gamma;
}

// The gamma of an sRGB file, and of one that names none.
constexpr double kSrgbGamma = 0.45455;

// Ancillary chunks that cannot change a pixel and whose content libpng would
// otherwise keep (texts inflated up to the chunk limit each, palettes
// suggested, Exif data): they are skipped, their checksums still checked.
const png_byte kPngSkippedChunks[] = "tEXt\0zTXt\0iTXt\0sPLT\0eXIf\0";
constexpr int kPngSkippedCount = 5;
// The most bytes libpng may take for one ancillary chunk (an ICC profile),
// and the most of them it keeps.
constexpr png_alloc_size_t kPngChunkMallocMax = 8u << 20;
constexpr png_uint_32 kPngChunkCacheMax = 128;

// Turns a row as libpng gave it (bytes a pixel: 1 a palette index, 3 RGB,
// 4 RGBA) into the bitmap's words in place, from its end, since each pixel
// grows or keeps its size.
void pngConvertRow(unsigned char* row, uint32_t w, int bytes, const unsigned char (*palette)[4]) {
    // The palette's loop stands apart: GCC 12 at -O2 finds that a function
    // of one loop doing both writes no memory, once it is not inlined, and
    // its callers read the row as it was.
    if (bytes == 1) {
        for (uint32_t x = w; x-- > 0;) std::memcpy(row + size_t(x) * 4, palette[row[x]], 4);
        return;
    }
    for (uint32_t x = w; x-- > 0;) {
        unsigned char* out = row + size_t(x) * 4;
        const unsigned char* in = row + size_t(x) * static_cast<size_t>(bytes);
        const unsigned char r = in[0], g = in[1], b = in[2];
        const unsigned char a = bytes == 4 ? in[3] : 255;
        out[kRedByte] = r;
        out[kGreenByte] = g;
        out[kBlueByte] = b;
        out[kAlphaByte] = a;
    }
}

[[noreturn]] void pngStop(png_structp png, PngJob* job) {
    readerEnded(*job->reader, "PNG", *job->report);
    png_error(png, job->report->error);
}

void pngSteps(png_structp png, png_infop info, PngJob* job) {
    png_set_read_fn(png, job, pngReadFn);
    // libpng takes no image larger than the header that was bounded.
    png_set_user_limits(png, job->pixels.w, job->pixels.h);
    png_set_chunk_malloc_max(png, kPngChunkMallocMax);
    png_set_chunk_cache_max(png, kPngChunkCacheMax);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kPngSkippedChunks, kPngSkippedCount);
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colour_type = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colour_type, &interlace, nullptr, nullptr);
    job->interlaced = interlace != PNG_INTERLACE_NONE;
    if (w != job->pixels.w || h != job->pixels.h) {
        std::snprintf(job->report->error, sizeof job->report->error, "PNG header changed while it was read");
        png_error(png, job->report->error);
    }
    // The transformations of Allegro's loader, asked for as it asks, in its
    // order, since what libpng makes of some (a palette's gamma) differs
    // between its versions: samples one a byte, small grey samples and
    // transparency expanded to 8-bit channels with alpha (a palette's
    // alpha is taken from its tRNS), 16-bit samples cut to their high
    // byte, grey made colour, and the gamma corrected for its screen
    // gamma (an sRGB file, or one without gAMA, counts as 1/2.2).
    png_set_packing(png);
    if (colour_type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand(png);
    bool alpha = (colour_type & PNG_COLOR_MASK_ALPHA) != 0;
    png_bytep trans = nullptr;
    int num_trans = 0;
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        if (colour_type != PNG_COLOR_TYPE_PALETTE) png_set_tRNS_to_alpha(png);
        png_get_tRNS(png, info, &trans, &num_trans, nullptr);
        alpha = true;
    }
    if (depth == 16) png_set_strip_16(png);
    if (colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    // A screen gamma of 0 (a setting that is no number) corrects nothing.
    const double screen_gamma = pngScreenGamma();
    if (screen_gamma != 0.0) {
        int intent = 0;
        double file_gamma = kSrgbGamma;
        if (!png_get_sRGB(png, info, &intent) && !png_get_gAMA(png, info, &file_gamma)) file_gamma = kSrgbGamma;
        png_set_gamma(png, screen_gamma, file_gamma);
    }
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // A palette's colours as libpng hands them out once it knows the
    // transformations, and its alpha as tRNS gave it.
    const int bytes = colour_type == PNG_COLOR_TYPE_PALETTE ? 1 : alpha ? 4 : 3;
    job->alpha = alpha;
    job->bytes = bytes;
    if (colour_type == PNG_COLOR_TYPE_PALETTE) {
        png_colorp colours = nullptr;
        int num_colours = 0;
        if (!png_get_PLTE(png, info, &colours, &num_colours)) num_colours = 0;
        std::memset(job->palette, 0, sizeof job->palette);
        for (int i = 0; i < 256; ++i) {
            unsigned char* entry = job->palette[i];
            if (i < num_colours) {
                entry[kRedByte] = colours[i].red;
                entry[kGreenByte] = colours[i].green;
                entry[kBlueByte] = colours[i].blue;
            }
            entry[kAlphaByte] = trans && i < num_trans ? trans[i] : 255;
        }
    }
    if (png_get_rowbytes(png, info) != size_t(w) * static_cast<size_t>(bytes)) {
        std::snprintf(job->report->error, sizeof job->report->error, "PNG pixels of an unexpected layout");
        png_error(png, job->report->error);
    }
    // Each pass of an interlaced image puts its pixels into the rows it read
    // before, in libpng's layout; a row is the bitmap's once the last pass
    // has read it (pngFinish converts the last one, whose read may end the
    // decode). The rows fit the bitmap's, of 4 bytes a pixel.
    for (int pass = 0; pass < passes; ++pass) {
        for (uint32_t y = 0; y < h; ++y) {
            if (job->reader->pastLimit()) pngStop(png, job);
            png_read_row(png, job->pixels.row(y), nullptr);
            if (pass == passes - 1 && y + 1 < h) {
                pngConvertRow(job->pixels.row(y), w, bytes, job->palette);
                job->rows_converted = y + 1;
            }
        }
    }
}

// After the rows: the last one converted, and colours premultiplied as
// Allegro's loader does.
void pngFinish(PngJob* job) {
    const LockedPixels& p = job->pixels;
    for (uint32_t y = job->rows_converted; y < p.h; ++y) pngConvertRow(p.row(y), p.w, job->bytes, job->palette);
    if (job->alpha && !(job->flags & ALLEGRO_NO_PREMULTIPLIED_ALPHA)) {
        for (uint32_t y = 0; y < p.h; ++y) premultiplyRow(p.row(y), p.w);
    }
}

bool pngRun(PngJob* job) {
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, job, pngErrorFn, pngWarningFn, job, pngMalloc,
                                               pngFree);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::snprintf(job->report->error, sizeof job->report->error, "no memory to decode it");
        job->report->out_of_memory = job->memory_refused;
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return job->rows_done;
    }
    pngSteps(png, info, job);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// After the last row: the chunks from the one libpng was reading to the end
// chunk are whole, their checksums right (a wrong one of an ancillary chunk
// is a warning) and of kinds that may follow the pixels, as libpng's reader
// of a file's end finds them; but none is inflated, so data after the rows
// costs no more than reading it. The walk goes on from where libpng
// stopped, the reader standing there.
bool pngCheckEnd(DaxImageReader& reader, PngChunkWalk& walk, int64_t file_size, DaxDecodeReport& report) {
    reader.seek(walk.offset);
    const unsigned char* bytes = nullptr;
    size_t n = 0;
    for (;;) {
        if (n == 0) {
            n = reader.next(&bytes);
            if (n == 0) {
                readerEnded(reader, "PNG", report);
                return false;
            }
        }
        PngChunkWalk::Event event;
        const size_t k = walk.take(bytes, n, event);
        bytes += k;
        n -= k;
        const PngChunk& chunk = walk.chunk;
        if (event == PngChunkWalk::kHeadRead) {
            if (chunk.length > 0x7fffffffu) {
                std::snprintf(report.error, sizeof report.error, "damaged PNG file (chunk length out of range)");
                return false;
            }
            if (!pngChunkNamed(chunk)) {
                std::snprintf(report.error, sizeof report.error, "damaged PNG file (invalid chunk type)");
                return false;
            }
            // A second header, or a second palette, ends the file before
            // its data is read. A palette after the pixels in a file that
            // had none before is only out of place (and stays the only one).
            const char* refused = chunk.is("IHDR")                      ? "out of place"
                                  : chunk.is("PLTE") && walk.palette_read ? "duplicate"
                                                                          : nullptr;
            if (refused) {
                std::snprintf(report.error, sizeof report.error, "damaged PNG file (%s: %s)", chunk.type, refused);
                return false;
            }
            // Its data is not read to the file's end to find that it ends.
            if (!pngChunkFits(walk, file_size, report)) return false;
        } else if (event == PngChunkWalk::kChunkRead) {
            if (!walk.crc_matches && chunk.critical()) {
                std::snprintf(report.error, sizeof report.error, "damaged PNG file (%s: CRC error)", chunk.type);
                return false;
            }
            if (!walk.crc_matches && report.warning[0] == '\0') {
                std::snprintf(report.warning, sizeof report.warning, "%s: CRC error", chunk.type);
            }
            if (chunk.is("IEND")) return true;
            // A critical chunk of an unknown kind cannot be read.
            if (chunk.critical() && !chunk.is("IDAT") && !chunk.is("PLTE")) {
                std::snprintf(report.error, sizeof report.error, "damaged PNG file (%s: unknown critical chunk)",
                              chunk.type);
                return false;
            }
            if (chunk.is("PLTE") && report.warning[0] == '\0') {
                std::snprintf(report.warning, sizeof report.warning, "PLTE: out of place");
            }
        }
    }
}

// ---- JPEG
//
// libjpeg reports an error through its error manager, whose error_exit
// jumps to the setjmp of jpegRun; the same rules hold as for PNG.

struct JpegError {
    jpeg_error_mgr pub;  // first, so that libjpeg's pointer to it is ours
    jmp_buf jump;
    DaxDecodeReport* report;
};

struct JpegSource {
    jpeg_source_mgr pub;  // first, as above
    DaxImageReader* reader;
};

// libjpeg's memory manager's entry points, as it made them: the job's own
// take each request from the run's memory first.
struct JpegMemory {
    void* (*alloc_small)(j_common_ptr, int, size_t);
    void* (*alloc_large)(j_common_ptr, int, size_t);
    JSAMPARRAY (*alloc_sarray)(j_common_ptr, int, JDIMENSION, JDIMENSION);
    JBLOCKARRAY (*alloc_barray)(j_common_ptr, int, JDIMENSION, JDIMENSION);
    jvirt_sarray_ptr (*request_virt_sarray)(j_common_ptr, int, boolean, JDIMENSION, JDIMENSION, JDIMENSION);
    jvirt_barray_ptr (*request_virt_barray)(j_common_ptr, int, boolean, JDIMENSION, JDIMENSION, JDIMENSION);
};

struct JpegJob {
    jpeg_decompress_struct cinfo;
    JpegError error;
    JpegSource source;
    jpeg_progress_mgr progress;
    JpegMemory memory;
    DaxDecodeReport* report;
    LockedPixels pixels;
    bool header_only;
    int64_t w, h;  // the frame's size, as read
    // The blocks the scans read so far went over, the most they may, and
    // the last scan counted.
    uint64_t blocks_read;
    uint64_t max_blocks_read;
    int scan_counted;
    uint64_t memory_taken;  // from the run's memory (jpegTake)
};

[[noreturn]] void jpegFail(j_common_ptr cinfo) {
    auto* error = reinterpret_cast<JpegError*>(cinfo->err);
    std::longjmp(error->jump, 1);
}

void jpegErrorExit(j_common_ptr cinfo) {
    auto* error = reinterpret_cast<JpegError*>(cinfo->err);
    if (error->report->error[0] == '\0') {
        char text[JMSG_LENGTH_MAX];
        (*cinfo->err->format_message)(cinfo, text);
        std::snprintf(error->report->error, sizeof error->report->error, "damaged JPEG file (%s)", text);
    }
    jpegFail(cinfo);
}

// Bytes between a scan's coded data and the next marker that are still
// padding, as some writers leave it; more are coded data that a damaged
// scan ended before.
constexpr int kJpegPaddingBytes = 16;

// Warnings that the image's coded data is damaged, whose pixels libjpeg
// would make up: the file is refused. Other warnings leave the pixels as
// coded and the file opens as the addon opens it: a few bytes of padding
// after a scan, junk between the segments before the first one, scan
// parameters or a progression that do not follow the rules to the letter,
// an unknown JFIF version.
bool jpegCorruptData(j_common_ptr cinfo, int code) {
    switch (code) {
        case JWRN_EXTRANEOUS_DATA:
            return reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > 0 &&
                   cinfo->err->msg_parm.i[0] > kJpegPaddingBytes;
        case JWRN_ARITH_BAD_CODE:
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_JPEG_EOF:
        case JWRN_MUST_RESYNC: return true;
        default: return false;
    }
}

void jpegEmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;  // trace messages
    auto* error = reinterpret_cast<JpegError*>(cinfo->err);
    ++error->pub.num_warnings;
    if (jpegCorruptData(cinfo, error->pub.msg_code)) jpegErrorExit(cinfo);
    if (error->report->warning[0] == '\0') (*cinfo->err->format_message)(cinfo, error->report->warning);
}

void jpegOutputMessage(j_common_ptr) {}

void jpegInitSource(j_decompress_ptr) {}
void jpegTermSource(j_decompress_ptr) {}

boolean jpegFillInput(j_decompress_ptr cinfo) {
    auto* source = reinterpret_cast<JpegSource*>(cinfo->src);
    const unsigned char* bytes = nullptr;
    const size_t n = source->reader->next(&bytes);
    if (n == 0) {
        // libjpeg's own sources make up an end and decode on; a file that
        // ends early is refused instead.
        auto* error = reinterpret_cast<JpegError*>(cinfo->err);
        readerEnded(*source->reader, "JPEG", *error->report);
        jpegFail(reinterpret_cast<j_common_ptr>(cinfo));
    }
    source->pub.next_input_byte = bytes;
    source->pub.bytes_in_buffer = n;
    return TRUE;
}

void jpegSkipInput(j_decompress_ptr cinfo, long n) {
    auto* source = reinterpret_cast<JpegSource*>(cinfo->src);
    if (n <= 0) return;
    const size_t skip = static_cast<size_t>(n);
    if (skip <= source->pub.bytes_in_buffer) {
        source->pub.next_input_byte += skip;
        source->pub.bytes_in_buffer -= skip;
        return;
    }
    // The reader stands after the bytes handed out.
    source->reader->seek(source->reader->tell() + (skip - source->pub.bytes_in_buffer));
    source->pub.next_input_byte = nullptr;
    source->pub.bytes_in_buffer = 0;
}

// The blocks of the frame's image as an interleaved scan goes over them,
// padded to whole MCUs, of the components given (all when scan is false).
uint64_t jpegPaddedBlocks(j_decompress_ptr d, bool scan) {
    const uint64_t mcu_columns = (uint64_t(d->image_width) + 8 * d->max_h_samp_factor - 1) /
                                 (8 * uint64_t(d->max_h_samp_factor));
    const uint64_t mcu_rows = d->total_iMCU_rows;
    uint64_t per_mcu = 0;
    const int n = scan ? d->comps_in_scan : d->num_components;
    for (int i = 0; i < n; ++i) {
        const jpeg_component_info* c = scan ? d->cur_comp_info[i] : &d->comp_info[i];
        per_mcu += uint64_t(c->h_samp_factor) * uint64_t(c->v_samp_factor);
    }
    return mcu_columns * mcu_rows * per_mcu;
}

// Called by libjpeg between its steps (a row of blocks read or written):
// checks the run's limits, and the work of each new scan before it is
// read. A scan goes over every block of its components, however few of
// their coefficients it holds, so that a file of more scans than any
// valid one (libjpeg only warns of a scan that codes what others coded)
// would cost time past any bound; it is refused at once instead.
void jpegProgress(j_common_ptr cinfo) {
    // The state is the job's first member.
    auto* job = reinterpret_cast<JpegJob*>(cinfo);
    j_decompress_ptr d = &job->cinfo;
    if (job->source.reader->pastLimit()) {
        readerEnded(*job->source.reader, "JPEG", *job->report);
        jpegFail(cinfo);
    }
    if (job->header_only || d->input_scan_number == job->scan_counted || d->comps_in_scan < 1) return;
    job->scan_counted = d->input_scan_number;
    job->blocks_read += d->comps_in_scan == 1
                            ? uint64_t(d->cur_comp_info[0]->width_in_blocks) * d->cur_comp_info[0]->height_in_blocks
                            : jpegPaddedBlocks(d, true);
    if (job->blocks_read > job->max_blocks_read) {
        std::snprintf(job->report->error, sizeof job->report->error,
                      "JPEG file whose scans go over its blocks more than %llu times",
                      static_cast<unsigned long long>(kDaxJpegMaxPassesPerBlock));
        jpegFail(cinfo);
    }
}

// Takes bytes that libjpeg is about to allocate from the run's memory, or
// gives up: every request of its memory manager comes here first, the
// coefficients of a whole image (a progressive file's) as they are
// requested, before they are allocated. They are given back when the job
// ends, since libjpeg gives back its pools only then or nearly.
void jpegTake(j_common_ptr cinfo, uint64_t bytes) {
    auto* job = reinterpret_cast<JpegJob*>(cinfo);
    if (bytes > SIZE_MAX || !job->source.reader->takeMemory(static_cast<size_t>(bytes))) {
        std::snprintf(job->report->error, sizeof job->report->error, "not enough memory to decode it");
        job->report->out_of_memory = true;
        jpegFail(cinfo);
    }
    job->memory_taken += bytes;
}

void* jpegAllocSmall(j_common_ptr cinfo, int pool, size_t size) {
    jpegTake(cinfo, size);
    return reinterpret_cast<JpegJob*>(cinfo)->memory.alloc_small(cinfo, pool, size);
}

void* jpegAllocLarge(j_common_ptr cinfo, int pool, size_t size) {
    jpegTake(cinfo, size);
    return reinterpret_cast<JpegJob*>(cinfo)->memory.alloc_large(cinfo, pool, size);
}

JSAMPARRAY jpegAllocSarray(j_common_ptr cinfo, int pool, JDIMENSION samples, JDIMENSION rows) {
    jpegTake(cinfo, uint64_t(rows) * (uint64_t(samples) * sizeof(JSAMPLE) + sizeof(JSAMPROW)));
    return reinterpret_cast<JpegJob*>(cinfo)->memory.alloc_sarray(cinfo, pool, samples, rows);
}

JBLOCKARRAY jpegAllocBarray(j_common_ptr cinfo, int pool, JDIMENSION blocks, JDIMENSION rows) {
    jpegTake(cinfo, uint64_t(rows) * (uint64_t(blocks) * sizeof(JBLOCK) + sizeof(JBLOCKROW)));
    return reinterpret_cast<JpegJob*>(cinfo)->memory.alloc_barray(cinfo, pool, blocks, rows);
}

jvirt_sarray_ptr jpegRequestSarray(j_common_ptr cinfo, int pool, boolean zero, JDIMENSION samples, JDIMENSION rows,
                                   JDIMENSION access) {
    jpegTake(cinfo, uint64_t(rows) * (uint64_t(samples) * sizeof(JSAMPLE) + sizeof(JSAMPROW)));
    return reinterpret_cast<JpegJob*>(cinfo)->memory.request_virt_sarray(cinfo, pool, zero, samples, rows, access);
}

jvirt_barray_ptr jpegRequestBarray(j_common_ptr cinfo, int pool, boolean zero, JDIMENSION blocks, JDIMENSION rows,
                                   JDIMENSION access) {
    jpegTake(cinfo, uint64_t(rows) * (uint64_t(blocks) * sizeof(JBLOCK) + sizeof(JBLOCKROW)));
    return reinterpret_cast<JpegJob*>(cinfo)->memory.request_virt_barray(cinfo, pool, zero, blocks, rows, access);
}

// Puts the job's entry points in front of the memory manager's. What it
// allocated for itself as it was made, a few small objects, is not taken.
void jpegWatchMemory(JpegJob* job) {
    jpeg_memory_mgr* mem = job->cinfo.mem;
    job->memory = {mem->alloc_small,  mem->alloc_large,         mem->alloc_sarray,
                   mem->alloc_barray, mem->request_virt_sarray, mem->request_virt_barray};
    mem->alloc_small = jpegAllocSmall;
    mem->alloc_large = jpegAllocLarge;
    mem->alloc_sarray = jpegAllocSarray;
    mem->alloc_barray = jpegAllocBarray;
    mem->request_virt_sarray = jpegRequestSarray;
    mem->request_virt_barray = jpegRequestBarray;
}

void jpegSteps(JpegJob* job) {
    j_decompress_ptr cinfo = &job->cinfo;
    jpeg_create_decompress(cinfo);
    jpegWatchMemory(job);
    cinfo->src = &job->source.pub;
    cinfo->progress = &job->progress;
    jpeg_read_header(cinfo, TRUE);
    job->w = cinfo->image_width;
    job->h = cinfo->image_height;
    if (job->header_only) return;
    if (job->w != job->pixels.w || job->h != job->pixels.h) {
        std::snprintf(job->report->error, sizeof job->report->error, "JPEG header changed while it was read");
        jpegFail(reinterpret_cast<j_common_ptr>(cinfo));
    }
    // Allegro's loader reads grey and colour files, not CMYK ones; each
    // allocation below follows the frame's size and these few components.
    if (cinfo->jpeg_color_space != JCS_GRAYSCALE && cinfo->jpeg_color_space != JCS_YCbCr &&
        cinfo->jpeg_color_space != JCS_RGB) {
        std::snprintf(job->report->error, sizeof job->report->error,
                      "JPEG file of %d colour components (the game reads grey and colour ones)",
                      cinfo->num_components);
        jpegFail(reinterpret_cast<j_common_ptr>(cinfo));
    }
    // What a progressive file's coefficients take at most (3 components of
    // 128 bytes a block, blocks padded to the largest sampling), with room
    // for the rest: libjpeg refuses to take more.
    const uint64_t blocks = (uint64_t(job->w) / 8 + 5) * (uint64_t(job->h) / 8 + 5);
    cinfo->mem->max_memory_to_use = static_cast<long>(3 * 128 * blocks + (uint64_t(16) << 20));
    cinfo->out_color_space = kLittleEndian ? JCS_EXT_BGRA : JCS_EXT_ARGB;
    // Every valid file's scans go over each block at most
    // kDaxJpegMaxPassesPerBlock times.
    job->max_blocks_read = kDaxJpegMaxPassesPerBlock * jpegPaddedBlocks(cinfo, false);
    jpeg_start_decompress(cinfo);
    if (cinfo->output_width != job->pixels.w || cinfo->output_height != job->pixels.h ||
        cinfo->output_components != 4) {
        std::snprintf(job->report->error, sizeof job->report->error, "JPEG pixels of an unexpected layout");
        jpegFail(reinterpret_cast<j_common_ptr>(cinfo));
    }
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = job->pixels.row(cinfo->output_scanline);
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    // The file is read to its end marker, as Allegro's loader does.
    jpeg_finish_decompress(cinfo);
}

bool jpegRun(JpegJob* job) {
    job->cinfo.err = jpeg_std_error(&job->error.pub);
    job->error.pub.error_exit = jpegErrorExit;
    job->error.pub.emit_message = jpegEmitMessage;
    job->error.pub.output_message = jpegOutputMessage;
    job->error.report = job->report;
    job->source.pub.init_source = jpegInitSource;
    job->source.pub.fill_input_buffer = jpegFillInput;
    job->source.pub.skip_input_data = jpegSkipInput;
    job->source.pub.resync_to_restart = jpeg_resync_to_restart;
    job->source.pub.term_source = jpegTermSource;
    job->source.pub.next_input_byte = nullptr;
    job->source.pub.bytes_in_buffer = 0;
    job->progress.progress_monitor = jpegProgress;
    if (setjmp(job->error.jump)) {
        // libjpeg reads no frame larger than 65500 a side; the size it read
        // is still the header's, which the caller bounds with its message.
        const bool sized = job->header_only && job->error.pub.msg_code == JERR_IMAGE_TOO_BIG;
        if (sized) {
            job->w = job->cinfo.image_width;
            job->h = job->cinfo.image_height;
            job->report->error[0] = '\0';
        }
        jpeg_destroy_decompress(&job->cinfo);
        return sized;
    }
    jpegSteps(job);
    jpeg_destroy_decompress(&job->cinfo);
    return true;
}

bool runJpeg(DaxImageReader& reader, ALLEGRO_BITMAP* bitmap, int64_t* w, int64_t* h, DaxDecodeReport& report) {
    // libjpeg's state is large: it lives on the heap, with plain members.
    std::unique_ptr<JpegJob> job(new JpegJob());
    job->source.reader = &reader;
    job->report = &report;
    job->header_only = bitmap == nullptr;
    reader.seek(0);
    if (bitmap && !lockPixels(bitmap, job->pixels, report)) return false;
    const bool done = jpegRun(job.get());
    reader.giveMemory(static_cast<size_t>(job->memory_taken));
    if (bitmap) al_unlock_bitmap(bitmap);
    if (done && w) {
        *w = job->w;
        *h = job->h;
    }
    return done;
}

}  // namespace

DaxImageReader::DaxImageReader(const DaxImageSource& source, const char* name)
    : source_(source), charged_(source.charged ? source.charged : &own_charged_) {
    if (source_.fd >= 0) buffer_.reset(new unsigned char[kReadBufferBytes]);
    std::snprintf(doing_, sizeof doing_, "reading image %s", name);
}

bool DaxImageReader::pastLimit(unsigned long steps) {
    if (!stopped_ && DaxLuaBudget::programStepPastLimit(steps, doing_)) stopped_ = true;
    return stopped_;
}

DaxImageReader::~DaxImageReader() { DaxLuaBudget::release(charged_memory_); }

bool DaxImageReader::takeMemory(size_t bytes) {
    size_t charged = 0;
    // Nothing taken is nothing to refuse, also for a state already past
    // its room.
    if (source_.counts_memory && bytes > 0) {
        // keep raises the refusal; no frame of a decoding library lies
        // between here and the catch.
        try {
            charged = DaxLuaBudget::keep(DaxLuaBudget::runningThread(), bytes);
        } catch (const DaxException& e) {
            std::snprintf(refusal_, sizeof refusal_, "%s", e.what());
            return false;
        }
    }
    charged_memory_ += charged;
    held_ += bytes;
    return true;
}

void DaxImageReader::giveMemory(size_t bytes) {
    held_ -= bytes < held_ ? bytes : held_;
    // The run was charged all that is held or none of it (keep charges
    // nothing for a state it does not count).
    if (held_ < charged_memory_) {
        DaxLuaBudget::release(charged_memory_ - held_);
        charged_memory_ = held_;
    }
}

bool DaxImageReader::fill() {
    if (stopped_) return false;
    if (source_.fd < 0) return pos_ < source_.size;
    if (pos_ >= buffer_start_ && pos_ < buffer_start_ + buffer_bytes_) return true;
    buffer_start_ = pos_;
    buffer_bytes_ = 0;
    for (;;) {
        const ssize_t got = ::pread(source_.fd, buffer_.get(), kReadBufferBytes, static_cast<off_t>(pos_));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error_ = errno;
            return false;
        }
        bytes_read_ += static_cast<uint64_t>(got);
        // Reading the file is a step of its decoder too, charged as a copy:
        // the bytes up to the end of this buffer that no read charged yet.
        // A read past the file's end (where a header's offset sent the
        // decoder) reads nothing and costs nothing.
        const uint64_t end = buffer_start_ + static_cast<uint64_t>(got);
        unsigned long steps = 0;
        if (got > 0 && end > *charged_) {
            steps = static_cast<unsigned long>(end / kDaxLuaBytesPerStep - *charged_ / kDaxLuaBytesPerStep);
            *charged_ = end;
        }
        if (pastLimit(steps)) return false;
        buffer_bytes_ = static_cast<size_t>(got);
        return got > 0;
    }
}

size_t DaxImageReader::next(const unsigned char** bytes) {
    if (!fill()) return 0;
    size_t n = 0;
    if (source_.fd < 0) {
        *bytes = source_.data + pos_;
        n = source_.size - static_cast<size_t>(pos_);
    } else {
        const size_t at = static_cast<size_t>(pos_ - buffer_start_);
        *bytes = buffer_.get() + at;
        n = buffer_bytes_ - at;
    }
    pos_ += n;
    return n;
}

size_t DaxImageReader::read(void* out, size_t n) {
    auto* to = static_cast<unsigned char*>(out);
    size_t done = 0;
    while (done < n) {
        const unsigned char* bytes = nullptr;
        const uint64_t at = pos_;
        const size_t got = next(&bytes);
        if (got == 0) break;
        const size_t take = got < n - done ? got : n - done;
        std::memcpy(to + done, bytes, take);
        done += take;
        pos_ = at + take;
    }
    return done;
}

int64_t DaxImageReader::size() const {
    if (source_.fd < 0) return static_cast<int64_t>(source_.size);
    struct stat st;
    return ::fstat(source_.fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

bool daxJpegSize(DaxImageReader& reader, int64_t& w, int64_t& h, DaxDecodeReport& report) {
    return runJpeg(reader, nullptr, &w, &h, report);
}

bool daxDecodeJpeg(DaxImageReader& reader, ALLEGRO_BITMAP* bitmap, DaxDecodeReport& report) {
    return runJpeg(reader, bitmap, nullptr, nullptr, report);
}

bool daxDecodePng(DaxImageReader& reader, ALLEGRO_BITMAP* bitmap, int flags, DaxDecodeReport& report) {
    // The palette table makes the job large for a stack.
    std::unique_ptr<PngJob> job(new PngJob());
    job->reader = &reader;
    job->report = &report;
    job->flags = flags;
    job->file_size = reader.size();
    reader.seek(0);
    if (!lockPixels(bitmap, job->pixels, report)) return false;
    const bool done = pngRun(job.get());
    if (done) pngFinish(job.get());
    al_unlock_bitmap(bitmap);
    return done && pngCheckEnd(reader, job->walk, job->file_size, report);
}
