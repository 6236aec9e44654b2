// settings export from one card and import into another, as an operator rolls settings out to a
// fleet; settings set's account of what it stored.
#include "cdsctl/tests/CdsctlStoreTest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

using cdsctl_test::Args;
using cdsctl_test::CdsctlStoreTest;

class SettingsExportTest : public CdsctlStoreTest {
protected:
    // The built cdsctl on the second card.
    testsupport::RunResult other(const Args& args, const std::string& input = {}) {
        Args all = {"--store", mOther.path()};
        all.insert(all.end(), args.begin(), args.end());
        return testsupport::run(CDSCTL_PATH, all, input, cdsctl_test::kRunDeadline);
    }

    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    testsupport::TempStore mOther;
};

TEST_F(SettingsExportTest, AnExportImportsIntoAnotherCardKeepingItsBattery) {
    seedExamples();
    for (const char* name : {"device.json", "settings.json"}) {
        ASSERT_EQ(other({"seed", cdsctl_test::kExamples + "/" + name}).status, 0);
    }
    // The first card's operator settings; the second card's own battery.
    ASSERT_EQ(cdsctl({"alarm", "set", "overheat", "55.5"}).status, 0);
    ASSERT_EQ(cdsctl({"alarm", "set", "capacity", "--disable"}).status, 0);
    ASSERT_EQ(other({"lcm", "set", "--installed", "2026-06-01", "--lifetime", "36"}).status, 0);
    const std::string battery = other({"lcm"}).out;

    const std::string file = mStore.file("fleet.json");
    const auto exported = cdsctl({"settings", "export", file});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(cdsctl({"settings", "export"}).out, readFile(file));

    const std::string before = other({"settings", "get", "KIV_POWER_MISC"}).out;
    const auto dry = other({"settings", "import", file, "--dry-run"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out, "KIV_POWER_MISC would change: overheat threshold 45 °C -> 55.5 °C\n"
                       "KIV_POWER_MISC would change: capacity enabled true -> false\n"
                       "KIV_SCHEDULE_SERVICE: no change\n");
    EXPECT_EQ(other({"settings", "get", "KIV_POWER_MISC"}).out, before);

    const auto applied = other({"settings", "import", file});
    ASSERT_EQ(applied.status, 0) << applied.err;
    EXPECT_EQ(applied.out, "KIV_POWER_MISC changed: overheat threshold 45 °C -> 55.5 °C\n"
                           "KIV_POWER_MISC changed: capacity enabled true -> false\n"
                           "KIV_SCHEDULE_SERVICE: no change\n");
    EXPECT_EQ(other({"alarm", "list", "--json"}).out, cdsctl({"alarm", "list", "--json"}).out);
    EXPECT_EQ(other({"lcm"}).out, battery);
    EXPECT_EQ(other({"settings", "import", file}).out,
              "KIV_POWER_MISC: no change\nKIV_SCHEDULE_SERVICE: no change\n");

    // Not an export: refused, nothing written.
    const auto refused = other({"settings", "import", "-"}, R"({"power_misc": {}})");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err.rfind("cdsctl: not a settings export", 0), 0U) << refused.err;
    EXPECT_EQ(other({"lcm"}).out, battery);
}

TEST_F(SettingsExportTest, SettingsSetSaysWhatItStored) {
    ASSERT_EQ(cdsctl({"seed", cdsctl_test::kExamples + "/device.json"}).status, 0);
    const std::string record = R"({"power_misc": {"device_overheated": {"threshold": {"value": )";
    const auto first = cdsctl({"settings", "set", "KIV_POWER_MISC"}, record + "6000}}}}");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "settings KIV_POWER_MISC stored, version 1: new record\n");
    const auto second = cdsctl({"settings", "set", "KIV_POWER_MISC"}, record + "5550}}}}");
    EXPECT_EQ(second.out, "settings KIV_POWER_MISC stored, version 2: overheat threshold 60 °C "
                          "-> 55.5 °C\n");
    const auto again = cdsctl({"settings", "set", "KIV_POWER_MISC"}, record + "5550}}}}");
    EXPECT_EQ(again.out.rfind("settings KIV_POWER_MISC stored, version ", 0), 0U) << again.out;
    EXPECT_NE(again.out.find(": no field changed\n"), std::string::npos) << again.out;
}

} // namespace
