#pragma once

#include "cdsapi/CdsAccessor.h"
#include "cdsapi/StoreAdmin.h"
#include "qz/CValue.h"
#include "qz/proto/messages.pb.h"
#include "testsupport/TempStore.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace batterytestd_test {

constexpr const char* kScheduleKey = "KIV_SCHEDULE_SERVICE";
constexpr const char* kStartTest = "PowerDistribution.Action.StartTest";
constexpr const char* kStartTestUntilLow = "PowerDistribution.Action.StartTestUntilLow";
constexpr const char* kStartTestWithDuration = "PowerDistribution.Action.StartTestWithDuration";
constexpr std::int32_t kWeek = 7 * 24 * 60 * 60;

// One schedule as the settings hold it.
struct Schedule {
    bool enabled = true;
    std::int32_t recurrence = 1; // EveryWeek
    std::int32_t testType = 0;   // QuickTest
    std::int32_t duration = 0;
    std::optional<std::int32_t> startTime = 0;
    std::int32_t lastScheduledTime = 0;
};

// The element for `schedule`, with id 7.
qz::proto::BatteryTest toElement(const Schedule& schedule);

// A temporary store (the default one of this process and of the processes it starts) with the
// card's example device tree (testsupport::seedExampleDevice), its three action channels empty;
// without the backup system on request.
class SeededStore {
public:
    explicit SeededStore(bool withBackupSystem = true);

    const std::string& path() const { return mTemp.path(); }
    cdsapi::StoreAdmin& admin() { return mAdmin; }

    // Stores the settings list: a first element the daemon never reads, then `schedules`, with
    // the ids 7, 8 and on (as cdsctl gives each schedule an id of its own).
    void writeSchedules(const std::vector<Schedule>& schedules);
    // Stores the elements exactly as given.
    void writeElements(const std::vector<qz::proto::BatteryTest>& elements);
    void writeSettings(const qz::proto::toolkitStruct& settings);
    // Stores bytes that do not parse as a settings record, behind every client's back.
    void corruptSchedules();
    qz::proto::toolkitStruct readSettings();
    // Element `index` of the stored list.
    qz::proto::BatteryTest element(int index);

    qz::CValue action(const std::string& channel);
    // From now on every write of an action channel is counted, by a trigger in the store itself:
    // writes of the same value, and writes by other processes, count too.
    void countActionWrites();
    // Writes counted since countActionWrites(), of one channel or (empty name) of all three.
    std::size_t actionWrites(const std::string& channel = {});
    std::size_t auditCount() { return mAdmin.audit().size(); }

private:
    testsupport::TempStore mTemp;
    cdsapi::StoreAdmin mAdmin;
    cdsapi::CdsAccessor mWriter;
    cdsapi::DeviceId mPowerBank = cdsapi::kInvalidId;
};

} // namespace batterytestd_test
