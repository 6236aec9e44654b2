#include "tasks/DeviceOverloadByCardTask.h"

#include "tasks/ThresholdEvaluation.h"

namespace orx::kivpowermisc {

namespace {

constexpr std::int32_t kInterval = 2;
constexpr const char* kClientName = "DeviceOverloadByCard";
constexpr const char* kFailureText = "overload task excute exception: ";

} // namespace

DeviceOverloadByCardTask::DeviceOverloadByCardTask()
    : IPowerTask(kInterval), mCds(std::make_unique<DeviceOverloadByCardCds>()) {}

DeviceOverloadByCardTask::~DeviceOverloadByCardTask() = default;

void DeviceOverloadByCardTask::init() {
    mCds->initialize();
}

void DeviceOverloadByCardTask::exec() {
    if (!isDue()) {
        return;
    }
    evaluateThresholdAlarm(*mCds, kClientName, ThresholdReadOrder::StatusMeasureThreshold,
                           kFailureText, mFaults);
}

} // namespace orx::kivpowermisc
