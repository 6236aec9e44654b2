#pragma once

#include <cstdint>
#include <string>

namespace cardnotifyd {

inline constexpr const char* kDefaultStatePath = "/var/lib/powercard/cardnotifyd.position";

// What the state file held.
struct PositionRead {
    enum Outcome {
        Missing, // no file: a first start
        Found,   // seq is the last delivered event's number
        Damaged, // not a position (problem says why): to be replaced
    };
    Outcome outcome = Missing;
    std::int64_t seq = 0;
    std::string problem;
};

// The number of the last event delivered, kept in a file of one line ("123\n") that is replaced
// whole: written to PATH.tmp in the same folder, synced, renamed over PATH, the folder synced.
class PositionFile {
public:
    explicit PositionFile(std::string path) : mPath(std::move(path)) {}

    const std::string& path() const { return mPath; }

    // Opened without following a link and without blocking, checked to be a small regular file
    // holding a decimal number. Throws std::system_error when the file is there but cannot be
    // read (a permission, an I/O error): its position may be good, so it is not replaced.
    PositionRead read() const;
    // Throws std::system_error naming the step that failed; the old file is then left as it was.
    void write(std::int64_t seq) const;

private:
    std::string mPath;
};

// The position in `text` (the file's contents), or Damaged with the reason.
PositionRead parsePosition(const std::string& text);

} // namespace cardnotifyd
