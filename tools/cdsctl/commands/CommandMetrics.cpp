// metrics: the card's state in the Prometheus text format, for node_exporter's textfile collector.
#include "commands/CommandLine.h"
#include "commands/Commands.h"
#include "forms/Metrics.h"
#include "store/StatusGather.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <iostream>
#include <optional>

namespace cdsctl {

// A store that cannot be read still gives a page, powercard_up 0, so that whoever publishes it
// replaces the old numbers rather than leave them standing; the reason goes to standard error.
int metricsCommand(StoreSession& session, const std::vector<std::string>& args) {
    const CommandLine line(args, {});
    line.expectPositional(0, 0);
    std::optional<MetricsState> state;
    std::string failure;
    try {
        cdsapi::StoreAdmin& store = session.existingAdmin();
        MetricsState read;
        read.status = gatherStatus(store, std::time(nullptr));
        read.alarmEvents = store.newestAlarmEventSeq();
        state = std::move(read);
    } catch (const std::exception& error) {
        failure = error.what();
        std::replace(failure.begin(), failure.end(), '\n', ' ');
    }
    std::cout << metricsText(state) << std::flush;
    if (!state) {
        std::cerr << "cdsctl: " << failure << '\n';
        return 1;
    }
    return 0;
}

} // namespace cdsctl
