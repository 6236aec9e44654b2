#include "cardforms/StoreDiff.h"
#include "cardforms/WatchEvent.h"
#include "testsupport/StoreRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using cardforms::describeChanges;
using cardforms::StoreSnapshot;
using testsupport::deviceInfo;
using Lines = std::vector<std::string>;

cdsapi::ChannelInfo channel(cdsapi::ChannelId id, cdsapi::DeviceId deviceId, std::string name,
                            qz::CValue value, bool alarm = false) {
    cdsapi::ChannelInfo info;
    info.id = id;
    info.deviceId = deviceId;
    info.name = std::move(name);
    info.value = value;
    info.alarmEnabled = alarm;
    return info;
}

StoreSnapshot base() {
    StoreSnapshot snapshot;
    snapshot.devices = {deviceInfo(20, cdsapi::kNoParent, "Root"),
                        deviceInfo(21, 20, "Environment")};
    snapshot.channels = {channel(1, 21, "T", qz::CValue(25.0f)),
                         channel(2, 21, "S", qz::CValue(false))};
    snapshot.settings = {{"KIV_POWER_MISC", "\x0a\x01"}};
    return snapshot;
}

TEST(StoreDiffTest, OneLinePerChange) {
    struct Case {
        const char* what;
        void (*change)(StoreSnapshot&);
        Lines expected;
    };
    const Case cases[] = {
        {"nothing", [](StoreSnapshot&) {}, {}},
        {"a rewrite of the same value and time",
         [](StoreSnapshot& s) { s.channels[0].changedAt = 99; },
         {}},
        {"value",
         [](StoreSnapshot& s) { s.channels[1].value = qz::CValue(true); },
         {"channel 20/Environment:S false -> true"}},
        {"kind",
         [](StoreSnapshot& s) { s.channels[0].value = qz::CValue(std::int32_t{25}); },
         {"channel 20/Environment:T 25 (float) -> 25 (int32)"}},
        {"alarm",
         [](StoreSnapshot& s) { s.channels[1].alarmEnabled = true; },
         {"channel 20/Environment:S alarm on"}},
        {"new channel",
         [](StoreSnapshot& s) { s.channels.push_back(channel(3, 21, "N", qz::CValue(), true)); },
         {"channel 20/Environment:N created: empty", "channel 20/Environment:N alarm on"}},
        {"new device with a channel",
         [](StoreSnapshot& s) {
             s.devices.push_back(deviceInfo(22, 21, "Probe"));
             s.channels.push_back(channel(3, 22, "P", qz::CValue(std::uint32_t{4})));
         },
         {"device 20/Environment/Probe created", "channel 20/Environment/Probe:P created: 4"}},
        {"removed channel",
         [](StoreSnapshot& s) { s.channels.pop_back(); },
         {"channel 20/Environment:S removed"}},
        {"settings",
         [](StoreSnapshot& s) {
             s.settings["KIV_POWER_MISC"] = "\x0a\x02\x12\x01";
             s.settings["KIV_SCHEDULE_SERVICE"] = "";
         },
         {"settings KIV_POWER_MISC changed", "settings KIV_SCHEDULE_SERVICE created"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StoreSnapshot after = base();
        c.change(after);
        EXPECT_EQ(describeChanges(base(), after), c.expected);
    }
}

TEST(StoreDiffTest, NaNWrittenAgainIsNoChange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    StoreSnapshot before = base();
    before.channels[0].value = qz::CValue(nan);
    StoreSnapshot after = before;
    EXPECT_EQ(describeChanges(before, after), Lines{});
    after.channels[0].value = qz::CValue(1.5f);
    EXPECT_EQ(describeChanges(before, after), Lines{"channel 20/Environment:T nan -> 1.5"});
}

} // namespace
