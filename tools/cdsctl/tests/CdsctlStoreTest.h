#pragma once

#include "cdsapi/StoreAdmin.h"
#include "testsupport/Process.h"
#include "testsupport/TempStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace cdsctl_test {

using Args = std::vector<std::string>;

inline const std::string kExamples = CDSCTL_EXAMPLES_DIR;
inline const std::string kTemperature = "20/Environment:PowerDistribution.Measure.Temperature";
inline const std::string kStatus = "2:PowerDistribution.Status.OperatingStatus";

// How long one run of cdsctl may take: a record of a few hundred kilobytes checked under
// ThreadSanitizer on a busy machine takes tens of seconds.
constexpr std::chrono::seconds kRunDeadline{120};

// The built cdsctl against a temporary store.
class CdsctlStoreTest : public ::testing::Test {
protected:
    testsupport::RunResult cdsctl(const Args& args, const std::string& input = {}) {
        return cdsctlAt(mStore.path(), args, input);
    }
    // The built cdsctl against the store at `store` (--store), which need not be one.
    static testsupport::RunResult cdsctlAt(const std::string& store, const Args& args,
                                           const std::string& input = {}) {
        Args all = {"--store", store};
        all.insert(all.end(), args.begin(), args.end());
        return testsupport::run(CDSCTL_PATH, all, input, kRunDeadline);
    }

    // The lines that `args` prints without their local time stamp ("YYYY-MM-DD HH:MM:SS "), for
    // the log commands (alarm log, audit).
    std::vector<std::string> untimedLines(const Args& args) {
        const auto result = cdsctl(args);
        EXPECT_EQ(result.status, 0) << result.err;
        std::vector<std::string> out;
        std::istringstream stream(result.out);
        for (std::string line; std::getline(stream, line);) {
            out.push_back(line.size() > 20 ? line.substr(20) : "short line: " + line);
        }
        return out;
    }

    void seedExamples() {
        for (const char* name : {"device.json", "settings.json"}) {
            const auto result = cdsctl({"seed", kExamples + "/" + name});
            ASSERT_EQ(result.status, 0) << result.err;
        }
    }

    // Everything a command could have written, change times and UUIDs included.
    std::string dump() {
        cdsapi::StoreAdmin store(mStore.path());
        std::ostringstream out;
        for (const auto& d : store.devices()) {
            out << "device " << d.id << ' ' << d.parentId << ' ' << d.name << ' '
                << d.uuid.toString() << '\n';
        }
        for (const auto& c : store.channels()) {
            out << "channel " << c.id << ' ' << c.deviceId << ' ' << c.name << ' ' << c.value.kind()
                << ' ' << c.value.toString() << ' ' << c.alarmEnabled << ' ' << c.changedAt << '\n';
        }
        for (const auto& key : store.settingsKeys()) {
            out << "settings " << key << ' ' << store.settingsBytes(key).value_or("?") << '\n';
        }
        out << "audit " << store.audit().size() << '\n';
        return out.str();
    }

    std::string writeFile(const std::string& name, const std::string& content) {
        const std::string path = mStore.file(name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    testsupport::TempStore mStore;
};

} // namespace cdsctl_test
