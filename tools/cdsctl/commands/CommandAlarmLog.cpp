// alarm log: the store's alarm events, oldest first, and with --follow the new ones as they come.
#include "cardforms/AlarmLog.h"
#include "cdsctl/commands/Commands.h"
#include "cdsctl/commands/LogCommand.h"

#include "cdsapi/AlarmLogCursor.h"

#include <memory>

namespace cdsctl {
namespace {

const LogSource<cdsapi::AlarmEvent> kAlarmLog = {
    "the alarm log",
    [](cdsapi::StoreAdmin& store, cdsapi::WakeLoop& loop) {
        auto cursor = std::make_shared<cdsapi::AlarmLogCursor>(store, loop, 0);
        return [cursor] {
            auto events = cursor->next();
            return LogBatch<cdsapi::AlarmEvent>{std::move(events), !cursor->caughtUp()};
        };
    },
    [](cdsapi::StoreAdmin& store, std::int64_t afterSeq) { return store.alarmEvents(afterSeq); },
    [](cdsapi::StoreAdmin& store, const std::vector<cdsapi::AlarmEvent>& events) {
        // Read afresh for each batch: an event may be on a device made since the last one.
        const DeviceTree tree(store.devices());
        std::vector<std::string> lines;
        for (const auto& event : events) {
            lines.push_back(alarmEventText(tree, event));
        }
        return lines;
    },
    [](cdsapi::StoreAdmin& store, const std::vector<cdsapi::AlarmEvent>& events) {
        const DeviceTree tree(store.devices());
        std::vector<nlohmann::ordered_json> objects;
        for (const auto& event : events) {
            objects.push_back(alarmEventJson(tree, event));
        }
        return objects;
    }};

} // namespace

int alarmLogCommand(StoreSession& session, const std::vector<std::string>& args) {
    return logCommand(session, args, kAlarmLog);
}

} // namespace cdsctl
