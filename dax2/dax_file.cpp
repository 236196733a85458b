#include "dax2/dax_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "dax2/dax_error.h"
#include "dax2/dax_ini.h"
#include "dax2/dax_lua_budget.h"
#include "dax2/dax_mptr.h"

namespace {

gzFile gz(ALLEGRO_FILE* f) { return static_cast<gzFile>(al_get_file_userdata(f)); }

// Why path cannot be opened as a file although it exists: EISDIR for a
// folder, ENXIO (as an open that must not wait says) for a FIFO or a
// device; 0 for a regular file or a missing path. Opening a FIFO waits for
// a program at its other end, and a device is no save: such names are
// refused before they are opened.
int specialFileError(const char* path) {
    struct stat st;
    if (::stat(path, &st) != 0 || S_ISREG(st.st_mode)) {
        return 0;
    }
    return S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
}

// A regular file (or a link to one) that its owner may read, as Allegro's
// file entries count files readable, found by the path as given: an entry
// Allegro makes of a path reads every "\" as a folder separator, and
// Allegro counts FIFOs, devices and sockets as files too, though opening
// those can block.
bool isReadableFile(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IRUSR) != 0;
}

void* gzOpenSlot(const char* path, const char* mode) {
    if (const int special = specialFileError(path)) {
        al_set_errno(special);
        return nullptr;
    }
    // The system's reason reaches the caller (a read-only folder, a missing
    // one); zlib sets none when its memory ran out.
    errno = 0;
    gzFile g = gzopen(path, mode);
    if (!g) {
        al_set_errno(errno != 0 ? errno : ENOMEM);
        return nullptr;
    }
    gzbuffer(g, 0x8000);
    return g;
}

bool gzCloseSlot(ALLEGRO_FILE* f) {
    // gzclose writes the last block of a written file: a full disk shows
    // here, and the caller must learn why (zlib leaves the reason in errno).
    errno = 0;
    const int rc = gzclose(gz(f));
    if (rc == Z_OK) {
        return true;
    }
    if (rc == Z_ERRNO && errno != 0) {
        al_set_errno(errno);
    } else {
        al_set_errno(rc == Z_MEM_ERROR ? ENOMEM : EIO);
    }
    return false;
}

// zlib counts in int: a larger request is served in part, as a short
// write, instead of wrapping to a wrong count.
unsigned zlibCount(size_t n) { return static_cast<unsigned>(n > INT_MAX ? INT_MAX : n); }

// Files of this interface are only written: daxGzOpen reads through the
// reader below.
size_t gzNoReadSlot(ALLEGRO_FILE*, void*, size_t) {
    al_set_errno(EBADF);
    return 0;
}

size_t gzWriteSlot(ALLEGRO_FILE* f, const void* buf, size_t n) {
    if (n == 0) {
        return 0;
    }
    int put = gzwrite(gz(f), buf, zlibCount(n));
    if (put <= 0) {
        al_set_errno(errno ? errno : EIO);
        return 0;
    }
    if (static_cast<size_t>(put) < n) {
        al_set_errno(errno);
    }
    return static_cast<size_t>(put);
}

bool gzFlushSlot(ALLEGRO_FILE* f) {
    // Any result but Z_OK is a failure, not only -1.
    if (gzflush(gz(f), Z_NO_FLUSH) != Z_OK) {
        al_set_errno(errno ? errno : EIO);
        return false;
    }
    return true;
}

int64_t gzTellSlot(ALLEGRO_FILE* f) {
    int64_t pos = gztell(gz(f));
    if (pos == -1) {
        al_set_errno(errno);
    }
    return pos;
}

bool gzSeekSlot(ALLEGRO_FILE* f, int64_t offset, int whence) {
    if (gzseek(gz(f), static_cast<z_off_t>(offset), whence) == -1) {
        al_set_errno(errno ? errno : EINVAL);
        return false;
    }
    return true;
}

// A written file has no end to read up to.
bool gzNoEofSlot(ALLEGRO_FILE*) { return false; }

int gzErrorSlot(ALLEGRO_FILE* f) {
    int err = 0;
    gzerror(gz(f), &err);
    return err;
}

const char* gzErrmsgSlot(ALLEGRO_FILE* f) {
    int err = 0;
    return gzerror(gz(f), &err);
}

void gzClearerrSlot(ALLEGRO_FILE* f) { gzclearerr(gz(f)); }

// The unpacked size of a gzip stream is only known once it has been read to
// the end, so the size is reported unknown as Allegro expects: -1 with an
// error number. Allegro calls this slot without checking it exists.
off_t gzSizeSlot(ALLEGRO_FILE*) {
    al_set_errno(ENOSYS);
    return -1;
}

// Keeps at most 1023 characters of a path, as every framework path buffer.
std::string boundedPath(const char* path) {
    std::string p = path ? path : "";
    if (p.size() > static_cast<size_t>(kDaxMsgBufSize - 1)) {
        p.resize(kDaxMsgBufSize - 1);
    }
    return p;
}

std::string withSlash(std::string dir) {
    for (char& c : dir) {
        if (c == '\\') {
            c = '/';
        }
    }
    if (!dir.empty() && dir.back() != '/') {
        dir += '/';
    }
    return boundedPath(dir.c_str());
}

// Reading. zlib's reader goes on behind a gzip stream: a second stream is
// read as more content, and trouble in it fails the whole file. A save is
// one stream, and a copy or a download may leave bytes behind it, so the
// reader below inflates the file's first stream only and stops once its
// trailer (checksum and length) has been checked; nothing behind it is
// read. A file that does not begin with the gzip magic is read as it is,
// as zlib does (the first save into a new folder is written plain).
// Errors take zlib's numbers and texts ("<path>: unexpected end of file"):
// a stream cut short gives all of its content that inflates, with no error,
// and only the read that comes back short at the cut sets Z_BUF_ERROR (so
// that a line reader keeps every line before it); a damaged one,
// or a failed read, gives nothing of the read that met it and refuses
// further reads and seeks until the error is cleared.
class GzReader {
public:
    // The reader of path, or null with the reason in errno.
    static GzReader* open(const char* path) {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return nullptr;
        }
        try {
            return new GzReader(fd, path);
        } catch (const std::bad_alloc&) {
            ::close(fd);
            errno = ENOMEM;
            return nullptr;
        }
    }
    ~GzReader() {
        if (inflating_) {
            inflateEnd(&strm_);
        }
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    GzReader(const GzReader&) = delete;
    GzReader& operator=(const GzReader&) = delete;

    // Closes the file: 0, or the system's error number.
    int close() {
        const int rc = ::close(fd_) == 0 ? 0 : errno;
        fd_ = -1;
        return rc;
    }

    size_t read(void* buf, size_t n) {
        if (n == 0 || fatal()) {
            return 0;
        }
        unsigned char* to = static_cast<unsigned char*>(buf);
        size_t got = 0;
        while (got < n) {
            if (have_ > 0) {
                const size_t k = std::min(have_, n - got);
                std::memcpy(to + got, next_, k);
                next_ += k;
                have_ -= k;
                got += k;
                pos_ += static_cast<int64_t>(k);
                continue;
            }
            if (how_ == How::kLook && !look()) {
                return 0;
            }
            // A large request is served in place; a small one from the
            // output buffer, so that single characters cost no inflate call.
            const bool direct = n - got >= kOut;
            const long made = produce(direct ? to + got : out_.get(), direct ? n - got : kOut);
            if (made < 0) {
                return 0;
            }
            if (made == 0) {
                // The end, or the cut of a stream cut short, once all it
                // held has been given: only this read meets the cut.
                past_ = true;
                if (how_ == How::kCut) {
                    setError(Z_BUF_ERROR, "unexpected end of file");
                }
                break;
            }
            if (direct) {
                got += static_cast<size_t>(made);
                pos_ += made;
            } else {
                next_ = out_.get();
                have_ = static_cast<size_t>(made);
            }
        }
        return got;
    }

    // SEEK_SET or SEEK_CUR within the content; backwards reads it again from
    // the start. False past the end of the content, or after an error.
    bool seek(int64_t offset, int whence) {
        if (fatal()) {
            errno = EIO;
            return false;
        }
        const int64_t target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? pos_ + offset : -1;
        if (target < 0) {
            errno = EINVAL;
            return false;
        }
        if (target < pos_ && !rewind()) {
            return false;
        }
        unsigned char skip[4096];
        while (pos_ < target) {
            const size_t want = static_cast<size_t>(std::min<int64_t>(target - pos_, sizeof(skip)));
            if (read(skip, want) < want) {
                errno = fatal() ? EIO : EINVAL;
                return false;
            }
        }
        past_ = false;
        return true;
    }

    int64_t tell() const { return pos_; }
    bool eof() const { return past_; }
    int error() const { return err_; }
    const char* errorText() const { return err_ == Z_MEM_ERROR ? "out of memory" : msg_.c_str(); }
    void clearError() {
        past_ = false;
        setError(Z_OK, nullptr);
    }

private:
    // kCut: the gzip stream ends before its trailer, and all it held has
    // been inflated.
    enum class How { kLook, kCopy, kGzip, kDone, kCut };
    static constexpr size_t kIn = 0x8000;  // zlib's buffer, as for writing
    static constexpr size_t kOut = 2 * kIn;

    GzReader(int fd, const char* path)
        : fd_(fd),
          path_(boundedPath(path)),
          in_(new unsigned char[kIn]),
          out_(new unsigned char[kOut]) {}

    bool fatal() const { return err_ != Z_OK && err_ != Z_BUF_ERROR; }

    void setError(int err, const char* text) {
        err_ = err;
        try {
            msg_ = text ? path_ + ": " + text : std::string();
        } catch (const std::bad_alloc&) {
            err_ = Z_MEM_ERROR;  // its text needs no memory
        }
    }

    // Reads the file on behind the unused input, until the input buffer is
    // full or the file ends; false on a read error.
    bool load() {
        unsigned char* in = in_.get();
        if (strm_.avail_in > 0 && strm_.next_in != in) {
            std::memmove(in, strm_.next_in, strm_.avail_in);
        }
        strm_.next_in = in;
        while (!raw_end_ && strm_.avail_in < kIn) {
            const ssize_t got = ::read(fd_, in + strm_.avail_in, kIn - strm_.avail_in);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                setError(Z_ERRNO, std::strerror(errno));
                return false;
            }
            if (got == 0) {
                raw_end_ = true;
            }
            strm_.avail_in += static_cast<uInt>(got);
        }
        return true;
    }

    // Tells a gzip stream from a plain file by its first two bytes.
    bool look() {
        if (strm_.avail_in < 2 && !load()) {
            return false;
        }
        const unsigned char* in = strm_.next_in;
        if (strm_.avail_in < 2 || in[0] != 0x1f || in[1] != 0x8b) {
            how_ = How::kCopy;
            return true;
        }
        const int rc = inflating_ ? inflateReset(&strm_) : inflateInit2(&strm_, 15 + 16);
        if (rc != Z_OK) {
            setError(rc == Z_MEM_ERROR ? Z_MEM_ERROR : Z_STREAM_ERROR, "internal error: inflate stream corrupt");
            return false;
        }
        inflating_ = true;
        how_ = How::kGzip;
        return true;
    }

    // Up to n bytes of content at to: their count, 0 at the end, -1 after a
    // fatal error.
    long produce(unsigned char* to, size_t n) {
        n = std::min<size_t>(n, INT_MAX);
        if (how_ == How::kDone || how_ == How::kCut) {
            return 0;
        }
        if (how_ == How::kCopy) {
            if (strm_.avail_in > 0) {
                const size_t k = std::min<size_t>(strm_.avail_in, n);
                std::memcpy(to, strm_.next_in, k);
                strm_.next_in += k;
                strm_.avail_in -= static_cast<uInt>(k);
                return static_cast<long>(k);
            }
            for (;;) {
                const ssize_t got = ::read(fd_, to, n);
                if (got >= 0) {
                    return static_cast<long>(got);
                }
                if (errno != EINTR) {
                    setError(Z_ERRNO, std::strerror(errno));
                    return -1;
                }
            }
        }
        strm_.next_out = to;
        strm_.avail_out = static_cast<uInt>(n);
        int rc = Z_OK;
        while (strm_.avail_out > 0 && rc != Z_STREAM_END) {
            if (strm_.avail_in == 0 && !load()) {
                return -1;
            }
            // Without input left inflate may still hold output of what it
            // took (the rest of a long match when the last read filled the
            // buffer): it is asked for that too before the stream counts as
            // cut.
            rc = inflate(&strm_, Z_NO_FLUSH);
            if (rc == Z_BUF_ERROR) {
                // No progress with the whole file read: the stream is cut
                // short. What came of it is given; the read that finds
                // nothing more reports the cut.
                how_ = How::kCut;
                break;
            }
            if (rc == Z_MEM_ERROR) {
                setError(Z_MEM_ERROR, nullptr);
                return -1;
            }
            if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT) {
                setError(Z_DATA_ERROR, strm_.msg ? strm_.msg : "compressed data error");
                return -1;
            }
            if (rc == Z_STREAM_ERROR) {
                setError(Z_STREAM_ERROR, "internal error: inflate stream corrupt");
                return -1;
            }
        }
        if (rc == Z_STREAM_END) {
            // The trailer has been checked: the content is whole, and
            // whatever follows it in the file is no part of it.
            how_ = How::kDone;
        }
        return static_cast<long>(n - strm_.avail_out);
    }

    // Back to the start of the file, as when it was opened.
    bool rewind() {
        if (::lseek(fd_, 0, SEEK_SET) != 0) {
            return false;
        }
        strm_.next_in = in_.get();
        strm_.avail_in = 0;
        raw_end_ = false;
        how_ = How::kLook;
        have_ = 0;
        pos_ = 0;
        clearError();
        return true;
    }

    int fd_;
    std::string path_;
    std::unique_ptr<unsigned char[]> in_;
    std::unique_ptr<unsigned char[]> out_;
    z_stream strm_{};
    bool inflating_ = false;  // strm_ holds an inflate state
    How how_ = How::kLook;
    bool raw_end_ = false;  // the file has been read to its end
    unsigned char* next_ = nullptr;  // content in out_ not yet given out
    size_t have_ = 0;
    int64_t pos_ = 0;  // the content given out so far
    bool past_ = false;  // a read came back short at the end
    int err_ = Z_OK;
    std::string msg_;
};

GzReader* reader(ALLEGRO_FILE* f) { return static_cast<GzReader*>(al_get_file_userdata(f)); }

void* gzReaderOpenSlot(const char* path, const char*) {
    if (const int special = specialFileError(path)) {
        al_set_errno(special);
        return nullptr;
    }
    GzReader* r = GzReader::open(path);
    if (!r) {
        al_set_errno(errno != 0 ? errno : ENOMEM);
    }
    return r;
}

bool gzReaderCloseSlot(ALLEGRO_FILE* f) {
    GzReader* r = reader(f);
    const int rc = r->close();
    delete r;
    if (rc != 0) {
        al_set_errno(rc);
    }
    return rc == 0;
}

size_t gzReaderReadSlot(ALLEGRO_FILE* f, void* buf, size_t n) {
    GzReader* r = reader(f);
    const size_t got = r->read(buf, n);
    if (got < n && r->error() != Z_OK) {
        al_set_errno(r->error() == Z_MEM_ERROR ? ENOMEM : EIO);
    }
    return got;
}

size_t gzReaderWriteSlot(ALLEGRO_FILE*, const void*, size_t) {
    al_set_errno(EBADF);
    return 0;
}

bool gzReaderFlushSlot(ALLEGRO_FILE*) { return true; }

int64_t gzReaderTellSlot(ALLEGRO_FILE* f) { return reader(f)->tell(); }

bool gzReaderSeekSlot(ALLEGRO_FILE* f, int64_t offset, int whence) {
    if (!reader(f)->seek(offset, whence)) {
        al_set_errno(errno);
        return false;
    }
    return true;
}

bool gzReaderEofSlot(ALLEGRO_FILE* f) { return reader(f)->eof(); }

int gzReaderErrorSlot(ALLEGRO_FILE* f) { return reader(f)->error(); }

const char* gzReaderErrmsgSlot(ALLEGRO_FILE* f) { return reader(f)->errorText(); }

void gzReaderClearerrSlot(ALLEGRO_FILE* f) { reader(f)->clearError(); }

const ALLEGRO_FILE_INTERFACE gzReaderInterface = {
    gzReaderOpenSlot,  gzReaderCloseSlot, gzReaderReadSlot,  gzReaderWriteSlot,  gzReaderFlushSlot,
    gzReaderTellSlot,  gzReaderSeekSlot,  gzReaderEofSlot,   gzReaderErrorSlot,  gzReaderErrmsgSlot,
    gzReaderClearerrSlot,
    nullptr,  // unget character: Allegro keeps its own push-back buffer
    gzSizeSlot,
};

}  // namespace

const ALLEGRO_FILE_INTERFACE daxGzFileInterface = {
    gzOpenSlot,   gzCloseSlot,  gzNoReadSlot, gzWriteSlot,  gzFlushSlot, gzTellSlot,
    gzSeekSlot,   gzNoEofSlot,  gzErrorSlot,  gzErrmsgSlot, gzClearerrSlot,
    nullptr,  // unget character: Allegro keeps its own push-back buffer
    gzSizeSlot,
};

ALLEGRO_FILE* daxGzOpen(const char* path, const char* mode) {
    const bool reading = std::strchr(mode, 'r') != nullptr && std::strchr(mode, '+') == nullptr;
    return al_fopen_interface(reading ? &gzReaderInterface : &daxGzFileInterface, path, mode);
}

void daxMakeDirs(const char* path) {
    std::string buf = boundedPath(path);
    for (size_t i = 0; i < buf.size(); ++i) {
        if (buf[i] != '/' && buf[i] != '\\') {
            continue;
        }
        // Neither the root nor a drive ("C:") is created.
        if (i == 0 || (i == 2 && buf[1] == ':')) {
            buf[i] = '/';
            continue;
        }
        std::string prefix = buf.substr(0, i);
        A5_FsEntry entry(prefix.c_str());
        if (entry.exists()) {
            if (!(al_get_fs_entry_mode(entry.get()) & ALLEGRO_FILEMODE_ISDIR)) {
                daxRaiseError("%s is not a directory", prefix.c_str());
            }
        } else if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            // One level at a time, so that a skipped drive is never created.
            al_set_errno(errno);
            daxRaiseError("can't create directory %s, error %d", prefix.c_str(), al_get_errno());
        }
        buf[i] = '/';
    }
}

bool daxFileExists(const char* path) { return isReadableFile(path); }

int daxRenameFile(const char* from, const char* to) {
    int rc = std::rename(from, to);
    if (rc != 0) {
        al_set_errno(errno);
    }
    return rc;
}

int daxLinkFile(const char* from, const char* to) {
    int rc = ::link(from, to);
    if (rc != 0) {
        al_set_errno(errno);
    }
    return rc;
}

int daxCopyFile(const char* from, const char* to) {
    int err = 0;
    // Neither open waits, should a FIFO stand under either name.
    const int in = ::open(from, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int out = in < 0 ? -1 : ::open(to, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (in < 0 || out < 0) {
        err = errno;
    }
    char buf[64 * 1024];
    while (err == 0) {
        const ssize_t got = ::read(in, buf, sizeof(buf));
        if (got == 0) {
            break;
        }
        if (got < 0) {
            err = errno == EINTR ? 0 : errno;
            continue;
        }
        for (ssize_t done = 0; err == 0 && done < got;) {
            const ssize_t put = ::write(out, buf + done, static_cast<size_t>(got - done));
            if (put > 0) {
                done += put;
            } else if (put < 0 && errno != EINTR) {
                err = errno;
            }
        }
    }
    if (err == 0 && ::fsync(out) != 0) {
        err = errno;
    }
    if (out >= 0 && ::close(out) != 0 && err == 0) {
        err = errno;
    }
    if (in >= 0) {
        ::close(in);
    }
    if (err == 0) {
        return 0;
    }
    if (out >= 0) {
        ::unlink(to);
    }
    al_set_errno(err);
    return -1;
}

int daxRemoveFile(const char* path) {
    int rc = std::remove(path);
    if (rc != 0) {
        al_set_errno(errno);
    }
    return rc;
}

int daxSyncFile(const char* path) {
    int fd = ::open(path, O_RDONLY);
    if (fd < 0) {
        return errno;
    }
    int rc = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (rc != 0) {
        return rc;
    }
    // The folder's entry: best effort, a folder may refuse to be synced.
    std::string dir = path;
    size_t slash = dir.find_last_of('/');
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash == 0 ? 1 : slash);
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return 0;
}

int daxListFiles(const char* directory, const char* extension, DaxFileListerIfc* lister) {
    A5_FsEntry dir(directory);
    if (!dir.isDirectory() || !al_open_directory(dir.get())) {
        return 0;
    }
    int count = 0;
    while (ALLEGRO_FS_ENTRY* raw = al_read_directory(dir.get())) {
        A5_FsEntry entry(raw);
        // The file's own name, taken from the entry's path as the system
        // wrote it. An Allegro path made of it would read every "\" as a
        // folder separator, on every platform: "x\My Town.sav" would be
        // listed as "My Town" and stand for another file.
        const std::string full = al_get_fs_entry_name(entry.get());
        const std::string file = full.substr(full.find_last_of('/') + 1);
        const size_t dot = std::min(file.rfind('.'), file.size());
        const std::string ext = file.substr(std::min(dot + 1, file.size()));
        if (ext != extension || !isReadableFile(full.c_str())) {
            continue;
        }
        if (lister) {
            // The size goes out as int32: a file beyond 2 GB reports the
            // largest size rather than a wrapped, negative one.
            const int64_t bytes = static_cast<int64_t>(al_get_fs_entry_size(entry.get()));
            const int32_t size = bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
            lister->addFile(file.substr(0, dot).c_str(), extension, directory,
                            static_cast<int64_t>(al_get_fs_entry_mtime(entry.get())), size);
        }
        ++count;
    }
    al_close_directory(dir.get());
    return count;
}

bool daxSearchFile(const std::string& name, std::string* full_path) {
    // An absolute path (a system font, say) names its file directly.
    if (!name.empty() && name[0] == '/' && daxFileExists(name.c_str())) {
        if (full_path) {
            *full_path = name;
        }
        return true;
    }
    for (const std::string& dir : dax_config.search_path_) {
        std::string full = dir;
        if (!full.empty() && full.back() != '/' && full.back() != '\\') {
            full += '/';
        }
        full += name;
        if (daxFileExists(full.c_str())) {
            if (full_path) {
                *full_path = full;
            }
            return true;
        }
    }
    return false;
}

void daxFindFile(std::string& name) {
    if (daxSearchFile(name, &name)) {
        return;
    }
    std::string asked = name;
    name.clear();
    daxRaiseError("can't find file %s", asked.c_str());
}

namespace {

// The most links followed for one name, as the system's own limit.
constexpr int kMaxLinks = 40;

const char* const kOutsideText = "a script may read only files inside the data folders";

// The components of a path without empty ones and ".": "a//./b/" is a, b.
std::vector<std::string> pathComponents(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (end > start && path.compare(start, end - start, ".") != 0) {
            parts.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

// The components of an absolute path, ".." taken as written ("/a/../b" is
// b): the path is only compared, never followed.
std::vector<std::string> lexicalAbsolute(const std::string& path) {
    std::vector<std::string> out;
    for (std::string& part : pathComponents(path)) {
        if (part != "..") {
            out.push_back(std::move(part));
        } else if (!out.empty()) {
            out.pop_back();
        }
    }
    return out;
}

// The components of a data folder as an absolute path (a relative one below
// the working folder); false when the working folder is unknown.
bool absoluteFolder(const std::string& folder, std::vector<std::string>& out) {
    if (!folder.empty() && folder[0] == '/') {
        out = lexicalAbsolute(folder);
        return true;
    }
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof(cwd)) == nullptr) {
        return false;
    }
    out = lexicalAbsolute(std::string(cwd) + "/" + folder);
    return true;
}

// True when path lies below prefix, with what follows it in rest.
bool below(const std::vector<std::string>& path, const std::vector<std::string>& prefix,
           std::vector<std::string>& rest) {
    if (path.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), path.begin())) {
        return false;
    }
    rest.assign(path.begin() + static_cast<std::ptrdiff_t>(prefix.size()), path.end());
    return true;
}

// Whether a relative name climbs above where it starts ("a/../.." does).
bool climbsOut(const std::vector<std::string>& parts) {
    size_t depth = 0;
    for (const std::string& part : parts) {
        if (part != "..") {
            ++depth;
        } else if (depth-- == 0) {
            return true;
        }
    }
    return false;
}

// The folders a walk went down, its data folder first, open as O_PATH
// descriptors that it closes.
class FolderChain {
public:
    FolderChain() = default;
    ~FolderChain() {
        for (int fd : fds_) {
            ::close(fd);
        }
    }
    FolderChain(const FolderChain&) = delete;
    FolderChain& operator=(const FolderChain&) = delete;

    // Takes fd (closed also when keeping it fails) as the folder name below
    // the current one.
    void push(int fd, const std::string& name) {
        try {
            names_.push_back(name);
            fds_.push_back(fd);
        } catch (...) {
            ::close(fd);
            if (names_.size() > fds_.size()) {
                names_.pop_back();
            }
            throw;
        }
    }
    void pop() {
        ::close(fds_.back());
        fds_.pop_back();
        names_.pop_back();
    }
    bool atRoot() const { return fds_.size() == 1; }
    void toRoot() {
        while (fds_.size() > 1) {
            pop();
        }
    }
    int current() const { return fds_.back(); }
    // The path of name in the current folder, relative to the data folder.
    std::string relative(const std::string& name) const {
        std::string path;
        for (size_t i = 1; i < names_.size(); ++i) {
            path += names_[i];
            path += '/';
        }
        return path + name;
    }

private:
    std::vector<int> fds_;
    std::vector<std::string> names_;
};

enum class Beneath { kFound, kMissing, kOutside, kNotRegular, kFailed, kStopped };

// Whether the script run that asked for the file name is past its limits:
// each step of the walk below is an operation on the file system, which
// may wait long (a network share, a failing disk), and the time a run
// waits is its own, so a long name stops at the step after its deadline.
bool stoppedOpening(const char* name) { return DaxLuaBudget::fileStepPastLimit("opening file", name); }

// Follows parts below the data folder folder (folder_abs: its absolute
// components) one at a time, never above it, and opens the regular file
// they name (asked: as the world names it): fd and its path relative to
// the folder, or the system's error number in err for kFailed.
Beneath walkBeneath(const std::string& folder, const std::vector<std::string>& folder_abs,
                    const std::vector<std::string>& parts, const char* asked, int& fd, std::string& relative,
                    int& err) {
    FolderChain chain;
    if (stoppedOpening(asked)) {
        return Beneath::kStopped;
    }
    const int root = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        return Beneath::kMissing;
    }
    chain.push(root, "");
    // What is left to follow, the next component last.
    std::vector<std::string> todo(parts.rbegin(), parts.rend());
    int links = 0;
    while (!todo.empty()) {
        if (stoppedOpening(asked)) {
            return Beneath::kStopped;
        }
        const std::string part = std::move(todo.back());
        todo.pop_back();
        if (part == "..") {
            if (chain.atRoot()) {
                return Beneath::kOutside;
            }
            chain.pop();
            continue;
        }
        struct stat st;
        if (::fstatat(chain.current(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) {
                return Beneath::kMissing;
            }
            err = errno;
            return Beneath::kFailed;
        }
        if (S_ISLNK(st.st_mode)) {
            // A link is followed by hand, so that its target is judged
            // before anything it points at is looked at.
            if (++links > kMaxLinks) {
                err = ELOOP;
                return Beneath::kFailed;
            }
            char target[PATH_MAX];
            const ssize_t n = ::readlinkat(chain.current(), part.c_str(), target, sizeof(target));
            if (n < 0 || static_cast<size_t>(n) >= sizeof(target)) {
                err = n < 0 ? errno : ENAMETOOLONG;
                return Beneath::kFailed;
            }
            const std::string to(target, static_cast<size_t>(n));
            std::vector<std::string> more;
            if (!to.empty() && to[0] == '/') {
                if (!below(lexicalAbsolute(to), folder_abs, more)) {
                    return Beneath::kOutside;
                }
                chain.toRoot();
            } else {
                more = pathComponents(to);
            }
            todo.insert(todo.end(), more.rbegin(), more.rend());
            continue;
        }
        if (!todo.empty()) {
            if (!S_ISDIR(st.st_mode)) {
                return Beneath::kMissing;
            }
            const int dir = ::openat(chain.current(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (dir < 0) {
                if (errno == ENOENT || errno == ENOTDIR) {
                    return Beneath::kMissing;
                }
                err = errno;
                return Beneath::kFailed;
            }
            chain.push(dir, part);
            continue;
        }
        if (!S_ISREG(st.st_mode)) {
            return Beneath::kNotRegular;
        }
        relative = chain.relative(part);
        // Opened without waiting, and checked again on the descriptor: a
        // FIFO or a device put there since the look above is refused too.
        const int file =
            ::openat(chain.current(), part.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (file < 0) {
            err = errno;
            return Beneath::kFailed;
        }
        struct stat opened;
        const bool regular = !stoppedOpening(asked) && ::fstat(file, &opened) == 0 && S_ISREG(opened.st_mode);
        // The run may have gone past its limits in this last step too.
        if (!regular || stoppedOpening(asked)) {
            ::close(file);
            return DaxLuaBudget::pastLimit() ? Beneath::kStopped : Beneath::kNotRegular;
        }
        fd = file;
        return Beneath::kFound;
    }
    // The name ends at a folder (it is empty, or ends in "..").
    return Beneath::kNotRegular;
}

DaxWorldFileResult refuseWorldFile(DaxWorldFile& file, const char* name, const char* why) {
    std::snprintf(file.error, sizeof(file.error), "can't read file %s: %s", name, why);
    return DaxWorldFileResult::kRefused;
}

}  // namespace

DaxWorldFileResult daxOpenWorldFile(const char* name, DaxWorldFile& file) noexcept {
    file.fd = -1;
    file.path[0] = '\0';
    file.error[0] = '\0';
    const char* given = name ? name : "";
    try {
        const std::string asked = given;
        if (asked.size() >= PATH_MAX) {
            return refuseWorldFile(file, given, std::strerror(ENAMETOOLONG));
        }
        const bool absolute = !asked.empty() && asked[0] == '/';
        std::vector<std::string> parts;
        std::vector<std::string> asked_abs;
        if (absolute) {
            asked_abs = lexicalAbsolute(asked);
        } else {
            parts = pathComponents(asked);
            if (climbsOut(parts)) {
                return refuseWorldFile(file, given, kOutsideText);
            }
        }
        bool inside = !absolute;
        for (const std::string& folder : dax_config.search_path_) {
            std::vector<std::string> folder_abs;
            if (!absoluteFolder(folder, folder_abs)) {
                continue;
            }
            if (absolute) {
                if (!below(asked_abs, folder_abs, parts)) {
                    continue;
                }
                inside = true;
            }
            int fd = -1;
            int err = 0;
            std::string relative;
            switch (walkBeneath(folder, folder_abs, parts, given, fd, relative, err)) {
            case Beneath::kFound: {
                const bool slash = !folder.empty() && folder.back() == '/';
                std::snprintf(file.path, sizeof(file.path), "%s%s%s", folder.c_str(), slash ? "" : "/",
                              relative.c_str());
                file.fd = fd;
                return DaxWorldFileResult::kOpened;
            }
            case Beneath::kMissing:
                continue;
            case Beneath::kOutside:
                return refuseWorldFile(file, given, kOutsideText);
            case Beneath::kNotRegular:
                return refuseWorldFile(file, given, "not a regular file");
            case Beneath::kFailed:
                return refuseWorldFile(file, given, std::strerror(err));
            case Beneath::kStopped:
                DaxLuaBudget::stopText(file.error, sizeof(file.error));
                return DaxWorldFileResult::kRefused;
            }
        }
        if (!inside) {
            return refuseWorldFile(file, given, kOutsideText);
        }
        std::snprintf(file.error, sizeof(file.error), "%s", daxFileNotFoundText(asked).c_str());
        return DaxWorldFileResult::kMissing;
    } catch (...) {
        // Only memory can run out here, before anything was opened.
        return refuseWorldFile(file, given, std::strerror(ENOMEM));
    }
}

const char* daxWorldFileNameIn(const char* path) noexcept {
    const size_t length = std::strlen(path);
    for (const std::string& folder : dax_config.search_path_) {
        if (folder.empty()) {
            continue;
        }
        // The folder as daxOpenWorldFile puts it in front of the name.
        const bool slash = folder.back() == '/';
        const size_t front = folder.size() + (slash ? 0 : 1);
        if (length > front && std::strncmp(path, folder.c_str(), folder.size()) == 0 &&
            (slash || path[folder.size()] == '/')) {
            return path + front;
        }
    }
    return nullptr;
}

bool daxWorldFileName(const std::string& path, std::string& name) {
    const char* in_folder = daxWorldFileNameIn(path.c_str());
    if (in_folder == nullptr) {
        return false;
    }
    name = in_folder;
    return true;
}

std::string daxGetDocumentsDir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') {
        return withSlash(xdg);
    }
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') {
        std::string h = home;
        while (h.size() > 1 && h.back() == '/') {
            h.pop_back();
        }
        return withSlash(h + "/.local/share");
    }
    return "";
}

std::vector<std::string> daxGetCommonAppDataDirs() {
    std::vector<std::string> dirs;
    const char* list = std::getenv("XDG_DATA_DIRS");
    for (const char* p = list ? list : ""; *p;) {
        const size_t n = std::strcspn(p, ":");
        if (n > 0 && p[0] == '/') {
            dirs.push_back(withSlash(std::string(p, n)));
        }
        p += n;
        if (*p == ':') ++p;
    }
    if (dirs.empty()) {
        dirs = {"/usr/local/share/", "/usr/share/"};
    }
    return dirs;
}
