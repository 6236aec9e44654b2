#include "orx/common/service/ServiceNotifier.h"

#include "testsupport/DatagramSocket.h"
#include "testsupport/FdCapture.h"
#include "testsupport/TempStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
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
    const std::string dropped = "Notifications to the service manager at " + path +
                                " are dropped: Resource temporarily unavailable\n";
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
