// cdsctl: the operator's and tester's view of the data store.
#include "cdsctl/Errors.h"
#include "cdsctl/commands/CommandLine.h"
#include "cdsctl/commands/CommandTable.h"
#include "cdsctl/store/StoreSession.h"

#include "cdsapi/Types.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

// The command whose usage a usage error shows; nullopt: the whole usage.
std::optional<std::string> gCommand;

int run(std::vector<std::string> args) {
    const cdsctl::LeadingOptions global = cdsctl::readLeadingOptions(
        args, cdsctl::kGlobalFlags, cdsctl::kGlobalValued, cdsctl::kGlobalFlags);
    if (global.stop == "--version" || global.stop == "-V") {
        std::cout << "cdsctl " << CDSCTL_VERSION << '\n';
        return 0;
    }
    if (global.stop) {
        std::cout << cdsctl::usageText();
        return 0;
    }
    if (const auto store = global.values.find("--store"); store != global.values.end()) {
        cdsapi::setDefaultStorePath(store->second);
    }
    const std::size_t next = global.next;
    if (next == args.size()) {
        throw cdsctl::UsageError("no command given");
    }
    const std::string& name = args[next];
    const std::vector<std::string> rest(args.begin() + static_cast<long>(next) + 1, args.end());
    const cdsctl::CommandInfo* command = cdsctl::findCommand(name);
    if (command == nullptr) {
        cdsctl::unknownCommand(name);
    }
    // help's own usage is the whole usage, whose second line names it.
    if (name != "help") {
        gCommand = name;
    }
    // Help comes before anything else the arguments say, wherever it is asked for; after "--"
    // the words are values.
    const auto end = std::find(rest.begin(), rest.end(), "--");
    if (!command->hidden && (std::find(rest.begin(), end, "--help") != end ||
                             std::find(rest.begin(), end, "-h") != end)) {
        std::cout << cdsctl::commandHelp(*command);
        return 0;
    }
    cdsctl::StoreSession session(cdsapi::defaultStorePath());
    return command->handler(session, rest);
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
