#include "cdsctl/commands/Completion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

bool offers(const cdsctl::Completion& completion, const std::string& word) {
    return std::find(completion.candidates.begin(), completion.candidates.end(), word) !=
           completion.candidates.end();
}

TEST(CompletionTest, OffersWhatTheCommandTableAllows) {
    struct Case {
        Words words; // after "cdsctl", the last one being typed
        Words offered;
        Words notOffered;
        std::string source;
    };
    const Case cases[] = {
        {{""}, {"status", "schedule", "settings", "help"}, {"__complete", "--store"}, ""},
        {{"-"}, {"--store", "--version", "--help"}, {"status"}, ""},
        {{"--store", ""}, {}, {"status"}, "files"},
        {{"--store", "s.db", ""}, {"status", "get"}, {}, ""},
        {{"--store=s.db", ""}, {"status"}, {}, ""},
        {{"settings", ""}, {"get", "set", "version", "ls"}, {"list"}, ""},
        {{"settings", "get", ""}, {}, {}, "keys"},
        {{"settings", "set", "K", ""}, {}, {}, "files"},
        {{"settings", "set", "K", "--"}, {"--binary", "--if-version", "--help"}, {"--json"}, ""},
        {{"get", ""}, {}, {}, "refs"},
        {{"get", "2:X", ""}, {}, {}, ""},
        {{"set", "2:X", "1", "--kind", ""}, {"bool", "int32", "uint32", "float"}, {}, ""},
        {{"set", "2:X", "--"}, {"--kind", "--create"}, {}, ""},
        {{"ls", ""}, {}, {}, "devices"},
        {{"schedule", ""}, {"list", "add", "set", "enable", "disable", "remove"}, {}, ""},
        {{"schedule", "add", "--type", ""}, {"quick", "until-low", "duration"}, {}, ""},
        {{"schedule", "add", "--recurrence", ""}, {"once", "weekly", "monthly"}, {}, ""},
        {{"schedule", "add", "--"}, {"--start", "--type", "--duration", "--disabled"}, {}, ""},
        {{"schedule", "disable", ""}, {}, {}, "schedules"},
        {{"schedule", "set", "2", "--type", "quick", "--"}, {"--start", "--recurrence"}, {}, ""},
        {{"test", ""}, {"start"}, {}, ""},
        {{"test", "start", ""}, {"quick", "until-low", "duration"}, {}, ""},
        {{"test", "start", "duration", ""}, {}, {}, ""},
        {{"alarm", "set", ""}, {}, {}, "alarms"},
        {{"alarm", "set", "overheat", "--"}, {"--enable", "--disable"}, {}, ""},
        {{"alarm", ""}, {"list", "set", "log"}, {}, ""},
        {{"alarm", "log", "-"}, {"--since", "--until", "-n", "--json", "--follow"}, {}, ""},
        {{"alarm", "log", "-n", ""}, {}, {}, ""},
        {{"alarm", "log", "-n", "5", ""}, {}, {}, ""},
        {{"lcm", ""}, {"set"}, {}, ""},
        {{"lcm", "set", "-"}, {"--installed", "--lifetime", "--enable"}, {}, ""},
        {{"help", ""}, {"status", "schedule", "help"}, {"__complete"}, ""},
        {{"seed", ""}, {}, {}, "files"},
        {{"frobnicate", ""}, {}, {}, ""},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const auto& word : c.words) {
            trace += "[" + word + "]";
        }
        SCOPED_TRACE(trace);
        const auto completion = cdsctl::complete(c.words);
        EXPECT_EQ(completion.source, c.source);
        for (const auto& word : c.offered) {
            EXPECT_TRUE(offers(completion, word)) << word;
        }
        for (const auto& word : c.notOffered) {
            EXPECT_FALSE(offers(completion, word)) << word;
        }
    }
}

} // namespace
