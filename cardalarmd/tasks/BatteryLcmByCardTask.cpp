#include "cardalarmd/tasks/BatteryLcmByCardTask.h"

#include "cardalarmd/alarm/AlarmDecision.h"
#include "cardalarmd/config/SettingsSupport.h"
#include "cdsapi/CdsAccessor.h"

#include <ctime>

namespace orx::kivpowermisc {

namespace {

constexpr std::int32_t kInterval = 21600;
constexpr const char* kClientName = "BatteryLcmByCard";
constexpr const char* kFailureText = "lcm task excute exception: ";

} // namespace

BatteryLcmByCardTask::BatteryLcmByCardTask()
    : IPowerTask(kInterval), mCds(std::make_unique<BatteryLcmConfigCds>()) {}

BatteryLcmByCardTask::~BatteryLcmByCardTask() = default;

void BatteryLcmByCardTask::init() {
    mCds->initialize();
}

void BatteryLcmByCardTask::exec() {
    if (!isDue()) {
        return;
    }
    const std::uint64_t statusId = mCds->getStatusChannelId();
    if (statusId == cdsapi::kInvalidId) {
        return;
    }
    if (!mCds->isEnabled()) {
        return;
    }
    const std::int32_t date = mCds->getReplacementDate();
    const std::time_t now = std::time(nullptr);

    runReportingFailure(kFailureText, [&] {
        cdsapi::CdsAccessor accessor(kClientName, true);
        cdsapi::InBandAccessor& inBand = accessor.inBand();
        const bool active = inBand.getChannelCValue(statusId).as_bool();
        const bool next = decideLcmExpired(date, now, active);
        if (next != active) {
            writeStatus(inBand, statusId, kLcmStatusChannel, next);
        }
    });
}

} // namespace orx::kivpowermisc
