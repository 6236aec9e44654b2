#pragma once

#include "cdsapi/Types.h"

#include <string>
#include <vector>

namespace cardforms {

// A device named by a numeric id and optional child names below it: "20/Environment".
struct DeviceRef {
    cdsapi::DeviceId id = cdsapi::kInvalidId;
    std::vector<std::string> children;

    std::string toString() const;
};

// A channel of a device: "20/Environment:PowerDistribution.Measure.Temperature".
struct ChannelRef {
    DeviceRef device;
    std::string channel;

    std::string toString() const;
};

// Both throw InputError with the offending text.
DeviceRef parseDeviceRef(const std::string& text);
ChannelRef parseChannelRef(const std::string& text);

} // namespace cardforms
