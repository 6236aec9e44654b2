// cdsctl: the operator's and tester's view of the data store.
#include "Errors.h"
#include "commands/CommandTable.h"
#include "commands/Commands.h"
#include "commands/NearestName.h"

#include "cdsapi/Types.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Handler = int (*)(cdsctl::StoreSession&, const std::vector<std::string>&);

// The code of each command of the table in CommandTable.cpp, whose help says what it does.
const std::map<std::string, Handler>& handlers() {
    static const std::map<std::string, Handler> table = {
        {"status", cdsctl::statusCommand},
        {"seed", cdsctl::seedCommand},
        {"get", cdsctl::getCommand},
        {"set", cdsctl::setCommand},
        {"ls", cdsctl::lsCommand},
        {"settings", cdsctl::settingsCommand},
        {"schedule", cdsctl::scheduleCommand},
        {"test", cdsctl::testCommand},
        {"alarm", cdsctl::alarmCommand},
        {"lcm", cdsctl::lcmCommand},
        {"watch", cdsctl::watchCommand},
        {"audit", cdsctl::auditCommand},
        {"backup", cdsctl::backupCommand},
        {"restore", cdsctl::restoreCommand},
        {"metrics", cdsctl::metricsCommand},
        {"__complete", cdsctl::completeCommand},
    };
    return table;
}

// The command whose usage a usage error shows; nullopt: the whole usage.
std::optional<std::string> gCommand;

[[noreturn]] void unknownCommand(const std::string& name) {
    std::vector<std::string> names;
    for (const auto& command : cdsctl::commandTable()) {
        if (!command.hidden) {
            names.push_back(command.name);
        }
    }
    const auto nearest = cdsctl::nearestNames(name, names);
    throw cdsctl::UnknownCommandError(
        "unknown command " + cdsctl::quoteInput(name) +
        (nearest.empty() ? "; cdsctl --help lists the commands"
                         : "; did you mean " + cdsctl::joinAlternatives(nearest) + "?"));
}

int help(const std::vector<std::string>& args) {
    if (std::find(args.begin(), args.end(), "--help") != args.end() ||
        std::find(args.begin(), args.end(), "-h") != args.end()) {
        std::cout << cdsctl::commandHelp(*cdsctl::findCommand("help"));
        return 0;
    }
    if (args.empty()) {
        std::cout << cdsctl::usageText();
        return 0;
    }
    const cdsctl::CommandInfo* command = cdsctl::findCommand(args[0]);
    if (command == nullptr) {
        unknownCommand(args[0]);
    }
    if (args.size() > 1) {
        throw cdsctl::UsageError("help takes one command");
    }
    std::cout << cdsctl::commandHelp(*command);
    return 0;
}

int run(std::vector<std::string> args) {
    std::size_t next = 0;
    while (next < args.size() && args[next].rfind("-", 0) == 0) {
        const std::string& option = args[next];
        if (option == "--help" || option == "-h") {
            std::cout << cdsctl::usageText();
            return 0;
        }
        if (option == "--version") {
            std::cout << "cdsctl " << CDSCTL_VERSION << '\n';
            return 0;
        }
        if (option == "--store" && next + 1 < args.size()) {
            cdsapi::setDefaultStorePath(args[next + 1]);
            next += 2;
        } else if (option.rfind("--store=", 0) == 0) {
            cdsapi::setDefaultStorePath(option.substr(8));
            next += 1;
        } else if (option == "--store") {
            throw cdsctl::UsageError("option --store needs a value");
        } else {
            throw cdsctl::UsageError("unknown option " + cdsctl::showInput(option));
        }
    }
    if (next == args.size()) {
        throw cdsctl::UsageError("no command given");
    }
    const std::string& name = args[next];
    const std::vector<std::string> rest(args.begin() + static_cast<long>(next) + 1, args.end());
    if (name == "help") {
        return help(rest);
    }
    const auto handler = handlers().find(name);
    const cdsctl::CommandInfo* command = cdsctl::findCommand(name);
    if (handler == handlers().end() || command == nullptr) {
        unknownCommand(name);
    }
    gCommand = name;
    // Help comes before anything else the arguments say, wherever it is asked for; after "--"
    // the words are values.
    const auto end = std::find(rest.begin(), rest.end(), "--");
    if (!command->hidden && (std::find(rest.begin(), end, "--help") != end ||
                             std::find(rest.begin(), end, "-h") != end)) {
        std::cout << cdsctl::commandHelp(*command);
        return 0;
    }
    cdsctl::StoreSession session(cdsapi::defaultStorePath());
    return handler->second(session, rest);
}

std::string usageFor(const std::optional<std::string>& name) {
    const cdsctl::CommandInfo* command = name ? cdsctl::findCommand(*name) : nullptr;
    return command != nullptr ? cdsctl::commandHelp(*command) : cdsctl::usageText();
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run({argv + 1, argv + argc});
    } catch (const cdsctl::UnknownCommandError& error) {
        std::cerr << "cdsctl: " << error.what() << '\n';
        return 2;
    } catch (const cdsctl::UsageError& error) {
        std::cerr << "cdsctl: " << error.what() << "\n\n" << usageFor(gCommand);
        return 2;
    } catch (const std::exception& error) {
        // Missing objects, invalid input and store failures alike: one line, status 1.
        std::string text = error.what();
        std::replace(text.begin(), text.end(), '\n', ' ');
        std::cerr << "cdsctl: " << text << '\n';
        return 1;
    }
}
