// The built cdsctl against temporary stores: what an operator sees, and what is left in the store.
#include "cardforms/SettingsJson.h"
#include "cardforms/StoreDiff.h"
#include "cardforms/WatchEvent.h"
#include "cdsapi/CdsAccessor.h"
#include "cdsapi/StoreAdmin.h"
#include "cdsapi/Types.h"
#include "cdsctl/tests/CdsctlStoreTest.h"
#include "qz/Limits.h"
#include "testsupport/Process.h"
#include "testsupport/RawSql.h"
#include "testsupport/TempStore.h"
#include "testsupport/WaitFor.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using cdsctl_test::Args;
using cdsctl_test::kExamples;
using cdsctl_test::kStatus;
using cdsctl_test::kTemperature;
using std::chrono::seconds;

class CdsctlProcessTest : public cdsctl_test::CdsctlStoreTest {};

TEST_F(CdsctlProcessTest, SeedingTwiceGivesTheSameStore) {
    seedExamples();
    const std::string first = dump();
    EXPECT_NE(first.find("BackupSystem.PowerBank"), std::string::npos);

    const auto again = cdsctl({"seed", kExamples + "/device.json"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("(0 changes)"), std::string::npos) << again.out;
    ASSERT_EQ(cdsctl({"seed", kExamples + "/settings.json"}).status, 0);
    EXPECT_EQ(dump(), first);

    // The fixture's values rule: a changed channel is put back.
    ASSERT_EQ(cdsctl({"set", kTemperature, "50"}).status, 0);
    ASSERT_EQ(cdsctl({"seed", kExamples + "/device.json"}).status, 0);
    EXPECT_EQ(cdsctl({"get", kTemperature}).out, "25\n");
}

TEST_F(CdsctlProcessTest, SeedReadsStandardInput) {
    const auto result =
        cdsctl({"seed", "-"}, R"({"devices":[{"id":7,"name":"D","channels":{"C":{"int32":-1}}}]})");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(cdsctl({"get", "7:C"}).out, "-1\n");
}

TEST_F(CdsctlProcessTest, GetPrintsTheValueAlone) {
    seedExamples();
    const std::pair<std::string, std::string> cases[] = {
        {kStatus, "15\n"},
        {kTemperature, "25\n"},
        {"20/BackupSystem/BackupSystem.PowerBank:PowerDistribution.Measure.StateOfCharge", "80\n"},
        {"20/BackupSystem/BackupSystem.PowerBank:PowerDistribution.Action.StartTest", "false\n"},
        {"20/BackupSystem/BackupSystem.PowerBank:PowerDistribution.Action.StartTestWithDuration",
         "0\n"},
        {"20/Outputs/Outputs.1:PowerDistribution.Measure.PercentLoad", "40\n"},
    };
    for (const auto& [ref, expected] : cases) {
        SCOPED_TRACE(ref);
        const auto result = cdsctl({"get", ref});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, expected);
    }
}

TEST_F(CdsctlProcessTest, SetThenGetGivesTheValueBackInEachKind) {
    seedExamples();
    struct Case {
        std::string ref;
        Args extra;
        std::string value;
        qz::CValue::Kind kind;
    };
    const Case cases[] = {
        {kStatus, {}, "16", qz::CValue::UInt32}, // keeps the channel's kind
        {kTemperature, {}, "45.5", qz::CValue::Float},
        {kTemperature, {}, "-0.1", qz::CValue::Float},
        {"1:B", {"--create", "--kind", "bool"}, "true", qz::CValue::Boolean},
        {"1:I", {"--create", "--kind", "int32"}, "-2147483648", qz::CValue::Int32},
        {"1:U", {"--create", "--kind=uint32"}, "4294967295", qz::CValue::UInt32},
        {"1:F", {"--create", "--kind", "float"}, "0.1", qz::CValue::Float},
        {"1:I", {"--kind", "float"}, "2.5", qz::CValue::Float}, // --kind changes the kind
    };
    cdsapi::StoreAdmin store(mStore.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ref + " " + c.value);
        Args args = {"set", c.ref, c.value};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const bool created = std::find(c.extra.begin(), c.extra.end(), "--create") != c.extra.end();
        const auto set = cdsctl(args);
        ASSERT_EQ(set.status, 0) << set.err;
        // What was written, as alarm set confirms its edit.
        EXPECT_EQ(set.out, std::string(created ? "created " : "") + c.ref + " = " + c.value + " (" +
                               qz::CValue::kindName(c.kind) + ")\n");
        EXPECT_EQ(cdsctl({"get", c.ref}).out, c.value + "\n");
        const auto channels = store.channels();
        const std::string name = c.ref.substr(c.ref.find(':') + 1);
        const auto it = std::find_if(channels.begin(), channels.end(),
                                     [&](const auto& channel) { return channel.name == name; });
        ASSERT_NE(it, channels.end());
        EXPECT_EQ(it->value.kind(), c.kind);
    }
}

TEST_F(CdsctlProcessTest, BadInputExitsWithOneAndWritesNothing) {
    seedExamples();
    const std::string notRecord = "\xff\xff\xff";
    struct Case {
        Args args;
        std::string input;
        std::string error;
    };
    const Case cases[] = {
        {{"get", "3:X"}, "", "no device 3"},
        {{"get", "20/Nope:X"}, "", "no device \"Nope\" below 20"},
        {{"get", "2:Nope"}, "", "no channel \"Nope\" on device 2"},
        {{"get", "2"}, "", "invalid channel reference"},
        {{"set", kStatus, "-1"}, "", "invalid uint32 value \"-1\""},
        {{"set", kStatus, "16", "--kind", "double"}, "", "invalid kind \"double\""},
        {{"set", kTemperature, "hot"}, "", "invalid float value \"hot\""},
        {{"set", "2:New", "1"}, "", "(--create makes it)"},
        {{"set", "2:New", "1", "--create"}, "", "give --kind to create it"},
        {{"set", "3:New", "1", "--create", "--kind", "int32"}, "", "no device 3"},
        {{"ls", "20/Nope"}, "", "no device \"Nope\" below 20"},
        {{"settings", "get", "NOPE"}, "", "no settings record NOPE"},
        {{"settings", "set", "KIV_POWER_MISC"}, "{bad", "invalid settings JSON"},
        {{"settings", "set", "KIV_POWER_MISC", "-"},
         R"({"power_misc":{"overheat":{}}})",
         "invalid settings JSON"},
        {{"settings", "set", "KIV_POWER_MISC", "--binary"}, notRecord, "invalid settings record"},
        {{"settings", "set", "KIV_POWER_MISC", "/nonexistent/settings.json"}, "", "cannot read"},
        {{"seed", "/nonexistent/fixture.json"}, "", "cannot read"},
        {{"seed", "-"}, "not json", "invalid JSON"},
        // Faults at the end of a fixture stop the devices and settings before them too.
        {{"seed", "-"},
         R"({"devices":[{"id":9,"name":"New","channels":{"C":{"int32":1}}},)"
         R"({"id":10,"name":"Bad","channels":{"C":{"int32":1.5}}}]})",
         "devices[1].channels.C: invalid int32 value 1.5"},
        {{"seed", "-"},
         R"({"devices":[{"id":9,"name":"New"}],"settings":{"K":{"power_misc":{"x":1}}}})",
         "settings.K: invalid settings JSON"},
        {{"seed", "-"},
         R"({"devices":[{"id":9,"name":"New"},{"id":2,"name":"Other"}]})",
         "device id 2 (\"Other\") is already the device \"PowerDistribution\""},
    };
    const std::string before = dump();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        const auto result = cdsctl(c.args, c.input);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("cdsctl: ", 0), 0U) << result.err;
        EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(dump(), before);
    }
}

// An argument, option, path or file content of any length is quoted back as its beginning and
// its length, so that one mistyped paste cannot flood the terminal or a log.
TEST_F(CdsctlProcessTest, LongInputIsQuotedBackAsItsBeginningAndLength) {
    seedExamples();
    const std::string x(100000, 'x');
    const std::string name = "{\"devices\":[{\"name\":\"" + x + "\"";
    const struct Case {
        Args args;
        std::string input;
    } cases[] = {
        {{x}, ""},
        {{"help", x}, ""},
        {{"--" + x}, ""},
        {{"--store", "/tmp/" + x, "status"}, ""},
        {{"get", x}, ""},
        {{"get", "2:" + x}, ""},
        {{"ls", "20/" + x}, ""},
        {{"get", kTemperature, x}, ""},
        {{"get", kTemperature, "--" + x}, ""},
        {{"set", kTemperature, x}, ""},
        {{"set", kStatus, "16", "--kind", x}, ""},
        {{"set", "2:" + x, "1"}, ""},
        {{"settings", x}, ""},
        {{"settings", "get", x}, ""},
        {{"settings", "set", "KIV_POWER_MISC", "--if-version", x}, "{}"},
        {{"settings", "set", "KIV_POWER_MISC", "/tmp/" + x}, ""},
        {{"seed", "/tmp/" + x}, ""},
        {{"--store", "/tmp/" + x, "seed", kExamples + "/device.json"}, ""},
        {{"seed", "-"}, "{\"devices\":[{\"name\":\"/" + x + "\"}]}"},
        {{"seed", "-"}, name + ",\"channels\":{\"" + x + "\":{\"int32\":1.5}}}]}"},
        {{"seed", "-"}, name + ",\"channels\":{\"C\":{\"int32\":\"" + x + "\"}}}]}"},
        {{"seed", "-"}, name + ",\"channels\":\"" + x + "\"}]}"},
        {{"alarm", x}, ""},
        {{"alarm", "set", x, "5"}, ""},
        {{"alarm", "set", "overheat", x}, ""},
        {{"lcm", "set", "--installed", x}, ""},
        {{"lcm", "set", "--lifetime", x}, ""},
        {{"schedule", x}, ""},
        {{"schedule", "add", "--start", x}, ""},
        {{"schedule", "add", "--start", "2099-01-01 10:00", "--type", x}, ""},
        {{"schedule", "add", "--start", "2099-01-01 10:00", "--recurrence", x}, ""},
        {{"schedule", "add", "--start", "2099-01-01 10:00", "--type", "duration", "--duration", x},
         ""},
        {{"schedule", "enable", x}, ""},
        {{"schedule", "enable", "id:" + x}, ""},
        {{"test", x}, ""},
        {{"test", "start", x}, ""},
        {{"test", "start", "duration", x}, ""},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const auto& arg : c.args) {
            trace += " " + arg.substr(0, 20);
        }
        SCOPED_TRACE(trace);
        const auto result = cdsctl(c.args, c.input);
        EXPECT_NE(result.status, 0);
        const std::string line = result.err.substr(0, result.err.find('\n'));
        EXPECT_LT(line.size(), 300U) << line.substr(0, 300);
        EXPECT_NE(line.find(std::string(50, 'x') + "..."), std::string::npos)
            << line.substr(0, 300);
        EXPECT_NE(line.find(" characters)"), std::string::npos) << line.substr(0, 300);
    }
}

TEST_F(CdsctlProcessTest, UsageErrorsExitWithTwoAndShowTheUsage) {
    seedExamples();
    const Args cases[] = {
        {},
        {"--colour"},
        {"--store"},
        {"get"},
        {"get", kStatus, "extra"},
        {"set", kStatus},
        {"set", kStatus, "16", "--colour", "red"},
        {"set", kStatus, "16", "--kind"},
        {"set", kStatus, "16", "--create", "--create"},
        {"ls", "2", "20"},
        {"seed"},
        {"settings"},
        {"settings", "frob"},
        {"settings", "get"},
        {"settings", "set", "K", "a.json", "b.json"},
        {"settings", "set", "K", "--if-version"},
        {"settings", "set", "K", "--if-version", "-1"},
        {"settings", "set", "K", "--if-version=+3"},
        {"settings", "set", "K", "--if-version="},
        {"settings", "set", "K", "--if-version", "1.5"},
        {"settings", "set", "K", "--if-version", "0x10"},
        {"settings", "set", "K", "--if-version", " 5"},
        {"settings", "set", "K", "--if-version", "9223372036854775808"},
        {"settings", "get", "K", "--if-version", "3"},
        {"settings", "version"},
        {"settings", "version", "K", "L"},
        {"watch", "now"},
        {"audit", "--xml"},
        {"metrics", "now"},
        {"metrics", "--json"},
    };
    const std::string before = dump();
    for (const auto& args : cases) {
        std::string text;
        for (const auto& arg : args) {
            text += arg + " ";
        }
        SCOPED_TRACE(text);
        // No --store: a usage error comes before the store is chosen or opened.
        const auto result = testsupport::run(CDSCTL_PATH, args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("usage: cdsctl"), std::string::npos) << result.err;
    }
    EXPECT_EQ(dump(), before);
    const auto help = testsupport::run(CDSCTL_PATH, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: cdsctl"), std::string::npos);
}

// A mistyped command or subcommand is answered with the nearest names in one line, not the whole
// usage; hidden commands are never offered.
TEST_F(CdsctlProcessTest, MistypedCommandSaysTheNearestNames) {
    const std::pair<Args, std::string> cases[] = {
        {{"stauts"}, "unknown command \"stauts\"; did you mean status?"},
        {{"schedul", "list"}, "unknown command \"schedul\"; did you mean schedule?"},
        {{"lc"}, "unknown command \"lc\"; did you mean ls or lcm?"},
        {{"help", "aduit"}, "unknown command \"aduit\"; did you mean audit?"},
        {{"frobnicate"}, "unknown command \"frobnicate\"; cdsctl --help lists the commands"},
        {{"_complete"}, "unknown command \"_complete\"; cdsctl --help lists the commands"},
        {{"schedule", "lst"}, "unknown schedule command \"lst\"; did you mean list?"},
        {{"alarm", "lgo"}, "unknown alarm command \"lgo\"; did you mean log?"},
        {{"lcm", "sett"}, "unknown lcm command \"sett\"; did you mean set?"},
        {{"settings", "versoin"}, "unknown settings command \"versoin\"; did you mean version?"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(args[0]);
        const auto result = testsupport::run(CDSCTL_PATH, args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "cdsctl: " + message + "\n");
    }
}

TEST_F(CdsctlProcessTest, SettingsRoundTripAsJsonAndAsWireBytes) {
    cdsapi::StoreAdmin made(mStore.path()); // settings set writes only to a store that is there
    const std::string json = R"({"power_misc":{"device_overload":{"enable":{"value":true},)"
                             R"("threshold":{"value":80}}}})";
    ASSERT_EQ(cdsctl({"settings", "set", "A", writeFile("a.json", json)}).status, 0);

    const auto printed = cdsctl({"settings", "get", "A"});
    ASSERT_EQ(printed.status, 0) << printed.err;
    const auto tree = nlohmann::json::parse(printed.out);
    EXPECT_EQ(tree["power_misc"]["device_overload"]["threshold"]["value"], 80);
    EXPECT_EQ(tree["power_misc"]["device_overload"]["enable"]["value"], true);

    qz::proto::toolkitStruct expected;
    expected.mutable_power_misc()->mutable_device_overload()->mutable_enable()->set_value(true);
    expected.mutable_power_misc()->mutable_device_overload()->mutable_threshold()->set_value(80);
    const auto binary = cdsctl({"settings", "get", "A", "--binary"});
    ASSERT_EQ(binary.status, 0);
    EXPECT_EQ(binary.out, expected.SerializeAsString());

    // Printed JSON and wire bytes both store back to the same record.
    ASSERT_EQ(cdsctl({"settings", "set", "B"}, printed.out).status, 0);
    ASSERT_EQ(cdsctl({"settings", "set", "C", "-", "--binary"}, binary.out).status, 0);
    EXPECT_EQ(cdsctl({"settings", "get", "B", "--binary"}).out, binary.out);
    EXPECT_EQ(cdsctl({"settings", "get", "C"}).out, printed.out);
    EXPECT_EQ(cdsctl({"settings", "ls"}).out, "A\nB\nC\n");

    // The daemons read what cdsctl wrote, and hear of it when they subscribe.
    cdsapi::CdsAccessor accessor("test", true, mStore.path());
    EXPECT_EQ(accessor.oob().get("C").power_misc().device_overload().threshold().value(), 80);
    std::atomic<int> calls{0};
    accessor.oob().subscribe("C", [&calls](const std::string&) { ++calls; });
    ASSERT_EQ(cdsctl({"settings", "set", "C"}, R"({"power_misc":{}})").status, 0);
    EXPECT_TRUE(testsupport::waitFor([&calls] { return calls > 0; }, seconds(10)));
}

TEST_F(CdsctlProcessTest, ConditionalSetWritesOnlyWhileTheRecordIsAtTheVersionRead) {
    seedExamples();
    const std::string key = "KIV_SCHEDULE_SERVICE";
    const auto versionOf = [this](const std::string& k) {
        const auto result = cdsctl({"settings", "version", k});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out.find_first_not_of("0123456789"), result.out.size() - 1) << result.out;
        return result.out.substr(0, result.out.size() - 1);
    };
    const auto conflict = [&key](const std::string& now, const std::string& was) {
        return "cdsctl: settings record " + key + " changed since it was read (now " + now +
               ", not " + was + "); nothing written\n";
    };

    // Another writer comes between reading the version and the record and writing it back.
    const std::string read = versionOf(key);
    const auto record = cdsctl({"settings", "get", key});
    ASSERT_EQ(cdsctl({"settings", "set", key}, R"({"schedule_service":{}})").status, 0);
    const std::string now = versionOf(key);
    EXPECT_NE(now, read);
    const std::string theirs = dump();
    const auto refused = cdsctl({"settings", "set", key, "--if-version", read}, record.out);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, conflict("at version " + now, read));
    EXPECT_EQ(dump(), theirs);

    // At the current version the write goes through, as JSON and as wire bytes, and each write
    // moves the version on.
    ASSERT_EQ(cdsctl({"settings", "set", key, "--if-version", now}, record.out).status, 0);
    EXPECT_EQ(cdsctl({"settings", "get", key}).out, record.out);
    const std::string next = versionOf(key);
    EXPECT_NE(next, now);
    EXPECT_NE(next, read);
    const std::string bytes = cdsctl({"settings", "get", key, "--binary"}).out;
    const auto binary = cdsctl({"settings", "set", key, "--binary", "--if-version=" + next}, bytes);
    ASSERT_EQ(binary.status, 0) << binary.err;
    EXPECT_NE(versionOf(key), next);

    // 0 stands for a record not stored yet: it creates once; a version for a key that is not
    // stored is refused.
    EXPECT_EQ(versionOf("NEW"), "0");
    ASSERT_EQ(cdsctl({"settings", "set", "NEW", "--if-version", "0"}, "{}").status, 0);
    const auto again = cdsctl({"settings", "set", "NEW", "--if-version", "0"}, "{}");
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("changed since it was read (now at version "), std::string::npos)
        << again.err;
    const auto missing = cdsctl({"settings", "set", "GONE", "--if-version", now}, "{}");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "cdsctl: settings record GONE changed since it was read (now not "
                           "stored, not at version " +
                               now + "); nothing written\n");
    EXPECT_EQ(cdsctl({"settings", "ls"}).out, "KIV_POWER_MISC\nKIV_SCHEDULE_SERVICE\nNEW\n");
}

// A KIV_SCHEDULE_SERVICE record with `elements` list elements, element 0 the unused one.
qz::proto::toolkitStruct schedules(int elements) {
    qz::proto::toolkitStruct record;
    auto* list = record.mutable_schedule_service();
    for (int i = 0; i < elements; ++i) {
        auto* test = list->add_battery_test();
        if (i > 0) {
            // Large values, so that a few thousand schedules pass the byte limit.
            test->mutable_id()->set_value(i);
            test->mutable_enable()->set_value(true);
            test->mutable_recurrence()->set_value(1 << 30);
            test->mutable_test_type()->set_value(1 << 30);
            test->mutable_duration()->set_value(1 << 30);
            test->mutable_start_time()->set_value(1 << 30);
            test->mutable_last_scheduled_time()->set_value(1 << 30);
        }
    }
    return record;
}

// Wire bytes of exactly `size` bytes that parse as a record: one unknown field with a 3-byte
// length, which the store keeps as given.
std::string recordOfSize(std::size_t size) {
    const std::size_t payload = size - 4;
    std::string bytes = "\x7a"; // field 15, length-delimited
    for (std::size_t rest = payload; rest != 0; rest >>= 7) {
        bytes += static_cast<char>((rest & 0x7f) | (rest > 0x7f ? 0x80 : 0));
    }
    EXPECT_EQ(bytes.size(), 4U);
    return bytes + std::string(payload, 'x');
}

TEST_F(CdsctlProcessTest, SettingsLargerThanTheLimitsAreRefusedWholeByEveryWriter) {
    seedExamples();
    const std::string key = "KIV_SCHEDULE_SERVICE";
    const int most = static_cast<int>(qz::kMaxBatteryTestSchedules) + 1;
    const auto big = schedules(6000);
    ASSERT_GT(big.ByteSizeLong(), cdsapi::kMaxSettingsBytes);
    const auto seed = [](const std::string& k, const qz::proto::toolkitStruct& record) {
        return R"({"settings":{")" + k + R"(":)" + cardforms::settingsToJson(record) + "}}";
    };
    const std::string tooMany =
        "1001 battery-test schedules, more than the 1000 a " + key + " record may hold";
    const std::string tooLarge =
        " bytes, more than the 262144 (256 KiB) a settings record may hold";
    struct Case {
        std::string what;
        Args args;
        std::string input;
        std::string error; // empty: stored as given
    };
    const Case cases[] = {
        {"1000 schedules, JSON",
         {"settings", "set", key},
         cardforms::settingsToJson(schedules(most)),
         ""},
        {"1000 schedules, wire bytes",
         {"settings", "set", key, "--binary"},
         schedules(most).SerializeAsString(),
         ""},
        {"more schedules under another key",
         {"settings", "set", "OTHER"},
         cardforms::settingsToJson(schedules(most + 1)),
         ""},
        {"256 KiB", {"settings", "set", "OTHER", "--binary"}, recordOfSize(262144), ""},
        {"1001 schedules, JSON",
         {"settings", "set", key},
         cardforms::settingsToJson(schedules(most + 1)),
         "cdsctl: invalid settings JSON: schedule_service.battery_test: more than 1001 elements: "
         "a " +
             key + " record holds at most 1000 battery-test schedules after element 0"},
        {"1001 schedules, wire bytes",
         {"settings", "set", key, "--binary"},
         schedules(most + 1).SerializeAsString(),
         "cdsctl: settings record " + key + ": " + tooMany},
        {"1001 schedules, seed",
         {"seed", "-"},
         seed(key, schedules(most + 1)),
         "cdsctl: settings." + key +
             ": invalid settings JSON: schedule_service.battery_test: more than 1001 elements: a " +
             key + " record holds at most 1000 battery-test schedules after element 0"},
        {"a byte more, wire bytes",
         {"settings", "set", "OTHER", "--binary"},
         recordOfSize(262145),
         "cdsctl: settings record OTHER: 262145" + tooLarge},
        {"too large, JSON",
         {"settings", "set", "OTHER"},
         cardforms::settingsToJson(big),
         "cdsctl: settings record OTHER: " + std::to_string(big.ByteSizeLong()) + tooLarge},
        {"too large, seed",
         {"seed", "-"},
         seed("OTHER", big),
         "cdsctl: settings.OTHER: " + std::to_string(big.ByteSizeLong()) + tooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = dump();
        const auto result = cdsctl(c.args, c.input);
        if (c.error.empty()) {
            ASSERT_EQ(result.status, 0) << result.err;
            const std::string stored =
                cdsapi::StoreAdmin(mStore.path()).settingsBytes(c.args[2]).value_or("");
            EXPECT_EQ(stored, c.args.back() == "--binary"
                                  ? c.input
                                  : cardforms::settingsFromJson(c.input).SerializeAsString());
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, c.error + "\n");
            EXPECT_EQ(dump(), before);
        }
    }
}

// A record far beyond the limit stored by another writer is refused by every reader without
// being loaded (the store's own tests count the memory); `watch` still sees it change, and
// seeding puts a good record in its place.
TEST_F(CdsctlProcessTest, ARecordTooLargeFromAnotherWriterIsRefusedAndSeedReplacesIt) {
    seedExamples();
    const std::string store = mStore.path();
    const auto plant = [&store](int megabytes) {
        testsupport::rawSql(store, "UPDATE settings SET value = zeroblob(" +
                                       std::to_string(megabytes << 20) +
                                       ") WHERE key = 'KIV_POWER_MISC'");
    };
    plant(16);
    const auto get = cdsctl({"settings", "get", "KIV_POWER_MISC"});
    EXPECT_EQ(get.status, 1);
    EXPECT_EQ(get.err, "cdsctl: settingsBytes: settings record \"KIV_POWER_MISC\": 16777216 "
                       "bytes, more than the 262144 accepted\n");

    cdsapi::StoreAdmin admin(store);
    const auto before = cardforms::takeSnapshot(admin);
    plant(17);
    EXPECT_EQ(cardforms::describeChanges(before, cardforms::takeSnapshot(admin)),
              std::vector<std::string>{"settings KIV_POWER_MISC changed"});

    const auto seed = cdsctl({"seed", kExamples + "/settings.json"});
    ASSERT_EQ(seed.status, 0) << seed.err;
    EXPECT_EQ(cdsctl({"settings", "get", "KIV_POWER_MISC"}).status, 0);
}

TEST_F(CdsctlProcessTest, LsShowsDevicesChannelsAndAlarmFlags) {
    seedExamples();
    {
        cdsapi::CdsAccessor accessor("test", true, mStore.path());
        auto& inBand = accessor.inBand();
        const auto bank =
            inBand.getDeviceId(inBand.getDeviceId(20, "BackupSystem"), "BackupSystem.PowerBank");
        const auto id =
            inBand.emplaceChannel(bank, "PowerDistribution.Status.LcmExpiredByCard", true);
        inBand.setChannelCValue(id, qz::CValue(false));
        inBand.setChannelAlarmEnabled(id, true);
    }
    const auto all = cdsctl({"ls"});
    ASSERT_EQ(all.status, 0) << all.err;
    for (const std::string line :
         {"1 \"Card\"\n", "2 \"PowerDistribution\"\n",
          "  PowerDistribution.Status.OperatingStatus = 15 (uint32)\n",
          "\n20/BackupSystem/BackupSystem.PowerBank (id ",
          "  PowerDistribution.Measure.RemainingTime = 1800 (uint32)\n",
          "  PowerDistribution.Status.LcmExpiredByCard = false (bool) alarm on\n",
          "  PowerDistribution.Measure.Temperature = 25 (float)\n"}) {
        EXPECT_NE(all.out.find(line), std::string::npos) << line << "\nin\n" << all.out;
    }
    EXPECT_LT(all.out.find("1 \"Card\""), all.out.find("2 \"PowerDistribution\""));

    const auto outputs = cdsctl({"ls", "20/Outputs"});
    ASSERT_EQ(outputs.status, 0) << outputs.err;
    EXPECT_EQ(outputs.out.rfind("20/Outputs (id ", 0), 0U) << outputs.out;
    EXPECT_NE(outputs.out.find("PercentLoad = 40 (float)"), std::string::npos);
    EXPECT_EQ(outputs.out.find("Environment"), std::string::npos);
}

TEST_F(CdsctlProcessTest, AuditListsRecordsOldestFirst) {
    {
        cdsapi::StoreAdmin store(mStore.path());
        for (const char* text : {"first record", "Start Battery Test: test-type=QuickTest"}) {
            cdsapi::AuditRecord record;
            record.time = 1700000000;
            record.severity = 6;
            record.text = text;
            record.source = "kiv-schedule";
            store.appendAudit(record);
        }
    }
    const auto text = cdsctl({"audit"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 2);
    EXPECT_LT(text.out.find("first record"), text.out.find("Start Battery Test"));
    EXPECT_NE(text.out.find("source kiv-schedule"), std::string::npos);

    const auto json = cdsctl({"audit", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto records = nlohmann::json::parse(json.out);
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[1]["text"], "Start Battery Test: test-type=QuickTest");
    EXPECT_EQ(records[1]["time"], 1700000000);
    EXPECT_LT(records[0]["seq"].get<int>(), records[1]["seq"].get<int>());
}

TEST_F(CdsctlProcessTest, WatchPrintsEachChangeUntilASignal) {
    seedExamples();
    for (const int signo : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signo);
        testsupport::Process watch(CDSCTL_PATH, {"--store", mStore.path(), "watch"});
        ASSERT_TRUE(watch.waitForErr("watching", seconds(10))) << watch.err();

        ASSERT_EQ(cdsctl({"set", kTemperature, "50"}).status, 0);
        EXPECT_TRUE(watch.waitForOut(
            " channel 20/Environment:PowerDistribution.Measure.Temperature 25 -> 50\n",
            seconds(10)))
            << watch.out();
        ASSERT_EQ(cdsctl({"settings", "set", "KIV_POWER_MISC"}, R"({"power_misc":{}})").status, 0);
        // With what changed: the example's overheat threshold and the others, now cleared.
        EXPECT_TRUE(watch.waitForOut(
            " settings KIV_POWER_MISC changed: replacement enabled true ->", seconds(10)))
            << watch.out();
        {
            cdsapi::StoreAdmin store(mStore.path());
            cdsapi::AuditRecord record;
            record.text = "Start Battery Test: test-type=QuickTest; duration=0";
            store.appendAudit(record);
        }
        EXPECT_TRUE(watch.waitForOut(" audit Start Battery Test: test-type=QuickTest; duration=0",
                                     seconds(10)))
            << watch.out();

        watch.signal(signo);
        EXPECT_EQ(watch.wait(seconds(10)), 0);
        // Lines start with a local time stamp.
        EXPECT_EQ(watch.out().find_first_not_of("0123456789"), 4U) << watch.out();
        ASSERT_EQ(cdsctl({"seed", kExamples + "/device.json"}).status, 0);
        ASSERT_EQ(cdsctl({"seed", kExamples + "/settings.json"}).status, 0);
    }
}

TEST_F(CdsctlProcessTest, ReadingCommandsDoNotCreateAStore) {
    const std::string path = mStore.file("typo/store.db");
    const Args cases[] = {{"get", kStatus},         {"ls"},
                          {"settings", "get", "K"}, {"settings", "version", "K"},
                          {"settings", "ls"},       {"audit"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0]);
        const auto result = cdsctlAt(path, args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "cdsctl: no data store at " + path + " (cdsctl seed creates one)\n");
        EXPECT_FALSE(std::filesystem::exists(mStore.file("typo")));
    }
}

// A file that is there but is not a store (here an empty one, given by mistake) is refused by
// the reading commands and by the completion helper, and left as it was.
TEST_F(CdsctlProcessTest, ReadingCommandsLeaveAFileThatIsNotAStoreAsItWas) {
    const std::string path = mStore.file("some.conf");
    std::ofstream{path}.close();
    const Args cases[] = {{"status"}, {"get", kStatus}, {"settings", "ls"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0]);
        const auto result = cdsctlAt(path, args);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("\"" + path + "\" is not a data store"), std::string::npos)
            << result.err;
    }
    const auto completion =
        testsupport::run(CDSCTL_PATH, {"--store", path, "__complete", "--", "settings", "get", ""});
    EXPECT_EQ(completion.out, "");
    EXPECT_EQ(std::filesystem::file_size(path), 0U);
    EXPECT_FALSE(std::filesystem::exists(path + "-notify"));
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
}

TEST_F(CdsctlProcessTest, WithoutStoreOptionUsesThePlatformDefault) {
    // TempStore makes its path the default of child processes (CDS_STORE).
    const auto seed = testsupport::run(CDSCTL_PATH, {"seed", kExamples + "/device.json"});
    ASSERT_EQ(seed.status, 0) << seed.err;
    cdsapi::StoreAdmin store(mStore.path());
    EXPECT_TRUE(store.device(20).has_value());
}

} // namespace
