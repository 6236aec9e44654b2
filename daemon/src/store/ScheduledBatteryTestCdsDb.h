#pragma once

#include "schedule/ScheduleBatteryTest.h"
#include "store/ScheduledDb.h"

#include "cdsapi/CdsAccessor.h"
#include "qz/Limits.h"

#include <cstddef>
#include <cstdint>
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
        LockedEntry(std::unique_lock<std::mutex> lock, ScheduleBatteryTest& entry)
            : mLock(std::move(lock)), mEntry(&entry) {}
        ScheduleBatteryTest& entry() const { return *mEntry; }

    private:
        std::unique_lock<std::mutex> mLock;
        ScheduleBatteryTest* mEntry;
    };

    // `accessor` is not owned and must outlive the store. Touches nothing yet.
    ScheduledBatteryTestCdsDb(cdsapi::CdsAccessor* accessor, const orx::common::Uuid& id);
    ~ScheduledBatteryTestCdsDb() override;
    ScheduledBatteryTestCdsDb(const ScheduledBatteryTestCdsDb&) = delete;
    ScheduledBatteryTestCdsDb& operator=(const ScheduledBatteryTestCdsDb&) = delete;

    // Subscribes to changes of the settings record, then loads it.
    void initialize();
    void onSettingsChanged(const std::string& key);
    // Rebuilds every entry from the settings, keeping an entry whose change is not written back
    // yet while the settings still hold its schedule as it was. When the settings cannot be read
    // the entries stay as they were and the exception passes on.
    void load();

    std::size_t size();
    // Throws std::out_of_range for an index past the end.
    LockedEntry lockEntry(std::size_t index);
    // The reference stays valid only until the next reload; while a reload can run, hold a
    // LockedEntry instead. Throws std::out_of_range for an index past the end.
    ScheduleBatteryTest& getEntry(std::size_t index);
    // Copies entry `index` into `out`; false (with a message) for an index past the end.
    bool getEntry(std::size_t index, ScheduleBatteryTest& out);
    // Writes the enabled flag, start time and last scheduled time of `entry` into element
    // index + 1 of the settings, provided that element still holds the schedule the entry came
    // from (same enable flag, start time, recurrence, test type and duration); records what it
    // wrote in `entry`. Read and write are one transaction. Takes no lock of the store.
    bool updateEntry(std::size_t index, ScheduleBatteryTest& entry);
    // The same for every modified entry, all in one transaction; clears their modified marks
    // (a refused one too: its schedule changed in the settings). Returns the indices handled.
    // When the settings cannot be read or written, the entries stay modified and the exception
    // passes on.
    std::vector<std::size_t> writeBackModified();
    // The index of the first modified entry (size() when none), for messages.
    std::size_t firstModified();

    // Starts a battery test on the power bank and files its audit record. True when the action
    // channel was written and the record filed. Uses only the data-store client.
    bool startBatteryTest(ScheduleBatteryTest::TestType testType, std::uint32_t duration);

private:
    // Patches element index + 1 of `settings` from `entry` when it holds the entry's schedule.
    static bool patchElement(qz::proto::toolkitStruct& settings, std::size_t index,
                             const ScheduleBatteryTest& entry);

    // Lets the subscription reach the store only while the store lives: the data-store client
    // has no unsubscribe, and it may outlive a store whose initialisation failed.
    struct Subscriber {
        std::mutex mutex;
        ScheduledBatteryTestCdsDb* store = nullptr;
    };

    std::vector<ScheduleBatteryTest> mEntries;
    cdsapi::CdsAccessor* mAccessor;
    std::mutex mMutex;
    std::shared_ptr<Subscriber> mSubscriber;
};

} // namespace orx::kivscheduleservice
