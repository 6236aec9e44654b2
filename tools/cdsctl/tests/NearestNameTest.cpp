#include "cdsctl/commands/NearestName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

TEST(NearestNameTest, SuggestsTheNamesAFewEditsAway) {
    const Names names = {"status", "seed", "get", "set", "ls", "settings", "schedule", "lcm"};
    const struct {
        std::string typed;
        Names expected;
    } cases[] = {
        {"sttaus", {"status"}},    // two neighbours swapped: one edit
        {"shedule", {"schedule"}}, // a letter left out
        {"settingss", {"settings"}},
        {"lc", {"ls", "lcm"}},       // equally near: both, in the table's order
        {"sets", {"set"}},           // nearer than seed (two edits)
        {"stat", {"status", "set"}}, // two edits each, allowed in a word of four letters
        {"sed", {"seed", "set"}},
        {"lsx", {"ls"}},
        {"x", {}},   // two edits from ls: too far for a word that short
        {"abc", {}}, // three letters, none a single edit away
        {"frobnicate", {}},
        {"", {}},
        {"status", {"status"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cdsctl::nearestNames(c.typed, names), c.expected) << c.typed;
    }
}

TEST(NearestNameTest, JoinsAlternativesAsASentenceDoes) {
    EXPECT_EQ(cdsctl::joinAlternatives({"ls"}), "ls");
    EXPECT_EQ(cdsctl::joinAlternatives({"ls", "lcm"}), "ls or lcm");
    EXPECT_EQ(cdsctl::joinAlternatives({"a", "b", "c"}), "a, b or c");
}

} // namespace
