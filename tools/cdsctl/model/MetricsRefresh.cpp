#include "cdsctl/model/MetricsRefresh.h"

namespace cdsctl {

bool measuresDue(const RefreshState& state, std::chrono::steady_clock::time_point now) {
    return !state.lastWrite || now - *state.lastWrite >= kMeasuresEvery;
}

RefreshStep decideRefresh(const RefreshState& state, std::chrono::steady_clock::time_point now) {
    using Duration = std::chrono::steady_clock::duration;
    if (!state.lastWrite || state.keyChanged) {
        return {true, {}, false};
    }
    const Duration elapsed = now - *state.lastWrite;
    if (elapsed >= kRewriteEvery) {
        return {true, {}, false};
    }
    if (elapsed < kMeasuresEvery) {
        return {false, Duration(kMeasuresEvery) - elapsed, false};
    }
    if (state.storeChanged || state.lastFailed) {
        return {true, {}, false};
    }
    return {false, Duration(kRewriteEvery) - elapsed, true};
}

} // namespace cdsctl
