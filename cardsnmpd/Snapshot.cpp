#include "cardsnmpd/Snapshot.h"

#include "cardmodel/Alarms.h"
#include "cardsnmpd/UpsMib.h"

namespace cardsnmpd {

const Reading* Snapshot::find(const std::string& devicePath, const std::string& channel) const {
    const auto found = channels.find({devicePath, channel});
    return found == channels.end() ? nullptr : &found->second;
}

Snapshot SnapshotReader::read(std::int64_t now) {
    Snapshot snapshot;
    snapshot.now = now;
    const auto devices = mStore.devices();
    const std::string parent = std::to_string(cardmodel::kAlarmParentDeviceId) + "/";
    for (const auto& channel : mStore.channels()) {
        const std::string path = cdsapi::devicePath(devices, channel.deviceId);
        if (path.compare(0, parent.size(), parent) == 0) {
            snapshot.channels[{path.substr(parent.size()), channel.name}] = {
                channel.value, channel.changedAt, channel.valueFault};
        }
    }
    for (const auto& record : mStore.audit(mAuditSeq)) {
        mAuditSeq = record.seq;
        if (record.source == cardmodel::kBatteryTestAuditSource) {
            mLastTest = TestStart{record.time, testTypeOf(record.text).value_or("")};
        }
    }
    snapshot.lastTest = mLastTest;
    return snapshot;
}

} // namespace cardsnmpd
