#pragma once

#include <chrono>
#include <optional>

namespace cdsctl {

// When `metrics --follow` writes the page again. What must show at once (alarm states and enable
// flags, thresholds, schedules, audit records, freshness) wakes the follower, which compares it
// through a cheap key. The measures, which a live device writes every second, are refreshed at
// most every kMeasuresEvery: the follower does not even wake for them before then. Once they are
// due it looks whether the store changed since the last page (its change mark), and follows the
// channels only while they are due and unchanged, so that the first measure written then wakes
// it. The page is written at least every kRewriteEvery all the same, so that node_exporter's file
// time shows a live writer.
constexpr std::chrono::seconds kMeasuresEvery{15};
constexpr std::chrono::seconds kRewriteEvery{60};

struct RefreshState {
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> lastWrite; // the last attempt, whether it succeeded or not
    bool keyChanged = false; // the key differs from the last page's (or could not be read)
    // A commit came after the last page was gathered; looked at only once the measures are due.
    bool storeChanged = false;
    bool lastFailed = false; // the store could not be read or the file not written
};

struct RefreshStep {
    bool write = false;
    // How long to wait for a change before looking again (when not writing now).
    std::chrono::steady_clock::duration wait{};
    // Whether a commit of the channels is to end that wait: only once the measures are due.
    bool followMeasures = false;
};

// Whether the measures are due: kMeasuresEvery since the last page (or none yet).
bool measuresDue(const RefreshState& state, std::chrono::steady_clock::time_point now);

// The decision alone: write now, or how long to wait and for what. A failed attempt is tried
// again like a measure, after kMeasuresEvery.
RefreshStep decideRefresh(const RefreshState& state, std::chrono::steady_clock::time_point now);

} // namespace cdsctl
