#include "testsupport/ExampleDevice.h"

#include "cdsctl/store/FixtureSeed.h"

#include <stdexcept>

namespace testsupport {

void seedExampleDevice(const std::string& storePath) {
    cdsctl::seedFixtureFile(storePath, POWERCARD_EXAMPLE_DEVICE);
}

cdsapi::DeviceId deviceAt(cdsapi::StoreAdmin& admin, cdsapi::DeviceId top,
                          std::initializer_list<const char*> path) {
    const auto devices = admin.devices();
    cdsapi::DeviceId id = top;
    for (const char* name : path) {
        const cdsapi::DeviceId parent = id;
        id = cdsapi::kInvalidId;
        for (const cdsapi::DeviceInfo& device : devices) {
            if (device.parentId == parent && device.name == name) {
                id = device.id;
            }
        }
        if (id == cdsapi::kInvalidId) {
            throw std::runtime_error(std::string("no device \"") + name + "\" below device " +
                                     std::to_string(parent));
        }
    }
    return id;
}

cdsapi::ChannelId channelAt(cdsapi::StoreAdmin& admin, cdsapi::DeviceId device,
                            const std::string& name) {
    for (const cdsapi::ChannelInfo& channel : admin.channels(device)) {
        if (channel.name == name) {
            return channel.id;
        }
    }
    throw std::runtime_error("no channel \"" + name + "\" on device " + std::to_string(device));
}

} // namespace testsupport
