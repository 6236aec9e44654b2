#include "store/StoreDiff.h"

#include "forms/ValueText.h"
#include "store/DeviceTree.h"

namespace cdsctl {
namespace {

std::string channelRef(const DeviceTree& tree, const cdsapi::ChannelInfo& channel) {
    return "channel " + tree.pathOf(channel.deviceId) + ":" + channel.name;
}

// Values of different kinds may print alike (5 and 5): then the kinds are shown too.
std::string valueChange(const qz::CValue& before, const qz::CValue& after) {
    if (before.kind() == after.kind()) {
        return formatValue(before) + " -> " + formatValue(after);
    }
    return formatValue(before) + " (" + qz::CValue::kindName(before.kind()) + ") -> " +
           formatValue(after) + " (" + qz::CValue::kindName(after.kind()) + ")";
}

bool sameValue(const qz::CValue& a, const qz::CValue& b) {
    // NaN is not equal to itself, but a NaN written again is no change.
    return a == b || (a.kind() == qz::CValue::Float && b.kind() == qz::CValue::Float &&
                      a.toString() == b.toString());
}

template <typename Info>
std::map<std::uint64_t, const Info*> byId(const std::vector<Info>& items) {
    std::map<std::uint64_t, const Info*> map;
    for (const auto& item : items) {
        map[item.id] = &item;
    }
    return map;
}

} // namespace

StoreSnapshot takeSnapshot(cdsapi::StoreAdmin& store) {
    StoreSnapshot snapshot;
    snapshot.devices = store.devices();
    snapshot.channels = store.channels();
    for (const auto& key : store.settingsKeys()) {
        try {
            if (auto bytes = store.settingsBytes(key)) {
                snapshot.settings[key] = std::move(*bytes);
            }
        } catch (const cdsapi::RecordTooLarge&) {
            // Not read: its version stands for it, and moves whenever the record changes.
            snapshot.settings[key] =
                "too large, version " + std::to_string(store.settingsVersion(key));
        }
    }
    return snapshot;
}

std::vector<std::string> describeChanges(const StoreSnapshot& before, const StoreSnapshot& after) {
    std::vector<std::string> lines;
    const DeviceTree oldTree(before.devices);
    const DeviceTree newTree(after.devices);

    const auto oldDevices = byId(before.devices);
    const auto newDevices = byId(after.devices);
    for (const auto& device : after.devices) {
        if (oldDevices.count(device.id) == 0) {
            lines.push_back("device " + newTree.pathOf(device.id) + " created");
        }
    }
    for (const auto& device : before.devices) {
        if (newDevices.count(device.id) == 0) {
            lines.push_back("device " + oldTree.pathOf(device.id) + " removed");
        }
    }

    const auto oldChannels = byId(before.channels);
    const auto newChannels = byId(after.channels);
    for (const auto& channel : after.channels) {
        const auto old = oldChannels.find(channel.id);
        const std::string ref = channelRef(newTree, channel);
        if (old == oldChannels.end()) {
            lines.push_back(ref + " created: " + formatValue(channel.value));
            if (channel.alarmEnabled) {
                lines.push_back(ref + " alarm on");
            }
            continue;
        }
        if (!sameValue(old->second->value, channel.value)) {
            lines.push_back(ref + " " + valueChange(old->second->value, channel.value));
        }
        if (old->second->alarmEnabled != channel.alarmEnabled) {
            lines.push_back(ref + (channel.alarmEnabled ? " alarm on" : " alarm off"));
        }
    }
    for (const auto& channel : before.channels) {
        if (newChannels.count(channel.id) == 0) {
            lines.push_back(channelRef(oldTree, channel) + " removed");
        }
    }

    for (const auto& [key, bytes] : after.settings) {
        const auto old = before.settings.find(key);
        if (old == before.settings.end()) {
            lines.push_back("settings " + key + " created");
        } else if (old->second != bytes) {
            lines.push_back("settings " + key + " changed");
        }
    }
    for (const auto& [key, bytes] : before.settings) {
        if (after.settings.count(key) == 0) {
            lines.push_back("settings " + key + " removed");
        }
    }
    return lines;
}

std::string describeAudit(const cdsapi::AuditRecord& record) {
    return "audit " + record.text + (record.source.empty() ? "" : " (" + record.source + ")");
}

} // namespace cdsctl
