#include "tasks/BatteryCapByCardTask.h"

#include "tasks/ThresholdEvaluation.h"

namespace orx::kivpowermisc {

namespace {

constexpr std::int32_t kInterval = 2;
constexpr const char* kClientName = "BattCapByCard";
constexpr const char* kFailureText = "Batt cap task excute exception: ";

} // namespace

BatteryCapByCardTask::BatteryCapByCardTask()
    : IPowerTask(kInterval), mCds(std::make_unique<BatteryCapByCardCds>()) {}

BatteryCapByCardTask::~BatteryCapByCardTask() = default;

void BatteryCapByCardTask::init() {
    mCds->initialize();
}

void BatteryCapByCardTask::exec() {
    if (!isDue()) {
        return;
    }
    evaluateThresholdAlarm(*mCds, kClientName, ThresholdReadOrder::MeasureThresholdStatus,
                           kFailureText, mFaults);
}

} // namespace orx::kivpowermisc
