#pragma once

#include "batterytestd/schedule/ScheduleBatteryTest.h"
#include "batterytestd/store/ScheduledDb.h"

#include "cdsapi/CdsAccessor.h"
#include "orx/common/FaultHistory.h"
#include "qz/Limits.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orx::kivscheduleservice {

// The battery-test schedules of the settings record "KIV_SCHEDULE_SERVICE", kept in step with it.
// Entry i is element i + 1 of the settings list; element 0 is never read or written.
class ScheduledBatteryTestCdsDb : public ScheduledDb {
public:
    static constexpr const char* kSettingsKey = "KIV_SCHEDULE_SERVICE";
    // The most schedules accepted; a record with more is refused and the schedules loaded
    // before stay.
    static constexpr std::size_t kMaxSchedules = qz::kMaxBatteryTestSchedules;

    // One entry with the store's mutex held for the handle's whole life: a reload waits until the
    // handle is gone, so the entry cannot be destroyed while the holder is still changing it.
    class LockedEntry {
    public:
        LockedEntry(std::unique_lock<std::mutex> lock, std::size_t index,
                    ScheduleBatteryTest& entry)
            : mLock(std::move(lock)), mIndex(index), mEntry(&entry) {}
        std::size_t index() const { return mIndex; }
        ScheduleBatteryTest& entry() const { return *mEntry; }

    private:
        std::unique_lock<std::mutex> mLock;
        std::size_t mIndex;
        ScheduleBatteryTest* mEntry;
    };

    // One entry of a pass, at the pass's time for it.
    struct Step {
        std::size_t index;
        std::time_t now;
        bool announced = false; // "start test..." was written for it already
    };

    // `accessor` is not owned and must outlive the store. Touches nothing yet.
    ScheduledBatteryTestCdsDb(cdsapi::CdsAccessor* accessor, const orx::common::Uuid& id);
    ~ScheduledBatteryTestCdsDb() override;
    ScheduledBatteryTestCdsDb(const ScheduledBatteryTestCdsDb&) = delete;
    ScheduledBatteryTestCdsDb& operator=(const ScheduledBatteryTestCdsDb&) = delete;

    // Subscribes to changes of the settings record, then loads it. A record that cannot be
    // loaded is told once and leaves the store without schedules until it can be (reload()).
    void initialize();
    void onSettingsChanged(const std::string& key);
    // load(), telling a failure once while it lasts (the schedules loaded before stay) and its
    // end. True when the schedules were loaded.
    bool reload();
    // Whether the last load failed: the pass tries again, for a fault that no change of the
    // record will end (a store that was locked or unreadable).
    bool loadFailing();
    // Rebuilds every entry from the settings, keeping an entry whose change is not written back
    // yet while the settings still hold its schedule as it was. When the settings cannot be read
    // the entries stay as they were and the exception passes on.
    void load();

    std::size_t size();
    // A copy of every entry as it is now.
    std::vector<ScheduleBatteryTest> entries();
    // Throws std::out_of_range for an index past the end.
    LockedEntry lockEntry(std::size_t index);
    // The reference stays valid only until the next reload; while a reload can run, hold a
    // LockedEntry instead. Throws std::out_of_range for an index past the end.
    ScheduleBatteryTest& getEntry(std::size_t index);
    // Copies entry `index` into `out`; false (with a message) for an index past the end.
    bool getEntry(std::size_t index, ScheduleBatteryTest& out);
    // Writes the enabled flag, start time and last scheduled time of `entry` into element
    // index + 1 of the settings, provided that element still holds the enable flag and start time
    // the entry came from (an operator's disable or new start time is never overwritten; their
    // other fields are not written); records what it wrote in `entry`. Read and write are one
    // transaction. Takes no lock of the store.
    bool updateEntry(std::size_t index, ScheduleBatteryTest& entry);

    // The pass for the entry that `locked` holds, at `now`; see commitSteps.
    std::string commitStep(const LockedEntry& locked, std::time_t now);
    // The pass for several entries at once, in one transaction; takes the store's lock.
    std::string commitSteps(const std::vector<Step>& steps);

    // Starts a battery test on the power bank and files its audit record, in one transaction.
    // True when the action channel was written and the record filed. Uses only the data-store
    // client.
    bool startBatteryTest(ScheduleBatteryTest::TestType testType, std::uint32_t duration);

private:
    // The pass for `steps` (applyPass) in one transaction, each on its schedule as the settings
    // hold it then: an operator's change made since the last load is kept (their test type,
    // duration and recurrence; their disable or start time wins over the move), and an
    // occurrence whose start the settings record or the store's record of starts holds never
    // starts again (a restore may bring back the settings as they were before the start; the
    // record of starts stays, and the schedule moves on as if it had run). A started test's
    // action write, audit record and record of start commit together with its schedule's move:
    // after a crash at any instant the store holds all four or none. Updates the entries to what
    // was written and returns the pass's messages, in order, for the caller to print. When the
    // transaction fails the exception passes on; nothing was started or written and the entries
    // stay. The caller holds the store's lock.
    std::string commitStepsLocked(const std::vector<Step>& steps);
    // Patches `element` from `entry`; false (with a message) for a time the settings cannot hold.
    static bool patchElement(qz::proto::BatteryTest& element, std::size_t index,
                             const ScheduleBatteryTest& entry);

    // Lets the subscription reach the store only while the store lives: the data-store client
    // has no unsubscribe, and it may outlive a store whose initialisation failed.
    struct Subscriber {
        std::mutex mutex;
        ScheduledBatteryTestCdsDb* store = nullptr;
    };

    std::vector<ScheduleBatteryTest> mEntries;
    // Loads that failed in a row, told once; guarded by mMutex.
    orx::common::FaultHistory mLoadFault;
    cdsapi::CdsAccessor* mAccessor;
    std::mutex mMutex;
    std::shared_ptr<Subscriber> mSubscriber;
};

} // namespace orx::kivscheduleservice
