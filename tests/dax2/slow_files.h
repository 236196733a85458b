// Makes the file calls of the code under test slow, as a network share or a
// failing disk is, the way a preloaded shim library would: this program's
// own open, openat, fstatat, fstat, readlinkat, read, pread and close stand
// in front of the C library's and pass every call through; while armed,
// each call on a file of one folder (by its path, or by a descriptor of
// it) first waits its time, on the monotonic clock, however often a signal
// interrupts the wait.
#pragma once

#include <string>

namespace slowfiles {

// From now on each call on a file under folder (ending in '/') waits ms
// milliseconds before it is made.
void arm(const std::string& folder, int ms);
// Stops waiting.
void disarm();
// The calls on the folder's files since arm.
int calls();

// Armed while it lives.
class Scope {
public:
    Scope(const std::string& folder, int ms) { arm(folder, ms); }
    ~Scope() { disarm(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

}  // namespace slowfiles
