#pragma once

#include "cdsapi/StoreAdmin.h"
#include "cdsapi/Types.h"

#include <initializer_list>
#include <string>

namespace testsupport {

// The card's device tree as examples/device.json describes it (device 1 "Card", device 2 the
// power-distribution device in service, device 20 "Root" with the power bank, the environment
// and the output and their measures), seeded into the store at `storePath` (made when missing)
// through cdsctl's own fixture reader.
void seedExampleDevice(const std::string& storePath);

// The id of the device reached from `top` through the child names `path`, as in a channel
// reference "20/BackupSystem/BackupSystem.PowerBank"; throws std::runtime_error when missing.
cdsapi::DeviceId deviceAt(cdsapi::StoreAdmin& admin, cdsapi::DeviceId top,
                          std::initializer_list<const char*> path);

// The id of channel `name` of `device`; throws std::runtime_error when missing.
cdsapi::ChannelId channelAt(cdsapi::StoreAdmin& admin, cdsapi::DeviceId device,
                            const std::string& name);

} // namespace testsupport
