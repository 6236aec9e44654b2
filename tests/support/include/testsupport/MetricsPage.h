#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace metrics_test {

// The samples of a page in the Prometheus text format by series ("name{labels}"), their values
// read as numbers (the serializer chooses how to write them), after checking what a reader of
// the page relies on: each family's help and type before its samples, which form one block; no
// series twice; no timestamps; a newline at the end.
inline std::map<std::string, double> checkedSamples(const std::string& page) {
    EXPECT_TRUE(!page.empty() && page.back() == '\n');
    std::map<std::string, double> samples;
    std::set<std::string> done; // families whose block has ended
    std::string family;
    std::map<std::string, int> heads; // "HELP name" and "TYPE name" seen
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("# ", 0) == 0) {
            std::istringstream words(line.substr(2));
            std::string kind;
            std::string name;
            words >> kind >> name;
            if (name != family) {
                EXPECT_EQ(done.count(name), 0U) << "family twice: " << name;
                done.insert(family);
                family = name;
            }
            ++heads[kind + " " + name];
            continue;
        }
        const std::string name = line.substr(0, line.find_first_of("{ "));
        EXPECT_EQ(name, family) << "sample outside its family's block: " << line;
        EXPECT_EQ(heads["HELP " + name], 1) << line;
        EXPECT_EQ(heads["TYPE " + name], 1) << line;
        // Labels hold no blank here: a third field would be a timestamp.
        const std::size_t blank = line.rfind(' ');
        EXPECT_EQ(line.find(' '), blank) << "a timestamp: " << line;
        const std::string value = line.substr(blank + 1);
        char* end = nullptr;
        const double number = std::strtod(value.c_str(), &end);
        EXPECT_TRUE(!value.empty() && *end == '\0') << "not a number: " << line;
        EXPECT_TRUE(samples.emplace(line.substr(0, blank), number).second) << "twice: " << line;
    }
    return samples;
}

// The families of a page, from their TYPE lines.
inline std::set<std::string> familiesOf(const std::string& page) {
    std::set<std::string> names;
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("# TYPE ", 0) == 0) {
            names.insert(line.substr(7, line.find(' ', 7) - 7));
        }
    }
    return names;
}

} // namespace metrics_test
