// Preloaded (LD_PRELOAD) into a daemon by the process tests: holds the process in its exit, after
// main has returned and the program's own exit handlers have run, so that a test can send a
// signal while the process is ending. With $EXIT_HOLD_FIFO naming a FIFO, the exit writes
// "exit held\n" to standard output and waits until the test opens the FIFO for writing.
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

void holdTheExit() {
    const char* fifo = std::getenv("EXIT_HOLD_FIFO"); // NOLINT(concurrency-mt-unsafe): at exit
    if (fifo == nullptr) {
        return;
    }
    static constexpr char kHeld[] = "exit held\n";
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, kHeld, sizeof kHeld - 1);
    // Opening a FIFO for reading blocks until a writer opens it.
    const int fd = ::open(fifo, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
    }
}

// Registered before the program's own handlers, so it runs after them.
[[gnu::constructor]] void installTheHold() {
    std::atexit(holdTheExit);
}

} // namespace
