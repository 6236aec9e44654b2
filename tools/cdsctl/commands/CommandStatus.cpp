// status: the operator's one screen.
#include "cardforms/JsonVocabulary.h"
#include "cardforms/StatusCheck.h"
#include "cardforms/StatusReport.h"
#include "cdsctl/commands/CommandLine.h"
#include "cdsctl/commands/Commands.h"
#include "cdsctl/store/StatusGather.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <iostream>

namespace cdsctl {

bool colourOutput() {
    const char* noColour = std::getenv("NO_COLOR"); // NOLINT(concurrency-mt-unsafe): no threads
    return isatty(STDOUT_FILENO) == 1 && (noColour == nullptr || *noColour == '\0');
}

namespace {

// status --check: whatever goes wrong (the command line, the store) is UNKNOWN, never another
// status; the line goes to standard output, where monitoring systems read it.
int checkCommand(StoreSession& session, const std::vector<std::string>& args) {
    CheckResult result;
    try {
        const CommandLine line(args, {"--check", "--clock-warning"});
        line.expectPositional(0, 0);
        result = checkStatus(gatherStatus(session.existingAdmin(), std::time(nullptr)),
                             line.has("--clock-warning"));
    } catch (const std::exception& error) {
        std::string text = error.what();
        std::replace(text.begin(), text.end(), '\n', ' ');
        result = checkFailed(text);
    }
    std::cout << result.line << '\n';
    return result.code;
}

} // namespace

int statusCommand(StoreSession& session, const std::vector<std::string>& args) {
    if (std::find(args.begin(), args.end(), "--check") != args.end()) {
        return checkCommand(session, args);
    }
    const CommandLine line(args, {"--json"});
    line.expectPositional(0, 0);
    const StatusState state = gatherStatus(session.existingAdmin(), std::time(nullptr));
    if (line.has("--json")) {
        std::cout << jsonDocument(statusJson(state)) << '\n';
    } else {
        std::cout << formatStatus(state, colourOutput());
    }
    return 0;
}

} // namespace cdsctl
