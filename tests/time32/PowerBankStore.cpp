#include "PowerBankStore.h"

namespace time32 {

PowerBankStore::PowerBankStore() : mAdmin(mStore.path()) {
    const cdsapi::DeviceId parent = mAdmin.ensureDevice(cdsapi::kNoParent, "PowerDistribution", 20);
    const cdsapi::DeviceId backupSystem = mAdmin.ensureDevice(parent, "BackupSystem");
    mPowerBank = mAdmin.ensureDevice(backupSystem, "BackupSystem.PowerBank");
}

std::optional<qz::CValue> PowerBankStore::channelValue(const std::string& name) {
    for (const cdsapi::ChannelInfo& channel : mAdmin.channels(mPowerBank)) {
        if (channel.name == name) {
            return channel.value;
        }
    }
    return std::nullopt;
}

} // namespace time32
