// cdsctl: the operator's and tester's view of the data store.
#include "Commands.h"
#include "Errors.h"

#include "cdsapi/Types.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

using Command = int (*)(cdsctl::StoreSession&, const std::vector<std::string>&);

const std::map<std::string, Command>& commands() {
    static const std::map<std::string, Command> table = {
        {"seed", cdsctl::seedCommand},         {"get", cdsctl::getCommand},
        {"set", cdsctl::setCommand},           {"ls", cdsctl::lsCommand},
        {"settings", cdsctl::settingsCommand}, {"watch", cdsctl::watchCommand},
        {"audit", cdsctl::auditCommand},
    };
    return table;
}

int run(std::vector<std::string> args) {
    std::size_t next = 0;
    while (next < args.size() && args[next].rfind("--", 0) == 0) {
        const std::string& option = args[next];
        if (option == "--help") {
            std::cout << cdsctl::usageText();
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
            throw cdsctl::UsageError("unknown option " + option);
        }
    }
    if (next < args.size() && (args[next] == "help" || args[next] == "-h")) {
        std::cout << cdsctl::usageText();
        return 0;
    }
    if (next == args.size()) {
        throw cdsctl::UsageError("no command given");
    }
    const auto command = commands().find(args[next]);
    if (command == commands().end()) {
        throw cdsctl::UsageError("unknown command \"" + args[next] + "\"");
    }
    cdsctl::StoreSession session(cdsapi::defaultStorePath());
    return command->second(session, {args.begin() + static_cast<long>(next) + 1, args.end()});
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run({argv + 1, argv + argc});
    } catch (const cdsctl::UsageError& error) {
        std::cerr << "cdsctl: " << error.what() << "\n\n" << cdsctl::usageText();
        return 2;
    } catch (const std::exception& error) {
        // Missing objects, invalid input and store failures alike: one line, status 1.
        std::string text = error.what();
        std::replace(text.begin(), text.end(), '\n', ' ');
        std::cerr << "cdsctl: " << text << '\n';
        return 1;
    }
}
