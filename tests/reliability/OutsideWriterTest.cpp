// The store changed by writers outside the library while the daemons' objects run on it: the
// sqlite3 shell's statement kinds, a backup restored in place, a store renamed over or deleted
// and made anew. Each change reaches the settings objects, which reload and write their status
// into the store that is at the path now.
#include "cardalarmd/tests/AlarmStoreFixture.h"
#include "cardalarmd/tests/ThresholdAlarms.h"
#include "cdsapi/StoreAdmin.h"
#include "testsupport/FdCapture.h"
#include "testsupport/RawSql.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace alarmtest {
namespace {

using namespace orx::kivpowermisc;
using Alarm = ThresholdAlarm<DeviceOverheatByCardCds>;

// What the sqlite3 shell's .restore does: the whole of `backup` copied over `path`.
void restore(const std::string& path, const std::string& backup) {
    sqlite3* to = nullptr;
    sqlite3* from = nullptr;
    sqlite3_open(path.c_str(), &to);
    sqlite3_open(backup.c_str(), &from);
    sqlite3_busy_timeout(to, 10000);
    sqlite3_backup* copy = sqlite3_backup_init(to, "main", from, "main");
    const int code = copy != nullptr ? sqlite3_backup_step(copy, -1) : SQLITE_ERROR;
    sqlite3_backup_finish(copy);
    sqlite3_close(from);
    sqlite3_close(to);
    if (code != SQLITE_DONE) {
        throw std::runtime_error("restore failed");
    }
}

class OutsideWriterTest : public AlarmStoreFixture {
protected:
    static std::string bytes(bool enabled) {
        qz::proto::toolkitStruct envelope;
        *envelope.mutable_power_misc() = Alarm::settings(enabled, Alarm::kSetting);
        return envelope.SerializeAsString();
    }
    // A copy of the store as it is now, with the alarm enabled in it.
    std::string enabledCopy() {
        const std::string copy = mStore.file("copy.db");
        testsupport::rawSql(mStore.path(), "VACUUM INTO '" + copy + "'");
        testsupport::rawSql(copy,
                            "UPDATE settings SET value = " + testsupport::sqlBlob(bytes(true)) +
                                " WHERE key = '" + kPowerMiscKey + "'");
        return copy;
    }
    std::string key() const { return std::string("'") + kPowerMiscKey + "'"; }

    struct Form {
        const char* name;
        // Brings the enabled settings into the store at the path by its own means.
        std::function<void()> enable;
        // Runs before the settings object starts (with the alarm disabled in the store).
        std::function<void()> prepare = nullptr;
    };
};

TEST_F(OutsideWriterTest, EveryFormOfChangeReachesTheSettingsAndTheStatus) {
    const std::vector<Form> forms{
        {"UPDATE",
         [this] {
             testsupport::rawSql(
                 mStore.path(), "UPDATE settings SET value = " + testsupport::sqlBlob(bytes(true)) +
                                    " WHERE key = " + key());
         }},
        {"INSERT OR REPLACE",
         [this] {
             testsupport::rawSql(mStore.path(),
                                 "INSERT OR REPLACE INTO settings (key, value) VALUES (" + key() +
                                     ", " + testsupport::sqlBlob(bytes(true)) + ")");
         }},
        {"DELETE then INSERT",
         [this] {
             testsupport::rawSql(mStore.path(), "DELETE FROM settings WHERE key = " + key());
             testsupport::rawSql(mStore.path(), "INSERT INTO settings (key, value) VALUES (" +
                                                    key() + ", " +
                                                    testsupport::sqlBlob(bytes(true)) + ")");
         }},
        {"restore of an older backup", [this] { restore(mStore.path(), mStore.file("backup.db")); },
         [this] {
             // The backup holds the alarm enabled; the store moves on to disabled after it.
             setSettings(Alarm::settings(true, Alarm::kSetting));
             testsupport::rawSql(mStore.path(), "VACUUM INTO '" + mStore.file("backup.db") + "'");
             setSettings(Alarm::settings(false, Alarm::kSetting));
         }},
        {"renamed over",
         [this] { ASSERT_EQ(std::rename(enabledCopy().c_str(), mStore.path().c_str()), 0); }},
        {"deleted and made anew",
         [this] {
             const std::string copy = enabledCopy();
             ASSERT_EQ(std::remove(mStore.path().c_str()), 0);
             testsupport::rawSql(copy, "VACUUM INTO '" + mStore.path() + "'");
         }},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        testsupport::FdCapture err(2);
        setChannel(environment(), Alarm::kMeasure, Alarm::activeMeasure());
        setSettings(Alarm::settings(false, Alarm::kSetting));
        if (form.prepare) {
            form.prepare();
        }
        DeviceOverheatByCardCds cds;
        cds.initialize();
        ASSERT_EQ(value(environment(), Alarm::kStatus), qz::CValue(false));
        // The notification thread holds the store before it changes, as a daemon's does from its
        // start: a watch returns once the thread has taken up the subscriptions made before it.
        // A process that first opens a store renamed over another while the old one's side files
        // are still beside it would read through the old log.
        cdsapi::StoreAdmin held;
        held.watch([] {});

        form.enable();
        EXPECT_TRUE(testsupport::waitFor([&] { return cds.isEnabled(); })) << err.text();
        EXPECT_TRUE(testsupport::waitFor([&] {
            return value(environment(), Alarm::kStatus) == qz::CValue(true);
        })) << err.text();
        // Later changes through the library are followed too.
        setSettings(Alarm::settings(false, Alarm::kSetting));
        EXPECT_TRUE(testsupport::waitFor([&] { return !cds.isEnabled(); })) << err.text();
    }
}

// A side file removed under the open store cannot be mended from one process: it is told once,
// with what to do, and the store stays usable for this process.
TEST_F(OutsideWriterTest, RemovedWriteAheadLogIsToldOnceWithWhatToDo) {
    setSettings(Alarm::settings(true, Alarm::kSetting));
    testsupport::FdCapture err(2);
    ASSERT_EQ(std::remove((mStore.path() + "-wal").c_str()), 0);
    for (int i = 0; i < 3; ++i) {
        setSettings(Alarm::settings(i % 2 == 0, Alarm::kSetting));
    }
    const std::string text = err.text();
    const std::string told = "its -wal file was removed while the store was open";
    EXPECT_NE(text.find(told), std::string::npos) << text;
    EXPECT_EQ(text.find(told), text.rfind(told)) << text;
    EXPECT_NE(text.find("stop every process that uses the store, then start them again"),
              std::string::npos);
}

} // namespace
} // namespace alarmtest
