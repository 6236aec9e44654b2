#include "cardforms/BatteryTestSchedule.h"

#include "cardforms/Errors.h"
#include "cardforms/TimeText.h"

#include <algorithm>
#include <array>
#include <limits>

namespace cardforms {
namespace {

// The values are batterytestd's (cdsctl's tests check them against its types); the names
// (indexed by value) are the operator's.
constexpr std::array<const char*, 3> kTestTypes = {"quick", "until-low", "duration"};
constexpr std::array<const char*, 3> kRecurrences = {"once", "weekly", "monthly"};
// batterytestd's names of the test types in its audit records, indexed by value.
constexpr std::array<const char*, 3> kAuditTestTypes = {"QuickTest", "TestUntilLow",
                                                        "TestWithDuration"};
constexpr const char* kAuditStart = "Start Battery Test: test-type=";

template <std::size_t N>
std::string nameOf(const std::array<const char*, N>& names, std::int32_t value) {
    if (value >= 0 && static_cast<std::size_t>(value) < N) {
        return names[static_cast<std::size_t>(value)];
    }
    return "unknown (" + std::to_string(value) + ")";
}

template <std::size_t N>
std::int32_t parseName(const std::array<const char*, N>& names, const std::string& text,
                       const char* what) {
    std::string known;
    for (std::size_t i = 0; i < N; ++i) {
        if (text == names[i]) {
            return static_cast<std::int32_t>(i);
        }
        known += (i == 0 ? "" : ", ") + std::string(names[i]);
    }
    throw InputError("invalid " + std::string(what) + " " + quoteInput(text) + " (expected " +
                     known + ")");
}

bool isDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

std::string testTypeName(std::int32_t value) {
    return nameOf(kTestTypes, value);
}

std::optional<TestType> startedTestType(const std::string& auditText) {
    const std::string start = kAuditStart;
    if (auditText.rfind(start, 0) != 0) {
        return std::nullopt;
    }
    const std::size_t end = std::min(auditText.find(';', start.size()), auditText.size());
    const std::string name = auditText.substr(start.size(), end - start.size());
    for (std::size_t i = 0; i < kAuditTestTypes.size(); ++i) {
        if (name == kAuditTestTypes[i]) {
            return static_cast<TestType>(i);
        }
    }
    return std::nullopt;
}

std::string recurrenceName(std::int32_t value) {
    return nameOf(kRecurrences, value);
}

TestType parseTestType(const std::string& text) {
    return static_cast<TestType>(parseName(kTestTypes, text, "test type"));
}

Recurrence parseRecurrence(const std::string& text) {
    return static_cast<Recurrence>(parseName(kRecurrences, text, "recurrence"));
}

std::int32_t parseDuration(const std::string& text) {
    const auto refuse = [&text]() -> InputError {
        return InputError("invalid duration " + quoteInput(text) + " (expected 1 to " +
                          std::to_string(kMaxTestSeconds) +
                          " seconds, or minutes or hours: 300, 300s, 5m, 2h)");
    };
    std::string digits = text;
    std::int64_t unit = 1;
    if (!digits.empty() && (digits.back() == 's' || digits.back() == 'm' || digits.back() == 'h')) {
        unit = digits.back() == 'h' ? 3600 : digits.back() == 'm' ? 60 : 1;
        digits.pop_back();
    }
    if (!isDigits(digits) || digits.size() > 6) {
        throw refuse();
    }
    const std::int64_t seconds = std::stoll(digits) * unit;
    if (seconds < 1 || seconds > kMaxTestSeconds) {
        throw refuse();
    }
    return static_cast<std::int32_t>(seconds);
}

std::string formatDuration(std::int32_t seconds) {
    if (seconds == 0) {
        return "-";
    }
    if (seconds % 3600 == 0) {
        return std::to_string(seconds / 3600) + " h";
    }
    if (seconds % 60 == 0) {
        return std::to_string(seconds / 60) + " min";
    }
    return std::to_string(seconds) + " s";
}

std::vector<ScheduleView> schedulesOf(const qz::proto::toolkitStruct& record) {
    std::vector<ScheduleView> views;
    const auto& list = record.schedule_service().battery_test();
    for (int i = 1; i < list.size(); ++i) {
        const auto& element = list.Get(i);
        views.push_back({i, element.id().value(), element.enable().value(),
                         element.test_type().value(), element.recurrence().value(),
                         element.duration().value(), element.start_time().value(),
                         element.last_scheduled_time().value()});
    }
    return views;
}

ScheduleRef parseScheduleRef(const std::string& text) {
    ScheduleRef ref;
    ref.text = text;
    const bool byId = text.rfind("id:", 0) == 0;
    const std::string digits = byId ? text.substr(3) : text;
    if (!isDigits(digits) || digits.size() > 9 || (!byId && std::stoi(digits) == 0)) {
        throw UsageError("invalid schedule " + quoteInput(text) +
                         " (expected its position as schedule list shows it, from 1, or id:ID)");
    }
    if (byId) {
        ref.id = std::stoi(digits);
    } else {
        ref.position = std::stoi(digits);
    }
    return ref;
}

int findSchedule(const qz::proto::toolkitStruct& record, const ScheduleRef& ref) {
    const auto& list = record.schedule_service().battery_test();
    const int count = std::max(list.size() - 1, 0);
    if (ref.position) {
        if (*ref.position <= count) {
            return *ref.position;
        }
        throw InputError(
            "no schedule " + ref.text + " (there " +
            (count == 1 ? "is 1 schedule" : "are " + std::to_string(count) + " schedules") +
            "; see cdsctl schedule list)");
    }
    for (int i = 1; i < list.size(); ++i) {
        if (list.Get(i).id().value() == *ref.id) {
            return i;
        }
    }
    throw InputError("no schedule with id " + std::to_string(*ref.id) +
                     " (see cdsctl schedule list)");
}

void checkStart(std::int64_t start, std::int64_t now) {
    if (start > std::numeric_limits<std::int32_t>::max()) {
        throw InputError("start time " + formatTime(start) +
                         " is past 2038-01-19 03:14:07 UTC, which the settings cannot hold");
    }
    if (start <= now) {
        throw InputError("start time " + formatTime(start) +
                         " is not in the future; batterytestd would skip it");
    }
}

void applyScheduleChange(qz::proto::BatteryTest& element, const ScheduleChange& change) {
    qz::proto::BatteryTest next = element;
    if (change.testType) {
        const auto type = static_cast<std::int32_t>(*change.testType);
        // The duration belongs to the test with duration; another type does without it.
        if (type != next.test_type().value() && !change.duration &&
            *change.testType != TestType::WithDuration) {
            next.mutable_duration()->set_value(0);
        }
        next.mutable_test_type()->set_value(type);
    }
    if (change.recurrence) {
        next.mutable_recurrence()->set_value(static_cast<std::int32_t>(*change.recurrence));
    }
    if (change.duration) {
        next.mutable_duration()->set_value(*change.duration);
    }
    if (change.start) {
        next.mutable_start_time()->set_value(static_cast<std::int32_t>(*change.start));
    }
    if (change.enabled) {
        next.mutable_enable()->set_value(*change.enabled);
    }

    const std::int32_t type = next.test_type().value();
    if (testTypeName(type).rfind("unknown", 0) == 0) {
        throw InputError("the schedule's test type is " + testTypeName(type) + "; give --type");
    }
    const std::int32_t recurrence = next.recurrence().value();
    if (recurrenceName(recurrence).rfind("unknown", 0) == 0) {
        throw InputError("the schedule's recurrence is " + recurrenceName(recurrence) +
                         "; give --recurrence");
    }
    const std::int32_t duration = next.duration().value();
    if (type == static_cast<std::int32_t>(TestType::WithDuration)) {
        if (duration < 1 || duration > kMaxTestSeconds) {
            throw InputError("a test of type duration needs --duration (1 s to " +
                             formatDuration(kMaxTestSeconds) + ")");
        }
    } else if (duration != 0) {
        throw InputError("a test of type " + testTypeName(type) +
                         " takes no duration; only type duration does");
    }
    element = next;
}

int addSchedule(qz::proto::toolkitStruct& record, const ScheduleChange& change) {
    auto* list = record.mutable_schedule_service()->mutable_battery_test();
    std::int32_t id = 0;
    for (int i = 1; i < list->size(); ++i) {
        id = std::max(id, list->Get(i).id().value());
    }
    qz::proto::BatteryTest element;
    element.mutable_id()->set_value(id < std::numeric_limits<std::int32_t>::max() ? id + 1 : 0);
    element.mutable_enable()->set_value(true);
    element.mutable_last_scheduled_time()->set_value(0);
    applyScheduleChange(element, change);
    if (list->empty()) {
        list->Add(); // the unused first element
    }
    *list->Add() = element;
    return list->size() - 1;
}

} // namespace cardforms
