#pragma once

namespace orx::kivpowermisc {

class PowerTaskManager;

// Creates the alarm tasks and registers them with the manager, in start-up order: each task is
// created and registered before the next one. The manager must not be initialised yet.
void registerAlarmTasks(PowerTaskManager& manager);

} // namespace orx::kivpowermisc
