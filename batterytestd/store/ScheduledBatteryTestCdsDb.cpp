#include "batterytestd/store/ScheduledBatteryTestCdsDb.h"

#include "batterytestd/schedule/Calendar.h"
#include "batterytestd/schedule/PassStep.h"

#include "batterytest/TestStart.h"

#include "orx/common/Memory.h"
#include "orx/logging/audit/Audit.h"

#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace orx::kivscheduleservice {
namespace {

namespace audit = orx::logging::audit;

ScheduleBatteryTest makeEntry(const qz::proto::BatteryTest& element) {
    return ScheduleBatteryTest(
        element.enable().value(),
        static_cast<ScheduleBatteryTest::Recurrence>(element.recurrence().value()),
        static_cast<ScheduleBatteryTest::TestType>(element.test_type().value()),
        static_cast<std::time_t>(element.start_time().value()),
        static_cast<std::time_t>(element.last_scheduled_time().value()),
        static_cast<std::uint32_t>(element.duration().value()));
}

// Whether `element` still holds the enable flag and start time that `entry` was loaded with (or
// last wrote): an operator's disable or new start time wins over the entry's move.
bool holdsStartOf(const qz::proto::BatteryTest& element, const ScheduleBatteryTest& entry) {
    return element.enable().value() == entry.mSettingsEnabled &&
           element.start_time().value() == entry.mSettingsStartTime;
}

// The entry to step for `element`: the one in memory while the settings still hold its start
// (it keeps its day of the month across short months), the element's own otherwise; with the
// element's test type, duration, recurrence and last start, which may be newer than ours.
ScheduleBatteryTest currentSchedule(const qz::proto::BatteryTest& element,
                                    const ScheduleBatteryTest* entry) {
    ScheduleBatteryTest current =
        entry != nullptr && holdsStartOf(element, *entry) &&
                element.recurrence().value() == static_cast<std::int32_t>(entry->mRecurrence)
            ? *entry
            : makeEntry(element);
    current.mTestType = static_cast<ScheduleBatteryTest::TestType>(element.test_type().value());
    current.mDuration = static_cast<std::uint32_t>(element.duration().value());
    current.mLastScheduledTime = static_cast<std::time_t>(element.last_scheduled_time().value());
    current.mModified = false;
    return current;
}

} // namespace

ScheduledBatteryTestCdsDb::ScheduledBatteryTestCdsDb(cdsapi::CdsAccessor* accessor,
                                                     const orx::common::Uuid& id)
    : ScheduledDb(id), mAccessor(accessor), mSubscriber(std::make_shared<Subscriber>()) {
    mSubscriber->store = this;
}

ScheduledBatteryTestCdsDb::~ScheduledBatteryTestCdsDb() {
    std::lock_guard<std::mutex> lock(mSubscriber->mutex);
    mSubscriber->store = nullptr;
}

void ScheduledBatteryTestCdsDb::initialize() {
    mAccessor->oob().subscribe(kSettingsKey, [subscriber = mSubscriber](const std::string& key) {
        std::lock_guard<std::mutex> lock(subscriber->mutex);
        if (subscriber->store != nullptr) {
            subscriber->store->onSettingsChanged(key);
        }
    });
    reload();
}

void ScheduledBatteryTestCdsDb::onSettingsChanged(const std::string& /*key*/) {
    reload();
}

bool ScheduledBatteryTestCdsDb::reload() {
    try {
        load();
    } catch (const std::exception& e) {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mLoadFault.failed()) {
            std::cout << "schedules not loaded, " << mEntries.size()
                      << " loaded before stay until they can be: " << e.what() << std::endl;
        }
        return false;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    if (const std::size_t failures = mLoadFault.succeeded(); failures != 0) {
        std::cout << "schedules loaded again after " << failures << " failed loads" << std::endl;
    }
    return true;
}

bool ScheduledBatteryTestCdsDb::loadFailing() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLoadFault.failing();
}

void ScheduledBatteryTestCdsDb::load() {
    std::lock_guard<std::mutex> lock(mMutex);
    orx::common::ReleaseAfterLargeRecord release; // after `settings`, on every way out
    // Built aside: a read that fails keeps the schedules we have.
    const qz::proto::toolkitStruct settings = mAccessor->oob().get(kSettingsKey);
    release.noteRecordBytes(settings.ByteSizeLong());
    std::vector<ScheduleBatteryTest> entries;
    if (settings.has_schedule_service()) {
        const auto& list = settings.schedule_service();
        const int count = list.battery_test_size();
        if (count > static_cast<int>(kMaxSchedules) + 1) {
            throw std::length_error(std::string(kSettingsKey) + " holds " +
                                    std::to_string(count - 1) + " schedules, more than the " +
                                    std::to_string(kMaxSchedules) +
                                    " accepted; the schedules stay as they were");
        }
        for (int i = 1; i < count; ++i) {
            entries.push_back(makeEntry(list.battery_test(i)));
        }
    }
    mEntries = std::move(entries);
}

std::size_t ScheduledBatteryTestCdsDb::size() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mEntries.size();
}

std::vector<ScheduleBatteryTest> ScheduledBatteryTestCdsDb::entries() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mEntries;
}

ScheduledBatteryTestCdsDb::LockedEntry ScheduledBatteryTestCdsDb::lockEntry(std::size_t index) {
    std::unique_lock<std::mutex> lock(mMutex);
    ScheduleBatteryTest& entry = mEntries.at(index);
    return LockedEntry(std::move(lock), index, entry);
}

ScheduleBatteryTest& ScheduledBatteryTestCdsDb::getEntry(std::size_t index) {
    std::lock_guard<std::mutex> lock(mMutex);
    return mEntries.at(index);
}

bool ScheduledBatteryTestCdsDb::getEntry(std::size_t index, ScheduleBatteryTest& out) {
    try {
        std::lock_guard<std::mutex> lock(mMutex);
        out = mEntries.at(index);
        return true;
    } catch (const std::out_of_range& e) {
        std::cout << "ScheduledShutdownCdsDb::getEntry fail, reason: " << e.what() << std::endl;
        return false;
    }
}

bool ScheduledBatteryTestCdsDb::updateEntry(std::size_t index, ScheduleBatteryTest& entry) {
    bool patched = false;
    mAccessor->oob().update(kSettingsKey, [&](qz::proto::toolkitStruct& settings) {
        qz::proto::ScheduleServiceList* list = settings.mutable_schedule_service();
        if (static_cast<std::size_t>(list->battery_test_size()) <= index + 1) {
            return false;
        }
        qz::proto::BatteryTest* element = list->mutable_battery_test(static_cast<int>(index + 1));
        if (!holdsStartOf(*element, entry)) {
            std::cout << "schedule " << index << " changed in the settings, not written back"
                      << std::endl;
            return false;
        }
        patched = patchElement(*element, index, entry);
        return patched;
    });
    if (patched) {
        entry.noteWrittenBack();
    }
    return patched;
}

std::string ScheduledBatteryTestCdsDb::commitStep(const LockedEntry& locked, std::time_t now) {
    return commitStepsLocked({Step{locked.index(), now, true}});
}

std::string ScheduledBatteryTestCdsDb::commitSteps(const std::vector<Step>& steps) {
    std::lock_guard<std::mutex> lock(mMutex);
    return commitStepsLocked(steps);
}

std::string ScheduledBatteryTestCdsDb::commitStepsLocked(const std::vector<Step>& steps) {
    struct Changed {
        std::size_t index;
        ScheduleBatteryTest entry;
    };
    std::ostringstream out;
    std::vector<Changed> changed;
    std::vector<cdsapi::AuditRecord> audits;
    const bool committed =
        mAccessor->writeTogether("battery-test pass", [&](cdsapi::JointWrite& writes) {
            qz::proto::toolkitStruct settings = writes.getSettings(kSettingsKey);
            qz::proto::ScheduleServiceList* list = settings.mutable_schedule_service();
            for (const Step& step : steps) {
                // A schedule removed since the last load is not ours to write; the reload
                // brings the list as it is.
                if (static_cast<std::size_t>(list->battery_test_size()) <= step.index + 1) {
                    continue;
                }
                qz::proto::BatteryTest& element =
                    *list->mutable_battery_test(static_cast<int>(step.index + 1));
                const ScheduleBatteryTest* loaded =
                    step.index < mEntries.size() ? &mEntries[step.index] : nullptr;
                ScheduleBatteryTest entry = currentSchedule(element, loaded);
                // The occurrence: the schedule's id and the start time it is due at.
                const std::int64_t id = element.id().value();
                const std::time_t due = entry.mStartTime;
                std::optional<std::time_t> startedAt;
                if (plannedAction(entry, step.now) != PassAction::None) {
                    if (const auto recorded = writes.testStarted(id, due)) {
                        startedAt = static_cast<std::time_t>(*recorded);
                    }
                }
                std::ostringstream shifts;
                switch (applyPass(entry, step.now, startedAt, shifts)) {
                case PassAction::Start:
                    if (!step.announced) {
                        out << "start test...\n";
                    }
                    if (batterytest::startIn(writes, entry.mTestType, entry.mDuration, out, audits)
                            .started()) {
                        writes.recordTestStart(id, due, step.now);
                    }
                    break;
                case PassAction::AlreadyStarted:
                    out << "schedule " << step.index << " (id " << id << "): its test due at "
                        << formatLocalTime(due) << " started at " << formatLocalTime(*startedAt)
                        << " already, not started again\n";
                    break;
                case PassAction::Move:
                case PassAction::None:
                    break;
                }
                out << shifts.str();
                if (entry.mModified && patchElement(element, step.index, entry)) {
                    changed.push_back({step.index, entry});
                }
            }
            if (changed.empty()) {
                return false;
            }
            writes.setSettings(kSettingsKey, settings);
            return true;
        });
    if (!committed) {
        // Nothing to write: the settings hold other schedules than we loaded, which the reload
        // brings. A test that started with nothing to record cannot happen: a start always
        // records its time.
        return out.str();
    }
    for (Changed& item : changed) {
        item.entry.noteWrittenBack();
        item.entry.mModified = false;
        if (item.index < mEntries.size()) {
            mEntries[item.index] = item.entry;
        }
        out << "update schedule OOB..\n";
    }
    for (const cdsapi::AuditRecord& record : audits) {
        audit::logAudited(record);
    }
    return out.str();
}

bool ScheduledBatteryTestCdsDb::patchElement(qz::proto::BatteryTest& element, std::size_t index,
                                             const ScheduleBatteryTest& entry) {
    if (!fitsSettings(entry.mStartTime) || !fitsSettings(entry.mLastScheduledTime)) {
        std::cout << "schedule " << index
                  << " has a time the settings cannot hold, not written back" << std::endl;
        return false;
    }
    element.mutable_enable()->set_value(entry.isEnabled());
    element.mutable_start_time()->set_value(static_cast<std::int32_t>(entry.mStartTime));
    element.mutable_last_scheduled_time()->set_value(
        static_cast<std::int32_t>(entry.mLastScheduledTime));
    return true;
}

bool ScheduledBatteryTestCdsDb::startBatteryTest(ScheduleBatteryTest::TestType testType,
                                                 std::uint32_t duration) {
    std::ostringstream out;
    std::vector<cdsapi::AuditRecord> audits;
    bool started = false;
    try {
        mAccessor->writeTogether("battery test start", [&](cdsapi::JointWrite& writes) {
            started = batterytest::startIn(writes, testType, duration, out, audits).started();
            return started;
        });
    } catch (const std::exception& e) {
        // Nothing was written: the action and its record commit together or not at all.
        std::cout << out.str() << "battery test not started, err: " << e.what() << std::endl;
        return false;
    }
    std::cout << out.str() << std::flush;
    for (const cdsapi::AuditRecord& record : audits) {
        audit::logAudited(record);
    }
    return started;
}

} // namespace orx::kivscheduleservice
