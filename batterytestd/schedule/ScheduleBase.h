#pragma once

namespace orx::kivscheduleservice {

// A schedule of the daemon: whether it takes part in the due check.
class ScheduleBase {
public:
    explicit ScheduleBase(bool enabled) : mEnabled(enabled) {}
    virtual ~ScheduleBase() = default;
    ScheduleBase(const ScheduleBase&) = default;
    ScheduleBase& operator=(const ScheduleBase&) = default;

    virtual bool isEnabled() const { return mEnabled; }
    virtual void disable() { mEnabled = false; }

protected:
    bool mEnabled;
};

} // namespace orx::kivscheduleservice
