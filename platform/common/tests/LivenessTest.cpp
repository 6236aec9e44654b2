// A process's sign of life: the decision of a reader, and a beat that neither follows a file
// planted at its path nor blocks on it.
#include "orx/common/service/Liveness.h"
#include "testsupport/FdCapture.h"
#include "testsupport/TempStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using orx::common::service::Liveness;

TEST(Liveness, AReaderTellsFreshStaleAndUnknown) {
    constexpr std::int64_t kNow = 1800000000;
    struct Case {
        std::optional<std::int64_t> lastBeat;
        Liveness::State state;
    };
    const Case cases[] = {
        {kNow, Liveness::Fresh},           {kNow - 15, Liveness::Fresh},
        {kNow - 16, Liveness::Stale},      {kNow - 86400, Liveness::Stale},
        {kNow + 3600, Liveness::Fresh}, // the clock was set back: the next beat says
        {std::nullopt, Liveness::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastBeat ? std::to_string(kNow - *c.lastBeat) + " s old" : "none");
        EXPECT_EQ(orx::common::service::decideLiveness(c.lastBeat, kNow).state, c.state);
    }
}

TEST(Liveness, ABeatIsReadBackAndWithoutTheFolderThereIsSilentlyNone) {
    testsupport::TempStore temp; // its runtime folder is CDS_RUNTIME_DIR
    const std::int64_t now = time(nullptr);
    EXPECT_EQ(orx::common::service::readLiveness("prog", now).state, Liveness::Unknown);
    orx::common::service::LivenessBeat(orx::common::service::livenessPath("prog")).beat();
    const Liveness read = orx::common::service::readLiveness("prog", now);
    EXPECT_EQ(read.state, Liveness::Fresh);

    testsupport::FdCapture err(2);
    orx::common::service::LivenessBeat(temp.file("missing/prog.alive")).beat();
    EXPECT_EQ(err.text(), "");
}

// A link or a FIFO put at the path: the beat writes nothing through it, never waits on it, and
// says so once; the reader calls it unknown.
TEST(Liveness, AFilePlantedAtThePathIsNeitherFollowedNorWaitedOn) {
    namespace fs = std::filesystem;
    testsupport::TempStore temp;
    const std::string target = temp.file("target");
    fs::create_directories(target);
    const std::string link = orx::common::service::livenessPath("linked");
    fs::create_symlink(target, link);
    const std::string fifo = orx::common::service::livenessPath("piped");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& program : {std::string("linked"), std::string("piped")}) {
        SCOPED_TRACE(program);
        testsupport::FdCapture err(2);
        orx::common::service::LivenessBeat beat(orx::common::service::livenessPath(program));
        beat.beat();
        beat.beat(); // within the interval: nothing more said
        EXPECT_NE(err.text().find("cannot be written"), std::string::npos) << err.text();
        EXPECT_EQ(err.text().find("cannot be written"), err.text().rfind("cannot be written"));
        const Liveness read = orx::common::service::readLiveness(program, time(nullptr));
        EXPECT_EQ(read.state, Liveness::Unknown);
        EXPECT_NE(read.reason.find("not a regular file"), std::string::npos) << read.reason;
    }
}

} // namespace
