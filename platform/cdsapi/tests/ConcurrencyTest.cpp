#include "cdsapi/CdsAccessor.h"
#include "cdsapi/StoreAdmin.h"

#include "TestHelpers.h"
#include "testsupport/TempStore.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using cdsapi::test::marked;
using cdsapi::test::markOf;

constexpr int kThreads = 4;
constexpr int kRounds = 50;

// One accessor used from several threads at once, without a lock of the caller's, while its
// subscription's callbacks run on the notification thread: nothing may fail (and, under
// ThreadSanitizer, nothing may race).
TEST(Concurrency, OneAccessorServesSeveralThreadsAtOnce) {
    testsupport::TempStore store;
    cdsapi::StoreAdmin admin;
    const auto device = admin.ensureDevice(cdsapi::kNoParent, "Root", 20);
    cdsapi::CdsAccessor shared("shared", true);
    cdsapi::CdsAccessor other("other", true);
    std::atomic<int> lastSeen{0};
    shared.oob().subscribe("KIV_SCHEDULE_SERVICE", [&](const std::string& key) {
        lastSeen = markOf(shared.oob().get(key));
    });

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            try {
                const std::string channel = "Channel" + std::to_string(t);
                for (int round = 1; round <= kRounds; ++round) {
                    auto& inBand = shared.inBand();
                    const auto id = inBand.emplaceChannel(device, channel, true);
                    inBand.setChannelCValue(id, qz::CValue(static_cast<std::int32_t>(round)));
                    if (inBand.getChannelCValue(id).as_int32() != round) {
                        ++failures;
                    }
                    inBand.setChannelAlarmEnabled(id, round % 2 == 0);
                    shared.oob().set("KIV_POWER_MISC", marked(round));
                    shared.oob().get("KIV_POWER_MISC");
                    // Short-lived accessors next to the long-lived one, as the alarm tasks do.
                    cdsapi::CdsAccessor task("task", true);
                    task.inBand().getChannelId(device, channel);
                }
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
                ++failures;
            }
        });
    }
    for (int round = 1; round <= kRounds; ++round) {
        other.oob().set("KIV_SCHEDULE_SERVICE", marked(round));
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(testsupport::waitFor([&] { return lastSeen == kRounds; }));
    EXPECT_EQ(admin.channels(device).size(), static_cast<std::size_t>(kThreads));
    for (const auto& channel : admin.channels(device)) {
        EXPECT_EQ(channel.value, qz::CValue(static_cast<std::int32_t>(kRounds)));
    }
}

// Accessors of several threads subscribe, are notified and are destroyed at the same time.
TEST(Concurrency, AccessorsComeAndGoWhileNotificationsRun) {
    testsupport::TempStore store;
    cdsapi::CdsAccessor writer("writer", true);
    std::atomic<bool> stop{false};
    std::thread changes([&] {
        for (int mark = 1; !stop; ++mark) {
            writer.oob().set("KIV_POWER_MISC", marked(mark));
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            for (int round = 0; round < 20; ++round) {
                std::atomic<int> calls{0};
                cdsapi::CdsAccessor accessor("transient", true);
                accessor.oob().subscribe("KIV_POWER_MISC", [&](const std::string&) { ++calls; });
                testsupport::waitFor([&] { return calls > 0; }, std::chrono::seconds(5));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    stop = true;
    changes.join();
}

} // namespace
