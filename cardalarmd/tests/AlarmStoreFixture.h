#pragma once

#include "cdsapi/CdsAccessor.h"
#include "cdsapi/StoreAdmin.h"
#include "qz/CValue.h"
#include "qz/proto/messages.pb.h"
#include "testsupport/TempStore.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace alarmtest {

constexpr const char* kPowerMiscKey = "KIV_POWER_MISC";

enum class AlarmDevice { PowerBank, Environment, Output };

// A temporary store seeded with the devices that carry the by-card alarms: the parent device 20
// with "BackupSystem" / "BackupSystem.PowerBank", "Environment" and "Outputs" / "Outputs.1".
// Settings and channel values are written through a client connection of the test.
class AlarmStoreFixture : public ::testing::Test {
protected:
    AlarmStoreFixture();

    cdsapi::DeviceId powerBank() const { return mPowerBank; }
    cdsapi::DeviceId environment() const { return mEnvironment; }
    cdsapi::DeviceId output() const { return mOutput; }
    cdsapi::DeviceId device(AlarmDevice device) const;

    void setSettings(const qz::proto::PowerMiscSettings& misc);
    // Stores bytes that do not parse as a settings record.
    void corruptSettings();
    // Renames a device so that looking it up by its name fails.
    void renameDevice(cdsapi::DeviceId id, const std::string& name);
    // Removes a channel that the example tree holds (a measure the device does not publish).
    void removeChannel(cdsapi::DeviceId device, const std::string& name);
    // Makes the store refuse to create a channel of that name.
    void refuseChannel(const std::string& name);

    // Creates the channel when missing, then writes the value.
    cdsapi::ChannelId setChannel(cdsapi::DeviceId device, const std::string& name,
                                 const qz::CValue& value);
    // Id of the channel, kInvalidId when missing.
    cdsapi::ChannelId channelId(cdsapi::DeviceId device, const std::string& name);
    // The channel as stored; nullopt when missing.
    std::optional<cdsapi::ChannelInfo> channel(cdsapi::DeviceId device, const std::string& name);
    // The channel's value; an empty value when the channel is missing.
    qz::CValue value(cdsapi::DeviceId device, const std::string& name);

    testsupport::TempStore mStore;
    cdsapi::StoreAdmin mAdmin;
    std::unique_ptr<cdsapi::CdsAccessor> mClient;

private:
    void execSql(const std::string& sql);

    cdsapi::DeviceId mPowerBank = cdsapi::kInvalidId;
    cdsapi::DeviceId mEnvironment = cdsapi::kInvalidId;
    cdsapi::DeviceId mOutput = cdsapi::kInvalidId;
};

// Settings helpers: one sub-message each.
void setThresholdAlarm(qz::proto::BooleanType* enable, qz::proto::IntegerType* threshold,
                       bool enabled, std::int32_t value);
qz::proto::PowerMiscSettings lcmSettings(bool enabled, std::int32_t installationDate,
                                         std::int32_t lifetimeMonths);

} // namespace alarmtest
