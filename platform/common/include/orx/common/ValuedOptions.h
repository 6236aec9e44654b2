#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace orx::common {

// A mistake on a daemon's command line: the caller prints it with the usage and exits 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The command line of a daemon whose options are all "--name VALUE" (each at most once, the value
// not empty) besides --help or -h, which sets `help`. Throws UsageError naming the mistake.
template <class Options>
Options parseValuedOptions(
    const std::vector<std::string>& args,
    std::initializer_list<std::pair<const char*, std::optional<std::string> Options::*>> valued) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            options.help = true;
            continue;
        }
        bool known = false;
        for (const auto& [name, member] : valued) {
            if (args[i] != name) {
                continue;
            }
            known = true;
            if (i + 1 == args.size() || args[i + 1].empty()) {
                throw UsageError(std::string(name) + " needs a value");
            }
            if (options.*member) {
                throw UsageError(std::string(name) + " is given twice");
            }
            options.*member = args[++i];
        }
        if (!known) {
            throw UsageError("unknown argument \"" + args[i] + "\"");
        }
    }
    return options;
}

} // namespace orx::common
