#pragma once

#include "cdsapi/StoreAdmin.h"
#include "qz/CValue.h"

#include <map>
#include <string>
#include <vector>

namespace cardforms {

// What `watch` compares: the device tree, every channel and every settings record's bytes.
struct StoreSnapshot {
    std::vector<cdsapi::DeviceInfo> devices;
    std::vector<cdsapi::ChannelInfo> channels;
    std::map<std::string, std::string> settings;
};

StoreSnapshot takeSnapshot(cdsapi::StoreAdmin& store);

// One change from one snapshot to the next, as data: WatchEvent.h says it as text and JSON.
struct StoreChange {
    enum class Kind {
        DeviceCreated,
        DeviceRemoved,
        ChannelCreated, // `after` holds its value
        ChannelChanged, // from `before` to `after`
        ChannelRemoved, // `before` held its value
        AlarmFlag,      // the channel's alarm flag is now `alarmFlag`
        SettingsCreated,
        SettingsChanged, // from `beforeBytes` to `afterBytes`
        SettingsRemoved,
    };
    Kind kind = Kind::ChannelChanged;
    std::string device;  // the device's path, "20/Environment"
    std::string channel; // the channel's name, for the channel kinds
    qz::CValue before;
    qz::CValue after;
    bool alarmFlag = false;
    std::string key; // the settings record's key, for the settings kinds
    std::string beforeBytes;
    std::string afterBytes;
};

// The changes from `before` to `after`: devices created and removed, then channels, then
// settings records. A write of the value a channel already holds is not a change; a channel
// created with its alarm flag on is two changes (created, alarm flag).
std::vector<StoreChange> changesBetween(const StoreSnapshot& before, const StoreSnapshot& after);

} // namespace cardforms
