// A settings record's bytes, parsing or not, through the schedule store's load: a record that
// does not parse is an exception and keeps the schedules; any other builds them without a crash.
#include "FuzzStore.h"
#include "batterytestd/store/ScheduledBatteryTestCdsDb.h"

#include "cdsapi/CdsAccessor.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::FuzzStore& store = fuzzsupport::FuzzStore::instance();
    static cdsapi::CdsAccessor accessor("KIV Schedule Daemon", true, store.path());
    static orx::kivscheduleservice::ScheduledBatteryTestCdsDb db(&accessor, orx::common::Uuid());
    store.setRawSettings(orx::kivscheduleservice::ScheduledBatteryTestCdsDb::kSettingsKey,
                         std::string(reinterpret_cast<const char*>(data), size));
    try {
        db.load();
    } catch (const cdsapi::CdsError&) {
        return 0; // the documented failure of a record that does not parse
    }
    // Every entry is reachable and names a test type.
    for (std::size_t i = 0; i < db.size(); ++i) {
        const auto locked = db.lockEntry(i);
        static_cast<void>(
            orx::kivscheduleservice::ScheduleBatteryTest::testTypeName(locked.entry().mTestType));
    }
    return 0;
}
