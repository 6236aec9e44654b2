#include "tasks/AlarmTasks.h"

#include "manager/PowerTaskManager.h"

namespace orx::kivpowermisc {

void registerAlarmTasks(PowerTaskManager& /*manager*/) {
    // No alarm task yet: the daemon runs its timers with empty task lists.
}

} // namespace orx::kivpowermisc
