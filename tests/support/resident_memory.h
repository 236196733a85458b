// The memory the test process holds, as Linux counts it (/proc/self):
// what a step of a test really took, whatever allocator the build uses (the
// sanitizers' counts its shadow too), for tests that bound it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Resident bytes now, and the most since the last resetResidentPeak.
inline uint64_t zorResidentBytes(const char* field = "VmRSS:") {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    uint64_t kb = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, field, std::strlen(field)) == 0) {
            kb = std::strtoull(line + std::strlen(field), nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return kb << 10;
}
inline uint64_t zorResidentPeakBytes() { return zorResidentBytes("VmHWM:"); }

// Makes the peak the resident bytes of now; false when Linux refuses.
inline bool zorResetResidentPeak() {
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f) return false;
    const bool done = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && done;
}
