#include "cardforms/JsonTree.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using cardforms::JsonTreeError;
using cardforms::JsonTreeLimits;
using cardforms::JsonTreeWork;
using cardforms::readJsonTree;

// `count` copies of `element`, comma-separated.
std::string repeated(const std::string& element, std::size_t count) {
    std::string text;
    text.reserve(count * (element.size() + 1));
    for (std::size_t i = 0; i < count; ++i) {
        text += i == 0 ? "" : ",";
        text += element;
    }
    return text;
}

// The reader's work is counted, not timed: an array past the limit stops the reading at the
// element that overflows, however long the text goes on.
TEST(JsonTreeTest, ReadingStopsAtTheElementPastTheLimit) {
    const JsonTreeLimits limits{1001, "too many"};
    struct Case {
        std::string text;
        std::string path;
        std::size_t values; // read before the refusal
    };
    const Case cases[] = {
        {"[" + repeated("1", 2000000) + "]", "", 1 + 1001},
        {R"({"a":{"b":[)" + repeated(R"({"x":[1]})", 2000000) + "]}}", "a.b", 3 + 1001 * 3},
        {R"({"a":[[1],[)" + repeated("null", 2000000) + "]]}", "a[1]", 5 + 1001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        JsonTreeWork work;
        try {
            readJsonTree(c.text, limits, &work);
            ADD_FAILURE() << "read";
        } catch (const JsonTreeError& error) {
            EXPECT_EQ(error.path(), c.path);
            EXPECT_EQ(std::string(error.what()), "more than 1001 elements: too many");
        }
        EXPECT_EQ(work.values, c.values);
    }
    JsonTreeWork work;
    EXPECT_EQ(readJsonTree("[" + repeated("[]", 1001) + "]", limits, &work).size(), 1001U);
    EXPECT_EQ(work.values, 1002U);
}

// Members stay in the order written, each taken once: a second one with the same key is refused
// where it stands, rather than one of the two dropped unseen. An object of many members reads in
// time linear in their number (an ordered map searched for each key would take minutes here).
TEST(JsonTreeTest, KeepsMembersInOrderAndRefusesAKeyGivenTwice) {
    const auto tree = readJsonTree(R"({"b":1,"a":[true,{"c":null}],"0":"x"})");
    EXPECT_EQ(tree.dump(), R"({"b":1,"a":[true,{"c":null}],"0":"x"})");

    std::string many = "{";
    for (std::size_t i = 0; i < 200000; ++i) {
        many += (i == 0 ? "\"k" : ",\"k") + std::to_string(i) + "\":" + std::to_string(i);
    }
    many += "}";
    const auto wide = readJsonTree(many);
    ASSERT_EQ(wide.size(), 200000U);
    EXPECT_EQ(wide.begin().key(), "k0");
    EXPECT_EQ(wide.back(), 199999);

    struct Case {
        const char* text;
        const char* path;
    };
    const Case twice[] = {
        {R"({"a":1,"a":2})", "a"},
        {R"({"a":[0,{"b":{},"b":{}}]})", "a[1].b"},
        {R"({"a b":{"\u0063":1,"c":2}})", R"(["a b"].c)"},
    };
    for (const auto& c : twice) {
        SCOPED_TRACE(c.text);
        try {
            readJsonTree(c.text);
            ADD_FAILURE() << "read";
        } catch (const JsonTreeError& error) {
            EXPECT_EQ(error.path(), c.path);
            EXPECT_EQ(std::string(error.what()), "the key appears twice in one object");
        }
    }
}

TEST(JsonTreeTest, ASyntaxErrorIsRefusedForTheWholeText) {
    for (const char* text : {"", "{", "[1,]", "1 2", "{\"a\":1e400}", "/* */ 1"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(
            try { readJsonTree(text); } catch (const JsonTreeError& error) {
                EXPECT_EQ(error.path(), "");
                throw;
            },
            JsonTreeError);
    }
}

} // namespace
