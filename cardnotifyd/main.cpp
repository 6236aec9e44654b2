// cardnotifyd: runs the operator's commands for each raise and clear of the card's alarms, from
// the store's alarm log (cardnotifyd(8)).
#include "cardnotifyd/Config.h"
#include "cardnotifyd/EventJournal.h"
#include "cardnotifyd/Follower.h"
#include "cardnotifyd/Options.h"

#include "cdsapi/Types.h"
#include "cdsapi/WakeLoop.h"
#include "orx/logging/Journal.h"

#include <csignal>
#include <exception>
#include <iostream>

namespace {

// Exit statuses: a stop asked (SIGTERM, SIGINT) is a success.
constexpr int kExitFault = 1;
constexpr int kExitUsage = 2;

} // namespace

int main(int argc, char** argv) {
    orx::logging::JournalStreams::install();
    using namespace cardnotifyd;
    Options options;
    Config config;
    try {
        options = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
        if (options.help) {
            std::cout << kUsage;
            return 0;
        }
        const std::string configPath = options.config.value_or(kDefaultConfigPath);
        config = loadConfig(configPath, !options.config);
        if (options.exec) {
            config.commands = {parseCommand(*options.exec, "--exec")};
        }
        checkCommands(config, options.exec ? "--exec" : configPath);
    } catch (const UsageError& error) {
        std::cerr << "cardnotifyd: " << error.what() << '\n' << kUsage;
        return kExitUsage;
    } catch (const ConfigError& error) {
        std::cerr << "cardnotifyd: " << error.what() << std::endl;
        return kExitUsage;
    }

    try {
        // Before the store's first object, whose threads inherit the signal mask: the stops, and
        // SIGCHLD for the commands' ends.
        cdsapi::WakeLoop loop({SIGCHLD});
        // Before anything is delivered: a second cardnotifyd on the same position would run
        // every command twice.
        PositionFile position(options.state.value_or(kDefaultStatePath));
        position.lock();
        const std::string storePath = options.store.value_or(cdsapi::defaultStorePath());
        if (!cdsapi::storeExists(storePath)) {
            std::cerr << "cardnotifyd: no data store at " << storePath << std::endl;
            return kExitFault;
        }
        cdsapi::StoreAdmin store(storePath);
        Follower follower(store, loop, config, std::move(position), recordInJournal, std::cout,
                          std::cerr);
        follower.run();
        std::cout << "stopped" << std::endl;
    } catch (const std::exception& error) {
        std::cerr << "cardnotifyd: " << error.what() << std::endl;
        return kExitFault;
    }
    return 0;
}
