// Reading image files: their bytes by offset through one buffered reader,
// and PNG and JPEG decoded by libpng and libjpeg themselves in one pass,
// under the libraries' own error handling and limits, into the pixels
// Allegro's image addon gives for the same file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct ALLEGRO_BITMAP;

// Where an image file's bytes are: a descriptor, read with pread so that
// its own offset stays where it is, or bytes in memory.
struct DaxImageSource {
    int fd = -1;
    const unsigned char* data = nullptr;  // when fd < 0
    size_t size = 0;                      // of data
    // How far into the file its bytes were charged to the script run, for
    // the readers of one file to share: a byte read again (the header's,
    // then the pixels') is not charged again. Null: the reader's own.
    uint64_t* charged = nullptr;
    // Whether what the decoders allocate for the file counts against the
    // memory of the open script run while they hold it (a world's file).
    bool counts_memory = false;
};

// Reads a source front to back through a buffer and moves within it. The
// header readers, the decoders and Allegro's own loaders (through an
// ALLEGRO_FILE over it) read a file through one of these. It also holds
// a decoder to the limits of the script run that reads the image: the
// bytes it reads from a descriptor are charged to the run as a copy of
// them (each kDaxLuaBytesPerStep as one instruction), every byte of the
// file as far as the furthest one read, and each once however often it is
// read; the limits are checked at each buffer and, by the decoders,
// between their steps. And it holds what the decoders allocate to the
// memory the run may still take (takeMemory).
class DaxImageReader {
public:
    // name: the file as the error of a run stopped while it is read names it.
    explicit DaxImageReader(const DaxImageSource& source, const char* name = "");
    ~DaxImageReader();
    DaxImageReader(const DaxImageReader&) = delete;
    DaxImageReader& operator=(const DaxImageReader&) = delete;

    // Up to n bytes into out: fewer only at the end of the file or when the
    // file cannot be read (failed()).
    size_t read(void* out, size_t n);
    // The next bytes as they lie in the buffer (at most its size), taken as
    // read; 0 at the end of the file or on an error.
    size_t next(const unsigned char** bytes);
    uint64_t tell() const { return pos_; }
    void seek(uint64_t pos) { pos_ = pos; }
    // The file's length (-1 when it cannot be told).
    int64_t size() const;
    // The bytes read from the descriptor so far, each read counted.
    uint64_t bytesRead() const { return bytes_read_; }
    // Whether a read failed, and the errno it failed with.
    bool failed() const { return error_ != 0; }
    int error() const { return error_; }

    // Charges steps to the open script run and checks its
    // limits (DaxLuaBudget::programStepPastLimit): true once it is past
    // one. From then on the reader is stopped(): every read gives nothing,
    // so that a decoder gives up as for a file cut short, and the caller
    // raises the run's error instead of the decoder's.
    bool pastLimit(unsigned long steps = 0);
    bool stopped() const { return stopped_; }

    // Charges bytes a decoder is about to allocate to the memory of the
    // open script run (DaxLuaBudget::keep), when the source counts its
    // memory: false, with the refusal's text kept (memoryRefusal), when
    // the run has no room for them. giveMemory gives back bytes taken;
    // what is still taken goes back when the reader goes.
    bool takeMemory(size_t bytes);
    void giveMemory(size_t bytes);
    // The text of the last refusal ("script:line: not enough memory: ..."),
    // "" when none.
    const char* memoryRefusal() const { return refusal_; }

private:
    // Makes the buffer hold the bytes at pos_; false at the end or on an
    // error.
    bool fill();

    DaxImageSource source_;
    std::unique_ptr<unsigned char[]> buffer_;
    uint64_t buffer_start_ = 0;  // the file offset of buffer_[0]
    size_t buffer_bytes_ = 0;    // valid bytes in buffer_
    uint64_t pos_ = 0;
    uint64_t own_charged_ = 0;
    uint64_t* charged_;  // source_.charged, else &own_charged_
    uint64_t bytes_read_ = 0;
    int error_ = 0;
    bool stopped_ = false;
    char doing_[256] = {};  // "reading image <name>"
    uint64_t held_ = 0;          // taken by the decoders and not given back
    size_t charged_memory_ = 0;  // of held_, what the run was charged
    char refusal_[512] = {};
};

// What a decoder says besides the pixels: why it gave up, and the first
// warning of a file it read. Plain buffers, so that they survive a
// library's longjmp.
struct DaxDecodeReport {
    char error[256] = {};
    char warning[256] = {};
    // The decoder gave up because the run's memory had no room for what it
    // needed (the reader's memoryRefusal says why).
    bool out_of_memory = false;
};

// The most scans a valid progressive JPEG codes each block of a component
// in: a scan for each of its 64 coefficients, each refined 13 times.
constexpr uint64_t kDaxJpegMaxPassesPerBlock = 64 * 14;

// Reads the size of a JPEG file's frame with libjpeg's header reader (the
// reader at the file's start). False, with report.error set, for a file
// libjpeg refuses before its frame or that has no frame.
bool daxJpegSize(DaxImageReader& reader, int64_t& w, int64_t& h, DaxDecodeReport& report);

// Each decodes the file the reader reads (from its start) into bitmap, which
// has the size the file's header gives: the decoders take no other size,
// whatever the file says further on. Colours and alpha are those of
// Allegro's loader for the file, premultiplied unless flags hold
// ALLEGRO_NO_PREMULTIPLIED_ALPHA. False, with report.error set, for a
// damaged file or when the reader stopped at the run's limits; the
// bitmap's content is then undefined.
//
// A PNG is read up to its last row and its chunks after that are checked
// as far as its end chunk without inflating what they hold: the pixels
// need none of it. The check goes on from where the rows' reading stopped,
// so that each byte of the file is read once. A critical chunk after the
// image data that libpng's reader of a file's end refuses (a second
// header, a second palette) is refused, and a chunk anywhere whose length
// runs past the file's end ("PNG file cut short: chunk ...") before
// anything is read or allocated for it. A JPEG's scans may go over its
// blocks as often as the format allows and no more
// (kDaxJpegMaxPassesPerBlock). Every block libpng and libjpeg allocate is
// taken from the reader's memory first (takeMemory); a decoder that gives
// up for lack of it sets report.out_of_memory.
bool daxDecodePng(DaxImageReader& reader, ALLEGRO_BITMAP* bitmap, int flags, DaxDecodeReport& report);
bool daxDecodeJpeg(DaxImageReader& reader, ALLEGRO_BITMAP* bitmap, DaxDecodeReport& report);
