// status: the operator's one screen.
#include "CommandLine.h"
#include "Commands.h"
#include "StatusGather.h"
#include "StatusReport.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <iostream>

namespace cdsctl {

bool colourOutput() {
    const char* noColour = std::getenv("NO_COLOR"); // NOLINT(concurrency-mt-unsafe): no threads
    return isatty(STDOUT_FILENO) == 1 && (noColour == nullptr || *noColour == '\0');
}

int statusCommand(StoreSession& session, const std::vector<std::string>& args) {
    const CommandLine line(args, {"--json"});
    line.expectPositional(0, 0);
    const StatusState state = gatherStatus(session.existingAdmin(), std::time(nullptr));
    if (line.has("--json")) {
        std::cout << statusJson(state).dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
                  << '\n';
    } else {
        std::cout << formatStatus(state, colourOutput());
    }
    return 0;
}

} // namespace cdsctl
