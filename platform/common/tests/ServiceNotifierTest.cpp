#include "orx/common/service/ServiceNotifier.h"

#include "testsupport/DatagramSocket.h"
#include "testsupport/TempStore.h"

#include <gtest/gtest.h>

#include <chrono>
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

} // namespace
