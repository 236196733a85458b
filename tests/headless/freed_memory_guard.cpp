// A guard against writes into freed memory, linked into a test program of
// the normal build (the sanitizer build has an allocator of its own). The
// sanitizers see such a write only in code compiled with them, never one
// made inside the C++ library (a string cleared after its destructor ran);
// glibc's allocator sees it only when the write happens to break one of its
// lists. The guard sees every one, wherever it is made:
//
// - free (and realloc, which moves every block so that the old one is freed
//   here too) fills the block with a pattern and holds it, instead of giving
//   it back, in a queue bounded in blocks and in bytes;
// - when the queue is full, its oldest block is checked and given back to
//   glibc; a block larger than a quarter of the bound is given back at once;
// - an ELF destructor of the program, which runs after every C++ object of
//   static storage is destroyed and every atexit function has run, checks
//   every block still held.
//
// A changed byte ends the program at once with status 1 and a message that
// names the block's size. Blocks come from glibc as they are (malloc, calloc
// and the aligned allocations are not wrapped), so glibc's own functions,
// malloc_usable_size among them, work on every block, held or not. Nothing
// here allocates, and the queue is behind a mutex: the game saves from a
// thread of its own.
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
void* __libc_malloc(size_t size);
void __libc_free(void* block);
}

namespace {

constexpr unsigned char kFreedByte = 0xA5;
// The exit test's whole run frees less than a tenth of this: every block it
// frees is still held when the program ends.
constexpr size_t kHeldBytes = size_t{64} << 20;
constexpr size_t kHeldBlocks = size_t{1} << 18;

struct HeldBlock {
    unsigned char* bytes;
    size_t size;
};

// Constant-initialised, so that allocations made before any constructor of
// the program runs (the loader's, the C++ library's) find it ready.
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
HeldBlock g_held[kHeldBlocks];
size_t g_first = 0;
size_t g_count = 0;
size_t g_bytes = 0;

char* putText(char* out, const char* text) {
    while (*text) *out++ = *text++;
    return out;
}

char* putNumber(char* out, size_t n) {
    char digits[24];
    int k = 0;
    do {
        digits[k++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n);
    while (k) *out++ = digits[--k];
    return out;
}

// Written with write(2) alone: it may be called inside free, where stdio,
// which allocates and takes locks of its own, cannot be used.
[[noreturn]] void reportWrite(const HeldBlock& block, size_t at, const char* when) {
    char message[256];
    char* out = putText(message, "freed-memory guard: a freed block of ");
    out = putNumber(out, block.size);
    out = putText(out, " bytes was written to after it was freed (its byte ");
    out = putNumber(out, at);
    out = putText(out, " changed), found ");
    out = putText(out, when);
    out = putText(out, "\n");
    const ssize_t ignored = ::write(STDERR_FILENO, message, static_cast<size_t>(out - message));
    (void)ignored;
    ::_exit(1);
}

// The first byte of the block that is not the pattern, or its size.
size_t firstChanged(const HeldBlock& block) {
    size_t i = 0;
    while (i < block.size && block.bytes[i] == kFreedByte) ++i;
    return i;
}

// Called with the lock held.
void giveBackOldest() {
    const HeldBlock& oldest = g_held[g_first];
    const size_t changed = firstChanged(oldest);
    if (changed < oldest.size) reportWrite(oldest, changed, "when it was given back");
    __libc_free(oldest.bytes);
    g_bytes -= oldest.size;
    g_first = (g_first + 1) % kHeldBlocks;
    --g_count;
}

void hold(void* block) {
    const size_t size = malloc_usable_size(block);
    if (size > kHeldBytes / 4) {
        __libc_free(block);
        return;
    }
    std::memset(block, kFreedByte, size);
    pthread_mutex_lock(&g_lock);
    while (g_count == kHeldBlocks || g_bytes + size > kHeldBytes) giveBackOldest();
    g_held[(g_first + g_count) % kHeldBlocks] = HeldBlock{static_cast<unsigned char*>(block), size};
    ++g_count;
    g_bytes += size;
    pthread_mutex_unlock(&g_lock);
}

__attribute__((destructor)) void checkHeldBlocksAtExit() {
    pthread_mutex_lock(&g_lock);
    for (size_t i = 0; i < g_count; ++i) {
        const HeldBlock block = g_held[(g_first + i) % kHeldBlocks];
        const size_t changed = firstChanged(block);
        if (changed < block.size) {
            pthread_mutex_unlock(&g_lock);
            // What the program printed is still in stdio's buffers, which
            // exit flushes only after this.
            std::fflush(nullptr);
            reportWrite(block, changed, "at exit");
        }
    }
    pthread_mutex_unlock(&g_lock);
}

}  // namespace

// The program's own definitions come before the C library's for every
// library it loads, the C++ library's operator delete included.
extern "C" void free(void* block) noexcept {
    if (block) hold(block);
}

extern "C" void* realloc(void* block, size_t size) noexcept {
    if (!block) return __libc_malloc(size);
    if (size == 0) {
        // glibc's realloc frees the block and returns null.
        hold(block);
        return nullptr;
    }
    void* moved = __libc_malloc(size);
    if (!moved) return nullptr;
    const size_t old_size = malloc_usable_size(block);
    std::memcpy(moved, block, old_size < size ? old_size : size);
    hold(block);
    return moved;
}

extern "C" void* reallocarray(void* block, size_t count, size_t size) noexcept {
    size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes)) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(block, bytes);
}
