// watch: one line per change of the store until SIGINT or SIGTERM.
#include "Errors.h"
#include "commands/CommandLine.h"
#include "commands/Commands.h"
#include "forms/TimeText.h"
#include "store/ChangeWait.h"
#include "store/StoreDiff.h"

#include <ctime>
#include <iostream>

namespace cdsctl {
namespace {

void print(const std::string& line) {
    std::cout << formatTime(std::time(nullptr)) << ' ' << line << std::endl;
}

} // namespace

int watchCommand(StoreSession& session, const std::vector<std::string>& args) {
    const CommandLine line(args, {});
    line.expectPositional(0, 0);
    session.requireStore();

    ChangeWait wait;
    // Declared after the wait: destroyed first, so no callback writes to a closed descriptor.
    cdsapi::StoreAdmin store(session.path());
    // Watch first, then read: a change between the two shows up in the first comparison.
    wait.watch(store);
    StoreSnapshot snapshot = takeSnapshot(store);
    const auto audit = store.audit();
    std::int64_t lastSeq = audit.empty() ? 0 : audit.back().seq;
    std::cerr << "watching " << store.path() << std::endl;

    while (wait.next()) {
        StoreSnapshot next = takeSnapshot(store);
        for (const auto& change : describeChanges(snapshot, next)) {
            print(change);
        }
        snapshot = std::move(next);
        for (const auto& record : store.audit(lastSeq)) {
            print(describeAudit(record));
            lastSeq = record.seq;
        }
    }
    return 0;
}

} // namespace cdsctl
