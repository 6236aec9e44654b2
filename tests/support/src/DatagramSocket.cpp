#include "testsupport/DatagramSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace testsupport {
namespace {

bool isAbstract(const std::string& path) {
    return !path.empty() && path[0] == '@';
}

// The socket address of `path`, and its length: a name in the abstract namespace is as long as
// it is, without a terminating zero, which would be part of the name.
std::pair<sockaddr_un, socklen_t> addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        throw std::runtime_error("cannot make a socket at " + path + ": too long");
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    if (!isAbstract(path)) {
        return {address, static_cast<socklen_t>(sizeof address)};
    }
    address.sun_path[0] = '\0';
    return {address, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size())};
}

} // namespace

DatagramSocket::DatagramSocket(std::string path)
    : mPath(std::move(path)), mFd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    if (mFd < 0) {
        throw std::runtime_error("cannot make a socket at " + mPath);
    }
    const auto [address, length] = addressOf(mPath);
    if (bind(mFd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        close(mFd);
        throw std::runtime_error("cannot bind a socket at " + mPath);
    }
}

DatagramSocket::~DatagramSocket() {
    close(mFd);
    if (!isAbstract(mPath)) {
        unlink(mPath.c_str());
    }
}

int DatagramSocket::fill() {
    const auto [address, length] = addressOf(mPath);
    static constexpr char kFill[] = "fill";
    // A sender's own buffer may run out before the queue does: senders follow one another until
    // one of them cannot queue a single datagram.
    int queued = 0;
    for (int sent = -1; sent != 0;) {
        const int sender = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (sender < 0) {
            throw std::runtime_error("cannot make a socket to fill " + mPath);
        }
        sent = 0;
        while (sendto(sender, kFill, sizeof kFill - 1, 0,
                      reinterpret_cast<const sockaddr*>(&address), length) >= 0) {
            ++sent;
        }
        const int error = errno;
        close(sender);
        if (error != EAGAIN && error != EWOULDBLOCK) {
            throw std::runtime_error("cannot fill " + mPath + ": " +
                                     std::generic_category().message(error));
        }
        queued += sent;
    }
    return queued;
}

std::optional<std::string> DatagramSocket::receiveOne(std::chrono::milliseconds timeout) {
    pollfd ready{mFd, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(0, timeout.count()))) != 1) {
        return std::nullopt;
    }
    char buffer[1024];
    const ssize_t size = recv(mFd, buffer, sizeof buffer, 0);
    if (size < 0) {
        return std::nullopt;
    }
    return std::string(buffer, static_cast<std::size_t>(size));
}

std::vector<std::string> DatagramSocket::received(std::chrono::milliseconds deadline) {
    std::vector<std::string> messages;
    for (auto timeout = deadline; auto message = receiveOne(timeout);
         timeout = std::chrono::milliseconds::zero()) {
        messages.push_back(std::move(*message));
    }
    return messages;
}

bool DatagramSocket::waitFor(const std::string& message, std::chrono::milliseconds deadline,
                             std::vector<std::string>& seen) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        auto received = receiveOne(left);
        if (!received) {
            return false;
        }
        seen.push_back(std::move(*received));
        if (seen.back() == message) {
            return true;
        }
    }
}

} // namespace testsupport
