#pragma once

#include <string>

namespace orx::kivscheduleservice {

// A schedule service driven by the service manager's timer.
class ScheduleServiceBase {
public:
    virtual ~ScheduleServiceBase() = default;
    // One scheduling pass; called on the manager's timer thread every period.
    virtual void exec() = 0;
    // Called once when the manager terminates, after its timer has stopped.
    virtual void terminate() = 0;
    // The service's state in a few words for the service manager's status line, as it is after
    // the last pass or reload; empty when it has none to tell. On the manager's timer thread.
    virtual std::string statusText() { return {}; }
};

} // namespace orx::kivscheduleservice
