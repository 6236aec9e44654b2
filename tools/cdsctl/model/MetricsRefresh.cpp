#include "model/MetricsRefresh.h"

namespace cdsctl {

RefreshStep decideRefresh(const RefreshState& state, std::chrono::steady_clock::time_point now) {
    if (!state.lastWrite || state.keyChanged) {
        return {true, {}};
    }
    const auto elapsed = now - *state.lastWrite;
    const bool due = state.storeChanged || state.lastFailed;
    const std::chrono::steady_clock::duration period =
        due ? std::chrono::steady_clock::duration(kMeasuresEvery)
            : std::chrono::steady_clock::duration(kRewriteEvery);
    if (elapsed >= period) {
        return {true, {}};
    }
    return {false, period - elapsed};
}

} // namespace cdsctl
