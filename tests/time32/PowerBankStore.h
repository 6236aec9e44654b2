#pragma once

#include "cdsapi/StoreAdmin.h"
#include "testsupport/TempStore.h"

#include <optional>
#include <string>

namespace time32 {

// A temporary store with the device tree both daemons use: device 20, its "BackupSystem" and
// that one's "BackupSystem.PowerBank", plus the channels named on construction.
class PowerBankStore {
public:
    PowerBankStore();

    cdsapi::StoreAdmin& admin() { return mAdmin; }
    cdsapi::DeviceId powerBank() const { return mPowerBank; }
    // The value of the power bank's channel `name`; nullopt when there is no such channel.
    std::optional<qz::CValue> channelValue(const std::string& name);

private:
    testsupport::TempStore mStore;
    cdsapi::StoreAdmin mAdmin;
    cdsapi::DeviceId mPowerBank;
};

} // namespace time32
