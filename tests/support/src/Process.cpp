#include "testsupport/Process.h"

#include "testsupport/WaitFor.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {
namespace {

std::string tempPath(const char* stem) {
    const char* base = std::getenv("TMPDIR"); // NOLINT(concurrency-mt-unsafe): nobody sets it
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

#ifdef POWERCARD_EMULATOR
// The ELF machine this code runs as: a program built for it needs the emulator when the tests
// themselves run under one (cross build without the kernel's binfmt registration).
constexpr unsigned kOwnMachine =
#if defined(__arm__)
    EM_ARM;
#elif defined(__aarch64__)
    EM_AARCH64;
#elif defined(__x86_64__)
    EM_X86_64;
#elif defined(__i386__)
    EM_386;
#else
    EM_NONE;
#endif

bool builtForOwnMachine(const std::string& program) {
    std::ifstream in(program, std::ios::binary);
    unsigned char header[20] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) {
        return false;
    }
    if (std::memcmp(header, ELFMAG, SELFMAG) != 0 || header[EI_DATA] != ELFDATA2LSB) {
        return false;
    }
    unsigned machine = header[18] | (static_cast<unsigned>(header[19]) << 8);
    return machine == kOwnMachine;
}
#endif

// argv for execv: the program and its arguments, behind the emulator when the build has one.
std::vector<std::string> commandLine(const std::string& program,
                                     const std::vector<std::string>& args) {
    std::vector<std::string> argStore;
#ifdef POWERCARD_EMULATOR
    if (builtForOwnMachine(program)) {
        std::istringstream emulator(POWERCARD_EMULATOR);
        for (std::string word; emulator >> word;) {
            argStore.push_back(word);
        }
    }
#endif
    argStore.push_back(program);
    argStore.insert(argStore.end(), args.begin(), args.end());
    return argStore;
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
    std::vector<std::string> argStore = commandLine(program, args);
    std::vector<char*> argv;
    for (auto& a : argStore) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    std::vector<std::string> envStore;
    // An entry of `env` replaces the inherited one of the same name.
    const auto overridden = [&](const char* entry) {
        const std::string_view inherited(entry);
        return std::any_of(env.begin(), env.end(), [&](const std::string& added) {
            const auto name = added.find('=');
            return name != std::string::npos &&
                   inherited.substr(0, name + 1) == std::string_view(added).substr(0, name + 1);
        });
    };
    for (char** e = environ; *e != nullptr; ++e) {
        if (!overridden(*e)) {
            envStore.emplace_back(*e);
        }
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
        // NOLINTNEXTLINE(concurrency-mt-unsafe): the child has one thread
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(argv[0], argv.data(), envp.data());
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

void Process::signal(int signo) const {
    kill(mPid, signo);
}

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

std::string Process::out() const {
    return readFile(mOutPath);
}
std::string Process::err() const {
    return readFile(mErrPath);
}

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
    std::vector<std::string> argStore = commandLine(program, args);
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
        execv(argv[0], argv.data());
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

bool underEmulation() {
#ifdef POWERCARD_EMULATOR
    return true;
#else
    return false;
#endif
}

} // namespace testsupport
