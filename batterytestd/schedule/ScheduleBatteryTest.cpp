#include "batterytestd/schedule/ScheduleBatteryTest.h"

#include "batterytestd/schedule/Calendar.h"

#include "batterytest/TestStart.h"

#include <iostream>
#include <sstream>

namespace orx::kivscheduleservice {

ScheduleBatteryTest::ScheduleBatteryTest(bool enabled, Recurrence recurrence, TestType testType,
                                         std::time_t startTime, std::time_t lastScheduledTime,
                                         std::uint32_t duration)
    : ScheduleBase(enabled), mRecurrence(recurrence), mTestType(testType), mStartTime(startTime),
      mLastScheduledTime(lastScheduledTime), mDuration(duration), mSettingsStartTime(startTime),
      mSettingsEnabled(enabled) {
    std::tm tm{};
    if (toLocalTime(mStartTime, tm)) {
        mStartDay = static_cast<std::uint32_t>(tm.tm_mday);
        std::cout << "mStartDay = " << mStartDay << std::endl;
    }
}

void ScheduleBatteryTest::disable() {
    ScheduleBase::disable();
    mModified = true;
}

void ScheduleBatteryTest::shiftOneWeek(std::ostream& out) {
    const std::int64_t shifted = static_cast<std::int64_t>(mStartTime) + kWeekSeconds;
    if (!fitsSettings(shifted)) {
        stopOutOfRange(shifted, out);
        return;
    }
    mStartTime = static_cast<std::time_t>(shifted);
    mModified = true;
}

void ScheduleBatteryTest::shiftOneMonth(std::ostream& out) {
    std::tm tm{};
    if (!toLocalTime(mStartTime, tm)) {
        return;
    }
    out << "Before shift: startTime = " << formatTime(tm) << std::endl;
    addOneMonthClampingDay(tm, mStartDay);
    const std::time_t shifted = std::mktime(&tm);
    if (shifted == static_cast<std::time_t>(-1) || !fitsSettings(shifted)) {
        stopOutOfRange(shifted, out);
        return;
    }
    mStartTime = shifted;
    out << "After Shift: startTime = " << formatLocalTime(mStartTime) << std::endl;
    mModified = true;
}

void ScheduleBatteryTest::stopOutOfRange(std::int64_t wanted, std::ostream& out) {
    out << "Shift out of range: next start time " << wanted << " cannot be kept, schedule disabled"
        << std::endl;
    disable();
}

std::string ScheduleBatteryTest::toString() const {
    std::ostringstream out;
    out << *this;
    return out.str();
}

const char* ScheduleBatteryTest::recurrenceName(Recurrence recurrence) {
    switch (recurrence) {
    case Once:
        return "Once";
    case EveryWeek:
        return "EveryWeek";
    case EveryMonth:
        return "EveryMonth";
    }
    return "Unknown";
}

const char* ScheduleBatteryTest::testTypeName(TestType testType) {
    return batterytest::testTypeName(testType);
}

std::ostream& operator<<(std::ostream& out, const ScheduleBatteryTest& schedule) {
    return out << "Enabled=" << (schedule.isEnabled() ? 1 : 0)
               << "; mTestType=" << ScheduleBatteryTest::testTypeName(schedule.mTestType)
               << "; mRecurrence=" << ScheduleBatteryTest::recurrenceName(schedule.mRecurrence)
               << "; mStartTime=" << formatLocalTime(schedule.mStartTime)
               << "; mLastScheduledTime=" << formatLocalTime(schedule.mLastScheduledTime)
               << "; mStartDay=" << schedule.mStartDay << "; mDuration=" << schedule.mDuration
               << "; mModified=" << (schedule.mModified ? 1 : 0);
}

} // namespace orx::kivscheduleservice
