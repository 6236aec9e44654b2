// schedule list|add|set|enable|disable|remove: the battery-test schedules of
// KIV_SCHEDULE_SERVICE, each edit one read-modify-write of the record.
#include "cardforms/BatteryTestSchedule.h"
#include "cardforms/JsonVocabulary.h"
#include "cardforms/SettingsLimits.h"
#include "cardforms/StatusReport.h"
#include "cardforms/TimeText.h"
#include "cdsctl/Errors.h"
#include "cdsctl/commands/CommandLine.h"
#include "cdsctl/commands/Commands.h"
#include "cdsctl/commands/NearestName.h"
#include "cdsctl/store/StatusGather.h"

#include <ctime>
#include <functional>
#include <iostream>

namespace cdsctl {
namespace {

const std::set<std::string> kValued = {"--start", "--type", "--duration", "--recurrence"};

// The options of add and set, read and checked before the store is opened.
ScheduleChange changeOf(const CommandLine& line, std::int64_t now) {
    ScheduleChange change;
    if (const auto text = line.value("--type")) {
        change.testType = parseTestType(*text);
    }
    if (const auto text = line.value("--recurrence")) {
        change.recurrence = parseRecurrence(*text);
    }
    if (const auto text = line.value("--duration")) {
        change.duration = parseDuration(*text);
    }
    if (const auto text = line.value("--start")) {
        change.start = parseTime(*text);
        checkStart(*change.start, now);
    }
    return change;
}

// One read-modify-write of the schedules' record; returns what `patch` returned.
int editSchedules(StoreSession& session,
                  const std::function<int(qz::proto::toolkitStruct&)>& patch) {
    int result = 0;
    session.editSettings(kScheduleServiceKey,
                         [&](qz::proto::toolkitStruct& record) { result = patch(record); });
    return result;
}

std::string describe(const qz::proto::BatteryTest& element, int position) {
    return "schedule " + std::to_string(position) + " (id " + std::to_string(element.id().value()) +
           "): " + testTypeName(element.test_type().value()) +
           (element.duration().value() != 0 ? " " + formatDuration(element.duration().value())
                                            : "") +
           " " + recurrenceName(element.recurrence().value()) + " from " +
           formatTime(element.start_time().value()) +
           (element.enable().value() ? "" : ", disabled");
}

int scheduleList(StoreSession& session, const CommandLine& line) {
    line.expectPositional(0, 0);
    const auto schedules = schedulesOf(readRecord(session.existingAdmin(), kScheduleServiceKey));
    if (line.has("--json")) {
        std::cout << jsonDocument(schedulesJson(schedules)) << '\n';
    } else {
        std::cout << formatSchedules(schedules, std::time(nullptr), colourOutput(),
                                     ScheduleColumns::WithLastStart);
    }
    return 0;
}

int scheduleAdd(StoreSession& session, const CommandLine& line) {
    line.expectPositional(0, 0);
    if (!line.has("--start")) {
        throw UsageError("schedule add needs --start");
    }
    ScheduleChange change = changeOf(line, std::time(nullptr));
    change.enabled = !line.has("--disabled");
    qz::proto::BatteryTest added;
    const int position = editSchedules(session, [&](qz::proto::toolkitStruct& record) {
        const int at = addSchedule(record, change);
        added = record.schedule_service().battery_test(at);
        return at;
    });
    std::cout << "added " << describe(added, position) << '\n';
    return 0;
}

// set, enable and disable: one schedule changed in place.
int scheduleChange(StoreSession& session, const CommandLine& line, const ScheduleChange& change) {
    line.expectPositional(1, 1);
    const ScheduleRef ref = parseScheduleRef(line.positional()[0]);
    qz::proto::BatteryTest changed;
    const int position = editSchedules(session, [&](qz::proto::toolkitStruct& record) {
        const int index = findSchedule(record, ref);
        auto* element = record.mutable_schedule_service()->mutable_battery_test(index);
        applyScheduleChange(*element, change);
        changed = *element;
        return index;
    });
    std::cout << describe(changed, position) << '\n';
    return 0;
}

int scheduleRemove(StoreSession& session, const CommandLine& line) {
    line.expectPositional(1, 1);
    const ScheduleRef ref = parseScheduleRef(line.positional()[0]);
    qz::proto::BatteryTest removed;
    const int position = editSchedules(session, [&](qz::proto::toolkitStruct& record) {
        const int index = findSchedule(record, ref);
        auto* list = record.mutable_schedule_service()->mutable_battery_test();
        removed = list->Get(index);
        list->erase(list->begin() + index);
        return index;
    });
    std::cout << "removed " << describe(removed, position) << '\n';
    return 0;
}

} // namespace

int scheduleCommand(StoreSession& session, const std::vector<std::string>& args) {
    // Alone, it lists: what an operator looks at before any edit.
    const std::string action = args.empty() ? "list" : args[0];
    const std::vector<std::string> rest(args.empty() ? args.begin() : args.begin() + 1, args.end());
    if (action == "list") {
        return scheduleList(session, CommandLine(rest, {"--json"}));
    }
    if (action == "add") {
        return scheduleAdd(session, CommandLine(rest, {"--disabled"}, kValued));
    }
    if (action == "set") {
        const CommandLine line(rest, {}, kValued);
        const ScheduleChange change = changeOf(line, std::time(nullptr));
        if (!change.testType && !change.recurrence && !change.duration && !change.start) {
            throw UsageError("schedule set needs --start, --type, --duration or --recurrence");
        }
        return scheduleChange(session, line, change);
    }
    if (action == "enable" || action == "disable") {
        ScheduleChange change;
        change.enabled = action == "enable";
        return scheduleChange(session, CommandLine(rest, {}), change);
    }
    if (action == "remove") {
        return scheduleRemove(session, CommandLine(rest, {}));
    }
    unknownSubcommand("schedule", action, {"list", "add", "set", "enable", "disable", "remove"});
}

} // namespace cdsctl
