// metrics: the card's state in the Prometheus text format, for node_exporter's textfile collector:
// printed, written to a file once, or kept current in it by following the store.
#include "cardforms/Metrics.h"
#include "cardforms/SettingsLimits.h"
#include "cdsctl/Errors.h"
#include "cdsctl/commands/AtomicFile.h"
#include "cdsctl/commands/CommandLine.h"
#include "cdsctl/commands/Commands.h"
#include "cdsctl/model/MetricsRefresh.h"
#include "cdsctl/store/StatusGather.h"
#include "cdsctl/store/StoreSession.h"

#include "cdsapi/WakeLoop.h"
#include "orx/common/FaultHistory.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <exception>
#include <iostream>
#include <optional>
#include <tuple>

namespace cdsctl {
namespace {

using Clock = std::chrono::steady_clock;

// The page, and why the store could not be read when it could not (the page then says
// powercard_up 0 alone, so that whoever publishes it replaces the old numbers rather than leave
// them standing).
struct Gathered {
    std::string page;
    std::string failure;
};

std::string oneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// The page needs the newest battery-test start alone: `lastStart` when the caller keeps it (an
// empty vector when there is none), else it is read, a walk back from the trail's end.
MetricsState readMetrics(cdsapi::StoreAdmin& store,
                         const std::optional<std::vector<cdsapi::AuditRecord>>& lastStart) {
    MetricsState state;
    state.status = gatherStatus(store, std::time(nullptr), lastStart ? 0 : 1);
    if (lastStart) {
        state.status.tests = *lastStart;
    }
    state.alarmEvents = store.newestAlarmEventSeq();
    return state;
}

Gathered gatherPage(const std::function<MetricsState()>& read) {
    std::optional<MetricsState> state;
    std::string failure;
    try {
        state = read();
    } catch (const std::exception& error) {
        failure = oneLine(error.what());
    }
    return {metricsText(state), failure};
}

// What must show on the page at once, read without gathering the page: the settings records'
// versions (enable flags, thresholds, the battery's dates, schedules), the newest alarm event
// (every alarm state change of an enabled alarm is one) and the freshness of the states. A new
// battery-test start is looked for apart, in the records after the newest one seen.
struct PageKey {
    std::int64_t misc = 0;
    std::int64_t schedules = 0;
    std::int64_t alarmEvent = 0;
    Liveness::State kept = Liveness::Unknown;

    bool operator==(const PageKey& other) const {
        return std::tie(misc, schedules, alarmEvent, kept) ==
               std::tie(other.misc, other.schedules, other.alarmEvent, other.kept);
    }
};

class StoreFollower {
public:
    StoreFollower(cdsapi::StoreAdmin& store, std::string file)
        : mStore(store), mFile(std::move(file)) {}

    // Follows until SIGINT or SIGTERM.
    void run(cdsapi::WakeLoop& wait) {
        RefreshState state;
        std::optional<PageKey> written;
        // Where the store stood when the last page was gathered.
        std::optional<cdsapi::ChangeMark> gathered;
        for (;;) {
            const Liveness kept = gatherKept(std::time(nullptr));
            const std::optional<PageKey> key = readKey(kept.state);
            // A key that cannot be read means a page that cannot be gathered: tried again with
            // the measures rather than at every wake-up.
            state.keyChanged = key ? !(key == written) || mNewStart : !state.lastFailed;
            const Clock::time_point now = Clock::now();
            if (measuresDue(state, now)) {
                // A store changed since the last page (a live device changes it every second) is
                // written now, without a watch set up and taken down for it. An unchanged one is
                // watched first, then looked at again: a measure written after that look ends
                // the wait.
                state.storeChanged = changedSince(gathered);
                if (!state.storeChanged) {
                    followMeasures(wait, true);
                    state.storeChanged = changedSince(gathered);
                }
            }
            RefreshStep step = decideRefresh(state, now);
            if (step.write) {
                gathered = changeMark(); // before the page: a commit meanwhile is seen next time
                state.lastFailed = !writePage();
                state.lastWrite = now;
                state.storeChanged = false;
                state.keyChanged = false;
                written = key;
                step = decideRefresh(state, now);
            }
            followMeasures(wait, step.followMeasures);
            Clock::duration timeout = step.wait;
            if (kept.state == Liveness::Fresh && kept.lastBeat) {
                // Awake when the states would turn stale without a new beat, which is not a
                // commit and wakes nobody.
                const std::int64_t staleIn = *kept.lastBeat +
                                             orx::common::service::kStaleAfter.count() + 1 -
                                             std::time(nullptr);
                timeout = std::min<Clock::duration>(
                    timeout, std::chrono::seconds(std::max<std::int64_t>(staleIn, 1)));
            }
            if (wait.wait(Clock::now() + timeout) == cdsapi::WakeLoop::Wake::Stop) {
                return;
            }
        }
    }

private:
    // Follows the channels' commits, or stops following them: a measure wakes the follower only
    // while the measures are due. Without a watch (the store gone) the timeouts still come.
    void followMeasures(cdsapi::WakeLoop& wait, bool on) {
        if (!on) {
            mMeasures.reset();
            return;
        }
        if (mMeasures) {
            return;
        }
        try {
            mMeasures.emplace(mStore.path());
            wait.watch(*mMeasures, {cdsapi::StoreTopic::Channels});
        } catch (const std::exception&) {
            mMeasures.reset();
        }
    }

    std::optional<cdsapi::ChangeMark> changeMark() {
        try {
            return mStore.changeMark();
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    // Whether the store changed since `mark`; a mark that is missing or cannot be taken says yes.
    bool changedSince(const std::optional<cdsapi::ChangeMark>& mark) {
        const std::optional<cdsapi::ChangeMark> now = changeMark();
        return !mark || !now || *now != *mark;
    }

    std::optional<PageKey> readKey(Liveness::State kept) {
        try {
            PageKey key;
            key.misc = mStore.settingsVersion(cardmodel::kPowerMiscKey);
            key.schedules = mStore.settingsVersion(kScheduleServiceKey);
            key.alarmEvent = mStore.newestAlarmEventSeq();
            key.kept = kept;
            // The newest start, read once; then only the records still to come, each once: the
            // trail grows for the card's whole life.
            if (!mAuditSeq) {
                mAuditSeq = mStore.newestAuditSeq();
                mLastStart = mStore.newestAudit(cardmodel::kBatteryTestAuditSource, 1);
            }
            for (auto& record : mStore.audit(*mAuditSeq)) {
                mAuditSeq = record.seq;
                if (record.source == cardmodel::kBatteryTestAuditSource) {
                    mLastStart = {std::move(record)};
                    mNewStart = true;
                }
            }
            return key;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    // Gathers and writes the page; false when the store could not be read or the file not
    // written. Each lasting fault is told when it starts and when it ends.
    bool writePage() {
        mNewStart = false;
        const Gathered gathered = gatherPage([this] { return readMetrics(mStore, mLastStart); });
        if (!gathered.failure.empty()) {
            if (mReadFaults.failed()) {
                std::cerr << "cdsctl: cannot read the store: " << gathered.failure << "; " << mFile
                          << " says powercard_up 0 until it can" << std::endl;
            }
        } else if (const std::size_t failures = mReadFaults.succeeded()) {
            std::cerr << "cdsctl: the store is read again (after " << failures << " failed reads)"
                      << std::endl;
        }
        try {
            replaceFile(mFile, gathered.page);
        } catch (const std::exception& error) {
            if (mWriteFaults.failed()) {
                std::cerr << "cdsctl: " << oneLine(error.what()) << "; the old " << mFile
                          << " is left as it was, tried again every " << kMeasuresEvery.count()
                          << " s" << std::endl;
            }
            return false;
        }
        if (const std::size_t failures = mWriteFaults.succeeded()) {
            std::cerr << "cdsctl: " << mFile << " is written again (after " << failures
                      << " failed writes)" << std::endl;
        }
        return gathered.failure.empty();
    }

    cdsapi::StoreAdmin& mStore;
    const std::string mFile;
    std::optional<std::int64_t> mAuditSeq;                      // the newest audit record seen
    std::optional<std::vector<cdsapi::AuditRecord>> mLastStart; // the newest battery-test start
    bool mNewStart = false; // a battery-test start not on the page yet
    // The watch of the channels while the measures are due.
    std::optional<cdsapi::StoreAdmin> mMeasures;
    orx::common::FaultHistory mReadFaults;
    orx::common::FaultHistory mWriteFaults;
};

} // namespace

// Printed, a store that cannot be read gives powercard_up 0 and exit status 1, the reason on
// standard error. --write FILE replaces FILE in one step instead (exit status 1 when it cannot,
// the old file left). --follow keeps it current until SIGINT or SIGTERM (exit status 0): at
// once when what must show changes, the measures at most every 15 s, at least once a minute; a
// store that is not there at the start is written as powercard_up 0 and exit status 1, for the
// service manager to start it again.
int metricsCommand(StoreSession& session, const std::vector<std::string>& args) {
    const CommandLine line(args, {"--follow"}, {"--write"});
    line.expectPositional(0, 0);
    const std::optional<std::string> file = line.value("--write");
    if (line.has("--follow") && !file) {
        throw UsageError("--follow needs --write FILE");
    }
    if (file && file->empty()) {
        throw UsageError("--write needs a file name");
    }
    if (file && line.has("--follow")) {
        bool storeThere = true;
        try {
            session.requireStore();
        } catch (const InputError&) {
            storeThere = false;
        }
        if (storeThere) {
            // Before the store, whose threads inherit the signal mask.
            cdsapi::WakeLoop wait({}, kFollowSetUpFailure);
            cdsapi::StoreAdmin store(session.path());
            // Watch first, then read: a change between the two wakes the first wait. What must
            // show at once: settings, the alarm log, the audit trail. The channels' values are
            // followed only while the measures are due (StoreFollower::followMeasures).
            wait.watch(store, {cdsapi::StoreTopic::Settings, cdsapi::StoreTopic::AlarmEvents,
                               cdsapi::StoreTopic::Audit});
            std::cerr << "cdsctl: keeping " << *file << " current from " << store.path()
                      << std::endl;
            StoreFollower(store, *file).run(wait);
            return 0;
        }
    }

    const Gathered gathered =
        gatherPage([&session] { return readMetrics(session.existingAdmin(), std::nullopt); });
    if (file) {
        try {
            replaceFile(*file, gathered.page);
        } catch (const std::exception& error) {
            std::cerr << "cdsctl: " << oneLine(error.what()) << "; the old " << *file
                      << " is left as it was\n";
            return 1;
        }
    } else {
        std::cout << gathered.page << std::flush;
    }
    if (!gathered.failure.empty()) {
        std::cerr << "cdsctl: " << gathered.failure << '\n';
        return 1;
    }
    return 0;
}

} // namespace cdsctl
