#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace cdsapi {
struct AlarmEvent;
}

namespace cardnotifyd {

inline constexpr const char* kDefaultStatePath = "/var/lib/powercard/cardnotifyd.position";

// Which event a number was in the log it was read from: its time and a digest of its device,
// channel and kind. A log that still holds the number with the same mark is the log the position
// was taken in, whatever happened to the store around it (a restore that kept the log); one that
// holds another event there, or ends before it, was emptied, put back or is another store's.
struct EventMark {
    std::int64_t time = 0;
    std::uint64_t digest = 0;

    bool operator==(const EventMark& other) const {
        return time == other.time && digest == other.digest;
    }
    bool operator!=(const EventMark& other) const { return !(*this == other); }
};

EventMark markOf(const cdsapi::AlarmEvent& event);

// Where delivery stands: the number of the last event done, what that event was, and the
// generation of the store whose log it was read from.
struct Position {
    std::int64_t seq = 0;
    std::optional<EventMark> mark; // none for 0, or from a file of an older cardnotifyd
    std::string generation;        // hexadecimal; empty when not known

    bool operator==(const Position& other) const {
        return seq == other.seq && mark == other.mark && generation == other.generation;
    }
    bool operator!=(const Position& other) const { return !(*this == other); }
};

// What the state file held.
struct PositionRead {
    enum Outcome {
        Missing, // no file: a first start
        Found,   // position is the last delivered event's
        Damaged, // not a position (problem says why): to be replaced
    };
    Outcome outcome = Missing;
    Position position;
    std::string problem;
};

// Another process holds the state file's lock.
class PositionInUse : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The position, kept in a file of one line ("123 1767500000 9c1f... 0a1b...\n": number, the
// event's time and digest, the store's generation; "-" for what is not known) that is replaced
// whole: written to PATH.tmp in the same folder, synced, renamed over PATH, the folder synced. A
// file of the number alone, as older versions wrote, is read too.
// One process at a time follows one state file: lock() takes a lock on PATH.lock (which is never
// replaced, unlike PATH) for the life of the object.
class PositionFile {
public:
    explicit PositionFile(std::string path) : mPath(std::move(path)) {}
    ~PositionFile();
    PositionFile(PositionFile&& other) noexcept;
    PositionFile& operator=(PositionFile&&) = delete;
    PositionFile(const PositionFile&) = delete;
    PositionFile& operator=(const PositionFile&) = delete;

    const std::string& path() const { return mPath; }

    // Takes the lock (waiting up to 2 s for one that a killed predecessor's command held until its
    // exec), and writes this process's id into the lock file. Throws
    // PositionInUse, naming the holder when its id is there, when another process has it, and
    // std::system_error when the lock file cannot be made or locked.
    void lock();

    // Opened without following a link and without blocking, checked to be a small regular file
    // holding a position. Throws std::system_error when the file is there but cannot be
    // read (a permission, an I/O error): its position may be good, so it is not replaced.
    PositionRead read() const;
    // Throws std::system_error naming the step that failed; the old file is then left as it was.
    void write(const Position& position) const;

private:
    std::string mPath;
    int mLockFd = -1;
};

// The position in `text` (the file's contents), or Damaged with the reason.
PositionRead parsePosition(const std::string& text);
// The line that parsePosition reads back.
std::string formatPosition(const Position& position);

} // namespace cardnotifyd
