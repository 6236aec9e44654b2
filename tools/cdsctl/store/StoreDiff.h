#pragma once

#include "cdsapi/StoreAdmin.h"

#include <map>
#include <string>
#include <vector>

namespace cdsctl {

// What `watch` compares: the device tree, every channel and every settings record's bytes.
struct StoreSnapshot {
    std::vector<cdsapi::DeviceInfo> devices;
    std::vector<cdsapi::ChannelInfo> channels;
    std::map<std::string, std::string> settings;
};

StoreSnapshot takeSnapshot(cdsapi::StoreAdmin& store);

// One line per change from `before` to `after`, without time stamp:
//   "device 20/Environment created"
//   "channel 20/Environment:PowerDistribution.Measure.Temperature 25 -> 50"
//   "channel 2:PowerDistribution.Status.OperatingStatus created: 15"
//   "channel 20/...:PowerDistribution.Status.DeviceOverheatByCard alarm on"
//   "settings KIV_POWER_MISC changed"
// A write of the value a channel already holds is not a change.
std::vector<std::string> describeChanges(const StoreSnapshot& before, const StoreSnapshot& after);

// "audit <text>", with the source when there is one.
std::string describeAudit(const cdsapi::AuditRecord& record);

} // namespace cdsctl
