#include "orx/logging/Journal.h"

#include "JournalForm.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace orx::logging {
namespace {

constexpr const char* kJournalStream = "JOURNAL_STREAM";
constexpr const char* kStdoutPrefix = "<6>"; // info
constexpr const char* kDebugPrefix = "<7>";  // debug
constexpr const char* kStderrPrefix = "<4>"; // warning

// Only decimal digits, and at least one; false on overflow too.
bool parseNumber(std::string_view text, unsigned long long& value) {
    if (text.empty()) {
        return false;
    }
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        const unsigned long long digit = static_cast<unsigned long long>(c - '0');
        if (value > (~0ULL - digit) / 10U) {
            return false;
        }
        value = value * 10U + digit;
    }
    return true;
}

// The flush at exit of the process-wide streams.
JournalStreams* gProcessStreams = nullptr;

// debugOut()'s stream while standard output is the journal.
std::atomic<std::ostream*> gDebugOut{nullptr};

void flushProcessStreamsAtExit() {
    if (gProcessStreams != nullptr) {
        gProcessStreams->flushUnfinished();
    }
}

} // namespace

bool isJournalStream(int fd, const char* journalStream) {
    if (journalStream == nullptr) {
        return false;
    }
    const std::string_view text(journalStream);
    const auto colon = text.find(':');
    unsigned long long device = 0;
    unsigned long long inode = 0;
    if (colon == std::string_view::npos || !parseNumber(text.substr(0, colon), device) ||
        !parseNumber(text.substr(colon + 1), inode)) {
        return false;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return false;
    }
    return static_cast<unsigned long long>(status.st_dev) == device &&
           static_cast<unsigned long long>(status.st_ino) == inode;
}

LinePrefixBuffer::LinePrefixBuffer(int fd, std::string prefix)
    : mFd(fd), mPrefix(std::move(prefix)) {}

LinePrefixBuffer::~LinePrefixBuffer() {
    flushUnfinished();
}

void LinePrefixBuffer::flushUnfinished() {
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto& [thread, line] : mUnfinished) {
        writeLine(line);
    }
    mUnfinished.clear();
}

LinePrefixBuffer::int_type LinePrefixBuffer::overflow(int_type c) {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        const char ch = traits_type::to_char_type(c);
        append(&ch, 1);
    }
    return traits_type::not_eof(c);
}

std::streamsize LinePrefixBuffer::xsputn(const char_type* s, std::streamsize count) {
    if (count > 0) {
        append(s, static_cast<std::size_t>(count));
    }
    return count;
}

void LinePrefixBuffer::append(const char* s, std::size_t count) {
    std::lock_guard<std::mutex> lock(mMutex);
    std::string& unfinished = mUnfinished[std::this_thread::get_id()];
    std::string_view rest(s, count);
    for (auto newline = rest.find('\n'); newline != std::string_view::npos;
         newline = rest.find('\n')) {
        unfinished.append(rest.substr(0, newline));
        writeLine(unfinished);
        unfinished.clear();
        rest.remove_prefix(newline + 1);
    }
    unfinished.append(rest);
    if (unfinished.empty()) {
        // No entry for a thread between lines: threads come and go.
        mUnfinished.erase(std::this_thread::get_id());
    }
}

// A write error loses this line only: the stream stays good, so later lines still get through.
void LinePrefixBuffer::writeLine(std::string_view line) {
    std::string whole;
    whole.reserve(mPrefix.size() + line.size() + 1);
    whole.append(mPrefix).append(line).push_back('\n');
    std::string_view rest(whole);
    while (!rest.empty()) {
        const ssize_t written = ::write(mFd, rest.data(), rest.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

void JournalStreams::install() {
    static const bool installed = [] {
        // NOLINTNEXTLINE(concurrency-mt-unsafe): read once, first thing in main
        const char* journalStream = std::getenv(kJournalStream);
        if (!isJournalStream(STDOUT_FILENO, journalStream) &&
            !isJournalStream(STDERR_FILENO, journalStream)) {
            return false;
        }
        // Never destroyed: a thread may still print while the process exits.
        gProcessStreams = new JournalStreams(journalStream);
        std::atexit(flushProcessStreamsAtExit);
        return true;
    }();
    static_cast<void>(installed);
}

JournalStreams::JournalStreams(const char* journalStream) {
    const bool out = isJournalStream(STDOUT_FILENO, journalStream);
    const bool err = isJournalStream(STDERR_FILENO, journalStream);
    // What the streams hold so far goes out before the lines that carry a prefix.
    if (out || err) {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
    }
    if (out) {
        mOut = std::make_unique<LinePrefixBuffer>(STDOUT_FILENO, kStdoutPrefix);
        mSavedOut = std::cout.rdbuf(mOut.get());
        // A buffer of its own, on the same fd: each line is still one write(2), so the routine
        // lines and std::cout's come out whole and in the order they were ended.
        mDebug = std::make_unique<LinePrefixBuffer>(STDOUT_FILENO, kDebugPrefix);
        mDebugStream = std::make_unique<std::ostream>(mDebug.get());
        gDebugOut = mDebugStream.get();
    }
    if (err) {
        mErr = std::make_unique<LinePrefixBuffer>(STDERR_FILENO, kStderrPrefix);
        mSavedErr = std::cerr.rdbuf(mErr.get());
        detail::setJournalForm(true);
    }
}

JournalStreams::~JournalStreams() {
    if (mErr) {
        detail::setJournalForm(false);
        std::cerr.rdbuf(mSavedErr);
    }
    if (mOut) {
        gDebugOut = nullptr;
        std::cout.rdbuf(mSavedOut);
    }
}

void JournalStreams::flushUnfinished() {
    if (mOut) {
        mOut->flushUnfinished();
        mDebug->flushUnfinished();
    }
    if (mErr) {
        mErr->flushUnfinished();
    }
}

std::ostream& debugOut() {
    std::ostream* const journal = gDebugOut;
    return journal != nullptr ? *journal : std::cout;
}

} // namespace orx::logging
