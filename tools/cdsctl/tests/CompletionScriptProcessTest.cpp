// The shell's side of cdsctl's completion: packaging/bash-completion/cdsctl sourced into a bare
// bash (no bash-completion package, no startup files), asked as bash asks at a Tab.
#include "cdsctl/tests/CdsctlStoreTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using cdsctl_test::CdsctlStoreTest;

class CompletionScriptTest : public CdsctlStoreTest {
protected:
    // What bash would offer at a Tab with the cursor at the end of `typed`: one candidate a
    // line, then the script's own errors after "--stderr--". bash splits COMP_WORDS at ':' as
    // its default COMP_WORDBREAKS does; the script must not rely on them.
    testsupport::RunResult tab(const std::string& typed) {
        const std::string bin = std::filesystem::path(CDSCTL_PATH).parent_path().string();
        const std::string script =
            "PATH='" + bin + "':$PATH; export CDS_STORE='" + mStore.path() + "'\n" + ". '" +
            CDSCTL_COMPLETION + "'\n" +
            "COMP_LINE=\"$1\"; COMP_POINT=${#COMP_LINE}\n"
            "COMP_WORDS=($COMP_LINE); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
            "[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('') && COMP_CWORD=$((COMP_CWORD + 1))\n"
            "_cdsctl; printf '%s\\n' \"${COMPREPLY[@]}\"\n";
        return testsupport::run("/bin/bash", {"--norc", "--noprofile", "-c", script, "bash", typed},
                                {}, cdsctl_test::kRunDeadline);
    }
};

TEST_F(CompletionScriptTest, CompletesInABareBash) {
    seedExamples();
    std::filesystem::create_directory(mStore.file("exports"));
    struct Case {
        std::string typed;
        std::string offered; // the candidates, a line each
    };
    const Case cases[] = {
        {"cdsctl stat", "status\n"},
        {"cdsctl settings g", "get\n"},
        {"cdsctl audit --j", "--json\n"},
        // bash puts a candidate in place of what follows the last ':' only.
        {"cdsctl get 20/Environment:PowerDistribution.Measure.Temp",
         "PowerDistribution.Measure.Temperature\n"},
        {"cdsctl seed " + mStore.file("exp"), mStore.file("exports") + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto result = tab(c.typed);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, c.offered);
    }
}

} // namespace
