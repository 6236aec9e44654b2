#pragma once

#include <string>

namespace fuzzsupport {

// A store in a temporary folder, made the process's default store, with the devices the daemons
// look up: device 1 and, below device 20, "BackupSystem" / "BackupSystem.PowerBank" with the
// three battery-test action channels, "Environment" and "Outputs" / "Outputs.1". Lives until
// the process ends (a fuzzer never returns from its loop).
class FuzzStore {
public:
    static FuzzStore& instance();

    const std::string& path() const { return mPath; }
    // Stores `bytes` as the settings record `key` as they are, parsing or not.
    void setRawSettings(const std::string& key, const std::string& bytes);

private:
    FuzzStore();
    std::string mPath;
};

} // namespace fuzzsupport
