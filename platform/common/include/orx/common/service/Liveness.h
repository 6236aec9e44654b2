#pragma once

#include "orx/common/FaultHistory.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// A process's sign of life for those who read what it keeps (the alarm states that cardalarmd
// writes): a file in a memory-backed runtime folder that the process rewrites at each beat with
// the time on the boot clock. Nothing reaches the flash, and a process that stopped, hangs or was
// frozen stops beating. The boot clock is the reader's measure of the beat's age because no
// step of the wall clock moves it: a clock set back must not make a stopped process look alive.
// The file's modification time is the measure only for a file without that record.
namespace orx::common::service {

// A beat at most this often; the process's work loop must turn at least this often for its
// sign of life to stay fresh.
constexpr std::chrono::seconds kBeatInterval{5};
// A sign of life older than this is stale: three beats missed.
constexpr std::chrono::seconds kStaleAfter{15};
// A beat dated further ahead of the reader's clock than this cannot be told fresh or stale (the
// clock was changed, or the file's time was planted). Within it, a beat made between the
// reader's look at its clock and its read of the file.
constexpr std::chrono::seconds kAheadTolerance{2};

// A time on the boot clock (CLOCK_BOOTTIME: counts suspend, never stepped), with the boot that
// it counts from (the kernel's boot id): a time of another boot says nothing of this one's.
struct BootTime {
    std::string bootId;
    std::int64_t nanoseconds = 0;
};

// Now on the boot clock; nullopt where the kernel gives no boot id.
std::optional<BootTime> bootTimeNow();
// The sign of life's content for a beat at `time`: "boot BOOT-ID NANOSECONDS\n", always of one
// length, and its reading (nullopt for any other content).
std::string beatRecord(const BootTime& time);
std::optional<BootTime> parseBeatRecord(std::string_view text);

// The runtime folder: $CDS_RUNTIME_DIR, else /run/orx/cds (the units' RuntimeDirectory).
std::string runtimeFolder();
// Where `program`'s sign of life is: "<runtime folder>/<program>.alive".
std::string livenessPath(const std::string& program);

// Whether a beat at `now` writes, after the last one written at `last` (nullopt: none yet):
// twice per kBeatInterval, so that a loop that turns every kBeatInterval, a little early or late,
// still beats at every turn, and one that turns faster writes no more often than that.
bool beatDue(const std::optional<std::chrono::steady_clock::time_point>& last,
             std::chrono::steady_clock::time_point now);

// Writes the beat's record (and so moves the file's time forward), at most twice per
// kBeatInterval. The file is made when missing,
// in a folder that must exist already (the service manager makes it): without the folder there
// is silently no sign of life, and readers say they cannot tell. Without a boot id (a sandbox
// that hides /proc/sys) the beat only moves the file's time, and says so once. A file that cannot
// be written (a planted link or FIFO, a full folder) is told once on standard error, and once when
// beats get through again. Safe from any thread.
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
    bool mTruncated = false; // an older, longer content cut off once
    bool mNoBootTold = false;
    FaultHistory mFaults;
};

// What a reader can say of a process's sign of life.
struct Liveness {
    enum State { Fresh, Stale, Unknown };
    State state = Unknown;
    // The last beat, in seconds since the epoch on the reader's clock, when Fresh or Stale.
    std::optional<std::int64_t> lastBeat;
    // Why the state is Unknown: one line for people.
    std::string reason;
};

// What a reader found at the sign of life's path.
struct SignOfLife {
    std::int64_t modified = 0;    // the file's time, in seconds since the epoch
    std::optional<BootTime> beat; // its record, when it holds one
};

// The decision alone: `found` (nullopt: no sign of life) at `now` (seconds since the epoch) and
// `bootNow` (the reader's boot clock, nullopt when unknown). A record of this boot is aged on
// the boot clock, whatever the wall clock did since; a record of another boot is stale; a file
// without a record is aged on the wall clock. A beat dated more than kAheadTolerance ahead is
// Unknown. Fresh and Stale give lastBeat on the reader's wall clock (now less the age).
Liveness decideLiveness(const std::optional<SignOfLife>& found, std::int64_t now,
                        const std::optional<BootTime>& bootNow);

// Reads `program`'s sign of life at `now` (seconds since the epoch) and the boot clock. Never
// follows a link nor waits: anything but a regular file is Unknown, with the reason.
Liveness readLiveness(const std::string& program, std::int64_t now);

} // namespace orx::common::service
