#pragma once

#include "cardnotifyd/Notification.h"

#include "orx/common/service/Liveness.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace cardnotifyd {

// Whether the alarm states are kept (cardalarmd's sign of life), as the commands hear of it: a
// change to stale is told once, and fresh again once after it. The first look after a start
// tells a stale state (it may have been told before the restart: at least once); a fresh one is
// what the commands take for granted, and an unknown one (no sign of life to read, or one dated
// ahead of the clock without the boot clock's record) tells them nothing: the follower says it
// once when it starts and once when it ends.
class FreshnessWatch {
public:
    // The state to tell after reading `kept`, if any.
    std::optional<State> update(const orx::common::service::Liveness& kept);

    // How long until the next look is worth it at `now` (seconds since the epoch): just after a
    // fresh sign of life would turn stale, and every few seconds while stale or unknown.
    static std::chrono::seconds nextLook(const orx::common::service::Liveness& kept,
                                         std::int64_t now);

private:
    bool mStaleTold = false;
};

// The notification of the alarm states turning `state` (Stale or Fresh) at `now`.
Notification freshnessNotification(State state, const orx::common::service::Liveness& kept,
                                   std::int64_t now);

} // namespace cardnotifyd
