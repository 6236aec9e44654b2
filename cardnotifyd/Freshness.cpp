#include "cardnotifyd/Freshness.h"

#include "orx/common/time/Calendar.h"

#include <algorithm>

namespace cardnotifyd {
namespace {

using orx::common::service::kStaleAfter;
using orx::common::service::Liveness;

// While stale, how often to look for the states being kept again; while there is no sign of life
// to read, how often to look for the first.
constexpr std::chrono::seconds kLookAgain{5};

} // namespace

std::optional<State> FreshnessWatch::update(const Liveness& kept) {
    if (kept.state == Liveness::Stale && !mStaleTold) {
        mStaleTold = true;
        return State::Stale;
    }
    if (kept.state == Liveness::Fresh && mStaleTold) {
        mStaleTold = false;
        return State::Fresh;
    }
    return std::nullopt;
}

std::chrono::seconds FreshnessWatch::nextLook(const Liveness& kept, std::int64_t now) {
    switch (kept.state) {
    case Liveness::Fresh: {
        // One second past the moment the last beat would turn stale; a beat from the future
        // (a clock set back) is looked at again after the stale limit.
        const std::int64_t turns = kept.lastBeat.value_or(now) + kStaleAfter.count() + 1;
        return std::chrono::seconds(std::clamp<std::int64_t>(turns - now, 1, kStaleAfter.count()));
    }
    case Liveness::Stale:
    case Liveness::Unknown:
        break;
    }
    return kLookAgain;
}

Notification freshnessNotification(State state, const Liveness& kept, std::int64_t now) {
    Notification notification;
    notification.state = &stateKind(state);
    notification.time = now;
    if (kept.lastBeat) {
        notification.lastSignOfLife = *kept.lastBeat;
    }
    return notification;
}

} // namespace cardnotifyd
