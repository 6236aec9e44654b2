// test start quick|until-low|duration SECONDS [--force]: a battery test started by hand, through
// the same start as batterytestd's scheduled ones (batterytest::startIn): the same action channel
// and audit record, written in one transaction, so the history of started tests stays one. A
// test that one of them started and that still runs refuses it, unless forced.
#include "cardforms/BatteryTestSchedule.h"
#include "cardforms/TimeText.h"
#include "cdsctl/Errors.h"
#include "cdsctl/commands/CommandLine.h"
#include "cdsctl/commands/Commands.h"

#include "batterytest/TestStart.h"
#include "cdsapi/CdsAccessor.h"

#include <ctime>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace cdsctl {
namespace {

// The client name the store's own records give our writes, as for cdsctl's other writes.
constexpr const char* kClientName = "cdsctl";

// Why a start wrote nothing, in the operator's words; the store's words follow in brackets.
struct Refusal {
    batterytest::Outcome outcome;
    const char* text;
};

constexpr Refusal kRefusals[] = {
    {batterytest::Outcome::NoPowerBank,
     "this device has no power bank (20/BackupSystem/BackupSystem.PowerBank)"},
    {batterytest::Outcome::NoActionChannel, "the power bank has no action channel for this test"},
    {batterytest::Outcome::ActionNotWritten, "the action channel was not written"},
    {batterytest::Outcome::UnknownTestType, "batterytestd knows no such test type"},
};

std::string refusalText(const batterytest::StartResult& result) {
    std::string text = "no battery test started: ";
    for (const Refusal& refusal : kRefusals) {
        if (refusal.outcome == result.outcome) {
            text += refusal.text;
        }
    }
    return result.error.empty() ? text : text + " (" + result.error + ")";
}

int testStart(StoreSession& session, const CommandLine& line) {
    line.expectPositional(1, 2);
    const std::vector<std::string>& words = line.positional();
    const TestType type = parseTestType(words[0]);
    const bool withDuration = type == TestType::WithDuration;
    if (withDuration && words.size() == 1) {
        throw UsageError("test start duration needs SECONDS");
    }
    if (!withDuration && words.size() == 2) {
        throw UsageError("test start " + words[0] + " takes no SECONDS");
    }
    const std::int32_t seconds = withDuration ? parseDuration(words[1]) : 0;

    const bool force = line.has("--force");

    session.requireStore();
    batterytest::StartResult result{batterytest::Outcome::Started, {}};
    std::ostringstream messages; // batterytestd's log lines; the operator gets one line of ours
    std::vector<cdsapi::AuditRecord> audits;
    std::optional<cdsapi::AuditRecord> running; // the test found running, which refuses ours
    std::int64_t runsUntil = 0;
    try {
        cdsapi::CdsAccessor accessor(kClientName, true, session.path());
        accessor.writeTogether("battery test start", [&](cdsapi::JointWrite& writes) {
            // In the transaction of the start, so that two starts at once cannot both pass.
            if (!force) {
                const auto last = batterytest::lastStartIn(writes);
                const auto until = last ? batterytest::testRunsUntil(*last) : std::nullopt;
                if (until && std::time(nullptr) < *until) {
                    running = last;
                    runsUntil = *until;
                    return false;
                }
            }
            result = batterytest::startIn(writes, static_cast<std::int32_t>(type),
                                          static_cast<std::uint32_t>(seconds), messages, audits);
            return result.started();
        });
    } catch (const cdsapi::CdsError& error) {
        throw InputError(std::string("no battery test started: ") + error.what());
    }
    if (running) {
        throw InputError("no battery test started: a battery test started at " +
                         formatTime(running->time) + " runs until " + formatTime(runsUntil) +
                         "; --force starts one anyway");
    }
    if (!result.started()) {
        throw InputError(refusalText(result));
    }
    std::cout << "battery test started: " << testTypeName(static_cast<std::int32_t>(type))
              << (withDuration ? " " + formatDuration(seconds) : "") << '\n';
    return 0;
}

} // namespace

int testCommand(StoreSession& session, const std::vector<std::string>& args) {
    if (args.empty()) {
        throw UsageError("test needs an action: start");
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "start") {
        return testStart(session, CommandLine(rest, {"--force"}));
    }
    throw UsageError("unknown test command " + quoteInput(args[0]));
}

} // namespace cdsctl
