// alarm log: the store's alarm events, oldest first, and with --follow the new ones as they come.
#include "Errors.h"
#include "commands/CommandLine.h"
#include "commands/Commands.h"
#include "forms/AlarmLog.h"
#include "forms/TimeText.h"
#include "store/ChangeWait.h"

#include <nlohmann/json.hpp>

#include <iostream>

namespace cdsctl {
namespace {

AlarmLogFilter filterOf(const CommandLine& line) {
    AlarmLogFilter filter;
    if (const auto text = line.value("--since")) {
        filter.since = parseTime(*text);
    }
    if (const auto text = line.value("--until")) {
        filter.until = parseTime(*text);
    }
    if (const auto text = line.value("-n")) {
        const bool digits = !text->empty() && text->size() <= 9 &&
                            text->find_first_not_of("0123456789") == std::string::npos;
        if (!digits) {
            throw InputError("invalid -n " + quoteInput(*text) + " (expected a number of events)");
        }
        filter.last = std::stoul(*text);
    }
    return filter;
}

std::string jsonText(const nlohmann::ordered_json& json, int indent) {
    return json.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Prints `events` as lines (one JSON object a line when following with --json); returns the
// number of the last one, or `lastSeq` when there are none.
std::int64_t printLines(cdsapi::StoreAdmin& store, const std::vector<cdsapi::AlarmEvent>& events,
                        bool json, std::int64_t lastSeq) {
    if (events.empty()) {
        return lastSeq;
    }
    // Read afresh for each batch: an event may be on a device made since the last one.
    const DeviceTree tree(store.devices());
    for (const auto& event : events) {
        std::cout << (json ? jsonText(alarmEventJson(tree, event), -1)
                           : alarmEventText(tree, event))
                  << '\n';
    }
    std::cout.flush();
    return events.back().seq;
}

int follow(StoreSession& session, const AlarmLogFilter& filter, bool json) {
    ChangeWait wait;
    // Declared after the wait: destroyed first, so no callback writes to a closed descriptor.
    cdsapi::StoreAdmin store(session.path());
    // Watch first, then read: an event committed between the two is read after the first wake.
    wait.watch(store);
    const auto history = store.alarmEvents();
    std::int64_t lastSeq = history.empty() ? 0 : history.back().seq;
    printLines(store, selectAlarmEvents(history, filter), json, lastSeq);
    std::cerr << "following the alarm log of " << store.path() << std::endl;
    const AlarmLogFilter since{filter.since, std::nullopt, std::nullopt};
    while (wait.next()) {
        const auto events = store.alarmEvents(lastSeq);
        if (!events.empty()) {
            printLines(store, selectAlarmEvents(events, since), json, lastSeq);
            lastSeq = events.back().seq;
        }
    }
    return 0;
}

} // namespace

int alarmLogCommand(StoreSession& session, const std::vector<std::string>& args) {
    const CommandLine line(args, {"--json", "--follow"}, {"--since", "--until", "-n"});
    line.expectPositional(0, 0);
    const AlarmLogFilter filter = filterOf(line);
    const bool json = line.has("--json");
    if (line.has("--follow")) {
        if (filter.until) {
            throw UsageError("--follow and --until exclude each other");
        }
        session.requireStore();
        return follow(session, filter, json);
    }
    auto& store = session.existingAdmin();
    const auto events = selectAlarmEvents(store.alarmEvents(), filter);
    const DeviceTree tree(store.devices());
    if (json) {
        auto array = nlohmann::ordered_json::array();
        for (const auto& event : events) {
            array.push_back(alarmEventJson(tree, event));
        }
        std::cout << jsonText(array, 2) << '\n';
        return 0;
    }
    for (const auto& event : events) {
        std::cout << alarmEventText(tree, event) << '\n';
    }
    return 0;
}

} // namespace cdsctl
