#include "store/ScheduledBatteryTestCdsDb.h"

#include "schedule/Calendar.h"

#include "orx/common/Memory.h"
#include "orx/logging/audit/Audit.h"
#include "qz/CValue.h"

#include <iostream>
#include <stdexcept>

namespace orx::kivscheduleservice {
namespace {

namespace audit = orx::logging::audit;

constexpr cdsapi::DeviceId kParentDeviceId = 20;
constexpr const char* kBackupSystem = "BackupSystem";
constexpr const char* kPowerBank = "BackupSystem.PowerBank";
constexpr audit::Facility kAuditFacility = audit::Facility::Syslog;  // 5
constexpr audit::Severity kAuditSeverity = audit::Severity::Warning; // 4
constexpr std::uint32_t kAuditId = 0xF02500;
constexpr const char* kAuditSource = "kiv-schedule";

// How each test type is started.
struct Action {
    ScheduleBatteryTest::TestType testType;
    const char* channel;
    bool withDuration; // the duration as a 32-bit integer; otherwise the boolean false
};

constexpr Action kActions[] = {
    {ScheduleBatteryTest::QuickTest, "PowerDistribution.Action.StartTest", false},
    {ScheduleBatteryTest::TestUntilLow, "PowerDistribution.Action.StartTestUntilLow", false},
    {ScheduleBatteryTest::TestWithDuration, "PowerDistribution.Action.StartTestWithDuration", true},
};

const Action* findAction(ScheduleBatteryTest::TestType testType) {
    for (const Action& action : kActions) {
        if (action.testType == testType) {
            return &action;
        }
    }
    return nullptr;
}

ScheduleBatteryTest makeEntry(const qz::proto::BatteryTest& element) {
    return ScheduleBatteryTest(
        element.enable().value(),
        static_cast<ScheduleBatteryTest::Recurrence>(element.recurrence().value()),
        static_cast<ScheduleBatteryTest::TestType>(element.test_type().value()),
        static_cast<std::time_t>(element.start_time().value()),
        static_cast<std::time_t>(element.last_scheduled_time().value()),
        static_cast<std::uint32_t>(element.duration().value()));
}

// Whether `element` is still the schedule that `entry` was loaded from (or last written to).
bool holdsSchedule(const qz::proto::BatteryTest& element, const ScheduleBatteryTest& entry) {
    return element.enable().value() == entry.mSettingsEnabled &&
           element.start_time().value() == entry.mSettingsStartTime &&
           element.recurrence().value() == static_cast<std::int32_t>(entry.mRecurrence) &&
           element.test_type().value() == static_cast<std::int32_t>(entry.mTestType) &&
           element.duration().value() == static_cast<std::int32_t>(entry.mDuration);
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
    load();
}

void ScheduledBatteryTestCdsDb::onSettingsChanged(const std::string& /*key*/) {
    load();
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
            const qz::proto::BatteryTest& element = list.battery_test(i);
            const auto index = static_cast<std::size_t>(i - 1);
            // A change that is not written back yet (a started test moved on) survives a reload
            // that left its schedule as it was: the test is never started a second time.
            if (index < mEntries.size() && mEntries[index].mModified &&
                holdsSchedule(element, mEntries[index])) {
                entries.push_back(mEntries[index]);
            } else {
                entries.push_back(makeEntry(element));
            }
        }
    }
    mEntries = std::move(entries);
}

std::size_t ScheduledBatteryTestCdsDb::size() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mEntries.size();
}

ScheduledBatteryTestCdsDb::LockedEntry ScheduledBatteryTestCdsDb::lockEntry(std::size_t index) {
    std::unique_lock<std::mutex> lock(mMutex);
    ScheduleBatteryTest& entry = mEntries.at(index);
    return LockedEntry(std::move(lock), entry);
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
        patched = patchElement(settings, index, entry);
        return patched;
    });
    if (patched) {
        entry.noteWrittenBack();
    }
    return patched;
}

std::vector<std::size_t> ScheduledBatteryTestCdsDb::writeBackModified() {
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<std::size_t> handled;
    for (std::size_t i = 0; i != mEntries.size(); ++i) {
        if (mEntries[i].mModified) {
            handled.push_back(i);
        }
    }
    if (handled.empty()) {
        return handled;
    }
    // One transaction for all: nobody's change can come between the read and the write, and
    // many moves cost one write of the record.
    std::vector<std::size_t> written;
    mAccessor->oob().update(kSettingsKey, [&](qz::proto::toolkitStruct& settings) {
        written.clear();
        for (std::size_t index : handled) {
            if (patchElement(settings, index, mEntries[index])) {
                written.push_back(index);
            }
        }
        return !written.empty();
    });
    for (std::size_t index : written) {
        mEntries[index].noteWrittenBack();
    }
    // Refused ones too: the settings hold another schedule now, which the reload brings.
    for (std::size_t index : handled) {
        mEntries[index].mModified = false;
    }
    return handled;
}

std::size_t ScheduledBatteryTestCdsDb::firstModified() {
    std::lock_guard<std::mutex> lock(mMutex);
    std::size_t index = 0;
    while (index != mEntries.size() && !mEntries[index].mModified) {
        ++index;
    }
    return index;
}

bool ScheduledBatteryTestCdsDb::patchElement(qz::proto::toolkitStruct& settings, std::size_t index,
                                             const ScheduleBatteryTest& entry) {
    qz::proto::ScheduleServiceList* list = settings.mutable_schedule_service();
    if (static_cast<std::size_t>(list->battery_test_size()) <= index + 1) {
        return false;
    }
    qz::proto::BatteryTest* element = list->mutable_battery_test(static_cast<int>(index + 1));
    if (!holdsSchedule(*element, entry)) {
        std::cout << "schedule " << index << " changed in the settings, not written back"
                  << std::endl;
        return false;
    }
    if (!fitsSettings(entry.mStartTime) || !fitsSettings(entry.mLastScheduledTime)) {
        std::cout << "schedule " << index
                  << " has a time the settings cannot hold, not written back" << std::endl;
        return false;
    }
    element->mutable_enable()->set_value(entry.isEnabled());
    element->mutable_start_time()->set_value(static_cast<std::int32_t>(entry.mStartTime));
    element->mutable_last_scheduled_time()->set_value(
        static_cast<std::int32_t>(entry.mLastScheduledTime));
    return true;
}

bool ScheduledBatteryTestCdsDb::startBatteryTest(ScheduleBatteryTest::TestType testType,
                                                 std::uint32_t duration) {
    try {
        cdsapi::InBandAccessor& inBand = mAccessor->inBand();
        const cdsapi::DeviceId backupSystemId = inBand.getDeviceId(kParentDeviceId, kBackupSystem);
        const cdsapi::DeviceId powerBankId = inBand.getDeviceId(backupSystemId, kPowerBank);
        const Action* action = findAction(testType);
        if (action == nullptr) {
            return false;
        }
        const cdsapi::ChannelId channelId =
            mAccessor->inBand().getChannelId(powerBankId, action->channel);
        const qz::CValue value = action->withDuration
                                     ? qz::CValue(static_cast<std::int32_t>(duration))
                                     : qz::CValue(false);
        mAccessor->inBand().setChannelCValue(channelId, value);
    } catch (const std::exception& e) {
        std::cout << "getDeviceId/getChannelId failed, err: " << e.what() << std::endl;
        return false;
    }

    const std::string text = std::string("Start Battery Test: test-type=") +
                             ScheduleBatteryTest::testTypeName(testType) +
                             "; duration=" + std::to_string(duration);
    std::cout << text << std::endl;
    try {
        audit::audit_log(kAuditFacility, kAuditSeverity, kAuditId, text, kAuditSource,
                         audit::Interface{});
    } catch (const std::exception& e) {
        // The test has started: the schedule must still move on, or the next pass starts it again.
        std::cout << "audit_log failed, err: " << e.what() << std::endl;
        return false;
    }
    return true;
}

} // namespace orx::kivscheduleservice
