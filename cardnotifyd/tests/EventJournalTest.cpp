// The journal entry of a delivered event: its fixed id and fields.
#include "cardnotifyd/EventJournal.h"

#include "testsupport/DatagramSocket.h"
#include "testsupport/Namespace.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <cctype>

namespace cardnotifyd {
namespace {

TEST(EventJournalTest, EntryHasTheFixedIdTheTextAndTheEventsFields) {
    // journalctl takes 32 lower-case hexadecimal digits.
    const std::string id = kEventMessageId;
    ASSERT_EQ(id.size(), 32U);
    for (const char digit : id) {
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(digit)) &&
                    !std::isupper(static_cast<unsigned char>(digit)));
    }

    cdsapi::AlarmEvent event;
    event.seq = 7;
    event.time = 1800000000;
    event.channel = "PowerDistribution.Status.DeviceOverloadByCard";
    event.threshold = 110;
    for (const bool raised : {true, false}) {
        event.kind = raised ? cdsapi::AlarmEvent::Raised : cdsapi::AlarmEvent::Cleared;
        const auto notification = notificationOf(event, "20/Outputs/Outputs.1");
        ASSERT_TRUE(notification);
        const std::string state = raised ? "raised" : "cleared";
        EXPECT_EQ(journalFields(*notification),
                  (std::vector<std::string>{
                      "MESSAGE_ID=" + id,
                      "MESSAGE=overload " + state + ": threshold 110 % load",
                      raised ? "PRIORITY=4" : "PRIORITY=5",
                      "ALARM=overload",
                      "STATE=" + state,
                      "ALARM_TIME=1800000000",
                      "SEQ=7",
                      "DEVICE=20/Outputs/Outputs.1",
                      "CHANNEL=PowerDistribution.Status.DeviceOverloadByCard",
                      "THRESHOLD=110",
                  }));
    }
}

TEST(EventJournalTest, EntryReachesTheJournalsSocket) {
    if (!testsupport::inOwnNamespace()) {
        return;
    }
    // The journal's socket of our own, in this namespace's /run.
    ASSERT_EQ(::mount("tmpfs", "/run", "tmpfs", 0, nullptr), 0);
    ASSERT_EQ(::mkdir("/run/systemd", 0755), 0);
    ASSERT_EQ(::mkdir("/run/systemd/journal", 0755), 0);
    testsupport::DatagramSocket journal("/run/systemd/journal/socket");
    cdsapi::AlarmEvent event;
    event.seq = 12;
    event.kind = cdsapi::AlarmEvent::Raised;
    event.channel = "PowerDistribution.Status.DeviceOverheatByCard";
    const auto notification = notificationOf(event, "20/Environment");
    ASSERT_TRUE(notification);
    recordInJournal(*notification);
    const auto received = journal.received(std::chrono::seconds(10));
    ASSERT_EQ(received.size(), 1U);
    for (const std::string& field :
         {"MESSAGE_ID=" + std::string(kEventMessageId), std::string("MESSAGE=overheat raised"),
          std::string("ALARM=overheat"), std::string("STATE=raised"), std::string("SEQ=12")}) {
        EXPECT_NE(received[0].find(field + "\n"), std::string::npos) << field;
    }
}

} // namespace
} // namespace cardnotifyd
