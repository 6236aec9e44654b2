// The state file: written whole, read back, and what is not a position in it.
#include "cardnotifyd/PositionFile.h"

#include "cdsapi/StoreAdmin.h"
#include "testsupport/TempStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

namespace cardnotifyd {
namespace {

class PositionFileTest : public ::testing::Test {
protected:
    std::string contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    testsupport::TempStore mDir;
    PositionFile mFile{mDir.file("position")};
};

const std::string kGeneration = "00112233445566778899aabbccddeeff";

TEST_F(PositionFileTest, WritesReplaceTheFileWholeAndReadBack) {
    EXPECT_EQ(mFile.read().outcome, PositionRead::Missing);
    mFile.write(Position{0, std::nullopt, kGeneration});
    const Position written{987654321, EventMark{1767500000, 0x9c1f00000000beefULL}, kGeneration};
    mFile.write(written);
    EXPECT_EQ(contents(mFile.path()),
              "987654321 1767500000 9c1f00000000beef 00112233445566778899aabbccddeeff\n");
    const PositionRead read = mFile.read();
    EXPECT_EQ(read.outcome, PositionRead::Found);
    EXPECT_EQ(read.position, written);
    for (const Position& each : {Position{5, std::nullopt, {}}, Position{6, EventMark{-1, 0}, {}},
                                 Position{7, EventMark{0, ~0ULL}, "ab"}}) {
        mFile.write(each);
        EXPECT_EQ(mFile.read().position, each) << contents(mFile.path());
    }

    // A link planted where the temporary file goes is replaced, not followed.
    const std::string victim = mDir.file("victim");
    std::ofstream(victim) << "keep";
    ASSERT_EQ(::symlink(victim.c_str(), (mFile.path() + ".tmp").c_str()), 0);
    mFile.write(Position{5, std::nullopt, {}});
    EXPECT_EQ(contents(victim), "keep");
    EXPECT_EQ(mFile.read().position.seq, 5);
}

// The mark tells events apart by their time, device, channel and kind, not by value or number.
TEST_F(PositionFileTest, AnEventsMarkIsItsTimeDeviceChannelAndKind) {
    cdsapi::AlarmEvent event;
    event.seq = 10;
    event.time = 1767500000;
    event.deviceId = 20;
    event.channel = "PowerDistribution.Status.DeviceOverheatByCard";
    event.kind = cdsapi::AlarmEvent::Raised;
    const EventMark mark = markOf(event);
    EXPECT_EQ(mark.time, event.time);
    cdsapi::AlarmEvent same = event;
    same.seq = 11;
    same.value = qz::CValue(true);
    EXPECT_EQ(markOf(same), mark);
    std::vector<cdsapi::AlarmEvent> others(4, event);
    others[0].time += 1;
    others[1].deviceId = 21;
    others[2].channel = "PowerDistribution.Status.DeviceOverloadByCard";
    others[3].kind = cdsapi::AlarmEvent::Cleared;
    for (const auto& other : others) {
        EXPECT_NE(markOf(other), mark) << other.channel;
    }
    // The fields end where they end: "2" + "0x" is not "20" + "x".
    cdsapi::AlarmEvent shifted = event;
    shifted.deviceId = 2;
    shifted.channel = "0" + event.channel;
    EXPECT_NE(markOf(shifted).digest, mark.digest);
}

// One process at a time holds the file's lock, and the one refused is told who holds it.
TEST_F(PositionFileTest, ASecondLockIsRefusedNamingTheHolderUntilTheFirstGoes) {
    auto first = std::make_unique<PositionFile>(mFile.path());
    first->lock();
    PositionFile second(mFile.path());
    try {
        second.lock();
        ADD_FAILURE() << "a second lock was taken";
    } catch (const PositionInUse& e) {
        EXPECT_EQ(std::string(e.what()), mFile.path() +
                                             " is in use by another cardnotifyd (process " +
                                             std::to_string(::getpid()) +
                                             "): one cardnotifyd at a time follows a position");
    }
    // The position file itself is replaced at every write; the lock stays.
    first->write(Position{3, std::nullopt, {}});
    EXPECT_THROW(second.lock(), PositionInUse);
    PositionFile moved(std::move(*first));
    EXPECT_THROW(second.lock(), PositionInUse);
    first.reset();
    EXPECT_THROW(second.lock(), PositionInUse); // moved keeps it
    { const PositionFile gone(std::move(moved)); }
    EXPECT_NO_THROW(second.lock());

    // Something else at the lock's path is not taken for one.
    PositionFile elsewhere(mDir.file("other"));
    ASSERT_EQ(::mkfifo((elsewhere.path() + ".lock").c_str(), 0600), 0);
    EXPECT_THROW(elsewhere.lock(), std::system_error);
}

TEST_F(PositionFileTest, WhatIsNoPositionIsDamaged) {
    const std::string g = " " + kGeneration;
    const struct Case {
        std::string contents;
        bool damaged;
    } cases[] = {
        {"12\n", false},
        {"12", false},
        {"12 1767500000 9c1f00000000beef" + g + "\n", false},
        {"12 - -" + g + "\n", false},
        {"12 - - -\n", false},
        {"12 -5 9c1f00000000beef -\n", false},
        {"", true},
        {"\n", true},
        {"-1\n", true},
        {"12x\n", true},
        {"1 2\n", true},
        {"12\n\n", true},
        {"1234567890123456789\n", true},
        {"99999999999999999999999999999999999999\n", true},
        {"12 1767500000 9c1f00000000beef\n", true},            // a field short
        {"12 1767500000 9c1f00000000beef" + g + " x\n", true}, // one too many
        {"12 1767500000 9c1f00000000bee" + g + "\n", true},    // digest of 15 digits
        {"12 1767500000 9C1F00000000BEEF" + g + "\n", true},   // upper case
        {"12 1767500000 -" + g + "\n", true},                  // half a mark
        {"12 - 9c1f00000000beef" + g + "\n", true},
        {"12 17x 9c1f00000000beef" + g + "\n", true},
        {"12 - - 0011zz\n", true},
        {"12 - - \n", true},
        {"12  - -" + g + "\n", true},
        {"12 - - " + std::string(65, 'a') + "\n", true},
    };
    for (const auto& c : cases) {
        std::ofstream(mFile.path(), std::ios::binary | std::ios::trunc) << c.contents;
        const PositionRead read = mFile.read();
        EXPECT_EQ(read.outcome, c.damaged ? PositionRead::Damaged : PositionRead::Found)
            << '"' << c.contents << '"';
        EXPECT_EQ(read.problem.empty(), !c.damaged);
        if (!c.damaged) {
            EXPECT_EQ(read.position.seq, 12);
            EXPECT_EQ(formatPosition(read.position).substr(0, 3), "12 ");
        }
    }
}

TEST_F(PositionFileTest, ALinkAFolderOrAPipeInItsPlaceIsDamagedNotFollowed) {
    const std::string target = mDir.file("target");
    std::ofstream(target) << "7\n";
    ASSERT_EQ(::symlink(target.c_str(), mFile.path().c_str()), 0);
    EXPECT_EQ(mFile.read().problem, "a symbolic link");
    mFile.write(Position{8, std::nullopt, {}}); // replaces the link itself
    EXPECT_EQ(contents(target), "7\n");
    EXPECT_EQ(mFile.read().position.seq, 8);

    ASSERT_EQ(::unlink(mFile.path().c_str()), 0);
    ASSERT_EQ(::mkfifo(mFile.path().c_str(), 0600), 0); // a read would block: it must not
    EXPECT_EQ(mFile.read().problem, "not a regular file");
    ASSERT_EQ(::unlink(mFile.path().c_str()), 0);
    ASSERT_EQ(::mkdir(mFile.path().c_str(), 0700), 0);
    EXPECT_EQ(mFile.read().problem, "not a regular file");
    EXPECT_THROW(mFile.write(Position{9, std::nullopt, {}}),
                 std::system_error); // a folder is not replaced
}

} // namespace
} // namespace cardnotifyd
