#include "cardalarmd/config/SettingsSupport.h"

#include "cardalarmd/alarm/AlarmStatusLine.h"

#include "orx/common/Memory.h"

#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>

namespace orx::kivpowermisc {

bool runReportingFailure(const char* text, const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const std::exception& error) {
        reportFailure(text, error);
        return false;
    }
}

void noteLastingFailure(const char* text, orx::common::FaultHistory& faults,
                        const std::exception& error) {
    if (faults.failed()) {
        reportFailure(text, error);
    }
}

void noteLastingSuccess(const char* text, orx::common::FaultHistory& faults) {
    if (const std::size_t failures = faults.succeeded(); failures != 0) {
        std::string line(text);
        // "overheat task excute exception: " -> "overheat task"
        line = line.substr(0, line.find(" excute exception"));
        line += " works again after " + std::to_string(failures) + " failed runs\n";
        std::cerr << line << std::flush;
    }
}

qz::proto::PowerMiscSettings readPowerMiscSettings(cdsapi::CdsAccessor& accessor,
                                                   const char* failureText) {
    try {
        orx::common::ReleaseAfterLargeRecord release; // after `envelope`
        const qz::proto::toolkitStruct envelope = accessor.oob().get(std::string(kPowerMiscKey));
        release.noteRecordBytes(envelope.ByteSizeLong());
        return envelope.power_misc();
    } catch (const std::exception& error) {
        reportFailure(failureText, error);
        throw std::runtime_error("load oob data fail.");
    }
}

cdsapi::DeviceId findAlarmDevice(cdsapi::InBandAccessor& inBand, const char* const* path,
                                 std::size_t depth, const char* failureText) {
    try {
        cdsapi::DeviceId deviceId = kAlarmParentDeviceId;
        for (std::size_t i = 0; i < depth; ++i) {
            deviceId = inBand.getDeviceId(deviceId, path[i]);
        }
        return deviceId;
    } catch (const std::exception& error) {
        reportFailure(failureText, error);
        throw std::runtime_error("device not found.");
    }
}

cdsapi::ChannelId findOrCreateChannel(cdsapi::InBandAccessor& inBand, cdsapi::DeviceId deviceId,
                                      const char* name) {
    const cdsapi::ChannelId channelId = inBand.getCatchedChannelId(deviceId, name);
    if (channelId != cdsapi::kInvalidId) {
        return channelId;
    }
    return inBand.emplaceChannel(deviceId, name, true);
}

bool readStatusOrInactive(cdsapi::InBandAccessor& inBand, cdsapi::ChannelId channelId) {
    const qz::CValue value = inBand.getChannelCValue(channelId); // a store failure passes on
    try {
        return value.as_bool();
    } catch (const std::exception&) {
        return false;
    }
}

void writeStatus(cdsapi::InBandAccessor& inBand, cdsapi::ChannelId channelId,
                 const std::string& name, bool value) {
    inBand.setChannelCValue(channelId, qz::CValue(value));
    AlarmStatusLine::instance().note(name, value);
}

void loadAndFollowSettings(cdsapi::CdsAccessor& accessor, const std::function<void()>& load,
                           std::function<void()> reload, const char* failureText) {
    runReportingFailure(failureText, load);
    // Subscribed even after a failed load: the next valid settings bring the alarm back, and a
    // status left set by an earlier run is written anew from them.
    runReportingFailure(failureText, [&] {
        accessor.oob().subscribe(std::string(kPowerMiscKey),
                                 [reload = std::move(reload)](const std::string&) { reload(); });
    });
}

} // namespace orx::kivpowermisc
