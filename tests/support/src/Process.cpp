#include "testsupport/Process.h"

#include "testsupport/WaitFor.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {
namespace {

std::string tempPath(const char* stem) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/" + stem + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int fd = mkstemp(buffer.data());
    if (fd < 0) {
        throw std::runtime_error("cannot create a temporary file");
    }
    close(fd);
    return buffer.data();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

int decodeStatus(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

} // namespace

Process::Process(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& env)
    : mOutPath(tempPath("out")), mErrPath(tempPath("err")) {
    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    std::vector<std::string> envStore;
    for (char** e = environ; *e != nullptr; ++e) {
        envStore.emplace_back(*e);
    }
    envStore.insert(envStore.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : envStore) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    mPid = fork();
    if (mPid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (mPid == 0) {
        int out = open(mOutPath.c_str(), O_WRONLY | O_TRUNC);
        int err = open(mErrPath.c_str(), O_WRONLY | O_TRUNC);
        int in = open("/dev/null", O_RDONLY);
        dup2(out, 1);
        dup2(err, 2);
        dup2(in, 0);
        // The test runner may block signals in its threads; the child starts clean.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
}

Process::~Process() {
    if (running()) {
        kill(mPid, SIGKILL);
        int status = 0;
        waitpid(mPid, &status, 0);
    }
    unlink(mOutPath.c_str());
    unlink(mErrPath.c_str());
}

void Process::signal(int signo) const { kill(mPid, signo); }

bool Process::running() {
    if (mStatus) {
        return false;
    }
    int status = 0;
    pid_t r = waitpid(mPid, &status, WNOHANG);
    if (r == mPid) {
        mStatus = decodeStatus(status);
        return false;
    }
    return r == 0;
}

std::optional<int> Process::wait(std::chrono::milliseconds deadline) {
    waitFor([this] { return !running(); }, deadline);
    return mStatus;
}

std::string Process::out() const { return readFile(mOutPath); }
std::string Process::err() const { return readFile(mErrPath); }

bool Process::waitForOut(const std::string& text, std::chrono::milliseconds deadline) {
    return waitFor([&] { return out().find(text) != std::string::npos; }, deadline);
}

bool Process::waitForErr(const std::string& text, std::chrono::milliseconds deadline) {
    return waitFor([&] { return err().find(text) != std::string::npos; }, deadline);
}

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::string& stdinText, std::chrono::milliseconds deadline) {
    std::string inPath = tempPath("in");
    {
        std::ofstream in(inPath);
        in << stdinText;
    }
    std::string outPath = tempPath("out");
    std::string errPath = tempPath("err");
    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(inPath.c_str(), O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_TRUNC);
        int err = open(errPath.c_str(), O_WRONLY | O_TRUNC);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    RunResult result;
    int status = 0;
    bool done = waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, deadline);
    if (!done) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    result.status = decodeStatus(status);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    unlink(inPath.c_str());
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return result;
}

} // namespace testsupport
