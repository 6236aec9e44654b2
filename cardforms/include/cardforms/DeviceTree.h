#pragma once

#include "cardforms/ChannelRef.h"
#include "cdsapi/StoreAdmin.h"

#include <map>
#include <string>
#include <vector>

namespace cardforms {

// The device tree of a store as read at one moment: resolves references and names devices.
class DeviceTree {
public:
    explicit DeviceTree(std::vector<cdsapi::DeviceInfo> devices);

    const cdsapi::DeviceInfo* find(cdsapi::DeviceId id) const;
    // The id of the referenced device; throws InputError naming the first missing step.
    cdsapi::DeviceId resolve(const DeviceRef& ref) const;
    // The reference a user would type: the top-level ancestor's id, then the child names
    // ("20/BackupSystem/BackupSystem.PowerBank"); a top-level device is its id alone.
    std::string pathOf(cdsapi::DeviceId id) const;
    // `id` and every device below it, depth first, children ordered by name.
    std::vector<cdsapi::DeviceId> subtree(cdsapi::DeviceId id) const;
    // Every device, top-level devices ordered by id, each followed by its subtree.
    std::vector<cdsapi::DeviceId> all() const;

private:
    void collect(cdsapi::DeviceId id, std::vector<cdsapi::DeviceId>& out, std::size_t depth) const;
    const cdsapi::DeviceInfo* child(cdsapi::DeviceId parentId, const std::string& name) const;

    std::vector<cdsapi::DeviceInfo> mDevices;
    std::map<cdsapi::DeviceId, std::size_t> mById;
};

} // namespace cardforms
