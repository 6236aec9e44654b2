#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace cdsapi {

using DeviceId = std::uint64_t;
using ChannelId = std::uint64_t;

// All bits set: no such channel (or device).
constexpr std::uint64_t kInvalidId = UINT64_MAX;

// Device id of a device without a parent.
constexpr DeviceId kNoParent = 0;

// Every failure of the data-store client. The text names the operation and the object.
class CdsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where a store stood when a reader looked: two marks are equal only when no commit reached the
// store between them, by any writer of any process (the sqlite3 shell too), and the store was not
// reopened (after a replacement) in between.
struct ChangeMark {
    std::uint64_t handle = 0;     // which SQLite handle of the process looked
    std::uint64_t ownCommits = 0; // commits made through the connection
    // The header of the write-ahead log's index, which every commit of every connection writes
    // anew; all zero when it could not be read, and then:
    std::array<std::uint32_t, 12> logIndex{};
    std::int64_t others = 0; // SQLite's data_version: commits of other connections

    bool operator==(const ChangeMark& other) const {
        return handle == other.handle && ownCommits == other.ownCommits &&
               logIndex == other.logIndex && others == other.others;
    }
    bool operator!=(const ChangeMark& other) const { return !(*this == other); }
};

// A conditional write refused because the record moved on since the writer read it.
class VersionConflict : public CdsError {
public:
    using CdsError::CdsError;
};

// A settings record larger than kMaxSettingsBytes, refused without being read or written.
class RecordTooLarge : public CdsError {
public:
    using CdsError::CdsError;
};

// The library's own string type for settings keys, converted from std::string at the call.
class String {
public:
    String(std::string value) : mValue(std::move(value)) {}
    String(const char* value) : mValue(value) {}
    const std::string& str() const { return mValue; }

private:
    std::string mValue;
};

// The largest settings record accepted, in serialized bytes: a card's settings page holds a few
// kilobytes; this leaves a wide margin and keeps one hostile record from inflating every
// reader's memory.
constexpr std::size_t kMaxSettingsBytes = std::size_t{256} * 1024;

// Where the store lives when nothing else is said: $CDS_STORE, else the card's default path.
std::string defaultStorePath();

// Replaces the default path for this process (tools and tests); an empty path restores it.
void setDefaultStorePath(const std::string& path);

// False when the store file at `storePath` or its folder is missing; true on any other answer
// (an unreadable store is there). Opening a missing store creates it: a client that must not
// do so (a daemon, whose store the device side provides) asks first.
bool storeExists(const std::string& storePath);

} // namespace cdsapi
