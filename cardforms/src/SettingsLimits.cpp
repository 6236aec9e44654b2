#include "cardforms/SettingsLimits.h"

#include "cardforms/Errors.h"

#include "cdsapi/Types.h"
#include "qz/Limits.h"

namespace cardforms {

void checkSettingsLimits(const std::string& key, const qz::proto::toolkitStruct& record,
                         std::size_t bytes) {
    if (bytes > cdsapi::kMaxSettingsBytes) {
        throw InputError(std::to_string(bytes) + " bytes, more than the " +
                         std::to_string(cdsapi::kMaxSettingsBytes) + " (" +
                         std::to_string(cdsapi::kMaxSettingsBytes / 1024) +
                         " KiB) a settings record may hold");
    }
    if (key != kScheduleServiceKey) {
        return;
    }
    // Element 0 is never read as a schedule, so it does not count.
    const auto elements = static_cast<std::size_t>(record.schedule_service().battery_test_size());
    const std::size_t schedules = elements == 0 ? 0 : elements - 1;
    if (schedules > qz::kMaxBatteryTestSchedules) {
        throw InputError(std::to_string(schedules) + " battery-test schedules, more than the " +
                         std::to_string(qz::kMaxBatteryTestSchedules) + " a " + key +
                         " record may hold");
    }
}

JsonTreeLimits settingsJsonLimits(const std::string& key) {
    if (key == kScheduleServiceKey) {
        return {qz::kMaxBatteryTestSchedules + 1, "a " + key + " record holds at most " +
                                                      std::to_string(qz::kMaxBatteryTestSchedules) +
                                                      " battery-test schedules after element 0"};
    }
    // The only list of a record is one of messages: each element takes a tag and a length.
    constexpr std::size_t kLeastElementBytes = 2;
    return {cdsapi::kMaxSettingsBytes / kLeastElementBytes,
            "each takes at least " + std::to_string(kLeastElementBytes) + " of the " +
                std::to_string(cdsapi::kMaxSettingsBytes) + " bytes (" +
                std::to_string(cdsapi::kMaxSettingsBytes / 1024) +
                " KiB) a settings record may hold"};
}

} // namespace cardforms
