#include "cardforms/DeviceTree.h"

#include "cardforms/Errors.h"

#include <algorithm>

namespace cardforms {

DeviceTree::DeviceTree(std::vector<cdsapi::DeviceInfo> devices) : mDevices(std::move(devices)) {
    std::sort(mDevices.begin(), mDevices.end(), [](const auto& a, const auto& b) {
        return a.parentId != b.parentId          ? a.parentId < b.parentId
               : a.parentId == cdsapi::kNoParent ? a.id < b.id
                                                 : a.name < b.name;
    });
    for (std::size_t i = 0; i < mDevices.size(); ++i) {
        mById[mDevices[i].id] = i;
    }
}

const cdsapi::DeviceInfo* DeviceTree::find(cdsapi::DeviceId id) const {
    const auto it = mById.find(id);
    return it == mById.end() ? nullptr : &mDevices[it->second];
}

const cdsapi::DeviceInfo* DeviceTree::child(cdsapi::DeviceId parentId,
                                            const std::string& name) const {
    for (const auto& device : mDevices) {
        if (device.parentId == parentId && device.name == name) {
            return &device;
        }
    }
    return nullptr;
}

cdsapi::DeviceId DeviceTree::resolve(const DeviceRef& ref) const {
    if (find(ref.id) == nullptr) {
        throw InputError("no device " + std::to_string(ref.id));
    }
    cdsapi::DeviceId id = ref.id;
    for (const auto& name : ref.children) {
        const cdsapi::DeviceInfo* next = child(id, name);
        if (next == nullptr) {
            throw InputError("no device " + quoteInput(name) + " below " + pathOf(id));
        }
        id = next->id;
    }
    return id;
}

std::string DeviceTree::pathOf(cdsapi::DeviceId id) const {
    return cdsapi::devicePath(mDevices, id);
}

void DeviceTree::collect(cdsapi::DeviceId id, std::vector<cdsapi::DeviceId>& out,
                         std::size_t depth) const {
    out.push_back(id);
    if (depth > mDevices.size()) {
        return;
    }
    for (const auto& device : mDevices) {
        if (device.parentId == id && device.id != id) {
            collect(device.id, out, depth + 1);
        }
    }
}

std::vector<cdsapi::DeviceId> DeviceTree::subtree(cdsapi::DeviceId id) const {
    std::vector<cdsapi::DeviceId> out;
    collect(id, out, 0);
    return out;
}

std::vector<cdsapi::DeviceId> DeviceTree::all() const {
    std::vector<cdsapi::DeviceId> out;
    for (const auto& device : mDevices) {
        if (find(device.parentId) == nullptr) {
            collect(device.id, out, 0);
        }
    }
    return out;
}

} // namespace cardforms
