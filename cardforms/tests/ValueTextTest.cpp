#include "cardforms/ValueText.h"
#include "cardforms/Errors.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace {

using cardforms::formatValue;
using cardforms::parseValue;
using cardforms::valueFromJson;
using Kind = qz::CValue::Kind;
using qz::CValue;

TEST(ValueTextTest, ParsesEachKindAtItsLimits) {
    struct Case {
        std::string text;
        Kind kind;
        CValue expected;
    };
    const Case cases[] = {
        {"true", Kind::Boolean, CValue(true)},
        {"false", Kind::Boolean, CValue(false)},
        {"-2147483648", Kind::Int32, CValue(std::int32_t{-2147483647 - 1})},
        {"2147483647", Kind::Int32, CValue(std::int32_t{2147483647})},
        {"0", Kind::Int32, CValue(std::int32_t{0})},
        {"4294967295", Kind::UInt32, CValue(std::uint32_t{4294967295U})},
        {"007", Kind::UInt32, CValue(std::uint32_t{7})},
        {"25", Kind::Float, CValue(25.0f)},
        {"-0.5", Kind::Float, CValue(-0.5f)},
        {"1e-3", Kind::Float, CValue(0.001f)},
        {"inf", Kind::Float, CValue(std::numeric_limits<float>::infinity())},
        {"3.4028235e38", Kind::Float, CValue(std::numeric_limits<float>::max())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseValue(c.text, c.kind), c.expected);
    }
    EXPECT_TRUE(std::isnan(parseValue("nan", Kind::Float).as_float()));
}

TEST(ValueTextTest, RefusesTextThatDoesNotFitTheKind) {
    struct Case {
        std::string text;
        Kind kind;
    };
    const Case cases[] = {
        {"1", Kind::Boolean},
        {"True", Kind::Boolean},
        {"", Kind::Boolean},
        {"2147483648", Kind::Int32},
        {"-2147483649", Kind::Int32},
        {"1.0", Kind::Int32},
        {"12abc", Kind::Int32},
        {"-", Kind::Int32},
        {" 1", Kind::Int32},
        {"-1", Kind::UInt32},
        {"4294967296", Kind::UInt32},
        {"+1", Kind::UInt32},
        {"", Kind::Float},
        {"1e39", Kind::Float},
        {"25,5", Kind::Float},
        {" 25", Kind::Float},
        {"0x10", Kind::Float},
        {"25.0f", Kind::Float},
        {"99999999999999999999", Kind::UInt32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_THROW(parseValue(c.text, c.kind), cardforms::InputError);
    }
}

// The refusal says what the kind accepts, so the next try can be right.
TEST(ValueTextTest, RefusedValueListsWhatTheKindAccepts) {
    const std::pair<Kind, std::string> cases[] = {
        {Kind::Boolean, "invalid bool value \"yes\" (expected true or false)"},
        {Kind::Int32,
         "invalid int32 value \"yes\" (expected a whole number from -2147483648 to 2147483647)"},
        {Kind::UInt32,
         "invalid uint32 value \"yes\" (expected a whole number from 0 to 4294967295)"},
        {Kind::Float, "invalid float value \"yes\" (expected a number such as 52.5, -3 or 1e-3)"},
    };
    for (const auto& [kind, message] : cases) {
        try {
            parseValue("yes", kind);
            ADD_FAILURE() << message;
        } catch (const cardforms::InputError& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
}

TEST(ValueTextTest, PrintedValuesParseBackToTheSameValue) {
    const CValue values[] = {
        CValue(true), CValue(std::int32_t{-1}), CValue(std::uint32_t{16}), CValue(25.0f),
        CValue(0.1f), CValue(-1.17549435e-38f), CValue(16777217.0f)};
    for (const auto& value : values) {
        const std::string text = formatValue(value);
        SCOPED_TRACE(text);
        EXPECT_EQ(parseValue(text, value.kind()), value);
    }
    EXPECT_EQ(formatValue(CValue(25.0f)), "25");
    EXPECT_EQ(formatValue(CValue(0.1f)), "0.1");
}

TEST(ValueTextTest, KindNames) {
    EXPECT_EQ(cardforms::parseKind("bool"), Kind::Boolean);
    EXPECT_EQ(cardforms::parseKind("int32"), Kind::Int32);
    EXPECT_EQ(cardforms::parseKind("uint32"), Kind::UInt32);
    EXPECT_EQ(cardforms::parseKind("float"), Kind::Float);
    EXPECT_THROW(cardforms::parseKind("empty"), cardforms::InputError);
    EXPECT_THROW(cardforms::parseKind("double"), cardforms::InputError);
}

TEST(ValueTextTest, ReadsFixtureValues) {
    struct Case {
        std::string json;
        CValue expected;
    };
    const Case cases[] = {
        {R"({"bool":true})", CValue(true)},
        {R"({"int32":-1})", CValue(std::int32_t{-1})},
        {R"({"int32":2147483647})", CValue(std::int32_t{2147483647})},
        {R"({"uint32":16})", CValue(std::uint32_t{16})},
        {R"({"uint32":4294967295})", CValue(std::uint32_t{4294967295U})},
        {R"({"float":25.0})", CValue(25.0f)},
        {R"({"float":25})", CValue(25.0f)},
        {R"({"float":-1e-3})", CValue(-0.001f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(valueFromJson(nlohmann::ordered_json::parse(c.json)), c.expected);
    }
}

TEST(ValueTextTest, RefusesMalformedFixtureValues) {
    const std::string cases[] = {
        R"(25.0)",
        R"({})",
        R"({"float":1,"int32":1})",
        R"({"double":1.0})",
        R"({"bool":1})",
        R"({"bool":"true"})",
        R"({"int32":1.5})",
        R"({"int32":25.0})",
        R"({"int32":2147483648})",
        R"({"int32":-2147483649})",
        R"({"uint32":-1})",
        R"({"uint32":4294967296})",
        R"({"float":"25"})",
        R"({"float":1e39})",
        R"({"float":null})",
    };
    for (const auto& json : cases) {
        SCOPED_TRACE(json);
        EXPECT_THROW(valueFromJson(nlohmann::ordered_json::parse(json)), cardforms::InputError);
    }
}

} // namespace
