#include "cardalarmd/tasks/AlarmTasks.h"

#include "cardalarmd/config/ThresholdAlarmTraits.h"
#include "cardalarmd/manager/PowerTaskManager.h"
#include "cardalarmd/tasks/BatteryLcmByCardTask.h"
#include "cardalarmd/tasks/ThresholdByCardTask.h"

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
// Traits is a type, which cannot stand in parentheses.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define CARDALARMD_ADD_TASK(Traits) addNew<ThresholdByCardTask<Traits>>(manager, High);
    CARDALARMD_THRESHOLD_ALARMS(CARDALARMD_ADD_TASK)
#undef CARDALARMD_ADD_TASK
}

} // namespace orx::kivpowermisc
