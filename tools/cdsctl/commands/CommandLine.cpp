#include "cdsctl/commands/CommandLine.h"

#include "cdsctl/Errors.h"

#include <cctype>
#include <utility>

namespace cdsctl {
namespace {

// "-5", "-.5", "-inf", "-nan": a value, not an option.
bool isNegativeNumber(const std::string& arg) {
    if (arg.size() < 2 || arg[0] != '-') {
        return false;
    }
    const std::string rest = arg.substr(1);
    if (std::isdigit(static_cast<unsigned char>(rest[0])) || rest[0] == '.') {
        return true;
    }
    std::string lower;
    for (const char c : rest) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower == "inf" || lower == "infinity" || lower == "nan";
}

// A short option's value may follow it in the same word, as getopt reads it: "-n1".
bool hasAttachedValue(const std::string& arg, const std::set<std::string>& valued) {
    return arg.size() > 2 && arg[1] != '-' && valued.count(arg.substr(0, 2)) != 0;
}

// The name of the option that `arg` gives: "--kind" of "--kind=float", "-n" of "-n1".
std::string optionName(const std::string& arg, const std::set<std::string>& valued) {
    return hasAttachedValue(arg, valued) ? arg.substr(0, 2) : arg.substr(0, arg.find('='));
}

// The option at args[i]: a flag (no value) or a valued option with its value, which moves `i`
// on when it is the next word. Throws UsageError for one that is not in `flags` or `valued`, a
// flag given a value and a valued option without one.
std::pair<std::string, std::optional<std::string>> readOption(const std::vector<std::string>& args,
                                                              std::size_t& i,
                                                              const std::set<std::string>& flags,
                                                              const std::set<std::string>& valued) {
    const std::string& arg = args[i];
    if (hasAttachedValue(arg, valued)) {
        return {arg.substr(0, 2), arg.substr(2)};
    }
    const std::size_t equals = arg.find('=');
    std::string name = optionName(arg, valued);
    if (flags.count(name) != 0) {
        if (equals != std::string::npos) {
            throw UsageError("option " + showInput(name) + " takes no value");
        }
        return {std::move(name), std::nullopt};
    }
    if (valued.count(name) == 0) {
        throw UsageError("unknown option " + showInput(name));
    }
    if (equals != std::string::npos) {
        return {std::move(name), arg.substr(equals + 1)};
    }
    if (i + 1 < args.size()) {
        return {std::move(name), args[++i]};
    }
    throw UsageError("option " + showInput(name) + " needs a value");
}

} // namespace

CommandLine::CommandLine(const std::vector<std::string>& args, const std::set<std::string>& flags,
                         const std::set<std::string>& valued) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-' || isNegativeNumber(arg)) {
            mPositional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (mOptions.count(optionName(arg, valued)) != 0) {
            throw UsageError("option " + showInput(optionName(arg, valued)) + " given twice");
        }
        auto [name, value] = readOption(args, i, flags, valued);
        mOptions[name] = value.value_or("");
    }
}

LeadingOptions readLeadingOptions(const std::vector<std::string>& args,
                                  const std::set<std::string>& flags,
                                  const std::set<std::string>& valued,
                                  const std::set<std::string>& stops, OptionFaults faults) {
    LeadingOptions read;
    std::size_t i = 0;
    for (; i < args.size() && args[i].rfind('-', 0) == 0; ++i) {
        try {
            auto [name, value] = readOption(args, i, flags, valued);
            if (value) {
                read.values[name] = std::move(*value);
            } else if (stops.count(name) != 0) {
                read.stop = std::move(name);
                break;
            }
        } catch (const UsageError&) {
            if (faults == OptionFaults::Throw) {
                throw;
            }
            read.valueMissing = i + 1 == args.size() && valued.count(args[i]) != 0;
        }
    }
    read.next = i;
    return read;
}

std::optional<std::string> CommandLine::value(const std::string& option) const {
    const auto it = mOptions.find(option);
    if (it == mOptions.end()) {
        return std::nullopt;
    }
    return it->second;
}

void CommandLine::expectPositional(std::size_t min, std::size_t max) const {
    if (mPositional.size() < min) {
        throw UsageError("missing argument");
    }
    if (mPositional.size() > max) {
        throw UsageError("unexpected argument " + quoteInput(mPositional[max]));
    }
}

} // namespace cdsctl
