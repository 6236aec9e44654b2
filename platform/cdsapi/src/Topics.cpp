#include "Topics.h"

#include <algorithm>
#include <cstring>

namespace cdsapi::topics {
namespace {

// One row per topic of a watch: the table its rows live in, and what a watch calls it.
struct TopicRow {
    StoreTopic topic;
    const char* table;
    const std::string* name;
};
const TopicRow kTopics[] = {
    {StoreTopic::Settings, "settings", &kSettings},
    {StoreTopic::Channels, "channels", &kChannels},
    {StoreTopic::AlarmEvents, "alarm_events", &kAlarmEvents},
    {StoreTopic::Audit, "audit", &kAudit},
    {StoreTopic::Devices, "devices", &kDevices},
};

} // namespace

std::string settingsRecord(const std::string& key) {
    const bool nameable = !key.empty() && key.size() <= kMaxKeyInName &&
                          std::all_of(key.begin(), key.end(), [](char c) {
                              return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
                          });
    return nameable ? kSettings + "." + key : kSettings;
}

RowTopics ofRow(const char* table, bool update) {
    for (const TopicRow& row : kTopics) {
        if (std::strcmp(row.table, table) == 0) {
            const bool channelMadeOrRemoved = row.topic == StoreTopic::Channels && !update;
            return {row.name, channelMadeOrRemoved ? &kDevices : nullptr};
        }
    }
    return {};
}

std::vector<std::string> of(StoreTopics watched) {
    if (watched.isEverything()) {
        return {kEveryCommit};
    }
    std::vector<std::string> names;
    for (const TopicRow& row : kTopics) {
        if (watched.has(row.topic)) {
            names.push_back(*row.name);
        }
    }
    return names;
}

} // namespace cdsapi::topics
