#include "orx/common/lwjson/Deserializer.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace {

using orx::common::lwjson::Deserializer;
using orx::common::lwjson::Options;

enum class Failure { None, InvalidArgument, OutOfRange };

struct ConversionCase {
    std::string value; // JSON text of the member "k"
    std::string key;   // key named in the out-of-range text
    Failure failure;
    std::uint16_t expected; // when failure is None
    std::string what;       // when failure is not None
};

class DeserializerConversionTest : public testing::TestWithParam<ConversionCase> {};

TEST_P(DeserializerConversionTest, ReadsTheValueTextLikeStoull) {
    const ConversionCase& c = GetParam();
    const Deserializer member =
        Deserializer("{\"k\": " + c.value + "}", Options::Strict).getMember("k");
    try {
        const std::uint16_t number = member.toUInt16(c.key);
        EXPECT_EQ(c.failure, Failure::None) << "read " << number;
        EXPECT_EQ(number, c.expected);
    } catch (const std::out_of_range& e) {
        EXPECT_EQ(c.failure, Failure::OutOfRange);
        EXPECT_EQ(e.what(), c.what);
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(c.failure, Failure::InvalidArgument);
        EXPECT_EQ(e.what(), c.what);
    }
}

const std::string kRange = "lwjson::deserializer \"\" value out of range";

INSTANTIATE_TEST_SUITE_P(
    Table, DeserializerConversionTest,
    testing::Values(
        ConversionCase{"3", "", Failure::None, 3, ""},
        ConversionCase{"0", "", Failure::None, 0, ""},
        ConversionCase{"65535", "", Failure::None, 65535, ""},
        ConversionCase{"65536", "", Failure::OutOfRange, 0, kRange},
        ConversionCase{"65536", "deviceId", Failure::OutOfRange, 0,
                       "lwjson::deserializer \"deviceId\" value out of range"},
        ConversionCase{"-1", "", Failure::OutOfRange, 0, kRange}, // stoull wraps it to 2^64 - 1
        ConversionCase{"18446744073709551615", "", Failure::OutOfRange, 0, kRange},
        ConversionCase{"18446744073709551616", "", Failure::OutOfRange, 0, "stoull"},
        ConversionCase{"3.5", "", Failure::None, 3, ""},
        ConversionCase{"1e3", "", Failure::None, 1, ""}, // the text as written, not 1000
        ConversionCase{"\"42\"", "", Failure::None, 42, ""},
        ConversionCase{"\" 7x\"", "", Failure::None, 7, ""},
        ConversionCase{"\"abc\"", "", Failure::InvalidArgument, 0, "stoull"},
        ConversionCase{"\"\"", "", Failure::InvalidArgument, 0, "stoull"},
        ConversionCase{"true", "", Failure::InvalidArgument, 0, "stoull"},
        ConversionCase{"null", "", Failure::InvalidArgument, 0, "stoull"}));

TEST(DeserializerTest, ValueTextOfEachKind) {
    const Deserializer doc(R"({"n": 3, "neg": -1, "f": 2.50, "s": "a\"b", "t": true,
                               "z": null, "o": {"x": 1}, "a": [1, 2]})",
                           Options::Strict);
    struct Case {
        const char* member;
        const char* text;
        bool object;
        bool array;
    };
    const Case cases[] = {
        {"n", "3", false, false},        {"neg", "-1", false, false}, {"f", "2.50", false, false},
        {"s", "a\"b", false, false},     {"t", "true", false, false}, {"z", "null", false, false},
        {"o", "{\"x\":1}", true, false}, {"a", "[1,2]", false, true},
    };
    for (const Case& c : cases) {
        const Deserializer member = doc.getMember(c.member);
        EXPECT_EQ(member.valueText(), c.text) << c.member;
        EXPECT_EQ(member.isObject(), c.object) << c.member;
        EXPECT_EQ(member.isArray(), c.array) << c.member;
    }
    EXPECT_TRUE(doc.isObject());
}

TEST(DeserializerTest, FollowsAMemberPath) {
    const std::string text =
        R"({"database": {"args": {"serviceStorage": {"deviceId": 3}}}, "other": 1})";
    const Deserializer storage =
        Deserializer(text, Options::Strict)
            .getMember("database")
            .getMember("args")
            .getMember("serviceStorage"); // the readers keep the parsed document alive
    EXPECT_TRUE(storage.isObject());
    EXPECT_EQ(storage.getMember("deviceId").toUInt16(), 3);
}

TEST(DeserializerTest, GetMemberThrowsWhenMissingOrNotAnObject) {
    const Deserializer doc(R"({"a": 1, "list": [{"b": 2}], "obj": {}})", Options::Strict);
    EXPECT_THROW(doc.getMember("b"), std::runtime_error);
    EXPECT_THROW(doc.getMember("obj").getMember("a"), std::runtime_error);
    EXPECT_THROW(doc.getMember("a").getMember("a"), std::runtime_error);
    EXPECT_THROW(doc.getMember("list").getMember("b"), std::runtime_error);
}

TEST(DeserializerTest, MalformedTextThrows) {
    for (const char* text : {"", "{", "{\"a\": 1,}", "{\"a\": 1} trailing", "{a: 1}",
                             "// comment\n{}", "{\"a\": 01}"}) {
        EXPECT_THROW(Deserializer(text, Options::Strict), std::runtime_error) << text;
    }
}

TEST(DeserializerTest, CommentsOnlyWhenNotStrict) {
    const Deserializer doc("// device\n{\"id\": /* fixed */ 2}", Options::None);
    EXPECT_EQ(doc.getMember("id").toUInt16(), 2);
}

} // namespace
