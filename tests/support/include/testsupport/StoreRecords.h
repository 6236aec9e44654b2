#pragma once

#include "cdsapi/StoreAdmin.h"

#include <string>

namespace testsupport {

// A device as the store lists it, for the code that takes a listing without a store.
cdsapi::DeviceInfo deviceInfo(cdsapi::DeviceId id, cdsapi::DeviceId parentId, std::string name);

} // namespace testsupport
