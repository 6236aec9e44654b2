#include "BenchStore.h"

#include "testsupport/ExampleDevice.h"

namespace bench {

BenchStore::BenchStore() {
    testsupport::seedExampleDevice(mTemp.path());
    mEnvironment = testsupport::deviceAt(mAdmin, 20, {"Environment"});
    mTemperature =
        testsupport::channelAt(mAdmin, mEnvironment, "PowerDistribution.Measure.Temperature");
    mOverheatStatus = mAdmin.ensureChannel(
        mEnvironment, "PowerDistribution.Status.DeviceOverheatByCard", qz::CValue(false));
    mAdmin.setSettingsBytes(kPowerMiscKey, powerMisc(kOverheatAbove).SerializeAsString());
}

qz::proto::toolkitStruct BenchStore::powerMisc(std::int32_t overheat) {
    qz::proto::toolkitStruct record;
    auto* misc = record.mutable_power_misc();
    misc->mutable_battery_lcm()->mutable_enable()->set_value(true);
    misc->mutable_battery_lcm()->mutable_installation_date()->set_value(1704067200);
    misc->mutable_battery_lcm()->mutable_lifetime_months()->set_value(60);
    misc->mutable_device_overheated()->mutable_enable()->set_value(true);
    misc->mutable_device_overheated()->mutable_threshold()->set_value(overheat);
    misc->mutable_device_overload()->mutable_enable()->set_value(true);
    misc->mutable_device_overload()->mutable_threshold()->set_value(80);
    misc->mutable_battery_time_low()->mutable_enable()->set_value(true);
    misc->mutable_battery_time_low()->mutable_threshold()->set_value(5);
    misc->mutable_battery_cap_low()->mutable_enable()->set_value(true);
    misc->mutable_battery_cap_low()->mutable_threshold()->set_value(20);
    return record;
}

qz::proto::toolkitStruct BenchStore::schedules(std::size_t count, std::int32_t startTime) {
    qz::proto::toolkitStruct record;
    auto* list = record.mutable_schedule_service();
    list->add_battery_test();
    for (std::size_t i = 0; i != count; ++i) {
        auto* element = list->add_battery_test();
        element->mutable_id()->set_value(static_cast<std::int32_t>(i + 1));
        element->mutable_enable()->set_value(true);
        element->mutable_recurrence()->set_value(1); // every week
        element->mutable_test_type()->set_value(0);
        element->mutable_duration()->set_value(0);
        element->mutable_start_time()->set_value(startTime);
        element->mutable_last_scheduled_time()->set_value(0);
    }
    return record;
}

} // namespace bench
