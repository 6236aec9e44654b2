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

// The options before a command, read by the same rules: every word that starts with "-" up to the
// first that does not, which names the command ("-", "--" and "-5" are options there, as no
// command starts with "-"). A valued option may be given again: the last value counts.
struct LeadingOptions {
    std::map<std::string, std::string> values; // each valued option given, with its last value
    std::optional<std::string> stop;           // the option of `stops` that ended the reading
    std::size_t next = 0;                      // the command's name (args.size(): none given)
    bool valueMissing = false;                 // the last word is a valued option without its value
};

// How the reading answers a wrong option: a program's own command line throws its UsageError;
// the shell completion of a line being typed reads on, a wrong option being one word.
enum class OptionFaults { Throw, ReadOn };

// Reading stops at an option of `stops` (the ones that answer at once: --help, --version), so
// that what follows it is not looked at; the completion gives none.
LeadingOptions readLeadingOptions(const std::vector<std::string>& args,
                                  const std::set<std::string>& flags,
                                  const std::set<std::string>& valued,
                                  const std::set<std::string>& stops = {},
                                  OptionFaults faults = OptionFaults::Throw);

} // namespace cdsctl
