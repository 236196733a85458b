#include "support/fifo.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

TestFifo::TestFifo(const std::string& path, const std::string& text) : path_(path) {
    made_ = ::mkfifo(path.c_str(), 0600) == 0;
    if (!made_) return;
    writer_ = std::thread([this, path, text] {
        // A reader that already left makes the write fail, not end the
        // process.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        while (!stop_) {
            const int fd = ::open(path.c_str(), O_WRONLY);  // waits for a reader
            if (fd < 0) {
                if (errno == EINTR) continue;
                return;
            }
            const ssize_t written = ::write(fd, text.data(), text.size());
            static_cast<void>(written);
            ::close(fd);
        }
    });
}

TestFifo::~TestFifo() {
    if (!writer_.joinable()) return;
    // A reader of our own lets a writer still waiting for one go; it stays
    // open until the writer has seen that it is to stop.
    stop_ = true;
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    writer_.join();
    if (fd >= 0) ::close(fd);
}
