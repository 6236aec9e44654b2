#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace cdsctl {

// The arguments of one command split into positional arguments and options. Options are
// "--name" flags or "--name VALUE" / "--name=VALUE"; "--" ends the options; "-" and negative
// numbers ("-5", "-0.5", "-inf") are positional. Anything else is a UsageError.
class CommandLine {
public:
    CommandLine(const std::vector<std::string>& args, const std::set<std::string>& flags,
                const std::set<std::string>& valued = {});

    const std::vector<std::string>& positional() const { return mPositional; }
    bool has(const std::string& option) const { return mOptions.count(option) != 0; }
    std::optional<std::string> value(const std::string& option) const;

    // Throws UsageError unless there are `min` to `max` positional arguments.
    void expectPositional(std::size_t min, std::size_t max) const;

private:
    std::vector<std::string> mPositional;
    std::map<std::string, std::string> mOptions;
};

} // namespace cdsctl
