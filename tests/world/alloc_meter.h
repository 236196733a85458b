// Measures and bounds the memory the code under test takes through
// operator new, as a test of what a damaged file can make it allocate: this
// program's own global operator new and delete stand in front of the C++
// library's, pass every call to malloc and free, and while a meter runs
// count the bytes each block holds (malloc_usable_size).
#pragma once

#include <cstddef>
#include <cstdint>

namespace allocmeter {

// Counts from its construction to its end the bytes allocated less the bytes
// freed (blocks made before it count when freed, so the count may fall below
// 0). An allocation that would take the count above limit fails with
// std::bad_alloc instead, so that a test of a bound stops a runaway
// allocation long before it takes the machine's memory. One meter at a
// time.
class Meter {
public:
    explicit Meter(int64_t limit);
    ~Meter();
    Meter(const Meter&) = delete;
    Meter& operator=(const Meter&) = delete;

    // The highest count so far.
    int64_t peak() const;
    // How many allocations the limit refused.
    int64_t refused() const;
};

}  // namespace allocmeter
