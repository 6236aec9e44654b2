// A process's sign of life: the decision of a reader, and a beat that neither follows a file
// planted at its path nor blocks on it.
#include "orx/common/service/Liveness.h"
#include "testsupport/FdCapture.h"
#include "testsupport/TempStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

using orx::common::service::Liveness;

// Each row: what the reader found (a record on the boot clock, the file's time) and what it says.
// The boot clock ages a record of this boot whatever the wall clock did; the file's time is for a
// file without a record, or without a boot clock to compare with.
TEST(Liveness, AReaderTellsFreshStaleAndUnknown) {
    using orx::common::service::BootTime;
    using orx::common::service::SignOfLife;
    constexpr std::int64_t kNow = 1800000000;
    constexpr std::int64_t kSecond = 1000000000;
    const std::string boot = "6f2a3c1e-8d4b-4f0a-9b7e-2c5d1a0e3f4b";
    const std::string earlier = "0c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f";
    const std::optional<BootTime> bootNow = BootTime{boot, 5000 * kSecond};
    const auto record = [&](std::int64_t ago, std::int64_t modified,
                            const std::string& id) -> std::optional<SignOfLife> {
        return SignOfLife{modified, BootTime{id, bootNow->nanoseconds - ago}};
    };
    const auto touched = [](std::int64_t modified) -> std::optional<SignOfLife> {
        return SignOfLife{modified, std::nullopt};
    };
    const struct Case {
        const char* what;
        std::optional<SignOfLife> found;
        std::optional<BootTime> bootNow;
        Liveness::State state;
        std::optional<std::int64_t> lastBeat;
    } cases[] = {
        {"none", std::nullopt, bootNow, Liveness::Unknown, std::nullopt},
        {"just now", record(0, kNow, boot), bootNow, Liveness::Fresh, kNow},
        {"15 s", record(15 * kSecond, kNow - 15, boot), bootNow, Liveness::Fresh, kNow - 15},
        {"15.9 s", record(16 * kSecond - 1, kNow - 15, boot), bootNow, Liveness::Fresh, kNow - 15},
        {"16 s", record(16 * kSecond, kNow - 16, boot), bootNow, Liveness::Stale, kNow - 16},
        {"a minute, file's time a day ahead", record(60 * kSecond, kNow + 86400, boot), bootNow,
         Liveness::Stale, kNow - 60},
        {"1 s, file's time an hour old (clock set forward since)",
         record(kSecond, kNow - 3600, boot), bootNow, Liveness::Fresh, kNow - 1},
        {"2 s ahead on the boot clock", record(-2 * kSecond, kNow, boot), bootNow, Liveness::Fresh,
         kNow},
        {"2.1 s ahead on the boot clock", record(-2 * kSecond - kSecond / 10, kNow, boot), bootNow,
         Liveness::Unknown, std::nullopt},
        {"of an earlier boot", record(0, kNow - 5, earlier), bootNow, Liveness::Stale, kNow - 5},
        {"of an earlier boot, dated ahead", record(0, kNow + 99, earlier), bootNow, Liveness::Stale,
         kNow},
        {"a record, no boot clock here", record(0, kNow - 20, boot), std::nullopt, Liveness::Stale,
         kNow - 20},
        {"no record, 15 s", touched(kNow - 15), bootNow, Liveness::Fresh, kNow - 15},
        {"no record, 16 s", touched(kNow - 16), bootNow, Liveness::Stale, kNow - 16},
        {"no record, 2 s ahead", touched(kNow + 2), bootNow, Liveness::Fresh, kNow},
        {"no record, 3 s ahead", touched(kNow + 3), bootNow, Liveness::Unknown, std::nullopt},
        {"no record, a day ahead", touched(kNow + 86400), std::nullopt, Liveness::Unknown,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Liveness liveness = orx::common::service::decideLiveness(c.found, kNow, c.bootNow);
        EXPECT_EQ(liveness.state, c.state);
        EXPECT_EQ(liveness.lastBeat, c.lastBeat);
        // "none": readLiveness says why, from what it could not read.
        EXPECT_EQ(liveness.reason.empty(), !c.found || c.state != Liveness::Unknown);
        if (!liveness.reason.empty()) {
            EXPECT_NE(liveness.reason.find("in the future: was the clock changed?"),
                      std::string::npos)
                << liveness.reason;
        }
    }
}

TEST(Liveness, ABeatsRecordReadsBackAndNothingElseReadsAsOne) {
    using orx::common::service::BootTime;
    const std::string id = "6f2a3c1e-8d4b-4f0a-9b7e-2c5d1a0e3f4b";
    const std::string zero = orx::common::service::beatRecord(BootTime{id, 0});
    EXPECT_EQ(zero, "boot " + id + " 00000000000000000000\n");
    for (const std::int64_t nanoseconds :
         {std::int64_t{0}, std::int64_t{1234567890123}, std::numeric_limits<std::int64_t>::max()}) {
        const std::string text = orx::common::service::beatRecord(BootTime{id, nanoseconds});
        EXPECT_EQ(text.size(), zero.size()) << text;
        const auto read = orx::common::service::parseBeatRecord(text);
        ASSERT_TRUE(read) << text;
        EXPECT_EQ(read->bootId, id);
        EXPECT_EQ(read->nanoseconds, nanoseconds);
    }
    const std::string others[] = {
        "",
        "\n",
        zero.substr(0, zero.size() - 1),                            // no end of line
        zero.substr(0, zero.size() - 1) + " ",                      //
        zero + "x",                                                 // longer
        zero + zero,                                                // two
        "beat" + zero.substr(4),                                    // another start
        "boot " + id.substr(0, 35) + "g 00000000000000000000\n",    // not hexadecimal
        "boot " + std::string(36, 'a') + " 00000000000000000000\n", // no dashes
        "boot 6F2A3C1E-8D4B-4F0A-9B7E-2C5D1A0E3F4B 00000000000000000000\n",
        "boot " + id + "_00000000000000000000\n",
        "boot " + id + " -0000000000000000001\n",
        "boot " + id + " 0000000000000000000x\n",
        "boot " + id + " 99999999999999999999\n", // past int64
    };
    for (const std::string& text : others) {
        EXPECT_FALSE(orx::common::service::parseBeatRecord(text)) << text;
    }
}

// Twice per interval, not at every turn of a loop a little faster than half of it (cardalarmd's
// pass, every 2 s).
TEST(Liveness, ABeatWritesTwicePerInterval) {
    using namespace std::chrono_literals;
    using orx::common::service::beatDue;
    const std::chrono::steady_clock::time_point last{100s};
    const struct {
        std::chrono::milliseconds since;
        bool due;
    } cases[] = {{0ms, false},   {1000ms, false}, {2000ms, false}, {2499ms, false},
                 {2500ms, true}, {4000ms, true},  {60000ms, true}};
    EXPECT_TRUE(beatDue(std::nullopt, last));
    for (const auto& c : cases) {
        EXPECT_EQ(beatDue(last, last + c.since), c.due) << c.since.count() << " ms";
    }
}

TEST(Liveness, ABeatIsReadBackAndWithoutTheFolderThereIsSilentlyNone) {
    testsupport::TempStore temp; // its runtime folder is CDS_RUNTIME_DIR
    const std::int64_t now = time(nullptr);
    EXPECT_EQ(orx::common::service::readLiveness("prog", now).state, Liveness::Unknown);
    // A longer content of some other writer is cut to the record.
    std::ofstream(orx::common::service::livenessPath("prog")) << std::string(200, 'x');
    orx::common::service::LivenessBeat(orx::common::service::livenessPath("prog")).beat();
    std::ifstream in(orx::common::service::livenessPath("prog"));
    const std::string text(std::istreambuf_iterator<char>(in), {});
    const auto record = orx::common::service::parseBeatRecord(text);
    const auto bootNow = orx::common::service::bootTimeNow();
    ASSERT_TRUE(record) << text;
    ASSERT_TRUE(bootNow);
    EXPECT_EQ(record->bootId, bootNow->bootId);
    EXPECT_LE(record->nanoseconds, bootNow->nanoseconds);
    // The kernel's boot clock, in nanoseconds.
    timespec boot{};
    ASSERT_EQ(clock_gettime(CLOCK_BOOTTIME, &boot), 0);
    const std::int64_t kernel = std::int64_t{boot.tv_sec} * 1000000000 + boot.tv_nsec;
    EXPECT_LE(kernel - record->nanoseconds, std::int64_t{60} * 1000000000);
    EXPECT_GE(kernel, record->nanoseconds);
    const Liveness read = orx::common::service::readLiveness("prog", now);
    EXPECT_EQ(read.state, Liveness::Fresh);
    EXPECT_EQ(read.lastBeat, now);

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
