#include "qz/CValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace {

using qz::CValue;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

TEST(CValueTest, KindsKeepTheirStoredNumbers) {
    EXPECT_EQ(CValue().kind(), 0U);
    EXPECT_EQ(CValue(true).kind(), 1U);
    EXPECT_EQ(CValue(std::uint32_t{7}).kind(), 3U);
    EXPECT_EQ(CValue(std::int32_t{7}).kind(), 4U);
    EXPECT_EQ(CValue(1.5f).kind(), 5U);
    EXPECT_TRUE(CValue().empty());
    EXPECT_FALSE(CValue(false).empty());
}

// One row per source value: the expected result of each conversion, nullopt where it throws.
struct ConversionCase {
    CValue value;
    std::optional<bool> asBool;
    std::optional<std::int32_t> asInt32;
    std::optional<std::uint32_t> asUInt32;
    std::optional<float> asFloat;
};

class CValueConversionTest : public testing::TestWithParam<ConversionCase> {};

template <typename T, typename Read>
void expectConversion(const CValue& value, const std::optional<T>& expected, Read read,
                      const char* target) {
    SCOPED_TRACE(std::string("as ") + target + " of " + CValue::kindName(value.kind()) + " " +
                 value.toString());
    if (expected) {
        EXPECT_EQ(read(value), *expected);
    } else {
        EXPECT_THROW(read(value), qz::CValueError);
    }
}

TEST_P(CValueConversionTest, ConvertsOrThrows) {
    const ConversionCase& c = GetParam();
    expectConversion(
        c.value, c.asBool, [](const CValue& v) { return v.as_bool(); }, "bool");
    expectConversion(
        c.value, c.asInt32, [](const CValue& v) { return v.as_int32(); }, "int32");
    expectConversion(
        c.value, c.asUInt32, [](const CValue& v) { return v.as_uint32(); }, "uint32");
    expectConversion(
        c.value, c.asFloat, [](const CValue& v) { return v.as_float(); }, "float");
}

constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::uint32_t kUInt32Max = std::numeric_limits<std::uint32_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Table, CValueConversionTest,
    testing::Values(
        ConversionCase{CValue(), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        ConversionCase{CValue(true), true, 1, 1U, 1.0f},
        ConversionCase{CValue(false), false, 0, 0U, 0.0f},
        ConversionCase{CValue(std::int32_t{16}), true, 16, 16U, 16.0f},
        ConversionCase{CValue(std::int32_t{0}), false, 0, 0U, 0.0f},
        ConversionCase{CValue(std::int32_t{-1}), true, -1, std::nullopt, -1.0f},
        ConversionCase{CValue(kInt32Min), true, kInt32Min, std::nullopt, -2147483648.0f},
        ConversionCase{CValue(kInt32Max), true, kInt32Max, 2147483647U, 2147483648.0f},
        ConversionCase{CValue(std::uint32_t{15}), true, 15, 15U, 15.0f},
        ConversionCase{CValue(2147483648U), true, std::nullopt, 2147483648U, 2147483648.0f},
        ConversionCase{CValue(kUInt32Max), true, std::nullopt, kUInt32Max, 4294967296.0f},
        ConversionCase{CValue(25.75f), true, 25, 25U, 25.75f},
        ConversionCase{CValue(-0.5f), true, 0, 0U, -0.5f},
        ConversionCase{CValue(-1.0f), true, -1, std::nullopt, -1.0f},
        ConversionCase{CValue(0.0f), false, 0, 0U, 0.0f},
        ConversionCase{CValue(-2147483648.0f), true, kInt32Min, std::nullopt, -2147483648.0f},
        ConversionCase{CValue(2147483648.0f), true, std::nullopt, 2147483648U, 2147483648.0f},
        ConversionCase{CValue(4294967040.0f), true, std::nullopt, 4294967040U, 4294967040.0f},
        ConversionCase{CValue(4294967296.0f), true, std::nullopt, std::nullopt, 4294967296.0f},
        ConversionCase{CValue(kInf), true, std::nullopt, std::nullopt, kInf},
        ConversionCase{CValue(-kInf), true, std::nullopt, std::nullopt, -kInf}));

TEST(CValueTest, NaNIsOnlyAFloat) {
    const CValue nan(kNaN);
    EXPECT_TRUE(std::isnan(nan.as_float()));
    EXPECT_THROW(nan.as_bool(), qz::CValueError);
    EXPECT_THROW(nan.as_int32(), qz::CValueError);
    EXPECT_THROW(nan.as_uint32(), qz::CValueError);
}

TEST(CValueTest, ErrorTextsNameTheValueAndTarget) {
    struct Case {
        CValue value;
        std::string expected;
    };
    const Case cases[] = {
        {CValue(), "CValue: cannot read an empty value as uint32"},
        {CValue(std::int32_t{-1}), "CValue: the int32 value -1 does not fit uint32"},
        {CValue(kNaN), "CValue: the float value nan does not fit uint32"},
    };
    for (const Case& c : cases) {
        try {
            c.value.as_uint32();
            ADD_FAILURE() << "no exception for " << c.value.toString();
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), c.expected);
        }
    }
}

TEST(CValueTest, ToStringGivesTheShortestText) {
    struct Case {
        CValue value;
        const char* expected;
    };
    const Case cases[] = {
        {CValue(), "empty"},
        {CValue(true), "true"},
        {CValue(false), "false"},
        {CValue(std::int32_t{-42}), "-42"},
        {CValue(kInt32Min), "-2147483648"},
        {CValue(kUInt32Max), "4294967295"},
        {CValue(25.0f), "25"},
        {CValue(0.1f), "0.1"},
        {CValue(-12.5f), "-12.5"},
        {CValue(1e-7f), "1e-07"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.toString(), c.expected);
    }
}

TEST(CValueTest, FloatTextReadsBackToTheSameFloat) {
    for (float f : {0.1f, 1.0f / 3.0f, 3.4028235e38f, 1.17549435e-38f, 123456.789f}) {
        EXPECT_EQ(std::stof(CValue(f).toString()), f);
    }
}

TEST(CValueTest, EqualityNeedsTheSameKindAndPayload) {
    EXPECT_EQ(CValue(std::int32_t{1}), CValue(std::int32_t{1}));
    EXPECT_NE(CValue(std::int32_t{1}), CValue(std::uint32_t{1}));
    EXPECT_NE(CValue(std::int32_t{1}), CValue(true));
    EXPECT_NE(CValue(1.0f), CValue(2.0f));
    EXPECT_EQ(CValue(), CValue());
    EXPECT_NE(CValue(), CValue(false));
}

} // namespace
