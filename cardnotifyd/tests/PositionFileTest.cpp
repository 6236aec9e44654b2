// The state file: written whole, read back, and what is not a position in it.
#include "PositionFile.h"

#include "testsupport/TempStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <system_error>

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

TEST_F(PositionFileTest, WritesReplaceTheFileWholeAndReadBack) {
    EXPECT_EQ(mFile.read().outcome, PositionRead::Missing);
    mFile.write(0);
    mFile.write(987654321);
    EXPECT_EQ(contents(mFile.path()), "987654321\n");
    const PositionRead read = mFile.read();
    EXPECT_EQ(read.outcome, PositionRead::Found);
    EXPECT_EQ(read.seq, 987654321);

    // A link planted where the temporary file goes is replaced, not followed.
    const std::string victim = mDir.file("victim");
    std::ofstream(victim) << "keep";
    ASSERT_EQ(::symlink(victim.c_str(), (mFile.path() + ".tmp").c_str()), 0);
    mFile.write(5);
    EXPECT_EQ(contents(victim), "keep");
    EXPECT_EQ(mFile.read().seq, 5);
}

TEST_F(PositionFileTest, WhatIsNoPositionIsDamaged) {
    const struct Case {
        const char* contents;
        bool damaged;
    } cases[] = {
        {"12\n", false},
        {"12", false},
        {"", true},
        {"\n", true},
        {"-1\n", true},
        {"12x\n", true},
        {"1 2\n", true},
        {"12\n\n", true},
        {"1234567890123456789\n", true},
        {"99999999999999999999999999999999999999\n", true},
    };
    for (const auto& c : cases) {
        std::ofstream(mFile.path(), std::ios::binary | std::ios::trunc) << c.contents;
        const PositionRead read = mFile.read();
        EXPECT_EQ(read.outcome, c.damaged ? PositionRead::Damaged : PositionRead::Found)
            << '"' << c.contents << '"';
        EXPECT_EQ(read.problem.empty(), !c.damaged);
    }
}

TEST_F(PositionFileTest, ALinkAFolderOrAPipeInItsPlaceIsDamagedNotFollowed) {
    const std::string target = mDir.file("target");
    std::ofstream(target) << "7\n";
    ASSERT_EQ(::symlink(target.c_str(), mFile.path().c_str()), 0);
    EXPECT_EQ(mFile.read().problem, "a symbolic link");
    mFile.write(8); // replaces the link itself
    EXPECT_EQ(contents(target), "7\n");
    EXPECT_EQ(mFile.read().seq, 8);

    ASSERT_EQ(::unlink(mFile.path().c_str()), 0);
    ASSERT_EQ(::mkfifo(mFile.path().c_str(), 0600), 0); // a read would block: it must not
    EXPECT_EQ(mFile.read().problem, "not a regular file");
    ASSERT_EQ(::unlink(mFile.path().c_str()), 0);
    ASSERT_EQ(::mkdir(mFile.path().c_str(), 0700), 0);
    EXPECT_EQ(mFile.read().problem, "not a regular file");
    EXPECT_THROW(mFile.write(9), std::system_error); // a folder is not replaced
}

} // namespace
} // namespace cardnotifyd
