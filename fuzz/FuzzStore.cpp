#include "FuzzStore.h"

#include "cdsapi/StoreAdmin.h"
#include "cdsapi/Types.h"

#include <sqlite3.h>

#include <cstdlib>
#include <stdexcept>

namespace fuzzsupport {

FuzzStore& FuzzStore::instance() {
    static FuzzStore store;
    return store;
}

FuzzStore::FuzzStore() {
    char folder[] = "/tmp/powercard-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    mPath = std::string(folder) + "/store.db";
    cdsapi::setDefaultStorePath(mPath);
    cdsapi::StoreAdmin admin(mPath);
    admin.ensureDevice(cdsapi::kNoParent, "Card", 1);
    const cdsapi::DeviceId root = admin.ensureDevice(cdsapi::kNoParent, "Root", 20);
    const cdsapi::DeviceId backup = admin.ensureDevice(root, "BackupSystem");
    const cdsapi::DeviceId bank = admin.ensureDevice(backup, "BackupSystem.PowerBank");
    admin.ensureChannel(bank, "PowerDistribution.Measure.RemainingTime", qz::CValue(300U));
    admin.ensureChannel(bank, "PowerDistribution.Measure.StateOfCharge", qz::CValue(50.0F));
    admin.ensureChannel(bank, "PowerDistribution.Action.StartTest", qz::CValue(false));
    admin.ensureChannel(bank, "PowerDistribution.Action.StartTestUntilLow", qz::CValue(false));
    admin.ensureChannel(bank, "PowerDistribution.Action.StartTestWithDuration",
                        qz::CValue(std::int32_t{0}));
    const cdsapi::DeviceId environment = admin.ensureDevice(root, "Environment");
    admin.ensureChannel(environment, "PowerDistribution.Measure.Temperature", qz::CValue(25.0F));
    const cdsapi::DeviceId outputs = admin.ensureDevice(root, "Outputs");
    const cdsapi::DeviceId output = admin.ensureDevice(outputs, "Outputs.1");
    admin.ensureChannel(output, "PowerDistribution.Measure.PercentLoad", qz::CValue(40.0F));
}

void FuzzStore::setRawSettings(const std::string& key, const std::string& bytes) {
    sqlite3* db = nullptr;
    if (sqlite3_open(mPath.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open the fuzz store");
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(
        db,
        "INSERT INTO settings (key, value, version, changed_at) VALUES (?1, ?2, 1, 0)"
        " ON CONFLICT (key) DO UPDATE SET value = excluded.value,"
        " version = version + 1",
        -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(statement, 2, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    const int code = sqlite3_step(statement);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    if (code != SQLITE_DONE) {
        throw std::runtime_error("cannot store the fuzzed settings");
    }
}

} // namespace fuzzsupport
