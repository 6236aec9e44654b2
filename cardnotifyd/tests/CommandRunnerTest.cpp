// The command runner with real child processes: what a command gets, how its end is read, and a
// command that outlives its time-out.
#include "cardnotifyd/CommandRunner.h"

#include "testsupport/TempStore.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace cardnotifyd {
namespace {

using std::chrono::seconds;

class CommandRunnerTest : public ::testing::Test {
protected:
    std::string contents(const std::string& name) {
        std::ifstream in(mDir.file(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    RunOutcome sh(const std::string& script, seconds timeout = seconds(30)) {
        return runCommand(Command{{"/bin/sh", "-c", script}}, {"PATH=/usr/bin:/bin"}, timeout,
                          mLoop, seconds(1));
    }

    testsupport::TempStore mDir;
    cdsapi::WakeLoop mLoop{std::initializer_list<int>{SIGCHLD}};
};

TEST_F(CommandRunnerTest, CommandGetsOnlyItsEnvironmentStandardDescriptorsAndASessionOfItsOwn) {
    // Inherited by any child unless the runner closes them.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    ASSERT_EQ(::dup2(leaked, 200), 200);
    const std::string at = mDir.dir() + "/";
    const std::string script = "env > " + at + "env; for fd in " + std::to_string(leaked) +
                               " 200; do [ -e /proc/$$/fd/$fd ] && echo $fd; done > " + at +
                               "fds; readlink /proc/$$/fd/0 > " + at + "stdin; echo $$ > " + at +
                               "pid; cut -d' ' -f5,6 /proc/$$/stat > " + at + "ids";
    const RunOutcome outcome =
        runCommand(Command{{"/bin/sh", "-c", script}},
                   {"PATH=/usr/bin:/bin", "ALARM=overheat", "TEXT=a b=c"}, seconds(30), mLoop);
    ::close(leaked);
    ::close(200);
    ASSERT_TRUE(outcome.succeeded()) << outcome.text(seconds(30));
    // In dash's order; it adds PWD itself.
    EXPECT_EQ(contents("env"), "ALARM=overheat\nPATH=/usr/bin:/bin\nTEXT=a b=c\nPWD=" +
                                   std::filesystem::current_path().string() + "\n");
    EXPECT_EQ(contents("fds"), "");
    EXPECT_EQ(contents("stdin"), "/dev/null\n");
    std::string pid = contents("pid");
    pid.pop_back();
    EXPECT_EQ(contents("ids"), pid + " " + pid + "\n"); // group and session leader
}

TEST_F(CommandRunnerTest, ReadsHowTheCommandEnded) {
    const struct Case {
        std::vector<std::string> argv;
        RunOutcome::Kind kind;
        int number;
        const char* text;
    } cases[] = {
        {{"/bin/true"}, RunOutcome::Exited, 0, "exit status 0"},
        {{"/bin/sh", "-c", "exit 3"}, RunOutcome::Exited, 3, "exit status 3"},
        {{"/bin/sh", "-c", "kill -KILL $$"}, RunOutcome::Signalled, SIGKILL, "killed by signal 9"},
        // Signals that cardnotifyd blocks or that its starter ignored reach the command.
        {{"/bin/sh", "-c", "kill -TERM $$"}, RunOutcome::Signalled, SIGTERM, "killed by signal 15"},
        {{"/nonexistent/program"}, RunOutcome::NotStarted, ENOENT, "cannot start: No such file"},
        {{mDir.file("not-executable")},
         RunOutcome::NotStarted,
         EACCES,
         "cannot start: Permission denied"},
    };
    std::ofstream(mDir.file("not-executable")) << "#!/bin/sh\n";
    ::signal(SIGTERM, SIG_IGN);
    for (const auto& c : cases) {
        const RunOutcome outcome = runCommand(Command{c.argv}, {}, seconds(30), mLoop);
        EXPECT_EQ(outcome.kind, c.kind) << c.argv.back();
        EXPECT_EQ(outcome.number, c.number) << c.argv.back();
        EXPECT_EQ(outcome.text(seconds(30)).rfind(c.text, 0), 0U) << outcome.text(seconds(30));
        EXPECT_EQ(outcome.succeeded(), c.number == 0 && c.kind == RunOutcome::Exited);
    }
    ::signal(SIGTERM, SIG_DFL);
}

TEST_F(CommandRunnerTest, ACommandPastItsTimeoutIsEndedWithItsWholeGroup) {
    // The shell and its child both ignore SIGTERM: only the SIGKILL after the grace ends them.
    const auto start = std::chrono::steady_clock::now();
    const RunOutcome outcome = sh(
        "trap '' TERM; /bin/sleep 1000 & echo $! > " + mDir.file("child") + "; wait", seconds(1));
    EXPECT_EQ(outcome.kind, RunOutcome::TimedOut);
    EXPECT_EQ(outcome.text(seconds(1)), "still running after 1 s, ended");
    EXPECT_GE(std::chrono::steady_clock::now() - start, seconds(2)); // time-out and grace
    const std::string child = contents("child");
    ASSERT_FALSE(child.empty());
    // Gone, or a zombie until its new parent reaps it.
    const bool ended = testsupport::waitFor([&] {
        std::ifstream stat("/proc/" + child.substr(0, child.size() - 1) + "/stat");
        std::string pid, comm, state;
        return !(stat >> pid >> comm >> state) || state == "Z";
    });
    EXPECT_TRUE(ended);
    if (!ended) {
        ::kill(std::stoi(child), SIGKILL); // still there: not left behind the test
    }
}

// Past its time-out the whole group gets SIGTERM first: the command and its child each record it
// (nothing can after SIGKILL), the command then waiting on until the SIGKILL. A child that
// ignores SIGTERM is still killed, even when the command itself ends at the SIGTERM.
TEST_F(CommandRunnerTest, ATimedOutCommandsWholeGroupGetsSigtermBeforeSigkill) {
    const struct Case {
        const char* what;
        const char* commandTrap; // what the command does on SIGTERM
        const char* childTrap;   // what its child does on SIGTERM ("": ignores it)
        const char* childRecord;
    } cases[] = {
        {"both record it", "echo TERM >> command", "echo TERM >> child; exit 0", "TERM\n"},
        {"the child ignores it", "echo TERM >> command; exit 0", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"command", "child", "child-pid"}) {
            std::filesystem::remove(mDir.file(name));
        }
        // The child writes its number once its trap is set; the command waits for it, then for
        // the child, and after a SIGTERM for nothing but the SIGKILL.
        const std::string script =
            "cd " + mDir.dir() + "; trap '" + c.commandTrap + "' TERM; /bin/sh -c \"trap '" +
            c.childTrap +
            "' TERM; echo \\$\\$ > child-pid.new; mv child-pid.new child-pid; "
            "while :; do /bin/sleep 1; done\" & "
            "while [ ! -s child-pid ]; do /bin/sleep 0.01; done; wait; exec /bin/sleep 1000";
        const auto start = std::chrono::steady_clock::now();
        const RunOutcome outcome = sh(script, seconds(2));
        EXPECT_EQ(outcome.kind, RunOutcome::TimedOut) << outcome.text(seconds(2));
        EXPECT_EQ(contents("command"), "TERM\n");
        EXPECT_EQ(contents("child"), c.childRecord);
        if (c.childRecord[0] != '\0') {
            // The command outlived its SIGTERM: the SIGKILL came after the grace.
            EXPECT_GE(std::chrono::steady_clock::now() - start, seconds(3));
        }
        const std::string child = contents("child-pid");
        ASSERT_FALSE(child.empty());
        const bool ended = testsupport::waitFor([&] {
            std::ifstream stat("/proc/" + child.substr(0, child.size() - 1) + "/stat");
            std::string pid, comm, state;
            return !(stat >> pid >> comm >> state) || state == "Z";
        });
        EXPECT_TRUE(ended) << "child " << child;
        if (!ended) {
            ::kill(std::stoi(child), SIGKILL); // still there: not left behind the test
        }
    }
}

} // namespace
} // namespace cardnotifyd
