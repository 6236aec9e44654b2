#include "PowerBankStore.h"

#include "testsupport/ExampleDevice.h"

namespace time32 {

PowerBankStore::PowerBankStore() : mAdmin(mStore.path()) {
    testsupport::seedExampleDevice(mStore.path());
    mPowerBank = testsupport::deviceAt(mAdmin, 20, {"BackupSystem", "BackupSystem.PowerBank"});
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
