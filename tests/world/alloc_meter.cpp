/*
 * Counts the bytes every operator new block takes while a Meter lives, and refuses a block that
 * would take the count past the Meter's limit. The global operators below send every plain and
 * nothrow new to allocate and every delete to release. Both touch the shared counters only while
 * g_on is set. The Meter's constructor sets g_on last, after storing the limit and zeroing the
 * counters, and its destructor clears it. Blocks are counted by malloc_usable_size, so a request
 * of 10 bytes may count as 24.
 */
#include "alloc_meter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace allocmeter {

namespace {

std::atomic<bool> g_on{false};
std::atomic<int64_t> g_count{0};
std::atomic<int64_t> g_peak{0};
std::atomic<int64_t> g_refused{0};
int64_t g_limit = 0;

void* allocate(size_t n) {
    // A request of 0 bytes still gets a distinct block of its own, as operator new must give.
    void* p = std::malloc(n == 0 ? 1 : n);
    if (!p) return nullptr;
    if (g_on.load(std::memory_order_relaxed)) {
        const int64_t size = static_cast<int64_t>(malloc_usable_size(p));
        const int64_t now = g_count.fetch_add(size, std::memory_order_relaxed) + size;
        // Adding first and undoing on refusal keeps two concurrent allocations from both slipping
        // under the limit: with a limit of 100 and a count of 90, two blocks of 8 see 98 and 106,
        // and only the second is refused.
        if (now > g_limit) {
            g_count.fetch_sub(size, std::memory_order_relaxed);
            g_refused.fetch_add(1, std::memory_order_relaxed);
            std::free(p);
            return nullptr;
        }
        int64_t peak = g_peak.load(std::memory_order_relaxed);
        // Raises the peak only upward; a failed exchange reloads peak, and the loop retries while
        // now is still higher.
        while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
        }
    }
    return p;
}

void release(void* p) {
    if (!p) return;
    if (g_on.load(std::memory_order_relaxed))
        g_count.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}

void* allocateOrThrow(size_t n) {
    void* p = allocate(n);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

Meter::Meter(int64_t limit) {
    g_limit = limit;
    g_count.store(0);
    g_peak.store(0);
    g_refused.store(0);
    g_on.store(true);
}

Meter::~Meter() { g_on.store(false); }

int64_t Meter::peak() const { return g_peak.load(); }
int64_t Meter::refused() const { return g_refused.load(); }

}  // namespace allocmeter

// The program's allocation functions (the aligned forms stay the library's:
// they pair among themselves).
void* operator new(size_t n) { return allocmeter::allocateOrThrow(n); }
void* operator new[](size_t n) { return allocmeter::allocateOrThrow(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return allocmeter::allocate(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return allocmeter::allocate(n); }
void operator delete(void* p) noexcept { allocmeter::release(p); }
void operator delete[](void* p) noexcept { allocmeter::release(p); }
// The size a sized delete passes is not used, because the usable size of the block is what was
// counted.
void operator delete(void* p, size_t) noexcept { allocmeter::release(p); }
void operator delete[](void* p, size_t) noexcept { allocmeter::release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { allocmeter::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { allocmeter::release(p); }
