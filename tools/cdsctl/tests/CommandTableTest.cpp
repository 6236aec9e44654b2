// The command table: one entry per command with its help and its code.
#include "cdsctl/commands/CommandTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The dispatch finds a command by its name and calls its code: a name given twice would hide a
// command, an entry without code would end cdsctl when typed, and a synopsis line that does not
// start with the name would show another command's usage.
TEST(CommandTableTest, EachCommandHasOneEntryWithItsCodeAndUsage) {
    std::set<std::string> names;
    for (const auto& command : cdsctl::commandTable()) {
        SCOPED_TRACE(command.name);
        EXPECT_TRUE(names.insert(command.name).second);
        EXPECT_NE(command.handler, nullptr);
        EXPECT_EQ(cdsctl::findCommand(command.name), &command);
        ASSERT_FALSE(command.usage.empty());
        for (const auto& line : command.usage) {
            EXPECT_EQ(line.rfind(command.name + " ", 0), 0u) << line;
        }
        EXPECT_FALSE(command.summary.empty());
    }
    EXPECT_EQ(cdsctl::findCommand("nothing"), nullptr);
    EXPECT_EQ(cdsctl::findCommand(""), nullptr);
}

} // namespace
