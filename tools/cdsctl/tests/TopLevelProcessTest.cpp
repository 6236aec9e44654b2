// The built cdsctl's own command line: the options before the command, help and the version,
// and what it answers when they are wrong.
#include "cdsctl/tests/CdsctlStoreTest.h"
#include "testsupport/Process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cdsctl_test::Args;

class TopLevelProcessTest : public cdsctl_test::CdsctlStoreTest {
protected:
    static testsupport::RunResult bare(const Args& args) {
        return testsupport::run(CDSCTL_PATH, args, {}, cdsctl_test::kRunDeadline);
    }
    static std::string out(const Args& args) { return bare(args).out; }
};

std::string joined(const Args& args) {
    std::string text;
    for (const auto& arg : args) {
        text += "[" + arg + "]";
    }
    return text;
}

// Each form of the options before the command, what it prints and its exit status. The usage
// and the helps are taken from the program itself; what matters here is which one each line
// gives, on which stream, with which status.
TEST_F(TopLevelProcessTest, OptionsBeforeTheCommandHelpAndVersion) {
    seedExamples();
    const std::string usage = out({"--help"});
    const std::string helpHelp = out({"help", "help"});
    const std::string statusHelp = out({"help", "status"});
    ASSERT_NE(usage.find("usage: cdsctl [--store PATH] COMMAND ..."), std::string::npos);
    ASSERT_NE(helpHelp.find("usage: cdsctl [--store PATH] help [COMMAND]"), std::string::npos);
    ASSERT_NE(statusHelp.find("usage: cdsctl [--store PATH] status [--json]"), std::string::npos);
    const std::string store = mStore.path();
    const std::string missing = store + ".missing";
    struct Case {
        Args args;
        int status;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{"--version"}, 0, "cdsctl " CDSCTL_VERSION "\n", ""},
        {{"-V"}, 0, "cdsctl " CDSCTL_VERSION "\n", ""},
        {{"--store", store, "-V", "status"}, 0, "cdsctl " CDSCTL_VERSION "\n", ""},
        {{"--store", store, "--version"}, 0, "cdsctl " CDSCTL_VERSION "\n", ""},
        {{"-h"}, 0, usage, ""},
        {{"help"}, 0, usage, ""},
        {{"--store=" + store, "--help"}, 0, usage, ""},
        {{"--help", "--bogus"}, 0, usage, ""}, // help first: nothing after it is looked at
        {{"--version", "--help"}, 0, "cdsctl " CDSCTL_VERSION "\n", ""},
        {{"status", "--help"}, 0, statusHelp, ""},
        {{"status", "-h"}, 0, statusHelp, ""},
        {{"--store", missing, "status", "--json", "--help"}, 0, statusHelp, ""},
        {{"help", "--help"}, 0, helpHelp, ""},
        {{"help", "status", "-h"}, 0, helpHelp, ""},
        {{"help", "-h", "status"}, 0, helpHelp, ""},
        {{"help", "__complete"}, 0, out({"help", "__complete"}), ""},
        // The completion's helper takes --help as a word being typed.
        {{"__complete", "--help"}, 0, "--store\n--version\n--help\n", ""},
        // The last --store counts.
        {{"--store", missing, "--store", store, "settings", "version", "K"}, 0, "0\n", ""},
        {{"--store=" + missing, "--store=" + store, "settings", "version", "K"}, 0, "0\n", ""},
        {{"--store", store, "--store=" + missing, "settings", "version", "K"},
         1,
         "",
         "cdsctl: no data store at " + missing + " (cdsctl seed creates one)\n"},
        // Usage errors: the line, a blank line and the whole usage; help's too.
        {{}, 2, "", "cdsctl: no command given\n\n" + usage},
        {{"--store", store}, 2, "", "cdsctl: no command given\n\n" + usage},
        {{"--store", "--help"}, 2, "", "cdsctl: no command given\n\n" + usage},
        {{"--store"}, 2, "", "cdsctl: option --store needs a value\n\n" + usage},
        {{"--bogus", "--help"}, 2, "", "cdsctl: unknown option --bogus\n\n" + usage},
        {{"-x", "status"}, 2, "", "cdsctl: unknown option -x\n\n" + usage},
        {{"-", "status"}, 2, "", "cdsctl: unknown option -\n\n" + usage},
        {{"--", "status"}, 2, "", "cdsctl: unknown option --\n\n" + usage},
        {{"-5", "status"}, 2, "", "cdsctl: unknown option -5\n\n" + usage},
        {{"help", "status", "ls"}, 2, "", "cdsctl: help takes one command\n\n" + usage},
        {{"status", "--bogus"}, 2, "", "cdsctl: unknown option --bogus\n\n" + statusHelp},
        // A command that is none: one line.
        {{"", "status"}, 2, "", "cdsctl: unknown command \"\"; cdsctl --help lists the commands\n"},
        {{"help", "stat"},
         2,
         "",
         "cdsctl: unknown command \"stat\"; did you mean status or set?\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        const auto result = bare(c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

// The options before the command are read by the same rules as a command's own: an unknown one
// is named without its value, as after the command, and a value given to a flag is refused as
// such.
TEST_F(TopLevelProcessTest, OptionsBeforeTheCommandFollowTheRulesOfACommandsOptions) {
    const std::string usage = out({"--help"});
    const auto after = bare({"status", "--colour=red"});
    ASSERT_EQ(after.err, "cdsctl: unknown option --colour\n\n" + out({"help", "status"}));
    struct Case {
        std::string option;
        std::string message;
    };
    const Case cases[] = {
        {"--colour=red", "unknown option --colour"},
        {"--version=2", "option --version takes no value"},
        {"--help=status", "option --help takes no value"},
        {"-h=1", "option -h takes no value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const auto result = bare({c.option, "status"});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "cdsctl: " + c.message + "\n\n" + usage);
    }
}

// The completion of a line being typed asks the store that the line names (the last --store
// before the command, in either form), else the one cdsctl itself was given.
TEST_F(TopLevelProcessTest, TheCompletionAsksTheStoreTheTypedLineNames) {
    seedExamples();
    const std::string store = mStore.path();
    const std::string missing = store + ".missing";
    const std::string keys = "KIV_POWER_MISC\nKIV_SCHEDULE_SERVICE\n";
    struct Case {
        Args words; // after "__complete --"
        std::string out;
    };
    const Case cases[] = {
        {{"--store", store, "settings", "get", ""}, keys},
        {{"--store=" + store, "settings", "get", ""}, keys},
        {{"--store", missing, "--bogus", "--store", store, "settings", "get", ""}, keys},
        {{"--store", store, "--store=" + missing, "settings", "get", ""}, ""},
        {{"--help", "--store", store, "settings", "get", ""}, keys},
        {{"--store", store, "-"}, "--store\n--version\n--help\n"},
        {{"--store", ""}, ":files\n"},
        {{"--store=" + store}, "--store\n--version\n--help\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.words));
        Args args = {"--store", missing, "__complete", "--"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        const auto result = bare(args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, c.out);
    }
    const auto own = bare({"--store", store, "__complete", "--", "settings", "get", ""});
    EXPECT_EQ(own.out, keys);
}

} // namespace
