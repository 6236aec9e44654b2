#include "orx/common/Uuid.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using orx::common::Uuid;

const char* const kDnsNamespace = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";

TEST(UuidTest, NameBasedMatchesThePublishedVector) {
    // The version 5 example of the UUID standard: "www.example.com" in the DNS namespace.
    const Uuid derived(Uuid::parse(kDnsNamespace), "www.example.com");
    EXPECT_EQ(derived.toString(), "2ed6657d-e927-568b-95e1-2665a8aea6a2");
    EXPECT_EQ(Uuid(Uuid::parse(kDnsNamespace), "www.example.com"), derived);
    EXPECT_NE(Uuid(Uuid::parse(kDnsNamespace), "www.example.org"), derived);
    EXPECT_NE(Uuid(Uuid::random(), "www.example.com"), derived);
}

TEST(UuidTest, TextRoundTripsInLowerCase) {
    const Uuid parsed = Uuid::parse("6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
    EXPECT_EQ(parsed.toString(), kDnsNamespace);
    EXPECT_EQ(parsed.bytes()[0], 0x6b);
    EXPECT_EQ(parsed.bytes()[15], 0xc8);
    EXPECT_EQ(Uuid::parse(parsed.toString()), parsed);
}

TEST(UuidTest, RejectsTextThatIsNotAUuid) {
    for (const char* text : {"", "6ba7b810-9dad-11d1-80b4-00c04fd430c", // one short
                             "6ba7b810-9dad-11d1-80b4-00c04fd430c8 ",   // one long
                             "6ba7b810-9dad-11d1-80b4-00c04fd430cg",    // not hex
                             "6ba7b8109dad11d180b400c04fd430c8"}) {     // no dashes
        EXPECT_THROW(Uuid::parse(text), std::invalid_argument) << text;
    }
}

TEST(UuidTest, RandomIsVersionFourAndFresh) {
    const Uuid first = Uuid::random();
    const Uuid second = Uuid::random();
    EXPECT_NE(first, second);
    EXPECT_EQ(first.bytes()[6] >> 4, 4);
    EXPECT_EQ(first.bytes()[8] & 0xc0, 0x80); // the standard's variant
    EXPECT_FALSE(first.isNil());
    EXPECT_TRUE(Uuid().isNil());
    EXPECT_EQ(Uuid().toString(), "00000000-0000-0000-0000-000000000000");
}

} // namespace
