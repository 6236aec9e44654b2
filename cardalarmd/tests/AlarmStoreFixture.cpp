#include "cardalarmd/tests/AlarmStoreFixture.h"

#include "cardalarmd/config/SettingsSupport.h"
#include "testsupport/ExampleDevice.h"
#include "testsupport/RawSql.h"

namespace alarmtest {

AlarmStoreFixture::AlarmStoreFixture()
    : mAdmin(mStore.path()),
      mClient(std::make_unique<cdsapi::CdsAccessor>("alarms-test", true, mStore.path())) {
    testsupport::seedExampleDevice(mStore.path());
    mPowerBank = testsupport::deviceAt(mAdmin, orx::kivpowermisc::kAlarmParentDeviceId,
                                       {"BackupSystem", "BackupSystem.PowerBank"});
    mEnvironment =
        testsupport::deviceAt(mAdmin, orx::kivpowermisc::kAlarmParentDeviceId, {"Environment"});
    mOutput = testsupport::deviceAt(mAdmin, orx::kivpowermisc::kAlarmParentDeviceId,
                                    {"Outputs", "Outputs.1"});
}

cdsapi::DeviceId AlarmStoreFixture::device(AlarmDevice device) const {
    switch (device) {
    case AlarmDevice::PowerBank:
        return mPowerBank;
    case AlarmDevice::Environment:
        return mEnvironment;
    case AlarmDevice::Output:
        return mOutput;
    }
    return cdsapi::kInvalidId;
}

void AlarmStoreFixture::setSettings(const qz::proto::PowerMiscSettings& misc) {
    qz::proto::toolkitStruct envelope;
    *envelope.mutable_power_misc() = misc;
    mClient->oob().set(kPowerMiscKey, envelope);
}

void AlarmStoreFixture::execSql(const std::string& sql) {
    // Failures that the client library never produces itself are made behind its back.
    testsupport::rawSql(mStore.path(), sql);
}

void AlarmStoreFixture::corruptSettings() {
    execSql(std::string("INSERT INTO settings (key, value) VALUES ('") + kPowerMiscKey +
            "', x'ffffffff') ON CONFLICT (key) DO UPDATE SET value = excluded.value");
}

void AlarmStoreFixture::renameDevice(cdsapi::DeviceId id, const std::string& name) {
    execSql("UPDATE devices SET name = '" + name + "' WHERE id = " + std::to_string(id));
}

void AlarmStoreFixture::removeChannel(cdsapi::DeviceId device, const std::string& name) {
    execSql("DELETE FROM channels WHERE device = " + std::to_string(device) + " AND name = '" +
            name + "'");
}

void AlarmStoreFixture::refuseChannel(const std::string& name) {
    execSql("CREATE TRIGGER refuse_channel BEFORE INSERT ON channels WHEN NEW.name = '" + name +
            "' BEGIN SELECT RAISE(ABORT, 'channel refused by the test'); END");
}

cdsapi::ChannelId AlarmStoreFixture::setChannel(cdsapi::DeviceId device, const std::string& name,
                                                const qz::CValue& value) {
    const cdsapi::ChannelId id = mAdmin.ensureChannel(device, name, value);
    mClient->inBand().setChannelCValue(id, value);
    return id;
}

cdsapi::ChannelId AlarmStoreFixture::channelId(cdsapi::DeviceId device, const std::string& name) {
    return mClient->inBand().getCatchedChannelId(device, name);
}

std::optional<cdsapi::ChannelInfo> AlarmStoreFixture::channel(cdsapi::DeviceId device,
                                                              const std::string& name) {
    const cdsapi::ChannelId id = channelId(device, name);
    if (id == cdsapi::kInvalidId) {
        return std::nullopt;
    }
    return mAdmin.channel(id);
}

qz::CValue AlarmStoreFixture::value(cdsapi::DeviceId device, const std::string& name) {
    const auto info = channel(device, name);
    return info ? info->value : qz::CValue();
}

void setThresholdAlarm(qz::proto::BooleanType* enable, qz::proto::IntegerType* threshold,
                       bool enabled, std::int32_t value) {
    enable->set_value(enabled);
    threshold->set_value(value);
}

qz::proto::PowerMiscSettings lcmSettings(bool enabled, std::int32_t installationDate,
                                         std::int32_t lifetimeMonths) {
    qz::proto::PowerMiscSettings misc;
    auto* lcm = misc.mutable_battery_lcm();
    lcm->mutable_enable()->set_value(enabled);
    lcm->mutable_installation_date()->set_value(installationDate);
    lcm->mutable_lifetime_months()->set_value(lifetimeMonths);
    return misc;
}

} // namespace alarmtest
