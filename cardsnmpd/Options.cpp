#include "Options.h"

#include <utility>

namespace cardsnmpd {

Options parseOptions(const std::vector<std::string>& args) {
    Options options;
    const std::pair<const char*, std::optional<std::string> Options::*> valued[] = {
        {"--agentx-socket", &Options::agentxSocket},
        {"--store", &Options::store},
    };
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

} // namespace cardsnmpd
