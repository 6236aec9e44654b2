#include "orx/logging/audit/Audit.h"

#include "testsupport/FdCapture.h"
#include "testsupport/TempStore.h"

#include <cdsapi/StoreAdmin.h>
#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace {

using namespace orx::logging::audit;

TEST(AuditTest, FilesADurableRecordAndLogsOneLine) {
    testsupport::TempStore store;
    testsupport::FdCapture err(2);
    const std::int64_t before = std::time(nullptr);
    audit_log(static_cast<Facility>(5), static_cast<Severity>(4), 0xF02500,
              "Battery test started by schedule 1", "kiv-schedule", Interface{});
    audit_log(Facility::Local0, Severity::Notice, 7, "second", "tester",
              Interface{"web", "192.0.2.1", "admin"});
    const std::int64_t after = std::time(nullptr);

    const auto records = cdsapi::StoreAdmin(store.path()).audit();
    ASSERT_EQ(records.size(), 2U);
    const cdsapi::AuditRecord& first = records[0];
    EXPECT_GE(first.time, before);
    EXPECT_LE(first.time, after);
    EXPECT_EQ(first.facility, 5);
    EXPECT_EQ(first.severity, 4);
    EXPECT_EQ(first.id, 0xF02500U);
    EXPECT_EQ(first.text, "Battery test started by schedule 1");
    EXPECT_EQ(first.source, "kiv-schedule");
    EXPECT_EQ(first.interfaceName, "");
    EXPECT_EQ(first.interfaceAddress, "");
    EXPECT_EQ(first.interfaceUser, "");
    const cdsapi::AuditRecord& second = records[1];
    EXPECT_LT(first.seq, second.seq);
    EXPECT_EQ(second.facility, 16);
    EXPECT_EQ(second.interfaceName, "web");
    EXPECT_EQ(second.interfaceAddress, "192.0.2.1");
    EXPECT_EQ(second.interfaceUser, "admin");

    const std::string text = err.text();
    EXPECT_NE(text.find("[info] [audit] "), std::string::npos) << text;
    EXPECT_NE(text.find("Battery test started by schedule 1\n"), std::string::npos) << text;
}

TEST(AuditTest, FollowsAChangedDefaultStore) {
    for (const char* text : {"into the first store", "into the second store"}) {
        testsupport::TempStore store;
        audit_log(Facility::User, Severity::Info, 1, text, "test", Interface{});
        const auto records = cdsapi::StoreAdmin(store.path()).audit();
        ASSERT_EQ(records.size(), 1U) << text;
        EXPECT_EQ(records[0].text, text);
    }
}

TEST(AuditTest, FacilityCodesOfTheConfigurationNames) {
    struct Case {
        const char* name;
        int code;
    };
    const Case cases[] = {
        {"LOG_LOCAL0", 128},
        {"LOG_LOCAL1", 136},
        {"LOG_LOCAL6", 176},
        {"LOG_LOCAL7", 184},
        {"LOG_USER", 8},
        {"LOG_AUTH", 32},
        {"LOG_LOCAL8", -1},
        {"LOG_LOCAL", -1},
        {"LOG_LOCAL00", -1},
        {"log_user", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(facilityCode(c.name), c.code) << c.name;
    }
}

} // namespace
