#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// A child process started from a built binary, its standard output and error captured to files.
// The destructor kills a child that is still running.
class Process {
public:
    // `env` entries ("NAME=value") are added to this process's environment for the child.
    Process(const std::string& program, const std::vector<std::string>& args = {},
            const std::vector<std::string>& env = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return mPid; }
    void signal(int signo) const;
    // The exit status (or 128 + signal number) once the child has ended, nullopt at the deadline.
    std::optional<int> wait(std::chrono::milliseconds deadline);
    bool running();

    std::string out() const; // standard output so far
    std::string err() const; // standard error so far
    // Waits until standard output (or error) contains `text`.
    bool waitForOut(const std::string& text, std::chrono::milliseconds deadline);
    bool waitForErr(const std::string& text, std::chrono::milliseconds deadline);

private:
    pid_t mPid = -1;
    std::optional<int> mStatus;
    std::string mOutPath;
    std::string mErrPath;
};

// True when the built programs run under a user-mode emulator (the cross build's suite), which
// makes them several times slower than on the card.
bool underEmulation();

// Runs a command to its end and returns its exit status with its output.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::string& stdinText = {},
              std::chrono::milliseconds deadline = std::chrono::seconds(30));

} // namespace testsupport
