// The watch of a store's path wakes its process for what changes the path, never for the other
// names in the folders above the store's (a busy /tmp, a home folder).
#include "PathWatch.h"

#include "testsupport/TempStore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Whether the watch's descriptor would wake a thread that sleeps on it.
bool wakes(const cdsapi::PathWatch& watch) {
    pollfd ready{watch.fd(), POLLIN, 0};
    return poll(&ready, 1, 0) > 0;
}

// Files and folders made and removed in `folder`, as other programs do in /tmp.
void flood(const fs::path& folder, int count) {
    for (int i = 0; i < count; ++i) {
        const fs::path file = folder / ("other." + std::to_string(i));
        std::ofstream(file) << i;
        fs::last_write_time(file, fs::file_time_type::clock::now()); // as touch does
        fs::permissions(file, fs::perms::owner_read);
        fs::rename(file, file.string() + ".moved");
        fs::remove(file.string() + ".moved");
        fs::create_directory(file);
        fs::remove(file);
    }
}

class PathWatchTest : public ::testing::Test {
protected:
    PathWatchTest() {
        fs::create_directories(mStoreFolder);
        std::ofstream(mStoreFile) << "store";
    }

    testsupport::TempStore mTemp;
    // The store's folder three levels below the test's own, which stands for the busy folder.
    const fs::path mTop = fs::path(mTemp.dir()) / "top";
    const fs::path mStoreFolder = mTop / "a" / "b" / "cds";
    const fs::path mStoreFile = mStoreFolder / "store.db";
};

TEST_F(PathWatchTest, OtherNamesInTheFoldersAboveWakeNobody) {
    cdsapi::PathWatch watch(mStoreFile.string());
    ASSERT_GE(watch.fd(), 0);
    ASSERT_TRUE(watch.quiet());
    for (const fs::path& folder : {mTop / "a" / "b", mTop / "a", mTop}) {
        SCOPED_TRACE(folder.string());
        flood(folder, 50);
        EXPECT_FALSE(wakes(watch));
        EXPECT_TRUE(watch.quiet());
    }
    // The store's own folder holds the store's files alone: a name there may be one of them.
    std::ofstream(mStoreFolder / "store.db-wal") << "";
    EXPECT_TRUE(wakes(watch));
    EXPECT_FALSE(watch.quiet());
    EXPECT_TRUE(watch.quiet());
}

// Each way of making the path name other files is told, and the watch holds for the new path
// afterwards: a flood there after the change wakes nobody either, and a change of it is told.
TEST_F(PathWatchTest, WhatChangesThePathIsToldAndTheWatchFollowsIt) {
    const fs::path linked = mTop / "linked";
    const fs::path elsewhere = mTop / "elsewhere";
    struct Case {
        const char* what;
        // Sets up what the case needs, before the watch; returns the store path to watch.
        std::function<fs::path()> before;
        std::function<void()> change;
        fs::path floodAfter; // where to flood once the path is there again; none: it is not
    };
    const auto copyOfStoreTree = [&](const fs::path& to) {
        fs::create_directories(to / "b" / "cds");
        std::ofstream(to / "b" / "cds" / "store.db") << "other";
    };
    const Case cases[] = {
        {"a folder above renamed away",
         [&] { return mStoreFile; },
         [&] { fs::rename(mTop / "a", mTop / "a.old"); },
         {}},
        {"a folder above replaced by another",
         [&] {
             copyOfStoreTree(mTop / "other");
             return mStoreFile;
         },
         [&] {
             fs::rename(mTop / "a", mTop / "a.old");
             fs::rename(mTop / "other", mTop / "a");
         },
         mTop / "a" / "b"},
        {"the store's folder renamed away",
         [&] { return mStoreFile; },
         [&] { fs::rename(mStoreFolder, mStoreFolder.string() + ".old"); },
         {}},
        {"a link on the path pointed elsewhere",
         [&] {
             copyOfStoreTree(elsewhere);
             fs::create_directory_symlink(mTop / "a", linked);
             return linked / "b" / "cds" / "store.db";
         },
         [&] {
             // As ln -sfn does it: a new link renamed over the old one.
             fs::create_directory_symlink(elsewhere, mTop / "linked.new");
             fs::rename(mTop / "linked.new", linked);
         },
         mTop},
        {"a link on the path removed",
         [&] {
             fs::create_directory_symlink(mTop / "a", linked);
             return linked / "b" / "cds" / "store.db";
         },
         [&] { fs::remove(linked); },
         {}},
        {"the folder a link leads to replaced",
         [&] {
             fs::create_directory_symlink(mTop / "a", linked);
             copyOfStoreTree(elsewhere);
             return linked / "b" / "cds" / "store.db";
         },
         [&] {
             fs::rename(mTop / "a", mTop / "a.old");
             fs::rename(elsewhere, mTop / "a");
         },
         mTop / "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(mTop);
        fs::create_directories(mStoreFolder);
        std::ofstream(mStoreFile) << "store";
        const fs::path store = c.before();
        cdsapi::PathWatch watch(store.string());
        ASSERT_TRUE(watch.quiet());
        c.change();
        EXPECT_TRUE(wakes(watch));
        EXPECT_FALSE(watch.quiet());
        if (!c.floodAfter.empty()) {
            // Told once; then the folders of the path as it is now are watched.
            EXPECT_TRUE(watch.quiet());
            flood(c.floodAfter, 10);
            EXPECT_FALSE(wakes(watch));
            EXPECT_TRUE(watch.quiet());
            // And a change of the new path is told.
            fs::rename(store.parent_path().parent_path(),
                       store.parent_path().parent_path().string() + ".moved");
            EXPECT_TRUE(wakes(watch));
            EXPECT_FALSE(watch.quiet());
        }
    }
}

} // namespace
