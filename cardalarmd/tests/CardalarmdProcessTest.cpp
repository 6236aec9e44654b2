// The daemon as a user sees it: the built binary against a temporary store.
#include "cdsapi/CdsAccessor.h"
#include "cdsapi/StoreAdmin.h"
#include "testsupport/DatagramSocket.h"
#include "testsupport/ExitHold.h"
#include "testsupport/Process.h"
#include "testsupport/TempStore.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Without the system's configuration file the daemon watches device 2.
constexpr cdsapi::DeviceId kDevice = 2;
constexpr const char* kStatusChannel = "PowerDistribution.Status.OperatingStatus";
constexpr const char* kNotReady =
    "Powerdistribution service still not ready after 10 second, I will exit and wait "
    "processMonitor to pull me up agagin.\n";

qz::CValue status(std::uint32_t value) {
    return qz::CValue(value);
}

class CardalarmdProcessTest : public ::testing::Test {
protected:
    CardalarmdProcessTest() {
        mAdmin.ensureDevice(cdsapi::kNoParent, "PowerDistribution", kDevice);
    }

    cdsapi::ChannelId seedStatus(std::uint32_t value) {
        return mAdmin.ensureChannel(kDevice, kStatusChannel, status(value));
    }

    // The process name is set right after the signal handler is installed.
    static bool waitForProcessName(const testsupport::Process& daemon) {
        const std::string path = "/proc/" + std::to_string(daemon.pid()) + "/comm";
        return testsupport::waitFor([&] {
            std::ifstream comm(path);
            std::string name;
            return std::getline(comm, name) && name == "kivpowermisc";
        });
    }

    // Sends `signo` until the daemon ends: a signal that comes before the task manager exists is
    // only noticed, so the first one may land during start-up.
    std::optional<int> stopWith(testsupport::Process& daemon, int signo) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            daemon.signal(signo);
            if (auto exitStatus = daemon.wait(2s)) {
                return exitStatus;
            }
        }
        return std::nullopt;
    }

    testsupport::TempStore mStore;
    cdsapi::StoreAdmin mAdmin{mStore.path()};
};

// Only notices, one per signal that was sent.
void expectOnlyNotices(const std::string& out, int signo) {
    const std::string notice = "Power Misc: Recieved signal " + std::to_string(signo) + "\n";
    ASSERT_FALSE(out.empty());
    for (std::size_t at = 0; at < out.size(); at += notice.size()) {
        ASSERT_EQ(out.compare(at, notice.size(), notice), 0) << out;
    }
}

TEST_F(CardalarmdProcessTest, StopsWithStatusZeroOnSigtermOrSigint) {
    seedStatus(15);
    for (int signo : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signo);
        testsupport::Process daemon(CARDALARMD_PATH);
        ASSERT_TRUE(waitForProcessName(daemon));
        EXPECT_EQ(stopWith(daemon, signo), 0);
        expectOnlyNotices(daemon.out(), signo);
        EXPECT_EQ(daemon.err().find("Inner Error"), std::string::npos) << daemon.err();
    }
}

// Once the task manager runs, the first SIGINT or SIGTERM asks for the orderly stop and a second
// one before the process has ended ends it at once with status 1: both waiting at once, or the
// second after the stop is over, while the process ends.
TEST_F(CardalarmdProcessTest, SecondSignalEndsTheProcessWithStatusOne) {
    if (testsupport::underEmulation()) {
        GTEST_SKIP() << "the exit hold preloads a library into the daemon; not relied on under "
                        "the emulator";
    }
    seedStatus(15);
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "while the process ends" : "both waiting");
        testsupport::DatagramSocket manager(mStore.file(late ? "notify-late" : "notify"));
        const testsupport::ExitHold hold;
        std::vector<std::string> env = hold.env();
        env.push_back("NOTIFY_SOCKET=" + manager.path());
        // The second signal's _exit(1) leaves at once, by design, past timer threads that the
        // stop ended and nobody joins any more: not a leak to report (ThreadSanitizer build).
        const char* tsan = std::getenv("TSAN_OPTIONS"); // NOLINT(concurrency-mt-unsafe)
        env.push_back("TSAN_OPTIONS=" + std::string(tsan != nullptr ? tsan : "") +
                      ":report_thread_leaks=0");
        testsupport::Process daemon(CARDALARMD_PATH, {}, env);
        std::vector<std::string> seen;
        ASSERT_TRUE(manager.waitFor("READY=1\nSTATUS=evaluating the by-card alarms", 20s, seen))
            << daemon.err();
        if (late) {
            daemon.signal(SIGTERM);
            ASSERT_TRUE(daemon.waitForOut("exit held\n", 10s)) << daemon.out() << daemon.err();
            daemon.signal(SIGINT);
        } else {
            // Both wait while the process is stopped and are taken one right after the other.
            daemon.signal(SIGSTOP);
            daemon.signal(SIGTERM);
            daemon.signal(SIGINT);
            daemon.signal(SIGCONT);
        }
        auto exitStatus = daemon.wait(5s);
        if (!exitStatus) {
            hold.release(); // the second signal was left unanswered: let the exit show its status
            exitStatus = daemon.wait(10s);
        }
        EXPECT_EQ(exitStatus, 1) << daemon.out() << daemon.err();
        const std::string out = daemon.out();
        const std::string second = "Power Misc: a second signal, exiting at once with status 1\n";
        ASSERT_GE(out.size(), second.size()) << out;
        EXPECT_EQ(out.substr(out.size() - second.size()), second) << out;
    }
}

// A signal during the readiness wait is noticed; the daemon goes on, starts its manager once the
// device is in service, and stops on the next signal.
TEST_F(CardalarmdProcessTest, SignalDuringTheReadinessWaitIsOnlyNoticed) {
    const auto channel = seedStatus(14);
    testsupport::Process daemon(CARDALARMD_PATH, {}, {"ORX_LOG_LEVEL=debug"});
    // The first poll's record shows that the handler is installed.
    ASSERT_TRUE(daemon.waitForErr("status = ", 10s)) << daemon.err();
    daemon.signal(SIGTERM);
    ASSERT_TRUE(daemon.waitForOut("Power Misc: Recieved signal 15\n", 5s));

    cdsapi::CdsAccessor writer("CardalarmdProcessTest", true);
    writer.inBand().setChannelCValue(channel, status(15));
    ASSERT_TRUE(daemon.waitForErr("powerDistributionStatus = ", 5s)) << daemon.err();
    EXPECT_EQ(daemon.wait(1500ms), std::nullopt) << "the early signal stopped the daemon";

    EXPECT_EQ(stopWith(daemon, SIGTERM), 0);
    expectOnlyNotices(daemon.out(), SIGTERM);
}

TEST_F(CardalarmdProcessTest, ExitsWithStatusOneWhenNeverInService) {
    seedStatus(5);
    testsupport::Process daemon(CARDALARMD_PATH);

    EXPECT_EQ(daemon.wait(30s), 1);
    // Before it, only the synchronizer's log records (no configuration file on a test machine).
    const std::string err = daemon.err();
    ASSERT_GE(err.size(), std::string(kNotReady).size()) << err;
    EXPECT_EQ(err.substr(err.size() - std::string(kNotReady).size()), kNotReady) << err;
    EXPECT_EQ(err.find(kNotReady), err.size() - std::string(kNotReady).size()) << err;
    EXPECT_EQ(daemon.out(), "");
    const auto channels = mAdmin.channels();
    ASSERT_EQ(channels.size(), 1U) << "an alarm channel was created";
    EXPECT_EQ(channels[0].name, kStatusChannel);
    EXPECT_EQ(channels[0].value, status(5));
}

// The device side makes the store: the daemon waits for it instead of creating an empty one, and
// goes on once it is there.
TEST_F(CardalarmdProcessTest, AMissingStoreIsWaitedForNotCreated) {
    const std::string folder = mStore.file("late");
    const std::string path = folder + "/store.db";
    testsupport::Process daemon(CARDALARMD_PATH, {}, {"CDS_STORE=" + path});
    ASSERT_TRUE(daemon.waitForErr("No data store at " + path + ", waiting for it.\n", 10s))
        << daemon.err();
    EXPECT_FALSE(std::filesystem::exists(folder));

    cdsapi::StoreAdmin late(path);
    late.ensureDevice(cdsapi::kNoParent, "PowerDistribution", kDevice);
    late.ensureChannel(kDevice, kStatusChannel, status(15));
    // Stopped with status 0: it got past the readiness wait to the task manager.
    EXPECT_EQ(stopWith(daemon, SIGTERM), 0) << daemon.err();
    EXPECT_EQ(daemon.err().find("Still no data store"), std::string::npos) << daemon.err();
}

} // namespace
