#include "tasks/DeviceOverheatByCardTask.h"

#include "tasks/ThresholdEvaluation.h"

namespace orx::kivpowermisc {

namespace {

constexpr std::int32_t kInterval = 2;
constexpr const char* kClientName = "DeviceOverheatByCard";
constexpr const char* kFailureText = "overheat task excute exception: ";

} // namespace

DeviceOverheatByCardTask::DeviceOverheatByCardTask()
    : IPowerTask(kInterval), mCds(std::make_unique<DeviceOverheatByCardCds>()) {}

DeviceOverheatByCardTask::~DeviceOverheatByCardTask() = default;

void DeviceOverheatByCardTask::init() {
    mCds->initialize();
}

void DeviceOverheatByCardTask::exec() {
    if (!isDue()) {
        return;
    }
    evaluateThresholdAlarm(*mCds, kClientName, ThresholdReadOrder::StatusMeasureThreshold,
                           kFailureText, mFaults);
}

} // namespace orx::kivpowermisc
