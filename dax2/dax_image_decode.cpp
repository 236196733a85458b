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

struct PngJob {
    DaxImageReader* reader;
    DaxDecodeReport* report;
    LockedPixels pixels;
    int flags;
};

void pngErrorFn(png_structp png, png_const_charp text) {
    auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
    // A reason set before (the file ends) stays: libpng's text only repeats it.
    if (job->report->error[0] == '\0') {
        std::snprintf(job->report->error, sizeof job->report->error, "damaged PNG file (%s)", text);
    }
    png_longjmp(png, 1);
}

void pngWarningFn(png_structp png, png_const_charp text) {
    auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
    if (job->report->warning[0] == '\0') {
        std::snprintf(job->report->warning, sizeof job->report->warning, "%s", text);
    }
}

void pngReadFn(png_structp png, png_bytep out, size_t n) {
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    if (job->reader->read(out, n) == n) return;
    if (job->reader->failed()) {
        std::snprintf(job->report->error, sizeof job->report->error, "%s", std::strerror(job->reader->error()));
    } else {
        std::snprintf(job->report->error, sizeof job->report->error, "PNG file cut short");
    }
    png_error(png, job->report->error);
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

// Ancillary chunks that cannot change a pixel and whose content libpng would
// otherwise keep (texts inflated up to the chunk limit each, palettes
// suggested, Exif data): they are skipped, their checksums still checked.
const png_byte kPngSkippedChunks[] = "tEXt\0zTXt\0iTXt\0sPLT\0eXIf\0";
constexpr int kPngSkippedCount = 5;
// The most bytes libpng may take for one ancillary chunk (an ICC profile),
// and the most of them it keeps.
constexpr png_alloc_size_t kPngChunkMallocMax = 8u << 20;
constexpr png_uint_32 kPngChunkCacheMax = 128;

void pngSteps(png_structp png, png_infop info, PngJob* job) {
    png_set_read_fn(png, job, pngReadFn);
    // libpng takes no image larger than the header that was bounded.
    png_set_user_limits(png, job->pixels.w, job->pixels.h);
    png_set_chunk_malloc_max(png, kPngChunkMallocMax);
    png_set_chunk_cache_max(png, kPngChunkCacheMax);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kPngSkippedChunks, kPngSkippedCount);
    png_read_info(png, info);
    if (png_get_image_width(png, info) != job->pixels.w || png_get_image_height(png, info) != job->pixels.h) {
        std::snprintf(job->report->error, sizeof job->report->error, "PNG header changed while it was read");
        png_error(png, job->report->error);
    }
    const int colour_type = png_get_color_type(png, info);
    const bool alpha = (colour_type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    // The transformations of Allegro's loader: palettes, small grey
    // samples and transparency expanded to 8-bit channels with alpha,
    // 16-bit samples cut to their high byte, grey made colour, and the
    // gamma corrected for its screen gamma (a file without gAMA counts as
    // sRGB's 1/2.2).
    png_set_expand(png);
    png_set_tRNS_to_alpha(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    const double screen_gamma = pngScreenGamma();
    double file_gamma = 0.45455;
    if (!png_get_gAMA(png, info, &file_gamma)) file_gamma = 0.45455;
    // A screen gamma of 0 (a setting that is no number) corrects nothing.
    if (screen_gamma != 0.0) png_set_gamma(png, screen_gamma, file_gamma);
    // Then the bitmap's byte order, opaque where the file has no alpha.
    if (kLittleEndian) {
        png_set_bgr(png);
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    } else {
        png_set_swap_alpha(png);
        png_set_filler(png, 0xff, PNG_FILLER_BEFORE);
    }
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(job->pixels.w) * 4) {
        std::snprintf(job->report->error, sizeof job->report->error, "PNG pixels of an unexpected layout");
        png_error(png, job->report->error);
    }
    // Each pass of an interlaced image puts its pixels into the rows
    // written before.
    for (int pass = 0; pass < passes; ++pass) {
        for (uint32_t y = 0; y < job->pixels.h; ++y) png_read_row(png, job->pixels.row(y), nullptr);
    }
    if (alpha && !(job->flags & ALLEGRO_NO_PREMULTIPLIED_ALPHA)) {
        for (uint32_t y = 0; y < job->pixels.h; ++y) premultiplyRow(job->pixels.row(y), job->pixels.w);
    }
    // The chunks after the pixels are read (and checked) as well, as
    // Allegro's loader does.
    png_read_end(png, nullptr);
}

bool pngRun(PngJob* job) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, job, pngErrorFn, pngWarningFn);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::snprintf(job->report->error, sizeof job->report->error, "no memory to decode it");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    pngSteps(png, info, job);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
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

struct JpegJob {
    jpeg_decompress_struct cinfo;
    JpegError error;
    JpegSource source;
    jpeg_progress_mgr progress;
    DaxDecodeReport* report;
    LockedPixels pixels;
    bool header_only;
    int64_t w, h;  // the frame's size, as read
};

// A progressive file's scans each pass over the whole image; past this
// many the file is refused rather than decoded for long. Encoders write
// about ten; a scan for each coefficient of each of three components makes
// 190.
constexpr int kJpegMaxScans = 256;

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
        if (source->reader->failed()) {
            std::snprintf(error->report->error, sizeof error->report->error, "%s",
                          std::strerror(source->reader->error()));
        } else {
            std::snprintf(error->report->error, sizeof error->report->error, "JPEG file cut short");
        }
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

void jpegProgress(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kJpegMaxScans) {
        auto* error = reinterpret_cast<JpegError*>(cinfo->err);
        std::snprintf(error->report->error, sizeof error->report->error, "JPEG file of more than %d scans",
                      kJpegMaxScans);
        jpegFail(cinfo);
    }
}

void jpegSteps(JpegJob* job) {
    j_decompress_ptr cinfo = &job->cinfo;
    jpeg_create_decompress(cinfo);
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
    if (bitmap) al_unlock_bitmap(bitmap);
    if (done && w) {
        *w = job->w;
        *h = job->h;
    }
    return done;
}

}  // namespace

DaxImageReader::DaxImageReader(const DaxImageSource& source) : source_(source) {
    if (source_.fd >= 0) buffer_.reset(new unsigned char[kReadBufferBytes]);
}

DaxImageReader::~DaxImageReader() = default;

bool DaxImageReader::fill() {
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
    PngJob job{&reader, &report, LockedPixels(), flags};
    reader.seek(0);
    if (!lockPixels(bitmap, job.pixels, report)) return false;
    const bool done = pngRun(&job);
    al_unlock_bitmap(bitmap);
    return done;
}
