#include "tasks/BackupTimeByCardTask.h"

#include "tasks/ThresholdEvaluation.h"

namespace orx::kivpowermisc {

namespace {

constexpr std::int32_t kInterval = 2;
constexpr const char* kClientName = "BackupTimeByCard";
constexpr const char* kFailureText = "Backup time task excute exception: ";

} // namespace

BackupTimeByCardTask::BackupTimeByCardTask()
    : IPowerTask(kInterval), mCds(std::make_unique<BackupTimeByCardCds>()) {}

BackupTimeByCardTask::~BackupTimeByCardTask() = default;

void BackupTimeByCardTask::init() {
    mCds->initialize();
}

void BackupTimeByCardTask::exec() {
    if (!isDue()) {
        return;
    }
    evaluateThresholdAlarm(*mCds, kClientName, ThresholdReadOrder::MeasureThresholdStatus,
                           kFailureText, mFaults);
}

} // namespace orx::kivpowermisc
