#include "batterytestd/schedule/PassStep.h"
#include "batterytestd/schedule/Calendar.h"

#include "testsupport/FdCapture.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

namespace batterytestd_test {
namespace {

using orx::kivscheduleservice::applyPass;
using orx::kivscheduleservice::kWeekSeconds;
using orx::kivscheduleservice::PassAction;
using orx::kivscheduleservice::ScheduleBatteryTest;

constexpr std::time_t kStart = 1'000'000'000;

// A pass with what the store's record of starts holds for the schedule's present occurrence.
TEST(PassStep, TheRecordedStartOfTheOccurrenceMovesTheScheduleOnWithoutAStart) {
    struct Case {
        const char* what;
        ScheduleBatteryTest::Recurrence recurrence;
        std::time_t now;
        std::time_t lastStart; // as the settings hold it
        std::optional<std::time_t> recorded;
        PassAction action;
        bool enabled;
        std::time_t startTime;
        std::time_t lastStartAfter;
    };
    const Case cases[] = {
        {"due, none recorded", ScheduleBatteryTest::EveryWeek, kStart, 0, std::nullopt,
         PassAction::Start, true, kStart + kWeekSeconds, kStart},
        {"due, recorded", ScheduleBatteryTest::EveryWeek, kStart + 5, 0, kStart - 10,
         PassAction::AlreadyStarted, true, kStart + kWeekSeconds, kStart - 10},
        {"due once, recorded", ScheduleBatteryTest::Once, kStart, 0, kStart - 10,
         PassAction::AlreadyStarted, false, kStart, kStart - 10},
        {"due, recorded, the settings' last start in the window", ScheduleBatteryTest::EveryWeek,
         kStart, kStart - 10, kStart - 10, PassAction::None, true, kStart, kStart - 10},
        {"missed, recorded later than the settings' last start", ScheduleBatteryTest::EveryWeek,
         kStart + 60, kStart - kWeekSeconds, kStart - 10, PassAction::Move, true,
         kStart + kWeekSeconds, kStart - 10},
        {"missed, recorded earlier than the settings' last start", ScheduleBatteryTest::EveryWeek,
         kStart + 60, kStart + 30, kStart - 10, PassAction::Move, true, kStart + kWeekSeconds,
         kStart + 30},
        {"missed, none recorded", ScheduleBatteryTest::EveryWeek, kStart + 60, 7, std::nullopt,
         PassAction::Move, true, kStart + kWeekSeconds, 7},
        {"not due yet, recorded", ScheduleBatteryTest::EveryWeek, kStart - 16, 7, kStart - 10,
         PassAction::None, true, kStart, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::FdCapture constructed(1); // "mStartDay = ..."
        ScheduleBatteryTest entry(true, c.recurrence, ScheduleBatteryTest::QuickTest, kStart,
                                  c.lastStart, 0);
        std::ostringstream out;
        EXPECT_EQ(applyPass(entry, c.now, c.recorded, out), c.action);
        EXPECT_EQ(entry.isEnabled(), c.enabled);
        EXPECT_EQ(entry.mStartTime, c.startTime);
        EXPECT_EQ(entry.mLastScheduledTime, c.lastStartAfter);
        EXPECT_EQ(entry.mModified, c.action != PassAction::None);
    }
}

} // namespace
} // namespace batterytestd_test
