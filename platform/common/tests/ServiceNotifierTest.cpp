#include "orx/common/service/ServiceNotifier.h"

#include "testsupport/DatagramSocket.h"
#include "testsupport/FdCapture.h"
#include "testsupport/TempStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using orx::common::service::ServiceNotifier;
using namespace std::chrono_literals;

TEST(ServiceNotifier, SendsReadinessStatusPingsAndStopInOrder) {
    testsupport::TempStore folder;
    const std::string path = folder.file("notify");
    testsupport::DatagramSocket manager(path);
    ServiceNotifier notifier(path, 60s);
    notifier.ready("evaluating");
    notifier.status("still evaluating");
    notifier.watchdog();
    notifier.watchdog(); // within half the interval of the last ping: not sent
    notifier.stopping();
    EXPECT_EQ(manager.received(std::chrono::milliseconds(1000)),
              (std::vector<std::string>{"READY=1\nSTATUS=evaluating", "STATUS=still evaluating",
                                        "WATCHDOG=1", "STOPPING=1"}));
}

// A service manager may listen in the abstract namespace ("@name": no file, the name's bytes
// alone, without a terminating zero).
TEST(ServiceNotifier, ReachesASocketInTheAbstractNamespace) {
    const std::string name = "@powercard-test-notify-" + std::to_string(getpid());
    testsupport::DatagramSocket manager(name);
    ServiceNotifier notifier(name, 60s);
    notifier.ready("evaluating");
    notifier.watchdog();
    notifier.stopping();
    EXPECT_EQ(manager.received(std::chrono::milliseconds(1000)),
              (std::vector<std::string>{"READY=1\nSTATUS=evaluating", "WATCHDOG=1", "STOPPING=1"}));
}

TEST(ServiceNotifier, WithoutASocketOrAWatchdogNothingIsSent) {
    testsupport::TempStore folder;
    const std::string path = folder.file("notify");
    testsupport::DatagramSocket manager(path);
    ServiceNotifier noWatchdog(path, 0us);
    noWatchdog.watchdog();
    EXPECT_TRUE(manager.received(std::chrono::milliseconds(1000)).empty());

    ServiceNotifier disabled("", 60s);
    EXPECT_FALSE(disabled.enabled());
    disabled.ready("x");
    disabled.watchdog();
    disabled.stopping();
    EXPECT_TRUE(manager.received(std::chrono::milliseconds(1000)).empty());
}

// WATCHDOG_USEC counts microseconds; WATCHDOG_PID, when set, must name this process.
TEST(ServiceNotifier, WatchdogRequestFromTheEnvironmentTexts) {
    constexpr pid_t kSelf = 4242;
    constexpr auto kNone = std::chrono::microseconds::zero();
    constexpr auto kMax = ServiceNotifier::kMaxWatchdog;
    struct Case {
        const char* usec;
        const char* pid;
        std::optional<std::chrono::microseconds> expected;
    };
    const Case cases[] = {
        {"30000000", "", 30s},
        {"2000000", "4242", 2s},
        {"1", "", 1us},
        {"2000000", "4243", kNone}, // another process's
        {"2000000", "1", kNone},
        {"", "", kNone},
        {"", "4242", kNone},
        {"0", "4242", kNone},
        {"86400000000", "", kMax},
        {"86400000001", "", kMax},
        {"9223372036854775807", "", kMax},
        {"18446744073709551615", "", kMax},
        {"99999999999999999999999999", "", kMax},
        {"2000000", "99999999999999999999999999", kNone},
        {"-1", "", std::nullopt},
        {"+2000000", "", std::nullopt},
        {" 2000000", "", std::nullopt},
        {"2000000 ", "", std::nullopt},
        {"2s", "", std::nullopt},
        {"0x10", "", std::nullopt},
        {"2000000", "-4242", std::nullopt},
        {"2000000", "4242x", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ServiceNotifier::watchdogRequest(c.usec, c.pid, kSelf), c.expected)
            << "WATCHDOG_USEC=\"" << c.usec << "\" WATCHDOG_PID=\"" << c.pid << "\"";
    }
}

// An interval near the largest a microsecond count holds must not overflow into a short one, which
// would ping at every call.
TEST(ServiceNotifier, AHugeWatchdogIntervalStillPingsOncePerHalfInterval) {
    testsupport::TempStore folder;
    const std::string path = folder.file("notify");
    testsupport::DatagramSocket manager(path);
    for (const auto interval : {std::chrono::microseconds::max(),
                                std::chrono::microseconds(std::chrono::hours(24 * 365 * 1000))}) {
        ServiceNotifier notifier(path, interval);
        EXPECT_EQ(notifier.watchdogInterval(), ServiceNotifier::kMaxWatchdog);
        notifier.watchdog();
        notifier.watchdog();
        EXPECT_EQ(manager.received(std::chrono::milliseconds(1000)),
                  (std::vector<std::string>{"WATCHDOG=1"}))
            << interval.count() << " us";
    }
}

// A service manager that stops reading must not hold up the work: a notification that finds
// its queue full is dropped, told once when the drops start and once when they end, and a
// dropped ping goes at the next call.
TEST(ServiceNotifier, AFullQueueDropsNotificationsWithoutBlockingAndTellsStartAndEnd) {
    testsupport::TempStore folder;
    const std::string path = folder.file("notify");
    testsupport::DatagramSocket manager(path);
    ServiceNotifier notifier(path, 60s);
    ASSERT_GT(manager.fill(), 0);
    testsupport::FdCapture err(2);

    auto calls = std::async(std::launch::async, [&] {
        notifier.ready("evaluating");
        notifier.watchdog();
        notifier.status("still evaluating");
    });
    if (calls.wait_for(5s) != std::future_status::ready) {
        while (calls.wait_for(0s) != std::future_status::ready) {
            manager.received(100ms); // lets the blocked calls through, to end the test
        }
        FAIL() << "a notification blocked on the full queue";
    }
    const std::string dropped = manager.droppedNotice() + ": Resource temporarily unavailable\n";
    EXPECT_EQ(err.text(), dropped);

    const auto drained = manager.received(1000ms);
    EXPECT_TRUE(std::all_of(drained.begin(), drained.end(),
                            [](const std::string& message) { return message == "fill"; }));
    notifier.watchdog();
    notifier.stopping();
    EXPECT_EQ(manager.received(1000ms), (std::vector<std::string>{"WATCHDOG=1", "STOPPING=1"}));
    EXPECT_EQ(err.text(), dropped + "Notifications to the service manager at " + path +
                              " get through again, 3 dropped\n");
}

} // namespace
