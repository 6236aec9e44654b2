#pragma once

#include <set>
#include <string>
#include <vector>

namespace cdsctl {

class StoreSession;

// The code of a command: the arguments after its name; returns the exit status. UsageError and
// InputError travel out to main, which turns them into statuses 2 and 1.
using CommandHandler = int (*)(StoreSession& session, const std::vector<std::string>& args);

// One command of cdsctl: its name, its help and its code. The top-level usage, the command's own
// help, the shell completion and the dispatch are all made from this table, so they cannot
// disagree.
struct CommandInfo {
    std::string name;
    // Synopsis lines, each starting with the name ("settings get KEY [--binary]"); options are
    // "--name", "--name VALUE" or "--name a|b|c" (the choices), optional parts in brackets.
    // Placeholders: REF, DEVICE, KEY, FILE, ALARM, SCHEDULE, COMMAND.
    std::vector<std::string> usage;
    std::string summary; // one line
    std::string details; // the rest of the command's help; may be empty
    CommandHandler handler = nullptr;
    bool hidden = false; // left out of listings (the completion's helper)
};

const std::vector<CommandInfo>& commandTable();
// nullptr when there is no such command.
const CommandInfo* findCommand(const std::string& name);
// An UnknownCommandError for `name`, which says the nearest names of the listed commands.
[[noreturn]] void unknownCommand(const std::string& name);

// The top-level usage: synopsis, every command with its summary, common notes.
std::string usageText();
// One command's help: its synopsis lines, summary and details.
std::string commandHelp(const CommandInfo& command);

// The options before the command, as the completion offers them.
inline const std::vector<std::string> kGlobalOptions = {"--store", "--version", "--help"};
// How they are read (readLeadingOptions): --store takes the store's path; --help (-h) and
// --version (-V) answer at once.
inline const std::set<std::string> kGlobalFlags = {"--help", "-h", "--version", "-V"};
inline const std::set<std::string> kGlobalValued = {"--store"};

} // namespace cdsctl
