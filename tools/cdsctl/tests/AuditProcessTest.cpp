// cdsctl audit against a store with audit records: the facility and severity by name, the id as
// batterytestd's log writes it, and the choice of records and --follow as alarm log has them.
#include "cdsctl/tests/CdsctlStoreTest.h"

#include <nlohmann/json.hpp>

#include <signal.h>

#include <ctime>

namespace {

using cdsctl_test::Args;
using std::chrono::seconds;

class AuditProcessTest : public cdsctl_test::CdsctlStoreTest {
protected:
    void append(const std::string& text, std::int64_t time, std::int32_t facility = 5,
                std::int32_t severity = 4, std::uint32_t id = 0xF02500) {
        cdsapi::StoreAdmin store(mStore.path());
        cdsapi::AuditRecord record;
        record.time = time;
        record.facility = facility;
        record.severity = severity;
        record.id = id;
        record.text = text;
        record.source = "kiv-schedule";
        store.appendAudit(record);
    }

    std::vector<std::string> lines(const Args& args) {
        Args all = {"audit"};
        all.insert(all.end(), args.begin(), args.end());
        return untimedLines(all);
    }
};

TEST_F(AuditProcessTest, NamesFacilityAndSeverityWhereKnownAndTheIdInHex) {
    struct Case {
        std::int32_t facility;
        std::int32_t severity;
        std::uint32_t id;
        std::string expected;
    };
    const Case cases[] = {
        {5, 4, 0xF02500, "[facility syslog, severity warning, id 0xf02500, source kiv-schedule]"},
        {1, 6, 7, "[facility user, severity info, id 0x7, source kiv-schedule]"},
        {19, 0, 0, "[facility local3, severity emerg, id 0x0, source kiv-schedule]"},
        // Numbers that no syslog facility or severity has stay numbers.
        {12, 9, 0xFFFFFFFF, "[facility 12, severity 9, id 0xffffffff, source kiv-schedule]"},
        {-1, -1, 1, "[facility -1, severity -1, id 0x1, source kiv-schedule]"},
    };
    for (const Case& c : cases) {
        append("record", 1700000000, c.facility, c.severity, c.id);
    }
    const auto out = lines({});
    ASSERT_EQ(out.size(), std::size(cases));
    for (std::size_t i = 0; i != out.size(); ++i) {
        EXPECT_EQ(out[i], "record " + cases[i].expected);
    }
}

TEST_F(AuditProcessTest, SinceUntilAndLastChooseAsAlarmLogDoes) {
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    for (const char* text : {"one", "two", "three"}) {
        append(text, now - 3600);
    }
    append("four", now);
    const std::string tail =
        " [facility syslog, severity warning, id 0xf02500, source kiv-schedule]";
    const auto named = [&](std::vector<std::string> texts) {
        for (auto& text : texts) {
            text += tail;
        }
        return texts;
    };
    const std::string halfHourAgo = std::to_string(now - 1800);
    EXPECT_EQ(lines({"-n", "2"}), named({"three", "four"}));
    EXPECT_EQ(lines({"-n", "0"}), named({}));
    EXPECT_EQ(lines({"-n1"}), named({"four"}));
    EXPECT_EQ(lines({"--since", halfHourAgo}), named({"four"}));
    EXPECT_EQ(lines({"--until", halfHourAgo, "-n", "2"}), named({"two", "three"}));
    EXPECT_EQ(lines({"--since", "2000-01-01", "--until", halfHourAgo}),
              named({"one", "two", "three"}));

    const auto json = cdsctl({"audit", "--json", "-n", "1"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto records = nlohmann::json::parse(json.out);
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0]["text"], "four");

    for (const Args& bad : {Args{"-n", "x"}, Args{"-n", "-1"}, Args{"--since", "yesterday"}}) {
        Args args = {"audit"};
        args.insert(args.end(), bad.begin(), bad.end());
        EXPECT_EQ(cdsctl(args).status, 1) << bad[0] << ' ' << bad[1];
    }
    EXPECT_EQ(cdsctl({"audit", "--follow", "--until", "1"}).status, 2);
}

TEST_F(AuditProcessTest, FollowPrintsNewRecordsUntilASignal) {
    append("before", 1700000000);
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        Args args = {"--store", mStore.path(), "audit", "--follow", "-n", "1"};
        if (json) {
            args.push_back("--json");
        }
        testsupport::Process follow(CDSCTL_PATH, args);
        ASSERT_TRUE(follow.waitForErr("following", seconds(30))) << follow.err();
        const std::string text = json ? "new as JSON" : "new as text";
        append(text, std::time(nullptr));
        EXPECT_TRUE(follow.waitForOut(text, seconds(30))) << follow.out();
        follow.signal(SIGTERM);
        EXPECT_EQ(follow.wait(seconds(30)), 0) << follow.err();
        std::istringstream out(follow.out());
        std::vector<std::string> got;
        for (std::string line; std::getline(out, line);) {
            got.push_back(line);
        }
        // The last one before (the text one's new record, for the second run), then the new one.
        ASSERT_EQ(got.size(), 2U) << follow.out();
        if (json) {
            EXPECT_EQ(nlohmann::json::parse(got[0])["text"], "new as text");
            EXPECT_EQ(nlohmann::json::parse(got[1])["text"], text);
        } else {
            EXPECT_NE(got[0].find(" before ["), std::string::npos) << got[0];
        }
    }
}

} // namespace
