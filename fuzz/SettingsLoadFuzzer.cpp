// A settings record's bytes, parsing or not, through the load of every cardalarmd settings
// object. A load reports what it cannot use and keeps its defaults; it never crashes.
#include "FuzzStore.h"
#include "cardalarmd/config/BackupTimeByCardCds.h"
#include "cardalarmd/config/BatteryCapByCardCds.h"
#include "cardalarmd/config/BatteryLcmConfigCds.h"
#include "cardalarmd/config/DeviceOverheatByCardCds.h"
#include "cardalarmd/config/DeviceOverloadByCardCds.h"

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
