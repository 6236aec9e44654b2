#pragma once

#include "orx/common/ValuedOptions.h"

#include <optional>
#include <string>
#include <vector>

namespace cardsnmpd {

// The command line: cardsnmpd [--agentx-socket PATH] [--store FILE].
struct Options {
    std::optional<std::string> agentxSocket; // else snmpd's own (kDefaultAgentxSocket)
    std::optional<std::string> store;
    bool help = false;
};

// Where Debian's snmpd listens for subagents unless its agentXSocket says otherwise.
inline constexpr const char* kDefaultAgentxSocket = "/var/agentx/master";

using UsageError = orx::common::UsageError;

Options parseOptions(const std::vector<std::string>& args);

inline constexpr const char* kUsage =
    "usage: cardsnmpd [--agentx-socket PATH] [--store FILE]\n"
    "Serves the card's measures, alarms and battery test in the UPS MIB to snmpd as an AgentX\n"
    "subagent, and sends its alarm traps (see cardsnmpd(8)).\n";

} // namespace cardsnmpd
