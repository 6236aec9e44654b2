#pragma once

#include <chrono>
#include <optional>

namespace cdsctl {

// When `metrics --follow` writes the page again. A commit wakes the follower, but a live device
// writes its measures every second: gathering the whole page at every wake-up would cost more
// than the page is worth. So what must show at once (alarm states and enable flags, thresholds,
// schedules, audit records, freshness) is compared through a cheap key, and the rest (the
// measures) is refreshed at most every kMeasuresEvery; the page is written at least every
// kRewriteEvery all the same, so that node_exporter's file time shows a live writer.
constexpr std::chrono::seconds kMeasuresEvery{15};
constexpr std::chrono::seconds kRewriteEvery{60};

struct RefreshState {
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> lastWrite; // the last attempt, whether it succeeded or not
    bool keyChanged = false;   // the key differs from the last page's (or could not be read)
    bool storeChanged = false; // a commit came after the last page was gathered
    bool lastFailed = false;   // the store could not be read or the file not written
};

struct RefreshStep {
    bool write = false;
    // How long to wait for a change before looking again (when not writing now).
    std::chrono::steady_clock::duration wait{};
};

// The decision alone: write now, or how long to wait. A failed attempt is tried again like a
// measure, after kMeasuresEvery.
RefreshStep decideRefresh(const RefreshState& state, std::chrono::steady_clock::time_point now);

} // namespace cdsctl
