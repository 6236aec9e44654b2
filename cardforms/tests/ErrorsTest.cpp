#include "cardforms/Errors.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Input is cut after 60 characters, never inside a UTF-8 character, and counted in characters.
TEST(ErrorsTest, LongInputIsQuotedAsItsFirstSixtyCharactersAndItsLength) {
    std::string accents;
    for (int i = 0; i < 100; ++i) {
        accents += "\xC3\xA9"; // é
    }
    const struct Case {
        std::string text;
        std::string quoted;
    } cases[] = {
        {"", "\"\""},
        {"abc", "\"abc\""},
        {std::string(60, 'x'), "\"" + std::string(60, 'x') + "\""},
        {std::string(61, 'x'), "\"" + std::string(60, 'x') + "...\" (61 characters)"},
        {accents, "\"" + accents.substr(0, 120) + "...\" (100 characters)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cardforms::quoteInput(c.text), c.quoted);
        const std::string bare = c.quoted.substr(1);
        EXPECT_EQ(cardforms::showInput(c.text),
                  bare.substr(0, bare.find('"')) + bare.substr(bare.find('"') + 1));
    }
}

} // namespace
