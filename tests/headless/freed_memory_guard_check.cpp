// The freed-memory guard (freed_memory_guard.cpp) on its own:
//
//   freed_memory_guard_check sound           must exit 0
//   freed_memory_guard_check write-at-exit   must be ended by the guard
//   freed_memory_guard_check write-then-more must be ended by the guard
//
// "sound" allocates, grows and frees from several threads at once, with
// aligned blocks, blocks too large to hold and more blocks than the guard
// holds, and checks that every block keeps its contents and alignment: the
// guard changes nothing a program sees. "write-at-exit" is the fault the
// guard is for: a string of static storage cleared by the destructor of an
// object destroyed after it (the clear writes into the string's freed
// buffer), which the guard finds once every destructor has run.
// "write-then-more" writes into a freed block and then frees more than the
// guard holds, so that it finds the write when it gives the block back.
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Clears the string it is given when it is destroyed: after g_name, which
// is defined after it.
struct ClearerAtExit {
    std::string* target = nullptr;
    ~ClearerAtExit() {
        if (target) target->clear();
    }
};
ClearerAtExit g_clearer;
std::string g_name;

// Pointers the compiler cannot follow, so that the write is made and a block
// freed unused is still allocated and freed.
unsigned char* volatile g_stale = nullptr;
void* volatile g_unused = nullptr;

// Frees blocks of a megabyte, as many as there are megabytes in the count.
void freeMegabytes(int count) {
    for (int i = 0; i < count; ++i) {
        g_unused = std::malloc(size_t{1} << 20);
        std::free(g_unused);
    }
}

bool fail(const char* what) {
    std::fprintf(stderr, "freed_memory_guard_check: %s\n", what);
    return false;
}

unsigned char byteOf(uintptr_t seed, size_t i) { return static_cast<unsigned char>((seed * 131 + i * 7) % 251); }

void fillBlock(void* block, size_t size, uintptr_t seed) {
    auto* bytes = static_cast<unsigned char*>(block);
    for (size_t i = 0; i < size; ++i) bytes[i] = byteOf(seed, i);
}

bool blockHolds(const void* block, size_t size, uintptr_t seed) {
    const auto* bytes = static_cast<const unsigned char*>(block);
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != byteOf(seed, i)) return false;
    }
    return true;
}

// Grows and shrinks blocks with realloc, as Lua's allocator does, and frees
// them; the bytes a block kept must be what was written into it.
bool churn(uintptr_t seed) {
    std::vector<std::string> strings;
    for (int round = 0; round < 2000; ++round) {
        size_t size = 16 + (seed * 37 + round * 13) % 600;
        void* block = std::malloc(size);
        if (!block) return fail("malloc failed");
        fillBlock(block, size, seed + round);
        for (size_t next : {size * 3, size / 2 + 1, size * 5}) {
            void* moved = std::realloc(block, next);
            if (!moved) return fail("realloc failed");
            if (!blockHolds(moved, std::min(size, next), seed + round)) return fail("realloc lost bytes");
            block = moved;
            size = next;
            fillBlock(block, size, seed + round);
        }
        std::free(block);
        strings.emplace_back(100 + round % 50, static_cast<char>('a' + round % 26));
        if (strings.size() > 64) strings.erase(strings.begin());
    }
    return true;
}

bool sound() {
    bool ok = true;
    std::vector<std::thread> threads;
    std::vector<char> results(4, 0);
    for (size_t t = 0; t < results.size(); ++t) {
        threads.emplace_back([&results, t] { results[t] = churn(t + 1) ? 1 : 0; });
    }
    for (std::thread& thread : threads) thread.join();
    for (char result : results) ok = ok && result;

    // Aligned blocks keep their alignment and are freed like any other.
    for (size_t alignment : {size_t{16}, size_t{64}, size_t{4096}}) {
        void* posix = nullptr;
        if (posix_memalign(&posix, alignment, 1000) != 0) return fail("posix_memalign failed");
        void* aligned = std::aligned_alloc(alignment, alignment * 4);
        void* memaligned = memalign(alignment, 300);
        for (void* block : {posix, aligned, memaligned}) {
            if (!block || reinterpret_cast<uintptr_t>(block) % alignment != 0) ok = fail("a block is not aligned");
            std::free(block);
        }
    }
    // calloc's blocks are zero, also where a freed block lay.
    for (int i = 0; i < 100; ++i) {
        auto* zeros = static_cast<unsigned char*>(std::calloc(64, 8));
        if (!zeros) return fail("calloc failed");
        for (size_t k = 0; k < 512; ++k) {
            if (zeros[k] != 0) ok = fail("calloc's block is not zero");
        }
        std::free(zeros);
    }
    // A block larger than the guard holds, and more bytes than it holds.
    g_unused = std::malloc(size_t{40} << 20);
    if (!g_unused) return fail("malloc of a large block failed");
    std::memset(g_unused, 1, size_t{40} << 20);
    std::free(g_unused);
    freeMegabytes(100);
    // glibc's own calls, as the C++ library makes them.
    if (std::realloc(std::malloc(10), 0) != nullptr) ok = fail("realloc to 0 bytes returned a block");
    void* fresh = std::realloc(nullptr, 100);
    if (!fresh || malloc_usable_size(fresh) < 100) ok = fail("realloc of null gave no block");
    std::free(fresh);
    std::free(nullptr);
    return ok;
}

void writeAfterFreeThenMore() {
    g_stale = static_cast<unsigned char*>(std::malloc(48));
    std::free(g_stale);
    g_stale[5] = 0;
    freeMegabytes(100);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "sound") return sound() ? 0 : 1;
    if (mode == "write-at-exit") {
        // Longer than a string keeps inside itself: its text is a block.
        g_name = "a name longer than a string holds in itself";
        g_clearer.target = &g_name;
        return 0;
    }
    if (mode == "write-then-more") {
        writeAfterFreeThenMore();
        return 0;
    }
    std::fprintf(stderr, "usage: %s sound|write-at-exit|write-then-more\n", argv[0]);
    return 2;
}
