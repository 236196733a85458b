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
#include <cstring>

namespace slowfiles {
namespace {

// The stand-ins also run inside signal handlers (the deadline's timer reads
// the thread's schedstat from its handler, through open and pread), so
// nothing here allocates, takes a lock or starts a guarded static: a handler
// that did so while the thread it interrupted was inside malloc, or inside
// the same static's start, would hang the test for good.

// Set before the folder is armed and read only while it is.
char g_folder[PATH_MAX];  // as the test gave it, ending in '/'
char g_real[PATH_MAX];    // the same, with links resolved ("" if unknown)
std::atomic<int> g_ms{0};
std::atomic<int> g_calls{0};

// path lies under folder (one ending in '/'), or is the folder itself.
bool startsWith(const char* path, const char* folder) {
    const size_t n = std::strlen(folder);
    if (n == 0) return false;
    return std::strncmp(path, folder, n) == 0 || (std::strlen(path) + 1 == n && std::strncmp(path, folder, n - 1) == 0);
}

bool under(const char* path) { return startsWith(path, g_folder) || startsWith(path, g_real); }

// The path a descriptor was opened for, into out ("" when unknown).
void fdPath(int fd, char* out, size_t size) {
    out[0] = '\0';
    if (fd == AT_FDCWD) {
        if (::getcwd(out, size) == nullptr) out[0] = '\0';
        return;
    }
    char entry[64];
    std::snprintf(entry, sizeof(entry), "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(entry, out, size - 1);
    out[n > 0 ? n : 0] = '\0';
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
    if (g_ms.load(std::memory_order_acquire) <= 0) return;
    char path[PATH_MAX];
    fdPath(fd, path, sizeof(path));
    if (under(path)) wait();
}

void onPath(int dirfd, const char* path) {
    if (g_ms.load(std::memory_order_acquire) <= 0 || path == nullptr) return;
    char full[2 * PATH_MAX];
    full[0] = '\0';
    if (path[0] != '/') fdPath(dirfd, full, PATH_MAX);
    const size_t n = std::strlen(full);
    std::snprintf(full + n, sizeof(full) - n, "%s%s", path[0] == '/' ? "" : "/", path);
    if (under(full)) wait();
}

// The C library's functions behind the stand-ins: all looked up before
// main, so that none is looked up first inside a handler.
enum Call { kOpen, kOpenat, kFstatat, kFstat, kReadlinkat, kRead, kPread, kClose, kCalls };
const char* const kCallNames[kCalls] = {"open", "openat", "fstatat", "fstat", "readlinkat", "read", "pread", "close"};
std::atomic<void*> g_next[kCalls];

template <class Fn>
Fn libc(Call call) {
    void* fn = g_next[call].load(std::memory_order_acquire);
    if (fn == nullptr) {
        // A call before the constructor below ran: on the starting thread.
        fn = ::dlsym(RTLD_NEXT, kCallNames[call]);
        g_next[call].store(fn, std::memory_order_release);
    }
    return reinterpret_cast<Fn>(fn);
}

__attribute__((constructor)) void lookUpTheCLibrarysCalls() {
    for (int call = 0; call < kCalls; ++call) libc<void*>(static_cast<Call>(call));
}

}  // namespace

void arm(const std::string& folder, int ms) {
    std::snprintf(g_folder, sizeof(g_folder), "%s", folder.c_str());
    char real[PATH_MAX];
    g_real[0] = '\0';
    if (::realpath(folder.c_str(), real) != nullptr) {
        const size_t n = std::strlen(real);
        if (n + 2 <= sizeof(g_real)) {
            std::memcpy(g_real, real, n);
            std::memcpy(g_real + n, "/", 2);
        }
    }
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
    const auto real = slowfiles::libc<int (*)(const char*, int, ...)>(slowfiles::kOpen);
    va_list args;
    va_start(args, flags);
    const mode_t mode = slowfiles::modeOf(flags, args);
    va_end(args);
    slowfiles::onPath(AT_FDCWD, path);
    return real(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    const auto real = slowfiles::libc<int (*)(int, const char*, int, ...)>(slowfiles::kOpenat);
    va_list args;
    va_start(args, flags);
    const mode_t mode = slowfiles::modeOf(flags, args);
    va_end(args);
    slowfiles::onPath(dirfd, path);
    return real(dirfd, path, flags, mode);
}

int fstatat(int dirfd, const char* path, struct stat* st, int flags) noexcept {
    const auto real = slowfiles::libc<int (*)(int, const char*, struct stat*, int)>(slowfiles::kFstatat);
    slowfiles::onPath(dirfd, path);
    return real(dirfd, path, st, flags);
}

int fstat(int fd, struct stat* st) noexcept {
    const auto real = slowfiles::libc<int (*)(int, struct stat*)>(slowfiles::kFstat);
    slowfiles::onFd(fd);
    return real(fd, st);
}

ssize_t readlinkat(int dirfd, const char* path, char* buf, size_t size) noexcept {
    const auto real = slowfiles::libc<ssize_t (*)(int, const char*, char*, size_t)>(slowfiles::kReadlinkat);
    slowfiles::onPath(dirfd, path);
    return real(dirfd, path, buf, size);
}

ssize_t read(int fd, void* buf, size_t n) {
    const auto real = slowfiles::libc<ssize_t (*)(int, void*, size_t)>(slowfiles::kRead);
    slowfiles::onFd(fd);
    return real(fd, buf, n);
}

ssize_t pread(int fd, void* buf, size_t n, off_t at) {
    const auto real = slowfiles::libc<ssize_t (*)(int, void*, size_t, off_t)>(slowfiles::kPread);
    slowfiles::onFd(fd);
    return real(fd, buf, n, at);
}

// A descriptor opened with O_PATH reaches no file system when it closes:
// only the others wait.
int close(int fd) {
    const auto real = slowfiles::libc<int (*)(int)>(slowfiles::kClose);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_PATH) == 0) slowfiles::onFd(fd);
    return real(fd);
}

}  // extern "C"
