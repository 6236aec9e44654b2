// The wake-up loop of the processes that follow the store: what ends a wait, and in what order,
// with a real store, real signals and a real child process.
#include "cdsapi/WakeLoop.h"

#include "cdsapi/CdsAccessor.h"
#include "testsupport/ExampleDevice.h"
#include "testsupport/TempStore.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

namespace cdsapi {
namespace {

using Wake = WakeLoop::Wake;
using std::chrono::milliseconds;

WakeLoop::Clock::time_point in(milliseconds delay) {
    return WakeLoop::Clock::now() + delay;
}

// The example device with the overheat status under alarm handling: a flip of it is an alarm
// event, a temperature written a change of the channels alone.
class WakeLoopTest : public ::testing::Test {
protected:
    WakeLoopTest() {
        testsupport::seedExampleDevice(mStore.path());
        StoreAdmin admin(mStore.path());
        const DeviceId environment = testsupport::deviceAt(admin, 20, {"Environment"});
        mStatus = admin.ensureChannel(environment, "PowerDistribution.Status.DeviceOverheatByCard",
                                      qz::CValue(false));
        mTemperature =
            testsupport::channelAt(admin, environment, "PowerDistribution.Measure.Temperature");
        mAccessor.inBand().setChannelAlarmEnabled(mStatus, true);
    }

    void flip() {
        mFlag = !mFlag;
        mAccessor.inBand().setChannelCValue(mStatus, qz::CValue(mFlag));
    }

    // Made before the store's objects, as in the programs: their threads inherit the mask.
    WakeLoop mLoop{std::initializer_list<int>{SIGCHLD}};
    testsupport::TempStore mStore;
    CdsAccessor mAccessor{"WakeLoopTest", true, mStore.path()};
    ChannelId mStatus = 0;
    ChannelId mTemperature = 0;
    bool mFlag = false;
};

TEST_F(WakeLoopTest, AWatchedTopicWakesTheWaitAndOtherCommitsDoNot) {
    StoreAdmin admin(mStore.path());
    mLoop.watch(admin, {StoreTopic::AlarmEvents});
    EXPECT_EQ(mLoop.wait(in(milliseconds(0))), Wake::Deadline);
    EXPECT_FALSE(mLoop.takeChange());

    mAccessor.inBand().setChannelCValue(mTemperature, qz::CValue(41.5F));
    EXPECT_EQ(mLoop.wait(in(milliseconds(300))), Wake::Deadline);
    EXPECT_FALSE(mLoop.takeChange());

    // Quick commits may come as one wake; each is a change until taken.
    flip();
    flip();
    EXPECT_EQ(mLoop.wait(in(milliseconds(10000))), Wake::Change);
    EXPECT_TRUE(mLoop.takeChange());
    EXPECT_FALSE(mLoop.takeChange());
    EXPECT_FALSE(mLoop.stopAsked());
    // Read with the wake: the next wait is for the next commit.
    EXPECT_EQ(mLoop.wait(in(milliseconds(0))), Wake::Deadline);
}

TEST_F(WakeLoopTest, AStopComesFirstStaysAskedAndEndsOnlyTheWaitItCameIn) {
    StoreAdmin admin(mStore.path());
    mLoop.watch(admin, {StoreTopic::AlarmEvents});
    flip();
    ASSERT_TRUE(testsupport::waitFor([&] {
        pollfd fd{mLoop.changeFd(), POLLIN, 0};
        return ::poll(&fd, 1, 0) == 1;
    }));
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    EXPECT_EQ(mLoop.wait(std::nullopt), Wake::Stop);
    EXPECT_TRUE(mLoop.stopAsked());
    EXPECT_TRUE(mLoop.takeChange()); // read in the same wait, not lost behind the stop

    const auto start = WakeLoop::Clock::now();
    EXPECT_EQ(mLoop.wait(in(milliseconds(200))), Wake::Deadline);
    EXPECT_GE(WakeLoop::Clock::now() - start, milliseconds(200));
    EXPECT_TRUE(mLoop.stopAsked());

    ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
    EXPECT_EQ(mLoop.wait(std::nullopt), Wake::Stop);
}

// A SIGCHLD that whoever started the process ignored comes through, and the child is not reaped
// behind the process's back: its exit status is still there to read.
TEST(WakeLoopSignalsTest, AnotherSignalItTakesWakesTheWaitEvenWhenItWasIgnored) {
    ::signal(SIGCHLD, SIG_IGN);
    WakeLoop loop({SIGCHLD});
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(3);
    }
    ASSERT_GT(child, 0);
    EXPECT_EQ(loop.wait(in(milliseconds(10000))), Wake::Signal);
    EXPECT_FALSE(loop.stopAsked());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(loop.wait(in(milliseconds(0))), Wake::Deadline); // told once
}

TEST_F(WakeLoopTest, TheExtraDescriptorWakesTheWaitAndIsLeftToItsOwner) {
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC | O_NONBLOCK), 0);
    EXPECT_EQ(mLoop.wait(in(milliseconds(50)), pipe[0]), Wake::Deadline);
    ASSERT_EQ(::write(pipe[1], "x", 1), 1);
    EXPECT_EQ(mLoop.wait(std::nullopt, pipe[0]), Wake::Ready);
    EXPECT_EQ(mLoop.wait(std::nullopt, pipe[0]), Wake::Ready); // not read by the loop
    char byte = 0;
    EXPECT_EQ(::read(pipe[0], &byte, 1), 1);
    ::close(pipe[1]);
    EXPECT_EQ(mLoop.wait(std::nullopt, pipe[0]), Wake::Ready); // the other end closed
    ::close(pipe[0]);
}

TEST_F(WakeLoopTest, ADeadlineIsKeptToTheMillisecondAndOneGoneReturnsAtOnce) {
    const struct Case {
        milliseconds delay;
    } cases[] = {{milliseconds(-1000)}, {milliseconds(0)}, {milliseconds(1)}, {milliseconds(120)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay.count());
        const auto start = WakeLoop::Clock::now();
        const auto deadline = start + c.delay;
        EXPECT_EQ(mLoop.wait(deadline), Wake::Deadline);
        EXPECT_GE(WakeLoop::Clock::now(), deadline);
        EXPECT_LT(WakeLoop::Clock::now(),
                  start + std::max(c.delay, milliseconds(0)) + milliseconds(1000));
    }
}

// A store that outlives the loop writes no descriptor that the loop has closed: the number may
// belong to another file by then.
TEST_F(WakeLoopTest, AStoreThatOutlivesTheLoopWritesNoClosedDescriptor) {
    StoreAdmin admin(mStore.path());
    std::atomic<int> calls{0};
    {
        WakeLoop loop;
        loop.watch(admin, {StoreTopic::AlarmEvents});
    }
    admin.watch([&calls] { ++calls; }, {StoreTopic::AlarmEvents});
    // The numbers the loop had, taken again.
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC | O_NONBLOCK), 0);
    int other[2];
    ASSERT_EQ(::pipe2(other, O_CLOEXEC | O_NONBLOCK), 0);
    flip();
    ASSERT_TRUE(testsupport::waitFor([&] { return calls.load() > 0; }));
    char bytes[16];
    for (const int fd : {pipe[0], other[0]}) {
        EXPECT_EQ(::read(fd, bytes, sizeof bytes), -1);
    }
    for (const int fd : {pipe[0], pipe[1], other[0], other[1]}) {
        ::close(fd);
    }
}

} // namespace
} // namespace cdsapi
