#pragma once

#include "cdsapi/CdsAccessor.h"
#include "orx/common/FailureLine.h"
#include "orx/common/FaultHistory.h"
#include "qz/proto/messages.pb.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

// What the settings objects of the by-card alarms have in common: the settings read, the device
// lookup, the channel set-up, the status write, the diagnostics and the load-and-follow pattern.
namespace orx::kivpowermisc {

// Key of the out-of-band settings record of every by-card alarm.
constexpr const char* kPowerMiscKey = "KIV_POWER_MISC";

// Parent device id of the devices that carry the by-card alarms.
constexpr cdsapi::DeviceId kAlarmParentDeviceId = 20;

// The battery's device, below the parent device.
constexpr std::array<const char*, 2> kPowerBankPath{"BackupSystem", "BackupSystem.PowerBank"};

// The failure line: `text`, then the exception's text.
using orx::common::reportFailure;

// Runs `step`; a std::exception from it is reported with `text` and swallowed. Returns whether
// the step completed.
bool runReportingFailure(const char* text, const std::function<void()>& step);

// What runReportingLastingFailure tells of a failed run, and of a run that completed.
void noteLastingFailure(const char* text, orx::common::FaultHistory& faults,
                        const std::exception& error);
void noteLastingSuccess(const char* text, orx::common::FaultHistory& faults);

// Runs `step` as runReportingFailure does, but a failure that goes on at every run is told only
// when it starts (with `text`), and its end once, with the number of failed runs. A template:
// it runs at every evaluation, and a std::function of the step would be allocated at each.
template <typename Step>
bool runReportingLastingFailure(const char* text, orx::common::FaultHistory& faults, Step&& step) {
    try {
        step();
    } catch (const std::exception& error) {
        noteLastingFailure(text, faults, error);
        return false;
    }
    noteLastingSuccess(text, faults);
    return true;
}

// A copy of the PowerMiscSettings member of "KIV_POWER_MISC" (the default instance when absent).
// A failure is reported with `failureText` and leaves as runtime_error("load oob data fail.").
qz::proto::PowerMiscSettings readPowerMiscSettings(cdsapi::CdsAccessor& accessor,
                                                   const char* failureText);

// Follows `path` down from the parent device id 20. A failure is reported with `failureText`
// and leaves as runtime_error("device not found.").
cdsapi::DeviceId findAlarmDevice(cdsapi::InBandAccessor& inBand, const char* const* path,
                                 std::size_t depth, const char* failureText);

template <std::size_t N>
cdsapi::DeviceId findAlarmDevice(cdsapi::InBandAccessor& inBand,
                                 const std::array<const char*, N>& path, const char* failureText) {
    return findAlarmDevice(inBand, path.data(), N, failureText);
}

// The id of the channel `name` of the device, created when it does not exist yet.
cdsapi::ChannelId findOrCreateChannel(cdsapi::InBandAccessor& inBand, cdsapi::DeviceId deviceId,
                                      const char* name);

// The boolean held by a status channel; a value that cannot be read as one (a NaN planted by
// another writer) counts as not active, and the load writes the channel anew. A failed read of
// the store passes on.
bool readStatusOrInactive(cdsapi::InBandAccessor& inBand, cdsapi::ChannelId channelId);

// Writes an alarm's state to its status channel `name` and notes it in the service manager's
// status line (AlarmStatusLine) once written.
void writeStatus(cdsapi::InBandAccessor& inBand, cdsapi::ChannelId channelId,
                 const std::string& name, bool value);

// The start of a settings object: `load` once, then a subscription to "KIV_POWER_MISC" whose
// callback runs `reload` after every change. A failure of either is reported with `failureText`
// and swallowed; a failed load is still followed by the subscription.
void loadAndFollowSettings(cdsapi::CdsAccessor& accessor, const std::function<void()>& load,
                           std::function<void()> reload, const char* failureText);

} // namespace orx::kivpowermisc
