#pragma once

#include <string>
#include <vector>

namespace cdsctl {

// One command of cdsctl as its help shows it. The top-level usage, the command's own help and
// the shell completion are all made from this table, so they cannot disagree.
struct CommandInfo {
    std::string name;
    // Synopsis lines, each starting with the name ("settings get KEY [--binary]"); options are
    // "--name", "--name VALUE" or "--name a|b|c" (the choices), optional parts in brackets.
    // Placeholders: REF, DEVICE, KEY, FILE, ALARM, SCHEDULE, COMMAND.
    std::vector<std::string> usage;
    std::string summary; // one line
    std::string details; // the rest of the command's help; may be empty
    bool hidden = false; // left out of listings (the completion's helper)
};

const std::vector<CommandInfo>& commandTable();
// nullptr when there is no such command.
const CommandInfo* findCommand(const std::string& name);

// The top-level usage: synopsis, every command with its summary, common notes.
std::string usageText();
// One command's help: its synopsis lines, summary and details.
std::string commandHelp(const CommandInfo& command);

// The options before the command.
inline const std::vector<std::string> kGlobalOptions = {"--store", "--version", "--help"};

} // namespace cdsctl
