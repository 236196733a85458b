#include "slow_files.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace slowfiles {
namespace {

// Set before the folder is armed and read only while it is.
std::string g_folder;  // as the test gave it, ending in '/'
std::string g_real;    // the same, with links resolved
std::atomic<int> g_ms{0};
std::atomic<int> g_calls{0};

bool under(const std::string& path) {
    for (const std::string* folder : {&g_folder, &g_real}) {
        if (!folder->empty() && (path.compare(0, folder->size(), *folder) == 0 || path + "/" == *folder)) {
            return true;
        }
    }
    return false;
}

// The path a descriptor was opened for ("" when unknown).
std::string fdPath(int fd) {
    char entry[64];
    if (fd == AT_FDCWD) {
        char cwd[PATH_MAX];
        return ::getcwd(cwd, sizeof(cwd)) ? cwd : "";
    }
    std::snprintf(entry, sizeof(entry), "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(entry, target, sizeof(target) - 1);
    if (n <= 0) return "";
    return std::string(target, static_cast<size_t>(n));
}

// Waits the armed time, to the end of it.
void wait() {
    g_calls.fetch_add(1, std::memory_order_relaxed);
    struct timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    const long ns = static_cast<long>(g_ms.load(std::memory_order_relaxed)) * 1000000L + until.tv_nsec;
    until.tv_sec += ns / 1000000000L;
    until.tv_nsec = ns % 1000000000L;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

void onFd(int fd) {
    if (g_ms.load(std::memory_order_acquire) > 0 && under(fdPath(fd))) wait();
}

void onPath(int dirfd, const char* path) {
    if (g_ms.load(std::memory_order_acquire) <= 0 || path == nullptr) return;
    const std::string full = path[0] == '/' ? std::string(path) : fdPath(dirfd) + "/" + path;
    if (under(full)) wait();
}

template <class Fn>
Fn next(const char* name) {
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

void arm(const std::string& folder, int ms) {
    g_folder = folder;
    char real[PATH_MAX];
    g_real = ::realpath(folder.c_str(), real) ? std::string(real) + "/" : "";
    g_calls.store(0, std::memory_order_relaxed);
    g_ms.store(ms, std::memory_order_release);
}

void disarm() { g_ms.store(0, std::memory_order_release); }

int calls() { return g_calls.load(std::memory_order_relaxed); }

// The mode open and openat were given: only with O_CREAT or O_TMPFILE,
// as the C library reads it.
static mode_t modeOf(int flags, va_list args) {
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) return static_cast<mode_t>(va_arg(args, int));
    return 0;
}

}  // namespace slowfiles

// The stand-ins, with the C library's declarations as they are (the
// noexcept included).
extern "C" {

int open(const char* path, int flags, ...) {
    static const auto real = slowfiles::next<int (*)(const char*, int, ...)>("open");
    va_list args;
    va_start(args, flags);
    const mode_t mode = slowfiles::modeOf(flags, args);
    va_end(args);
    slowfiles::onPath(AT_FDCWD, path);
    return real(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    static const auto real = slowfiles::next<int (*)(int, const char*, int, ...)>("openat");
    va_list args;
    va_start(args, flags);
    const mode_t mode = slowfiles::modeOf(flags, args);
    va_end(args);
    slowfiles::onPath(dirfd, path);
    return real(dirfd, path, flags, mode);
}

int fstatat(int dirfd, const char* path, struct stat* st, int flags) noexcept {
    static const auto real = slowfiles::next<int (*)(int, const char*, struct stat*, int)>("fstatat");
    slowfiles::onPath(dirfd, path);
    return real(dirfd, path, st, flags);
}

int fstat(int fd, struct stat* st) noexcept {
    static const auto real = slowfiles::next<int (*)(int, struct stat*)>("fstat");
    slowfiles::onFd(fd);
    return real(fd, st);
}

ssize_t readlinkat(int dirfd, const char* path, char* buf, size_t size) noexcept {
    static const auto real = slowfiles::next<ssize_t (*)(int, const char*, char*, size_t)>("readlinkat");
    slowfiles::onPath(dirfd, path);
    return real(dirfd, path, buf, size);
}

ssize_t read(int fd, void* buf, size_t n) {
    static const auto real = slowfiles::next<ssize_t (*)(int, void*, size_t)>("read");
    slowfiles::onFd(fd);
    return real(fd, buf, n);
}

ssize_t pread(int fd, void* buf, size_t n, off_t at) {
    static const auto real = slowfiles::next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    slowfiles::onFd(fd);
    return real(fd, buf, n, at);
}

// A descriptor opened with O_PATH reaches no file system when it closes:
// only the others wait.
int close(int fd) {
    static const auto real = slowfiles::next<int (*)(int)>("close");
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_PATH) == 0) slowfiles::onFd(fd);
    return real(fd);
}

}  // extern "C"
