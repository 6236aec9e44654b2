#pragma once

#include "cdsapi/StoreAdmin.h"
#include "qz/proto/messages.pb.h"
#include "testsupport/TempStore.h"

#include <cstdint>
#include <string>

namespace bench {

// Key of the settings record of the by-card alarms.
constexpr const char* kPowerMiscKey = "KIV_POWER_MISC";
// Key of the battery-test schedules.
constexpr const char* kScheduleKey = "KIV_SCHEDULE_SERVICE";
// Overheat thresholds (hundredths of a degree) on both sides of the seeded 25 degrees.
constexpr std::int32_t kOverheatAbove = 4500;
constexpr std::int32_t kOverheatBelow = 1000;

// A temporary store, the default one of this process and of the processes it starts, with the
// card's device tree, steady measures and every by-card alarm enabled.
class BenchStore {
public:
    BenchStore();

    const std::string& path() const { return mTemp.path(); }
    cdsapi::StoreAdmin& admin() { return mAdmin; }

    // The alarm settings with every alarm enabled and the overheat threshold `overheat`.
    static qz::proto::toolkitStruct powerMisc(std::int32_t overheat);
    // `count` weekly battery-test schedules starting at `startTime` (element 0 stays empty).
    static qz::proto::toolkitStruct schedules(std::size_t count, std::int32_t startTime);

    cdsapi::DeviceId environment() const { return mEnvironment; }
    cdsapi::ChannelId temperature() const { return mTemperature; }
    cdsapi::ChannelId overheatStatus() const { return mOverheatStatus; }

private:
    testsupport::TempStore mTemp;
    cdsapi::StoreAdmin mAdmin;
    cdsapi::DeviceId mEnvironment = cdsapi::kInvalidId;
    cdsapi::ChannelId mTemperature = cdsapi::kInvalidId;
    cdsapi::ChannelId mOverheatStatus = cdsapi::kInvalidId;
};

} // namespace bench
