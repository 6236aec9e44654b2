#include "orx/common/FailureLine.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Each failure line reaches standard error in one write(2), whole, while other threads write
// theirs: a SOCK_SEQPACKET pair in place of fd 2 keeps each write a message of its own, so a
// line written in pieces shows as several messages.
TEST(FailureLineTest, EachLineIsOneWholeWriteWhileOtherThreadsWrite) {
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
    std::vector<std::string> messages;
    std::thread reader([&] {
        std::vector<char> buffer(1 << 16);
        for (ssize_t size = 0; (size = recv(fds[0], buffer.data(), buffer.size(), 0)) > 0;) {
            messages.emplace_back(buffer.data(), static_cast<std::size_t>(size));
        }
    });
    const int savedErr = dup(STDERR_FILENO);
    ASSERT_GE(savedErr, 0);
    dup2(fds[1], STDERR_FILENO);
    {
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t) {
            writers.emplace_back([t] {
                // Longer than a pipe writes at once, so that a line in pieces would show.
                const std::string what(5000, static_cast<char>('a' + t));
                for (int i = 0; i < kLines; ++i) {
                    orx::common::reportFailure("thread " + std::to_string(t) + " line " +
                                                   std::to_string(i) + ": ",
                                               std::runtime_error(what));
                }
            });
        }
        for (std::thread& writer : writers) {
            writer.join();
        }
    }
    dup2(savedErr, STDERR_FILENO);
    close(savedErr);
    close(fds[1]);
    reader.join();
    close(fds[0]);

    ASSERT_EQ(messages.size(), static_cast<std::size_t>(kThreads * kLines));
    const std::regex head(R"(thread (\d) line (\d+): )");
    std::map<int, int> next;
    for (const std::string& message : messages) {
        const auto colon = message.find(": ");
        std::smatch match;
        const std::string start = message.substr(0, colon + 2);
        ASSERT_TRUE(colon != std::string::npos && std::regex_match(start, match, head))
            << message.substr(0, 80);
        const int thread = std::stoi(match[1]);
        EXPECT_EQ(message.substr(colon + 2),
                  std::string(5000, static_cast<char>('a' + thread)) + "\n")
            << start;
        EXPECT_EQ(std::stoi(match[2]), next[thread]++) << start;
    }
}

} // namespace
