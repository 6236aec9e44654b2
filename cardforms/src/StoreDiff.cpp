#include "cardforms/StoreDiff.h"

#include "cardforms/DeviceTree.h"

namespace cardforms {
namespace {

using Kind = StoreChange::Kind;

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

StoreChange deviceChange(Kind kind, std::string device) {
    StoreChange change;
    change.kind = kind;
    change.device = std::move(device);
    return change;
}

StoreChange channelChange(Kind kind, const DeviceTree& tree, const cdsapi::ChannelInfo& channel) {
    StoreChange change = deviceChange(kind, tree.pathOf(channel.deviceId));
    change.channel = channel.name;
    change.alarmFlag = channel.alarmEnabled;
    return change;
}

StoreChange settingsChange(Kind kind, const std::string& key) {
    StoreChange change;
    change.kind = kind;
    change.key = key;
    return change;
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

std::vector<StoreChange> changesBetween(const StoreSnapshot& before, const StoreSnapshot& after) {
    std::vector<StoreChange> changes;
    const DeviceTree oldTree(before.devices);
    const DeviceTree newTree(after.devices);

    const auto oldDevices = byId(before.devices);
    const auto newDevices = byId(after.devices);
    for (const auto& device : after.devices) {
        if (oldDevices.count(device.id) == 0) {
            changes.push_back(deviceChange(Kind::DeviceCreated, newTree.pathOf(device.id)));
        }
    }
    for (const auto& device : before.devices) {
        if (newDevices.count(device.id) == 0) {
            changes.push_back(deviceChange(Kind::DeviceRemoved, oldTree.pathOf(device.id)));
        }
    }

    const auto oldChannels = byId(before.channels);
    const auto newChannels = byId(after.channels);
    for (const auto& channel : after.channels) {
        const auto old = oldChannels.find(channel.id);
        if (old == oldChannels.end()) {
            StoreChange created = channelChange(Kind::ChannelCreated, newTree, channel);
            created.after = channel.value;
            changes.push_back(created);
            if (channel.alarmEnabled) {
                changes.push_back(channelChange(Kind::AlarmFlag, newTree, channel));
            }
            continue;
        }
        if (!sameValue(old->second->value, channel.value)) {
            StoreChange changed = channelChange(Kind::ChannelChanged, newTree, channel);
            changed.before = old->second->value;
            changed.after = channel.value;
            changes.push_back(changed);
        }
        if (old->second->alarmEnabled != channel.alarmEnabled) {
            changes.push_back(channelChange(Kind::AlarmFlag, newTree, channel));
        }
    }
    for (const auto& channel : before.channels) {
        if (newChannels.count(channel.id) == 0) {
            StoreChange removed = channelChange(Kind::ChannelRemoved, oldTree, channel);
            removed.before = channel.value;
            changes.push_back(removed);
        }
    }

    for (const auto& [key, bytes] : after.settings) {
        const auto old = before.settings.find(key);
        if (old == before.settings.end()) {
            StoreChange created = settingsChange(Kind::SettingsCreated, key);
            created.afterBytes = bytes;
            changes.push_back(created);
        } else if (old->second != bytes) {
            StoreChange changed = settingsChange(Kind::SettingsChanged, key);
            changed.beforeBytes = old->second;
            changed.afterBytes = bytes;
            changes.push_back(changed);
        }
    }
    for (const auto& [key, bytes] : before.settings) {
        if (after.settings.count(key) == 0) {
            StoreChange removed = settingsChange(Kind::SettingsRemoved, key);
            removed.beforeBytes = bytes;
            changes.push_back(removed);
        }
    }
    return changes;
}

} // namespace cardforms
