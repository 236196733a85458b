#include "dax2/dax_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "dax2/dax_error.h"
#include "dax2/dax_ini.h"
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

bool daxFileExists(const char* path) { return A5_FsEntry(path).isFile(); }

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
        ALLEGRO_PATH_mptr path(al_create_path(al_get_fs_entry_name(entry.get())));
        if (!path) {
            continue;
        }
        const char* ext = al_get_path_extension(path.get());
        if (*ext == '.') {
            ++ext;
        }
        if (std::strcmp(ext, extension) != 0 || !entry.isFile()) {
            continue;
        }
        if (lister) {
            // The size goes out as int32: a file beyond 2 GB reports the
            // largest size rather than a wrapped, negative one.
            const int64_t bytes = static_cast<int64_t>(al_get_fs_entry_size(entry.get()));
            const int32_t size = bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
            lister->addFile(al_get_path_basename(path.get()), ext, directory,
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

std::string daxGetCommonAppDataDir() {
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    if (dirs && *dirs) {
        std::string first(dirs, std::strcspn(dirs, ":"));
        if (!first.empty() && first[0] == '/') {
            return withSlash(first);
        }
    }
    return "/usr/local/share/";
}
