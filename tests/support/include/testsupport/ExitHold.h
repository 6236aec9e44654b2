#pragma once

#include <string>
#include <vector>

namespace testsupport {

// Holds a daemon started with env() in its exit, after main has returned and the program's own
// exit handlers have run, until release(): a test's way to send a signal while the process is
// ending. The daemon writes "exit held\n" to its standard output once it is held. The hold is a
// preloaded library (exithold), so that the daemon itself has no test hook.
class ExitHold {
public:
    ExitHold();
    ~ExitHold();
    ExitHold(const ExitHold&) = delete;
    ExitHold& operator=(const ExitHold&) = delete;

    // "NAME=value" entries for Process.
    std::vector<std::string> env() const;
    // Lets a held exit go on; nothing when none is held.
    void release() const;

private:
    std::string mDir;
    std::string mFifo;
};

} // namespace testsupport
