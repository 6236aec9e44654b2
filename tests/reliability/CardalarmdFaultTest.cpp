// Every data-store call of cardalarmd's settings objects and alarm tasks, failed once through the
// test-only fault control: the objects stay usable, the documented lines (or none) are written,
// nothing is written that the failure should have stopped, and the next load or evaluation after
// the fault is gone sets the alarm right.
#include "cardalarmd/manager/IPowerTask.h"
#include "cardalarmd/tasks/BackupTimeByCardTask.h"
#include "cardalarmd/tasks/BatteryLcmByCardTask.h"
#include "cardalarmd/tests/AlarmStoreFixture.h"
#include "cardalarmd/tests/ThresholdAlarms.h"
#include "cdsapi/testing/FaultInjector.h"
#include "testsupport/FdCapture.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace alarmtest {
namespace {

using cdsapi::testing::FaultMode;
using namespace orx::kivpowermisc;

constexpr const char* kTimeStatus = "PowerDistribution.Status.BatteryBackupTimeLowByCard";
constexpr const char* kTimeMeasure = "PowerDistribution.Measure.RemainingTime";
constexpr const char* kLcmStatus = "PowerDistribution.Status.LcmExpiredByCard";
constexpr const char* kLcmDate = "PowerDistribution.Status.LcmReplacementDate";

enum class Alarm { BackupTime, Lcm };
// When the fault is in place: during init(), during a reload after a settings change, or during
// one evaluation of the task.
enum class Stage { Init, Reload, Evaluate };

class CardalarmdFaultTest;

struct FaultCase {
    std::string name;
    Alarm alarm;
    Stage stage;
    std::string operation;
    // The name the fault matches; channel calls are matched by the channel's id.
    std::function<std::string(CardalarmdFaultTest&)> target;
    std::vector<std::string> lines; // expected standard error, each line by its fixed start
    bool statusAfter;               // the status right after the failing step
    bool recovers;                  // a later settings change or evaluation sets the alarm right
};

void PrintTo(const FaultCase& faultCase, std::ostream* out) {
    *out << faultCase.name;
}

std::int32_t now32() {
    return static_cast<std::int32_t>(std::time(nullptr));
}

class CardalarmdFaultTest : public AlarmStoreFixture,
                            public ::testing::WithParamInterface<FaultCase> {
protected:
    CardalarmdFaultTest() { cdsapi::testing::resetFaultCounts(); }
    ~CardalarmdFaultTest() override { cdsapi::testing::clearFaults(); }

    Alarm alarm() const { return GetParam().alarm; }
    const char* statusName() const { return alarm() == Alarm::Lcm ? kLcmStatus : kTimeStatus; }

public:
    std::string statusId() { return std::to_string(channelId(powerBank(), statusName())); }
    std::string measureId() { return std::to_string(channelId(powerBank(), kTimeMeasure)); }
    std::string dateId() { return std::to_string(channelId(powerBank(), kLcmDate)); }

protected:
    // Settings that keep the alarm inactive (`raised` false) or raise it. `version` makes each
    // write a change so that a reload follows.
    void writeSettings(bool raised, int version) {
        if (alarm() == Alarm::Lcm) {
            // Lifetime 0: the replacement date is the installation date.
            setSettings(lcmSettings(true, raised ? now32() - 60 - version : now32() + 86400, 0));
        } else {
            setSettings(qz::proto::PowerMiscSettings(
                ThresholdAlarm<BackupTimeByCardCds>::settings(true, raised ? 5 + version : 1)));
        }
    }
    void setMeasure(bool raised) {
        setChannel(powerBank(), kTimeMeasure, qz::CValue(std::uint32_t{raised ? 120U : 6000U}));
    }
    std::unique_ptr<IPowerTask> makeTask() {
        if (alarm() == Alarm::Lcm) {
            return std::make_unique<BatteryLcmByCardTask>();
        }
        return std::make_unique<BackupTimeByCardTask>();
    }
    static void execDue(IPowerTask& task) {
        task.setLastRunTime(std::time(nullptr) - task.interval() - 1);
        task.exec();
    }
    qz::CValue status() { return value(powerBank(), statusName()); }
    void inject() {
        cdsapi::testing::injectFault(GetParam().operation, GetParam().target(*this),
                                     FaultMode::Always);
    }
    bool linesMatch(const std::string& text) const {
        std::size_t at = 0;
        for (const std::string& line : GetParam().lines) {
            if (text.compare(at, line.size(), line) != 0) {
                return false;
            }
            const std::size_t end = text.find('\n', at);
            if (end == std::string::npos) {
                return false;
            }
            at = end + 1;
        }
        return at == text.size();
    }
};

// The channels exist from the start, so that channel faults can name them by id.
TEST_P(CardalarmdFaultTest, FailingCallIsReportedAndRecovered) {
    const FaultCase& fault = GetParam();
    setMeasure(false);
    writeSettings(false, 0);
    setChannel(powerBank(), statusName(), qz::CValue(false));
    setChannel(powerBank(), kLcmDate, qz::CValue(std::int32_t{0}));
    std::unique_ptr<IPowerTask> task;
    if (fault.stage != Stage::Init) {
        task = makeTask();
        task->init();
        ASSERT_EQ(status(), qz::CValue(false));
    }

    {
        testsupport::FdCapture err(2);
        switch (fault.stage) {
        case Stage::Init:
            writeSettings(true, 0);
            setMeasure(true);
            inject();
            task = makeTask();
            task->init();
            break;
        case Stage::Reload:
            setMeasure(true);
            inject();
            writeSettings(true, 0);
            break;
        case Stage::Evaluate:
            // The alarm is not due: the evaluation has to clear the status.
            setChannel(powerBank(), statusName(), qz::CValue(true));
            inject();
            execDue(*task);
            break;
        }
        // A reload runs on the notification thread: wait for all of its lines.
        EXPECT_TRUE(testsupport::waitFor([&] { return linesMatch(err.text()); })) << err.text();
        EXPECT_GT(cdsapi::testing::faultHits(fault.operation, fault.target(*this)), 0U);
        cdsapi::testing::clearFaults();
    }
    EXPECT_EQ(status(), qz::CValue(fault.statusAfter));

    // The task keeps going: an evaluation now either sets the alarm or, with unresolved
    // channels, silently does nothing.
    testsupport::FdCapture err(2);
    if (fault.recovers) {
        setMeasure(true);
        writeSettings(true, 1);
        EXPECT_TRUE(testsupport::waitFor([&] {
            setChannel(powerBank(), statusName(), qz::CValue(false));
            execDue(*task);
            return status() == qz::CValue(true);
        })) << err.text();
    } else {
        execDue(*task);
        EXPECT_EQ(status(), qz::CValue(false));
    }
    // A threshold task tells the end of its failures once, with their count.
    const bool toldEnd = fault.stage == Stage::Evaluate && fault.alarm == Alarm::BackupTime;
    EXPECT_EQ(err.text(), toldEnd ? "Backup time task works again after 1 failed runs\n" : "");
}

// A fault that lasts (a store that fails every evaluation) is told when it starts and when it
// ends, not at every evaluation.
class LastingFaultTest : public AlarmStoreFixture {
protected:
    ~LastingFaultTest() override { cdsapi::testing::clearFaults(); }
};

TEST_F(LastingFaultTest, LastingEvaluationFailureIsToldOnceWithItsCount) {
    setChannel(powerBank(), kTimeMeasure, qz::CValue(std::uint32_t{120}));
    setSettings(ThresholdAlarm<BackupTimeByCardCds>::settings(true, 5));
    BackupTimeByCardTask task;
    task.init();
    const auto execDue = [&task] {
        task.setLastRunTime(std::time(nullptr) - task.interval() - 1);
        task.exec();
    };
    testsupport::FdCapture err(2);
    cdsapi::testing::injectFault("getChannelCValue",
                                 std::to_string(channelId(powerBank(), kTimeMeasure)),
                                 FaultMode::Always);
    for (int i = 0; i < 5; ++i) {
        execDue();
    }
    cdsapi::testing::clearFaults();
    execDue();
    const std::string text = err.text();
    EXPECT_EQ(text.rfind("Backup time task excute exception: getChannelCValue", 0), 0U) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_NE(text.find("Backup time task works again after 5 failed runs\n"), std::string::npos)
        << text;
}

std::function<std::string(CardalarmdFaultTest&)> named(std::string name) {
    return [name](CardalarmdFaultTest&) { return name; };
}
std::function<std::string(CardalarmdFaultTest&)> statusChannel() {
    return [](CardalarmdFaultTest& test) { return test.statusId(); };
}
std::function<std::string(CardalarmdFaultTest&)> measureChannel() {
    return [](CardalarmdFaultTest& test) { return test.measureId(); };
}
std::function<std::string(CardalarmdFaultTest&)> dateChannel() {
    return [](CardalarmdFaultTest& test) { return test.dateId(); };
}

const std::vector<FaultCase>& faultCases() {
    const auto T = Alarm::BackupTime;
    const auto L = Alarm::Lcm;
    static const std::vector<FaultCase> cases{
        // Backup time threshold alarm (the four threshold alarms share this code).
        {"TimeInitSettingsRead",
         T,
         Stage::Init,
         "get",
         named(kPowerMiscKey),
         {"BackupTimeConfig load oob data fail: get: injected fault",
          "initialize backup time configuration error: load oob data fail."},
         false,
         false},
        {"TimeInitBackupSystem",
         T,
         Stage::Init,
         "getDeviceId",
         named("BackupSystem"),
         {"BackupTimeConfig device not found: ",
          "initialize backup time configuration error: device not found."},
         false,
         false},
        {"TimeInitSubscribe",
         T,
         Stage::Init,
         "subscribe",
         named(kPowerMiscKey),
         {"initialize backup time configuration error: subscribe: injected fault"},
         true,
         true},
        {"TimeInitStatusLookup",
         T,
         Stage::Init,
         "getCatchedChannelId",
         named(kTimeStatus),
         {"config backup time channel fail: "},
         false,
         true},
        {"TimeReloadSettingsRead",
         T,
         Stage::Reload,
         "get",
         named(kPowerMiscKey),
         {"BackupTimeConfig load oob data fail: ",
          "backup time config change callback error: load oob data fail."},
         false,
         true},
        {"TimeReloadPowerBank",
         T,
         Stage::Reload,
         "getDeviceId",
         named("BackupSystem.PowerBank"),
         {"BackupTimeConfig device not found: ",
          "backup time config change callback error: device not found."},
         false,
         true},
        {"TimeReloadStatusLookup",
         T,
         Stage::Reload,
         "getCatchedChannelId",
         named(kTimeStatus),
         {"config backup time channel fail: "},
         false,
         true},
        {"TimeReloadAlarmEnabled",
         T,
         Stage::Reload,
         "setChannelAlarmEnabled",
         statusChannel(),
         {"config backup time channel fail: "},
         false,
         true},
        {"TimeReloadMeasureLookup",
         T,
         Stage::Reload,
         "getCatchedChannelId",
         named(kTimeMeasure),
         {"config backup time channel fail: "},
         false,
         true},
        {"TimeReloadMeasureRead",
         T,
         Stage::Reload,
         "getChannelCValue",
         measureChannel(),
         {"config backup time channel fail: "},
         false,
         true},
        {"TimeReloadStatusWrite",
         T,
         Stage::Reload,
         "setChannelCValue",
         statusChannel(),
         {"config backup time channel fail: "},
         false,
         true},
        {"TimeEvalOpen",
         T,
         Stage::Evaluate,
         "open",
         named("BackupTimeByCard"),
         {"Backup time task excute exception: open: injected fault"},
         true,
         true},
        {"TimeEvalMeasureRead",
         T,
         Stage::Evaluate,
         "getChannelCValue",
         measureChannel(),
         {"Backup time task excute exception: "},
         true,
         true},
        {"TimeEvalStatusRead",
         T,
         Stage::Evaluate,
         "getChannelCValue",
         statusChannel(),
         {"Backup time task excute exception: "},
         true,
         true},
        {"TimeEvalStatusWrite",
         T,
         Stage::Evaluate,
         "setChannelCValue",
         statusChannel(),
         {"Backup time task excute exception: "},
         true,
         true},
        // Battery LCM alarm.
        {"LcmInitSettingsRead",
         L,
         Stage::Init,
         "get",
         named(kPowerMiscKey),
         {"load oob data fail: ", "initialize LCM configuration error: load oob data fail."},
         false,
         false},
        {"LcmInitSubscribe",
         L,
         Stage::Init,
         "subscribe",
         named(kPowerMiscKey),
         {"initialize LCM configuration error: "},
         true,
         true},
        {"LcmReloadSettingsRead",
         L,
         Stage::Reload,
         "get",
         named(kPowerMiscKey),
         {"load oob data fail: ", "lcm config change callback error: load oob data fail."},
         false,
         true},
        {"LcmReloadBackupSystem",
         L,
         Stage::Reload,
         "getDeviceId",
         named("BackupSystem"),
         {"device not found: ", "lcm config change callback error: device not found."},
         false,
         true},
        {"LcmReloadStatusLookup",
         L,
         Stage::Reload,
         "getCatchedChannelId",
         named(kLcmStatus),
         {"config lcm channel fail: "},
         false,
         true},
        {"LcmReloadAlarmEnabled",
         L,
         Stage::Reload,
         "setChannelAlarmEnabled",
         statusChannel(),
         {"config lcm channel fail: "},
         false,
         true},
        {"LcmReloadStatusWrite",
         L,
         Stage::Reload,
         "setChannelCValue",
         statusChannel(),
         {"config lcm channel fail: "},
         false,
         true},
        {"LcmReloadDateLookup",
         L,
         Stage::Reload,
         "getCatchedChannelId",
         named(kLcmDate),
         {"config end date channel fail: "},
         true,
         true},
        {"LcmReloadDateWrite",
         L,
         Stage::Reload,
         "setChannelCValue",
         dateChannel(),
         {"config end date channel fail: "},
         true,
         true},
        {"LcmEvalOpen",
         L,
         Stage::Evaluate,
         "open",
         named("BatteryLcmByCard"),
         {"lcm task excute exception: open: injected fault"},
         true,
         true},
        {"LcmEvalStatusRead",
         L,
         Stage::Evaluate,
         "getChannelCValue",
         statusChannel(),
         {"lcm task excute exception: "},
         true,
         true},
        {"LcmEvalStatusWrite",
         L,
         Stage::Evaluate,
         "setChannelCValue",
         statusChannel(),
         {"lcm task excute exception: "},
         true,
         true},
    };
    return cases;
}

INSTANTIATE_TEST_SUITE_P(CallSites, CardalarmdFaultTest, ::testing::ValuesIn(faultCases()),
                         [](const auto& param) { return param.param.name; });

} // namespace
} // namespace alarmtest
