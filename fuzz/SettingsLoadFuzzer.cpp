// A settings record's bytes, parsing or not, through the load of every cardalarmd settings
// object. A load reports what it cannot use and keeps its defaults; it never crashes.
#include "FuzzStore.h"
#include "config/BackupTimeByCardCds.h"
#include "config/BatteryCapByCardCds.h"
#include "config/BatteryLcmConfigCds.h"
#include "config/DeviceOverheatByCardCds.h"
#include "config/DeviceOverloadByCardCds.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

template <typename Config>
void load() {
    Config config;
    config.initialize();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::FuzzStore::instance().setRawSettings(
        "KIV_POWER_MISC", std::string(reinterpret_cast<const char*>(data), size));
    using namespace orx::kivpowermisc;
    load<BackupTimeByCardCds>();
    load<BatteryCapByCardCds>();
    load<DeviceOverheatByCardCds>();
    load<DeviceOverloadByCardCds>();
    load<BatteryLcmConfigCds>();
    return 0;
}
