#pragma once

#include "batterytestd/schedule/ScheduleBase.h"

#include "batterytest/TestStart.h"

#include <cstdint>
#include <ctime>
#include <iostream>
#include <ostream>
#include <string>

namespace orx::kivscheduleservice {

// One battery-test schedule as the user configured it, with its next-occurrence arithmetic.
// A value type: the store keeps the records by value. Production code: "Test" is the battery
// test it schedules (its tests are in batterytestd/tests/BatteryTestScheduleTest.cpp).
class ScheduleBatteryTest : public ScheduleBase {
public:
    enum Recurrence : std::int32_t {
        Once = 0,
        EveryWeek = 1,
        EveryMonth = 2,
    };

    // The numbers the start of a test takes.
    enum TestType : std::int32_t {
        QuickTest = batterytest::QuickTest,
        TestUntilLow = batterytest::TestUntilLow,
        TestWithDuration = batterytest::TestWithDuration,
    };

    // Prints "mStartDay = " with the day of the month of `startTime` in local time.
    ScheduleBatteryTest(bool enabled, Recurrence recurrence, TestType testType,
                        std::time_t startTime, std::time_t lastScheduledTime,
                        std::uint32_t duration);

    // Also marks the record modified.
    void disable() override;

    // Start time on by exactly one week. Messages go to `out`.
    void shiftOneWeek(std::ostream& out = std::cout);
    // Start time on to the same local clock time on day mStartDay of the next month (or that
    // month's last day). Messages go to `out`.
    void shiftOneMonth(std::ostream& out = std::cout);

    // The settings hold the schedule as it is now (its start time and enable flag were written).
    void noteWrittenBack() {
        mSettingsStartTime = mStartTime;
        mSettingsEnabled = isEnabled();
    }

    std::string toString() const;

    // "Unknown" for a value outside the enumeration.
    static const char* recurrenceName(Recurrence recurrence);
    static const char* testTypeName(TestType testType);

    Recurrence mRecurrence;
    TestType mTestType;
    std::time_t mStartTime;
    std::time_t mLastScheduledTime;
    std::uint32_t mDuration;
    std::uint32_t mStartDay = 0;
    bool mModified = false;
    // The start time as the settings hold it for this schedule: as loaded, or as last written
    // back. The store writes a record back only over the schedule it came from.
    std::time_t mSettingsStartTime;
    // The enable flag as the settings hold it, for the same purpose: a user's disable of the
    // schedule is never overwritten.
    bool mSettingsEnabled;

private:
    // A start time that the settings cannot hold ends the schedule rather than wrapping it.
    void stopOutOfRange(std::int64_t wanted, std::ostream& out);
};

std::ostream& operator<<(std::ostream& out, const ScheduleBatteryTest& schedule);

} // namespace orx::kivscheduleservice
