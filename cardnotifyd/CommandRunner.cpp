#include "cardnotifyd/CommandRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>

namespace cardnotifyd {
namespace {

// A vector of C strings for execve, pointing into `words`.
std::vector<char*> cStrings(const std::vector<std::string>& words) {
    std::vector<char*> pointers;
    pointers.reserve(words.size() + 1);
    for (const auto& word : words) {
        pointers.push_back(const_cast<char*>(word.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Closes every descriptor from `first` to `last`, both included. Between fork and exec: system
// calls only.
void closeRange(int first, int last, long openMax) {
    if (first > last) {
        return;
    }
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, static_cast<unsigned>(first), static_cast<unsigned>(last), 0) ==
        0) {
        return;
    }
#endif
    // A kernel (or an emulator) without close_range: one by one, up to the limit read before the
    // fork.
    for (long fd = first; fd <= last && fd < openMax; ++fd) {
        ::close(static_cast<int>(fd));
    }
}

// The child's side, between fork and exec: only async-signal-safe calls, since the parent has
// other threads whose locks the child may have inherited held. Reports exec's errno on
// `errorFd` (close-on-exec: closed by a successful exec, so the parent reads end of file).
[[noreturn]] void startChild(char* const argv[], char* const envp[], int errorFd, long openMax) {
    // Signals as a fresh program expects them: none blocked, none ignored.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int signo = 1; signo < NSIG; ++signo) {
        if (signo != SIGKILL && signo != SIGSTOP) {
            ::sigaction(signo, &standard, nullptr);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    // The child has one thread: sigprocmask is the async-signal-safe call here.
    ::sigprocmask(SIG_SETMASK, &none, nullptr); // NOLINT(concurrency-mt-unsafe)

    int error = 0;
    if (::setsid() < 0) {
        error = errno;
    }
    const int null = error == 0 ? ::open("/dev/null", O_RDONLY | O_CLOEXEC) : -1;
    if (error == 0 && (null < 0 || ::dup2(null, STDIN_FILENO) < 0)) {
        error = errno;
    }
    // dup2 onto itself (standard input was closed) leaves the close-on-exec flag on.
    if (error == 0 && null == STDIN_FILENO && ::fcntl(STDIN_FILENO, F_SETFD, 0) != 0) {
        error = errno;
    }
    if (error == 0) {
        closeRange(STDERR_FILENO + 1, errorFd - 1, openMax);
        closeRange(errorFd + 1, INT_MAX, openMax);
        ::execve(argv[0], argv, envp);
        error = errno;
    }
    [[maybe_unused]] const ssize_t written = ::write(errorFd, &error, sizeof error);
    ::_exit(127);
}

// Whether the child has ended, without reaping it: its process group stays reserved until then.
bool hasEnded(pid_t pid) {
    siginfo_t info{};
    const int result = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    return result != 0 || info.si_pid == pid;
}

RunOutcome reap(pid_t pid) {
    int status = 0;
    pid_t result = 0;
    while ((result = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (result < 0) {
        return {RunOutcome::NotStarted, errno}; // not our child after all: no success to count
    }
    if (WIFSIGNALED(status)) {
        return {RunOutcome::Signalled, WTERMSIG(status)};
    }
    return {RunOutcome::Exited, WEXITSTATUS(status)};
}

// Waits until the child has ended (true) or `deadline` has passed (false).
bool waitForEnd(pid_t pid, cdsapi::WakeLoop::Clock::time_point deadline, cdsapi::WakeLoop& loop) {
    while (!hasEnded(pid)) {
        if (cdsapi::WakeLoop::Clock::now() >= deadline) {
            return false;
        }
        loop.wait(deadline);
    }
    return true;
}

} // namespace

std::string RunOutcome::text(std::chrono::seconds timeout) const {
    switch (kind) {
    case Exited:
        return "exit status " + std::to_string(number);
    case Signalled: {
        const char* name = ::sigabbrev_np(number);
        return "killed by signal " + std::to_string(number) +
               (name != nullptr ? std::string(" (SIG") + name + ")" : std::string());
    }
    case TimedOut:
        return "still running after " + std::to_string(timeout.count()) + " s, ended";
    case NotStarted:
        return "cannot start: " + std::generic_category().message(number);
    }
    return "?";
}

RunOutcome runCommand(const Command& command, const std::vector<std::string>& environment,
                      std::chrono::seconds timeout, cdsapi::WakeLoop& loop,
                      std::chrono::seconds grace) {
    const auto argv = cStrings(command.argv);
    const auto envp = cStrings(environment);
    const long openMax = ::sysconf(_SC_OPEN_MAX);
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
        return {RunOutcome::NotStarted, errno};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(errorPipe[0]);
        startChild(argv.data(), envp.data(), errorPipe[1], openMax);
    }
    const int forkError = errno;
    ::close(errorPipe[1]);
    if (pid < 0) {
        ::close(errorPipe[0]);
        return {RunOutcome::NotStarted, forkError};
    }
    int execError = 0;
    ssize_t count = 0;
    while ((count = ::read(errorPipe[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
    }
    ::close(errorPipe[0]);
    if (count == static_cast<ssize_t>(sizeof execError)) {
        reap(pid);
        return {RunOutcome::NotStarted, execError};
    }

    const auto start = cdsapi::WakeLoop::Clock::now();
    if (waitForEnd(pid, start + timeout, loop)) {
        return reap(pid);
    }
    // The whole group: a shell's children too. The leader is not reaped before the last signal,
    // so that its group's number cannot have gone to another process.
    ::kill(-pid, SIGTERM);
    waitForEnd(pid, cdsapi::WakeLoop::Clock::now() + grace, loop);
    ::kill(-pid, SIGKILL);
    reap(pid);
    return {RunOutcome::TimedOut, 0};
}

} // namespace cardnotifyd
