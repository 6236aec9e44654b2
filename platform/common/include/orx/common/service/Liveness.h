#pragma once

#include "orx/common/FaultHistory.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

// A process's sign of life for those who read what it keeps (the alarm states that cardalarmd
// writes): a file in a memory-backed runtime folder whose modification time the process moves
// forward at each beat. Nothing reaches the flash, and a process that stopped, hangs or was
// frozen stops beating; the file's time then says since when.
namespace orx::common::service {

// A beat at most this often; the process's work loop must turn at least this often for its
// sign of life to stay fresh.
constexpr std::chrono::seconds kBeatInterval{5};
// A sign of life older than this is stale: three beats missed.
constexpr std::chrono::seconds kStaleAfter{15};

// The runtime folder: $CDS_RUNTIME_DIR, else /run/orx/cds (the units' RuntimeDirectory).
std::string runtimeFolder();
// Where `program`'s sign of life is: "<runtime folder>/<program>.alive".
std::string livenessPath(const std::string& program);

// Moves the file's time forward, at most twice per kBeatInterval. The file is made when missing,
// in a folder that must exist already (the service manager makes it): without the folder there
// is silently no sign of life, and readers say they cannot tell. A file that cannot be written
// (a planted link or FIFO, a full folder) is told once on standard error, and once when beats
// get through again. Safe from any thread.
class LivenessBeat {
public:
    // `path` empty: no sign of life at all.
    explicit LivenessBeat(std::string path);
    ~LivenessBeat();
    LivenessBeat(const LivenessBeat&) = delete;
    LivenessBeat& operator=(const LivenessBeat&) = delete;

    void beat();

private:
    const std::string mPath;
    std::mutex mMutex;
    int mFd = -1;
    std::optional<std::chrono::steady_clock::time_point> mLast;
    FaultHistory mFaults;
};

// What a reader can say of a process's sign of life.
struct Liveness {
    enum State { Fresh, Stale, Unknown };
    State state = Unknown;
    // The last beat (seconds since the epoch) when there is one.
    std::optional<std::int64_t> lastBeat;
    // Why the state is Unknown: one line for people.
    std::string reason;
};

// The decision alone: `lastBeat` (nullopt: no sign of life found) at `now`, both in seconds
// since the epoch. A beat from the future (the clock was set back) counts as fresh: the next
// beat writes the new time.
Liveness decideLiveness(std::optional<std::int64_t> lastBeat, std::int64_t now);

// Reads `program`'s sign of life at `now` (seconds since the epoch). Never follows a link:
// anything but a regular file is Unknown, with the reason.
Liveness readLiveness(const std::string& program, std::int64_t now);

} // namespace orx::common::service
