#pragma once

#include "qz/proto/messages.pb.h"
#include "testsupport/Process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace cdsapi::test {

// A settings record that carries one number, to tell versions apart.
inline qz::proto::toolkitStruct marked(int value) {
    qz::proto::toolkitStruct record;
    record.mutable_schedule_service()->add_battery_test()->mutable_id()->set_value(value);
    return record;
}

inline int markOf(const qz::proto::toolkitStruct& record) {
    const auto& tests = record.schedule_service().battery_test();
    return tests.empty() ? 0 : tests.Get(0).id().value();
}

// Runs the test writer (another process) on the store at `store` to its end; its output.
inline std::string runWriter(const std::vector<std::string>& args, const std::string& store) {
    testsupport::Process writer(CDSAPI_TEST_WRITER, args, {"CDS_STORE=" + store});
    EXPECT_EQ(writer.wait(std::chrono::seconds(20)), 0) << writer.err();
    return writer.out();
}

// Puts the store file `replacement` at `store` the way a folder is replaced: the folder
// `levelsUp` above the store (1: its own folder) renamed away to "<folder>.old", the store's
// folder made anew, the replacement moved into it.
inline void replaceFolderOf(const std::filesystem::path& store,
                            const std::filesystem::path& replacement, int levelsUp) {
    std::filesystem::path folder = store.parent_path();
    for (int i = 1; i < levelsUp; ++i) {
        folder = folder.parent_path();
    }
    std::filesystem::rename(folder, folder.string() + ".old");
    std::filesystem::create_directories(store.parent_path());
    std::filesystem::rename(replacement, store);
}

} // namespace cdsapi::test
