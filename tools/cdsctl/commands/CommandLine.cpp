#include "commands/CommandLine.h"

#include "Errors.h"

#include <cctype>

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
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        if (mOptions.count(name) != 0) {
            throw UsageError("option " + showInput(name) + " given twice");
        }
        if (flags.count(name) != 0) {
            if (equals != std::string::npos) {
                throw UsageError("option " + showInput(name) + " takes no value");
            }
            mOptions[name];
        } else if (valued.count(name) != 0) {
            if (equals != std::string::npos) {
                mOptions[name] = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                mOptions[name] = args[++i];
            } else {
                throw UsageError("option " + showInput(name) + " needs a value");
            }
        } else {
            throw UsageError("unknown option " + showInput(name));
        }
    }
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
