#pragma once

namespace orx::kivscheduleservice {

// A schedule service driven by the service manager's timer.
class ScheduleServiceBase {
public:
    virtual ~ScheduleServiceBase() = default;
    // One scheduling pass; called on the manager's timer thread every period.
    virtual void exec() = 0;
    // Called once when the manager terminates, after its timer has stopped.
    virtual void terminate() = 0;
};

} // namespace orx::kivscheduleservice
