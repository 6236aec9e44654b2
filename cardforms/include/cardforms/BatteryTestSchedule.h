#pragma once

#include "qz/proto/messages.pb.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cardforms {

// The values batterytestd knows for a schedule's test type and recurrence, with the names the
// operator types and reads.
enum class TestType : std::int32_t { Quick = 0, UntilLow = 1, WithDuration = 2 };
enum class Recurrence : std::int32_t { Once = 0, Weekly = 1, Monthly = 2 };

// "quick", "until-low", "duration"; "unknown (7)" for a value batterytestd does not know.
std::string testTypeName(std::int32_t value);
// "once", "weekly", "monthly"; "unknown (7)" likewise.
std::string recurrenceName(std::int32_t value);
// The type of the test that batterytestd's audit record of a start names ("Start Battery Test:
// test-type=QuickTest; duration=0"); nullopt for any other text.
std::optional<TestType> startedTestType(const std::string& auditText);
// Throw InputError naming the accepted names.
TestType parseTestType(const std::string& text);
Recurrence parseRecurrence(const std::string& text);

// The longest test with a duration that is accepted, in seconds.
constexpr std::int32_t kMaxTestSeconds = 24 * 60 * 60;
// Seconds, or minutes or hours with a suffix: "300", "300s", "5m", "2h". InputError otherwise,
// or when it is not from 1 s to kMaxTestSeconds.
std::int32_t parseDuration(const std::string& text);
// "300 s", "5 min", "2 h", "-" for 0.
std::string formatDuration(std::int32_t seconds);

// One schedule as listed: its position in the record (element `position` of the list; element
// 0 is never a schedule, so positions start at 1) and its fields.
struct ScheduleView {
    int position = 0;
    std::int32_t id = 0;
    bool enabled = false;
    std::int32_t testType = 0;
    std::int32_t recurrence = 0;
    std::int32_t duration = 0;
    std::int32_t start = 0;
    std::int32_t lastStarted = 0;
};
std::vector<ScheduleView> schedulesOf(const qz::proto::toolkitStruct& record);

// A schedule named on the command line: "3" is the schedule at position 3, "id:7" the one whose
// id is 7. Throws UsageError for anything else.
struct ScheduleRef {
    std::optional<int> position;
    std::optional<std::int32_t> id;
    std::string text;
};
ScheduleRef parseScheduleRef(const std::string& text);
// The index in the record's list of the schedule `ref` names; InputError when there is none.
int findSchedule(const qz::proto::toolkitStruct& record, const ScheduleRef& ref);

// What an operator's command changes in a schedule; what is not given stays.
struct ScheduleChange {
    std::optional<TestType> testType;
    std::optional<Recurrence> recurrence;
    std::optional<std::int32_t> duration;
    std::optional<std::int64_t> start;
    std::optional<bool> enabled;
};

// A start time to be stored: refused unless it is after `now` (a start in the past would be
// skipped or never come) and fits the settings' 32-bit times. InputError.
void checkStart(std::int64_t start, std::int64_t now);

// Applies `change` to `element` and checks that the result is a schedule batterytestd runs: a
// known test type and recurrence, a duration for a test with duration and none for the others
// (a type change away from the test with duration drops its duration). InputError, and the
// element is left as it was, otherwise.
void applyScheduleChange(qz::proto::BatteryTest& element, const ScheduleChange& change);

// Appends a new enabled schedule made by `change` from a quick test once (and the unused first
// element when the list is empty) with the next id after the largest one; checked as
// applyScheduleChange checks, nothing added when it fails. Returns its position.
int addSchedule(qz::proto::toolkitStruct& record, const ScheduleChange& change);

} // namespace cardforms
