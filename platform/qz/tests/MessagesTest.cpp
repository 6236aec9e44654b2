#include "qz/proto/messages.pb.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Field numbers are a stored format: a record written by one build must read in another.
TEST(MessagesTest, AbsentMessagesReadAsDefaults) {
    const qz::proto::toolkitStruct empty;
    EXPECT_FALSE(empty.has_power_misc());
    EXPECT_FALSE(empty.power_misc().device_overheated().enable().value());
    EXPECT_EQ(empty.power_misc().device_overheated().threshold().value(), 0);
    EXPECT_EQ(empty.schedule_service().battery_test_size(), 0);
}

TEST(MessagesTest, WireBytesKeepTheFieldNumbers) {
    qz::proto::toolkitStruct record;
    record.mutable_power_misc()->mutable_device_overload()->mutable_threshold()->set_value(9000);
    // toolkitStruct.power_misc = 1 > PowerMiscSettings.device_overload = 3 >
    // DeviceOverloadByCard.threshold = 2 > IntegerType.value = 3 (varint 9000 = 0xa8 0x46).
    const std::string expected("\x0a\x07\x1a\x05\x12\x03\x18\xa8\x46", 9);
    EXPECT_EQ(record.SerializeAsString(), expected);

    qz::proto::toolkitStruct schedules;
    qz::proto::BatteryTest* test = schedules.mutable_schedule_service()->add_battery_test();
    test->mutable_last_scheduled_time()->set_value(1);
    // toolkitStruct.schedule_service = 2 > battery_test = 1 > last_scheduled_time = 7 > value = 3
    EXPECT_EQ(schedules.SerializeAsString(), std::string("\x12\x06\x0a\x04\x3a\x02\x18\x01", 8));

    qz::proto::toolkitStruct parsed;
    ASSERT_TRUE(parsed.ParseFromString(expected));
    EXPECT_EQ(parsed.power_misc().device_overload().threshold().value(), 9000);
}

} // namespace
