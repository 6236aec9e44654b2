// watch: one line per change of the store until SIGINT or SIGTERM; with --json, one JSON object
// a line (JSON Lines).
#include "cardforms/StoreDiff.h"
#include "cardforms/TimeText.h"
#include "cardforms/WatchEvent.h"
#include "cdsctl/Errors.h"
#include "cdsctl/commands/CommandLine.h"
#include "cdsctl/commands/Commands.h"
#include "cdsctl/store/StoreSession.h"

#include "cdsapi/WakeLoop.h"

#include <ctime>
#include <iostream>

namespace cdsctl {
namespace {

void print(const WatchEvent& event, std::int64_t now, bool json) {
    if (json) {
        std::cout << jsonLine(event.json) << std::endl;
    } else {
        std::cout << formatTime(now) << ' ' << event.text << std::endl;
    }
}

} // namespace

int watchCommand(StoreSession& session, const std::vector<std::string>& args) {
    const CommandLine line(args, {"--json"});
    line.expectPositional(0, 0);
    const bool json = line.has("--json");
    session.requireStore();

    // Before the store, whose threads inherit the signal mask.
    cdsapi::WakeLoop loop({}, kFollowSetUpFailure);
    cdsapi::StoreAdmin store(session.path());
    // Watch first, then read: a change between the two shows up in the first comparison.
    loop.watch(store, cdsapi::StoreTopics::everything());
    StoreSnapshot snapshot = takeSnapshot(store);
    const auto audit = store.audit();
    std::int64_t lastSeq = audit.empty() ? 0 : audit.back().seq;
    std::cerr << "watching " << store.path() << std::endl;

    while (loop.wait(std::nullopt) != cdsapi::WakeLoop::Wake::Stop) {
        const std::int64_t now = std::time(nullptr);
        StoreSnapshot next = takeSnapshot(store);
        for (const auto& change : changesBetween(snapshot, next)) {
            print(watchEventOf(change, now), now, json);
        }
        snapshot = std::move(next);
        for (const auto& record : store.audit(lastSeq)) {
            print(watchEventOf(record, now), now, json);
            lastSeq = record.seq;
        }
    }
    return 0;
}

} // namespace cdsctl
