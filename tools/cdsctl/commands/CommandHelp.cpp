// help: the usage, or a command's help.
#include "cdsctl/Errors.h"
#include "cdsctl/commands/CommandTable.h"
#include "cdsctl/commands/Commands.h"

#include <algorithm>
#include <iostream>

namespace cdsctl {

int helpCommand(StoreSession& /*session*/, const std::vector<std::string>& args) {
    if (std::find(args.begin(), args.end(), "--help") != args.end() ||
        std::find(args.begin(), args.end(), "-h") != args.end()) {
        std::cout << commandHelp(*findCommand("help"));
        return 0;
    }
    if (args.empty()) {
        std::cout << usageText();
        return 0;
    }
    const CommandInfo* command = findCommand(args[0]);
    if (command == nullptr) {
        unknownCommand(args[0]);
    }
    if (args.size() > 1) {
        throw UsageError("help takes one command");
    }
    std::cout << commandHelp(*command);
    return 0;
}

} // namespace cdsctl
