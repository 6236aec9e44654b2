// cardsnmpd: the card in SNMP, an AgentX subagent of snmpd that serves the UPS MIB from the store
// and sends its alarm traps (cardsnmpd(8)). It only reads the store.
#include "cardsnmpd/Agent.h"
#include "cardsnmpd/Options.h"

#include "cdsapi/Types.h"
#include "cdsapi/WakeLoop.h"
#include "orx/logging/Journal.h"

#include <signal.h>

#include <cstdlib>
#include <exception>
#include <iostream>

namespace {

// Exit statuses: a stop asked (SIGTERM, SIGINT) is a success.
constexpr int kExitFault = 1;
constexpr int kExitUsage = 2;

} // namespace

int main(int argc, char** argv) {
    orx::logging::JournalStreams::install();
    using namespace cardsnmpd;
    Options options;
    try {
        options = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& error) {
        std::cerr << "cardsnmpd: " << error.what() << '\n' << kUsage;
        return kExitUsage;
    }
    if (options.help) {
        std::cout << kUsage;
        return 0;
    }

    // Only numeric identifiers: net-snmp needs no MIB file, and reading its folders would cost
    // memory and fill the log with the modules that Debian leaves out. Before any thread starts.
    ::setenv("MIBS", "", 1);    // NOLINT(concurrency-mt-unsafe)
    ::setenv("MIBDIRS", "", 1); // NOLINT(concurrency-mt-unsafe)

    try {
        // Before the store's first object, whose threads inherit the signal mask.
        cdsapi::WakeLoop loop;
        // A write to snmpd's socket just as snmpd goes away must fail with EPIPE, which net-snmp
        // handles as a disconnection, not end the process.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, nullptr);
        const std::string storePath = options.store.value_or(cdsapi::defaultStorePath());
        if (!cdsapi::storeExists(storePath)) {
            std::cerr << "cardsnmpd: no data store at " << storePath << std::endl;
            return kExitFault;
        }
        cdsapi::StoreAdmin store(storePath);
        {
            Agent agent(store, loop, options.agentxSocket.value_or(kDefaultAgentxSocket), std::cout,
                        std::cerr);
            agent.run();
        }
        std::cout << "stopped" << std::endl;
    } catch (const std::exception& error) {
        std::cerr << "cardsnmpd: " << error.what() << std::endl;
        return kExitFault;
    }
    return 0;
}
