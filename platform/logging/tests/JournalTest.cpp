#include "orx/logging/Journal.h"
#include "orx/logging/Logger.h"
#include "orx/logging/audit/Audit.h"

#include "cdsapi/StoreAdmin.h"

#include "testsupport/FdCapture.h"
#include "testsupport/RawSql.h"
#include "testsupport/TempStore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using orx::logging::getLogger;
using orx::logging::isJournalStream;
using orx::logging::JournalStreams;
using orx::logging::LinePrefixBuffer;

// The JOURNAL_STREAM value naming what `fd` refers to, with `deviceDelta` and `inodeDelta` added.
std::string streamValue(int fd, unsigned long long deviceDelta = 0,
                        unsigned long long inodeDelta = 0) {
    struct stat status {};
    EXPECT_EQ(fstat(fd, &status), 0);
    return std::to_string(static_cast<unsigned long long>(status.st_dev) + deviceDelta) + ":" +
           std::to_string(static_cast<unsigned long long>(status.st_ino) + inodeDelta);
}

// A socket pair that keeps the bounds of each write(2): one message per write.
struct MessagePair {
    int fds[2] = {-1, -1};
    MessagePair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0); }
    ~MessagePair() {
        closeWriter();
        close(fds[0]);
    }
    MessagePair(const MessagePair&) = delete;
    MessagePair& operator=(const MessagePair&) = delete;
    int writer() const { return fds[1]; }
    void closeWriter() {
        if (fds[1] >= 0) {
            close(fds[1]);
            fds[1] = -1;
        }
    }
    // The messages written, until the writer is closed.
    std::vector<std::string> readAll() const {
        std::vector<std::string> messages;
        char buffer[4096];
        for (;;) {
            const ssize_t size = recv(fds[0], buffer, sizeof buffer, 0);
            if (size <= 0) {
                return messages;
            }
            messages.emplace_back(buffer, static_cast<std::size_t>(size));
        }
    }
};

TEST(JournalTest, StreamIsTheJournalWhenDeviceAndInodeMatch) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const int fd = pipeFds[1];
    const std::string matching = streamValue(fd);
    struct Case {
        const char* what;
        int fd;
        std::string value; // "(unset)": no variable
        bool journal;
    };
    const Case cases[] = {
        {"matching", fd, matching, true},
        {"other inode", fd, streamValue(fd, 0, 1), false},
        {"other device", fd, streamValue(fd, 1, 0), false},
        {"no variable", fd, "(unset)", false},
        {"empty", fd, "", false},
        {"no inode", fd, matching.substr(0, matching.find(':') + 1), false},
        {"trailing text", fd, matching + "x", false},
        {"sign", fd, "+" + matching, false},
        {"two pairs", fd, matching + ":" + matching, false},
        {"overflowing inode", fd, matching + "99999999999999999999999", false},
        {"closed fd", 1000, matching, false},
    };
    for (const Case& c : cases) {
        const char* value = c.value == "(unset)" ? nullptr : c.value.c_str();
        EXPECT_EQ(isJournalStream(c.fd, value), c.journal) << c.what << ": " << c.value;
    }
    close(pipeFds[0]);
    close(pipeFds[1]);
}

TEST(JournalTest, BufferWritesEachLineWholeWithItsPrefix) {
    struct Case {
        const char* what;
        std::vector<std::string> pieces; // each written, then flushed
        std::vector<std::string> writes;
    };
    const Case cases[] = {
        {"a whole line", {"one line\n"}, {"<4>one line\n"}},
        {"several lines at once", {"first\nsecond\n"}, {"<4>first\n", "<4>second\n"}},
        {"a line in pieces", {"pie", "ce", "s\n"}, {"<4>pieces\n"}},
        {"a line ending inside a piece",
         {"done\nhalf", " and half\n"},
         {"<4>done\n", "<4>half and half\n"}},
        {"an empty line", {"\n"}, {"<4>\n"}},
        {"unfinished at the end", {"first\n", "no end"}, {"<4>first\n", "<4>no end\n"}},
    };
    for (const Case& c : cases) {
        for (const bool byCharacter : {false, true}) {
            MessagePair pair;
            {
                LinePrefixBuffer buffer(pair.writer(), "<4>");
                std::ostream out(&buffer);
                for (const std::string& piece : c.pieces) {
                    if (byCharacter) {
                        for (const char ch : piece) {
                            out.put(ch);
                        }
                    } else {
                        out << piece;
                    }
                    out << std::flush;
                }
            }
            pair.closeWriter();
            EXPECT_EQ(pair.readAll(), c.writes) << c.what << (byCharacter ? " (by character)" : "");
        }
    }
}

TEST(JournalTest, BufferKeepsLinesOfConcurrentWritersWhole) {
    constexpr int kLines = 300;
    MessagePair pair;
    std::vector<std::string> messages;
    std::thread reader([&] { messages = pair.readAll(); });
    {
        LinePrefixBuffer buffer(pair.writer(), "<6>");
        // A whole line from this thread while another thread is in the middle of one.
        std::promise<void> begun;
        std::promise<void> written;
        std::thread halves([&] {
            std::ostream out(&buffer);
            out << "first " << std::flush;
            begun.set_value();
            written.get_future().wait();
            out << "half" << std::endl;
        });
        begun.get_future().wait();
        std::ostream(&buffer) << "between" << std::endl;
        written.set_value();
        halves.join();

        // Many lines in pieces from two threads at once.
        auto write = [&buffer](int thread) {
            std::ostream out(&buffer);
            for (int i = 0; i < kLines; ++i) {
                out << "thread " << std::flush << thread << " line " << i << std::endl;
            }
        };
        std::thread first(write, 1);
        std::thread second(write, 2);
        first.join();
        second.join();
    }
    pair.closeWriter();
    reader.join();

    ASSERT_EQ(messages.size(), 2U + 2U * kLines);
    EXPECT_EQ(messages[0], "<6>between\n");
    EXPECT_EQ(messages[1], "<6>first half\n");
    const std::regex line(R"(<6>thread ([12]) line (\d+)\n)");
    std::map<int, int> next{{1, 0}, {2, 0}};
    for (std::size_t i = 2; i < messages.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(messages[i], match, line)) << messages[i];
        EXPECT_EQ(std::stoi(match[2]), next[std::stoi(match[1])]++) << messages[i];
    }
}

// Which of fd 1 and 2 is the journal decides the form of each; leaving restores both. The routine
// lines of debugOut() are std::cout's own outside the journal, at debug priority in it.
TEST(JournalTest, StreamsAndLoggersTakeTheJournalFormWhileInstalled) {
    struct Level {
        spdlog::level::level_enum level;
        const char* journal;
        const char* name;
    };
    const Level levels[] = {
        {spdlog::level::trace, "<7>", "trace"}, {spdlog::level::debug, "<7>", "debug"},
        {spdlog::level::info, "<6>", "info"},   {spdlog::level::warn, "<4>", "warning"},
        {spdlog::level::err, "<3>", "error"},   {spdlog::level::critical, "<3>", "critical"},
    };
    // Each record's own time, shown as "<time>" to compare the rest exactly.
    const std::regex time(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] )");
    int n = 0;
    for (const int journalFd : {0, 1, 2}) { // 0: neither
        const std::string name = "journal-test-" + std::to_string(n++);
        // Made before, so it has to change form on the way in and out.
        const auto logger = getLogger(name);
        logger->set_level(spdlog::level::trace);
        testsupport::FdCapture out(1);
        testsupport::FdCapture err(2);
        {
            const JournalStreams streams(
                (journalFd == 0 ? streamValue(2, 0, 1) : streamValue(journalFd)).c_str());
            EXPECT_EQ(streams.stdoutIsJournal(), journalFd == 1);
            EXPECT_EQ(streams.stderrIsJournal(), journalFd == 2);
            std::cout << "to stdout " << 1 << std::endl;
            orx::logging::debugOut() << "routine " << 2 << std::endl;
            std::cerr << "to stderr" << std::endl;
            for (const Level& level : levels) {
                logger->log(level.level, "record");
            }
        }
        std::cout << "after\n";
        orx::logging::debugOut() << "routine after\n";
        std::cerr << "after\n";
        logger->info("after");

        const bool journal = journalFd == 2;
        std::string expectedErr = journal ? "<4>to stderr\n" : "to stderr\n";
        for (const Level& level : levels) {
            expectedErr += (journal ? level.journal : "<time>") + std::string("[") + level.name +
                           "] [" + name + "] record\n";
        }
        expectedErr += "after\n<time>[info] [" + name + "] after\n";
        EXPECT_EQ(std::regex_replace(err.text(), time, "<time>"), expectedErr)
            << "journal fd " << journalFd;
        const bool outJournal = journalFd == 1;
        EXPECT_EQ(out.text(), std::string(outJournal ? "<6>" : "") + "to stdout 1\n" +
                                  (outJournal ? "<7>" : "") + "routine 2\nafter\nroutine after\n")
            << "journal fd " << journalFd;
    }
}

TEST(JournalTest, AuditLineHasInfoPriorityInTheJournal) {
    testsupport::TempStore store;
    testsupport::FdCapture err(2);
    {
        const JournalStreams streams(streamValue(2).c_str());
        orx::logging::audit::audit_log(orx::logging::audit::Facility::User,
                                       orx::logging::audit::Severity::Warning, 1, "audited", "test",
                                       orx::logging::audit::Interface{});
    }
    EXPECT_EQ(err.text().rfind("<6>[info] [audit] ", 0), 0U) << err.text();
}

// install() as the daemons call it, in a child of its own: it reads JOURNAL_STREAM once and
// keeps the streams for the whole process, writing an unfinished line at exit.
TEST(JournalTest, InstallFollowsTheVariableForTheWholeProcess) {
    for (const bool matching : {false, true}) {
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(pipeFds[1], STDERR_FILENO);
            close(pipeFds[0]);
            close(pipeFds[1]);
            const std::string value = streamValue(STDERR_FILENO, 0, matching ? 0 : 1);
            setenv("JOURNAL_STREAM", value.c_str(), 1); // NOLINT(concurrency-mt-unsafe)
            JournalStreams::install();
            std::cerr << "a line" << std::endl;
            std::cerr << "unfinished";
            std::exit(0); // NOLINT(concurrency-mt-unsafe): one thread
        }
        close(pipeFds[1]);
        std::string text;
        char buffer[256];
        for (ssize_t size = 0; (size = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(size));
        }
        close(pipeFds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(text, matching ? "<4>a line\n<4>unfinished\n" : "a line\nunfinished")
            << "matching " << matching;
    }
}

// Lines written before the streams are installed and still held in a buffer (C stdio's, which
// std::cout shares) go out before the first line with a prefix, not after it at exit. In a child
// whose standard output is a file, fully buffered as under a service manager.
TEST(JournalTest, LinesBufferedBeforeInstallComeBeforeTheFirstPrefixedOne) {
    testsupport::TempStore folder;
    const std::string path = folder.file("out");
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(fd, STDOUT_FILENO);
        std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
        std::printf("from C stdio\n");
        std::cout << "from std::cout\n";
        const JournalStreams streams(streamValue(STDOUT_FILENO).c_str());
        std::cout << "first prefixed" << std::endl;
        std::exit(0); // NOLINT(concurrency-mt-unsafe): one thread; flushes what is still held
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "from C stdio\nfrom std::cout\n<6>first prefixed\n");
}

// The store library's own lines (here: the store renamed over under an open connection) reach
// the journal as warnings, like the daemons' lines on standard error.
TEST(JournalTest, StoreLibraryLinesAreWarningsInTheJournal) {
    testsupport::TempStore store;
    cdsapi::StoreAdmin admin(store.path());
    admin.settingsKeys(); // opens the store
    testsupport::rawSql(store.path(), "VACUUM INTO '" + store.file("copy.db") + "'");
    testsupport::FdCapture err(2);
    {
        const JournalStreams streams(streamValue(2).c_str());
        ASSERT_EQ(std::rename(store.file("copy.db").c_str(), store.path().c_str()), 0);
        admin.devices();
    }
    EXPECT_EQ(err.text(), "<4>cdsapi: store \"" + store.path() + "\" was replaced; reopened\n");
}

} // namespace
