#pragma once

#include "cardmodel/Alarms.h"
#include "cdsapi/StoreAdmin.h"

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace cardnotifyd {

// The alarms' measures and thresholds as the store holds them now, read once for a batch of
// events: what the notification of an event that has just happened adds to its text. An event
// read later than that (a backlog after a stop) gets neither: today's measure is not the one of
// its time.
class Readings {
public:
    // Reads every channel and the alarms' settings record; `pathOf` names a device as a user
    // types it ("20/Environment"). A settings record that does not parse gives no thresholds
    // (cdsctl status says what is wrong with it).
    static Readings read(cdsapi::StoreAdmin& store,
                         const std::function<std::string(cdsapi::DeviceId)>& pathOf);

    std::optional<double> measure(const cardmodel::Alarm& alarm) const;
    std::optional<double> threshold(const cardmodel::Alarm& alarm) const;

private:
    std::map<std::string, qz::CValue> mValues; // by "device path:channel"
    std::optional<qz::proto::PowerMiscSettings> mSettings;
};

// How old an event may be when it is read for its measure and threshold to be added.
inline constexpr std::int64_t kReadingsWithinSeconds = 10;

} // namespace cardnotifyd
