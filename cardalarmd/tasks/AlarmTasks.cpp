#include "tasks/AlarmTasks.h"

#include "manager/PowerTaskManager.h"
#include "tasks/BackupTimeByCardTask.h"
#include "tasks/BatteryCapByCardTask.h"
#include "tasks/BatteryLcmByCardTask.h"
#include "tasks/DeviceOverheatByCardTask.h"
#include "tasks/DeviceOverloadByCardTask.h"

#include <memory>

namespace orx::kivpowermisc {

namespace {

// Each task is created only after the previous one is registered: a task's construction opens
// its settings object's client connection, and a failure there ends start-up.
template <typename Task>
void addNew(PowerTaskManager& manager, TaskType type) {
    manager.addTask(std::make_shared<Task>(), type);
}

} // namespace

void registerAlarmTasks(PowerTaskManager& manager) {
    addNew<BatteryLcmByCardTask>(manager, Low);
    addNew<DeviceOverheatByCardTask>(manager, High);
    addNew<DeviceOverloadByCardTask>(manager, High);
    addNew<BackupTimeByCardTask>(manager, High);
    addNew<BatteryCapByCardTask>(manager, High);
}

} // namespace orx::kivpowermisc
