#pragma once

#include "orx/common/ValuedOptions.h"

#include <optional>
#include <string>
#include <vector>

namespace cardnotifyd {

// The command line: cardnotifyd [--config FILE] [--exec PROGRAM] [--state FILE] [--store FILE].
struct Options {
    std::optional<std::string> config; // given: must exist; else kDefaultConfigPath, if there
    std::optional<std::string> exec;   // replaces the configuration's commands
    std::optional<std::string> state;
    std::optional<std::string> store;
    bool help = false;
};

using UsageError = orx::common::UsageError;

Options parseOptions(const std::vector<std::string>& args);

inline constexpr const char* kUsage =
    "usage: cardnotifyd [--config FILE] [--exec PROGRAM] [--state FILE] [--store FILE]\n"
    "Runs a command for each raise and clear of the card's alarms (see cardnotifyd(8)).\n";

} // namespace cardnotifyd
