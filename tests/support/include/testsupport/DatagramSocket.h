#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A datagram socket bound at a path, or at a name in the abstract namespace ("@name", as
// $NOTIFY_SOCKET gives it), standing in for a service manager's notification socket.
class DatagramSocket {
public:
    explicit DatagramSocket(std::string path);
    ~DatagramSocket();
    DatagramSocket(const DatagramSocket&) = delete;
    DatagramSocket& operator=(const DatagramSocket&) = delete;

    const std::string& path() const { return mPath; }
    // The line a daemon tells (once) when its notifications to this socket are dropped.
    std::string droppedNotice() const {
        return "Notifications to the service manager at " + mPath + " are dropped";
    }
    // Queues datagrams from a socket of its own until the queue takes no more, as a service
    // manager that stopped reading leaves it: a sender's next datagram finds it full. Returns
    // how many it queued; received() drains them (each is "fill").
    int fill();
    // The datagrams that arrived so far, waiting up to `deadline` for the first one.
    std::vector<std::string> received(std::chrono::milliseconds deadline);
    // Waits until a datagram equal to `message` arrives; every datagram read meanwhile is
    // appended to `seen`.
    bool waitFor(const std::string& message, std::chrono::milliseconds deadline,
                 std::vector<std::string>& seen);

private:
    // One datagram, waiting up to `timeout` for it.
    std::optional<std::string> receiveOne(std::chrono::milliseconds timeout);

    std::string mPath;
    int mFd = -1;
};

} // namespace testsupport
