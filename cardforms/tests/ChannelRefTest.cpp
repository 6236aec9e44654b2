#include "cardforms/ChannelRef.h"
#include "cardforms/Errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cardforms::parseChannelRef;
using cardforms::parseDeviceRef;

TEST(ChannelRefTest, ParsesIdChildNamesAndChannel) {
    struct Case {
        std::string text;
        cdsapi::DeviceId id;
        std::vector<std::string> children;
        std::string channel;
    };
    const Case cases[] = {
        {"2:PowerDistribution.Status.OperatingStatus",
         2,
         {},
         "PowerDistribution.Status.OperatingStatus"},
        {"20/Environment:PowerDistribution.Measure.Temperature",
         20,
         {"Environment"},
         "PowerDistribution.Measure.Temperature"},
        {"20/BackupSystem/BackupSystem.PowerBank:PowerDistribution.Status.LcmExpiredByCard",
         20,
         {"BackupSystem", "BackupSystem.PowerBank"},
         "PowerDistribution.Status.LcmExpiredByCard"},
        // The first ':' ends the device; the channel name keeps any further one.
        {"7:a:b", 7, {}, "a:b"},
        {"18446744073709551614:x", 18446744073709551614ULL, {}, "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto ref = parseChannelRef(c.text);
        EXPECT_EQ(ref.device.id, c.id);
        EXPECT_EQ(ref.device.children, c.children);
        EXPECT_EQ(ref.channel, c.channel);
        EXPECT_EQ(ref.toString(), c.text);
    }
}

TEST(ChannelRefTest, RefusesMalformedReferences) {
    const std::string cases[] = {
        "",
        "20",                     // no channel
        "20:",                    // empty channel name
        ":Channel",               // no device
        "Root:Channel",           // device not numeric
        "-1:Channel",             // signed
        "+2:Channel",             // signed
        " 2:Channel",             // blank
        "0:Channel",              // 0 is "no parent"
        "18446744073709551615:x", // all bits set is "no such device"
        "18446744073709551616:x", // out of range
        "20/:Channel",            // empty child name
        "20//Environment:Channel",
        "20/Environment/:Channel",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_THROW(parseChannelRef(text), cardforms::InputError);
    }
}

TEST(ChannelRefTest, DeviceReferenceStandsAlone) {
    const auto ref = parseDeviceRef("20/Outputs/Outputs.1");
    EXPECT_EQ(ref.id, 20U);
    EXPECT_EQ(ref.children, (std::vector<std::string>{"Outputs", "Outputs.1"}));
    EXPECT_THROW(parseDeviceRef("20/Outputs:Channel"), cardforms::InputError);
    EXPECT_THROW(parseDeviceRef("20/"), cardforms::InputError);
}

} // namespace
