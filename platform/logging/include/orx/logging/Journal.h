#pragma once

#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace orx::logging {

// Whether `fd` is the journal: systemd puts "<device>:<inode>" of the stream it connects a
// service's output to in JOURNAL_STREAM, and `fd` is that stream when fstat gives the same pair.
// False when journalStream is null, malformed or names another file, and when fd is not open.
bool isJournalStream(int fd, const char* journalStream);

// Writes what it is given to `fd` line by line, each line as `prefix` + line + '\n' in one
// write(2). Each thread has its own unfinished line, so lines that threads write in pieces at the
// same time still come out whole. A flush does not end a line: the journal would take the
// flushed piece as a line of its own and the rest without a prefix.
class LinePrefixBuffer : public std::streambuf {
public:
    LinePrefixBuffer(int fd, std::string prefix);
    // Writes the unfinished lines, each ended with '\n'.
    ~LinePrefixBuffer() override;
    LinePrefixBuffer(const LinePrefixBuffer&) = delete;
    LinePrefixBuffer& operator=(const LinePrefixBuffer&) = delete;

    // Writes every thread's unfinished line, each ended with '\n'.
    void flushUnfinished();

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char_type* s, std::streamsize count) override;

private:
    void append(const char* s, std::size_t count);
    void writeLine(std::string_view line);

    int mFd;
    std::string mPrefix;
    std::mutex mMutex;
    std::unordered_map<std::thread::id, std::string> mUnfinished;
};

// Journal priorities for a daemon whose standard output or error systemd connects to the journal.
// Where fd 1 is the journal, std::cout's lines start with "<6>" (info) and debugOut()'s with "<7>"
// (debug); where fd 2 is, std::cerr's
// lines start with "<4>" (warning) and the loggers of getLogger write "<N>[level] [name] ..."
// without a time of their own. Elsewhere nothing changes. C stdio and direct write(2) calls are
// left as they are: their lines reach the journal at the unit's default priority.
class JournalStreams {
public:
    // For a daemon's main, before anything has printed: reads JOURNAL_STREAM and, in journal mode,
    // keeps the streams for the rest of the process. Threads may print until the process ends, so
    // the streams are never handed back; unfinished lines are written at exit. Once per process.
    static void install();

    // Installs for the given JOURNAL_STREAM value while it lives (the tests' scoped form).
    explicit JournalStreams(const char* journalStream);
    ~JournalStreams();
    JournalStreams(const JournalStreams&) = delete;
    JournalStreams& operator=(const JournalStreams&) = delete;

    bool stdoutIsJournal() const { return mOut != nullptr; }
    bool stderrIsJournal() const { return mErr != nullptr; }

    // Writes the unfinished lines of std::cout and std::cerr.
    void flushUnfinished();

private:
    std::unique_ptr<LinePrefixBuffer> mOut;
    std::unique_ptr<LinePrefixBuffer> mDebug;
    std::unique_ptr<std::ostream> mDebugStream;
    std::unique_ptr<LinePrefixBuffer> mErr;
    std::streambuf* mSavedOut = nullptr;
    std::streambuf* mSavedErr = nullptr;
};

// The stream for a daemon's routine lines, those of every pass of a timer that say nothing went
// wrong: at debug priority where standard output is the journal, so that the journal keeps them
// only when asked to; std::cout itself elsewhere, the same text on a terminal or in a file.
std::ostream& debugOut();

} // namespace orx::logging
