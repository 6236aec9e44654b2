#include "PowerDistributionsSynchronizer.h"

#include "cdsapi/CdsAccessor.h"
#include "cdsapi/StoreAdmin.h"
#include "orx/logging/Logger.h"
#include "testsupport/TempStore.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using orx::common::service::OperatingStatus;
using orx::common::service::toString;
using orx::powerdistribution::PowerDistributionsSynchronizer;

constexpr const char* kStatusChannel = "PowerDistribution.Status.OperatingStatus";
constexpr const char* kWarnPrefix = "Loading deviceId from configuration file failed: ";

struct Record {
    spdlog::level::level_enum level;
    std::string text;
    std::string function; // the operation that wrote the record
};

// Keeps the records of the "powerdistribution" logger while it is attached.
class RecordingSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<Record> records() {
        std::lock_guard<std::mutex> lock(mutex_);
        return mRecords;
    }
    std::size_t count(spdlog::level::level_enum level, const std::string& text) {
        const auto all = records();
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const Record& r) {
            return r.level == level && r.text == text;
        }));
    }
    std::size_t countStartingWith(const std::string& prefix) {
        const auto all = records();
        return static_cast<std::size_t>(std::count_if(
            all.begin(), all.end(), [&](const Record& r) { return r.text.rfind(prefix, 0) == 0; }));
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        mRecords.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size()),
                            msg.source.funcname != nullptr ? msg.source.funcname : ""});
    }
    void flush_() override {}

private:
    std::vector<Record> mRecords;
};

// Attaches a RecordingSink to the synchronizer's logger, at debug level, for the test's lifetime.
class LogRecorder {
public:
    LogRecorder() : mLogger(orx::logging::getLogger("powerdistribution")) {
        mSavedLevel = mLogger->level();
        mLogger->set_level(spdlog::level::debug);
        mLogger->sinks().push_back(mSink);
    }
    ~LogRecorder() {
        auto& sinks = mLogger->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), mSink), sinks.end());
        mLogger->set_level(mSavedLevel);
    }
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    RecordingSink& sink() { return *mSink; }

private:
    std::shared_ptr<spdlog::logger> mLogger;
    std::shared_ptr<RecordingSink> mSink = std::make_shared<RecordingSink>();
    spdlog::level::level_enum mSavedLevel = spdlog::level::info;
};

std::string configWithStorage(const std::string& serviceStorage) {
    return R"({"database": {"args": {"serviceStorage": )" + serviceStorage + "}}}";
}

std::string configWithDeviceId(const std::string& deviceId) {
    return configWithStorage(R"({"deviceId": )" + deviceId + "}");
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::trunc);
    file << text;
}

// ---------------------------------------------------------------------------------------------
// The device id from the configuration file.

struct ConfigCase {
    const char* name;
    std::optional<std::string> content; // nullopt: no file
    std::uint16_t expectedId;
    std::optional<std::string> warnText; // nullopt: no warn record; "" checks the prefix only
};

void PrintTo(const ConfigCase& c, std::ostream* os) {
    *os << c.name;
}

class SynchronizerConfigFileTest : public ::testing::TestWithParam<ConfigCase> {
protected:
    testsupport::TempStore mDir;
    LogRecorder mLog;
};

TEST_P(SynchronizerConfigFileTest, GivesTheDeviceIdOrTwoWithOneWarning) {
    const ConfigCase& c = GetParam();
    const std::string path = mDir.file("config.json");
    if (c.content) {
        writeFile(path, *c.content);
    }

    EXPECT_EQ(PowerDistributionsSynchronizer::getDeviceIdFromConfigFile(path), c.expectedId);

    const auto records = mLog.sink().records();
    if (!c.warnText) {
        EXPECT_TRUE(records.empty()) << records.front().text;
        return;
    }
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].level, spdlog::level::warn);
    EXPECT_EQ(records[0].function, "getDeviceIdFromConfigFile");
    if (c.warnText->empty()) {
        EXPECT_EQ(records[0].text.rfind(kWarnPrefix, 0), 0U) << records[0].text;
        EXPECT_GT(records[0].text.size(), std::string(kWarnPrefix).size()) << records[0].text;
    } else {
        EXPECT_EQ(records[0].text, kWarnPrefix + *c.warnText);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SynchronizerConfigFileTest,
    ::testing::Values(
        ConfigCase{"GoodFile", configWithDeviceId("3"), 3, std::nullopt},
        ConfigCase{"Largest", configWithDeviceId("65535"), 65535, std::nullopt},
        ConfigCase{"Zero", configWithDeviceId("0"), 0, std::nullopt},
        ConfigCase{"NoFile", std::nullopt, 2, std::string("Can't read from configuration file")},
        ConfigCase{"AboveLargest", configWithDeviceId("65536"), 2,
                   std::string(R"(lwjson::deserializer "" value out of range)")},
        ConfigCase{"StorageArray", configWithStorage(R"([{"deviceId": 3}])"), 2,
                   std::string("Cannot get member from a scalar or array")},
        ConfigCase{"StorageNumber", configWithStorage("3"), 2,
                   std::string("Cannot get member from a scalar or array")},
        ConfigCase{"Malformed", std::string(R"({"database": {"args": )"), 2, std::string()},
        ConfigCase{"Empty", std::string(), 2, std::string()},
        ConfigCase{"MissingDeviceId", configWithStorage(R"({"id": 3})"), 2, std::string()},
        ConfigCase{"MissingArgs", std::string(R"({"database": {}})"), 2, std::string()},
        ConfigCase{"DeviceIdNotANumber", configWithDeviceId(R"("abc")"), 2, std::string()},
        ConfigCase{"DeviceIdTooLargeFor64Bits", configWithDeviceId("99999999999999999999"), 2,
                   std::string()}),
    [](const ::testing::TestParamInfo<ConfigCase>& param) { return param.param.name; });

TEST(SynchronizerFixedPathTest, UsesDeviceTwoWhenTheSystemFileIsMissing) {
    if (std::ifstream(PowerDistributionsSynchronizer::kConfigFilePath).good()) {
        GTEST_SKIP() << "this machine has a configuration file";
    }
    EXPECT_EQ(PowerDistributionsSynchronizer::getDeviceIdFromConfigFile(), 2);
}

// ---------------------------------------------------------------------------------------------
// The status poll against a store.

class SynchronizerStatusTest : public ::testing::Test {
protected:
    SynchronizerStatusTest() {
        for (cdsapi::DeviceId id : {3U, 4U}) {
            mAdmin.ensureDevice(cdsapi::kNoParent, "PowerDistribution" + std::to_string(id), id);
        }
        useDevice(3);
    }

    void useDevice(cdsapi::DeviceId id) {
        writeFile(mConfigPath, configWithDeviceId(std::to_string(id)));
    }
    cdsapi::ChannelId seedStatus(cdsapi::DeviceId device, const qz::CValue& value) {
        return mAdmin.ensureChannel(device, kStatusChannel, value);
    }
    static qz::CValue status(OperatingStatus value) {
        return qz::CValue(static_cast<std::uint32_t>(value));
    }
    std::size_t statusRecords(OperatingStatus value) {
        return mLog.sink().count(spdlog::level::debug, "status = " + toString(value));
    }
    std::size_t pollRecords() {
        return mLog.sink().countStartingWith("powerDistributionStatus = ");
    }

    testsupport::TempStore mStore;
    cdsapi::StoreAdmin mAdmin{mStore.path()};
    cdsapi::CdsAccessor mAccessor{"SynchronizerTest", true};
    std::string mConfigPath = mStore.file("config.json");
    PowerDistributionsSynchronizer mSynchronizer{mAccessor, mConfigPath};
    LogRecorder mLog;
};

struct StatusCase {
    std::uint32_t status;
    bool inService;
};

void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << "status " << c.status;
}

class SynchronizerStatusValueTest : public SynchronizerStatusTest,
                                    public ::testing::WithParamInterface<StatusCase> {};

// The wait that is already satisfied gets a long time-out: it must return after the first poll,
// without sleeping and without a further poll.
TEST_P(SynchronizerStatusValueTest, IsReadAndDecidesBothWaitsAtTheFirstPoll) {
    const auto value = static_cast<OperatingStatus>(GetParam().status);
    seedStatus(3, status(value));

    EXPECT_EQ(mSynchronizer.getPowerDistributionStatus(), value);
    EXPECT_EQ(statusRecords(value), 1U);

    const bool inService = GetParam().inService;
    EXPECT_EQ(mSynchronizer.waitInService(inService ? 10 : 0), inService);
    EXPECT_EQ(mSynchronizer.waitNotInService(inService ? 0 : 10), !inService);
    EXPECT_EQ(statusRecords(value), 3U);
    EXPECT_EQ(pollRecords(), 0U);
}

INSTANTIATE_TEST_SUITE_P(Statuses, SynchronizerStatusValueTest,
                         ::testing::Values(StatusCase{0, false}, StatusCase{5, false},
                                           StatusCase{14, false}, StatusCase{15, true},
                                           StatusCase{16, true}, StatusCase{17, false},
                                           StatusCase{1000, false}),
                         [](const ::testing::TestParamInfo<StatusCase>& param) {
                             return "Status" + std::to_string(param.param.status);
                         });

TEST_F(SynchronizerStatusTest, MissingChannelReadsNotAvailableAndIsLookedUpAgain) {
    EXPECT_EQ(mSynchronizer.getPowerDistributionStatus(), OperatingStatus::NotAvailable);
    EXPECT_EQ(statusRecords(OperatingStatus::NotAvailable), 1U);

    seedStatus(3, status(OperatingStatus::InService));
    EXPECT_EQ(mSynchronizer.getPowerDistributionStatus(), OperatingStatus::InService);
}

TEST_F(SynchronizerStatusTest, KnownChannelIdIsKeptWithoutReadingTheFileAgain) {
    const auto channel = seedStatus(3, status(OperatingStatus::InService));
    seedStatus(4, status(OperatingStatus::Testing));
    EXPECT_EQ(mSynchronizer.getPowerDistributionStatus(), OperatingStatus::InService);

    useDevice(4);
    mAccessor.inBand().setChannelCValue(channel, status(OperatingStatus::InServiceWithWarnings));
    EXPECT_EQ(mSynchronizer.getPowerDistributionStatus(), OperatingStatus::InServiceWithWarnings);
}

// An empty channel value cannot be read as a number: the read throws.
TEST_F(SynchronizerStatusTest, FailedReadGivesUnknownAndForgetsTheChannel) {
    seedStatus(3, qz::CValue());
    seedStatus(4, status(OperatingStatus::InService));

    EXPECT_EQ(mSynchronizer.getPowerDistributionStatus(), OperatingStatus::Unknown);
    const auto records = mLog.sink().records();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].level, spdlog::level::warn);
    EXPECT_FALSE(records[0].text.empty());
    EXPECT_EQ(records[0].function, "getPowerDistributionStatus");

    // The next call reads the configuration file again and finds the other device.
    useDevice(4);
    EXPECT_EQ(mSynchronizer.getPowerDistributionStatus(), OperatingStatus::InService);
}

TEST_F(SynchronizerStatusTest, WaitInServiceTimesOutAfterFurtherPolls) {
    seedStatus(3, status(OperatingStatus::Starting));

    EXPECT_FALSE(mSynchronizer.waitInService(1));

    const std::size_t polls = statusRecords(OperatingStatus::Starting);
    EXPECT_GE(polls, 2U);
    EXPECT_EQ(pollRecords(), polls - 1);
    EXPECT_EQ(mLog.sink().count(spdlog::level::debug,
                                "powerDistributionStatus = " + toString(OperatingStatus::Starting)),
              polls - 1);
    for (const Record& record : mLog.sink().records()) {
        const bool poll = record.text.rfind("powerDistributionStatus = ", 0) == 0;
        EXPECT_EQ(record.function, poll ? "waitInService" : "getPowerDistributionStatus");
    }
}

TEST_F(SynchronizerStatusTest, WaitInServiceSeesTheDeviceComeIntoService) {
    const auto channel = seedStatus(3, status(OperatingStatus::Starting));
    bool result = false;
    std::thread waiter([&] { result = mSynchronizer.waitInService(10); });

    ASSERT_TRUE(testsupport::waitFor([&] { return statusRecords(OperatingStatus::Starting) > 0; }));
    cdsapi::CdsAccessor writer("SynchronizerTestWriter", true);
    writer.inBand().setChannelCValue(channel, status(OperatingStatus::InService));
    waiter.join();

    EXPECT_TRUE(result);
    EXPECT_EQ(mLog.sink().count(spdlog::level::debug, "powerDistributionStatus = " +
                                                          toString(OperatingStatus::InService)),
              1U);
}

} // namespace
