// A FIFO that code under test should refuse to read, made so that a
// regression fails the test instead of hanging it: a writer thread waits for
// each reader in turn, gives it a short text and closes, so that a read that
// waits for the other end ends at once.
#pragma once

#include <atomic>
#include <string>
#include <thread>

class TestFifo {
public:
    // Makes the FIFO at path (false from made() when it cannot be) and
    // starts its writer, which gives a reader text.
    TestFifo(const std::string& path, const std::string& text);
    // Lets the writer go (opening the FIFO itself if no reader came) and
    // waits for it.
    ~TestFifo();
    TestFifo(const TestFifo&) = delete;
    TestFifo& operator=(const TestFifo&) = delete;

    bool made() const { return made_; }

private:
    std::string path_;
    bool made_ = false;
    std::atomic<bool> stop_{false};
    std::thread writer_;
};
