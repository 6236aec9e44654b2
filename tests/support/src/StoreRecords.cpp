#include "testsupport/StoreRecords.h"

#include <utility>

namespace testsupport {

cdsapi::DeviceInfo deviceInfo(cdsapi::DeviceId id, cdsapi::DeviceId parentId, std::string name) {
    cdsapi::DeviceInfo info;
    info.id = id;
    info.parentId = parentId;
    info.name = std::move(name);
    return info;
}

} // namespace testsupport
