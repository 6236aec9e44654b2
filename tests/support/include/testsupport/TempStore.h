#pragma once

#include <string>

namespace testsupport {

// A fresh temporary folder with a store path inside it. While it lives, the path is this
// process's default store (and CDS_STORE, so spawned processes use it too), and a folder beside
// it is the runtime folder (CDS_RUNTIME_DIR) where the daemons leave their signs of life.
class TempStore {
public:
    TempStore();
    ~TempStore();
    TempStore(const TempStore&) = delete;
    TempStore& operator=(const TempStore&) = delete;

    const std::string& dir() const { return mDir; }
    const std::string& path() const { return mPath; }
    // A path for a further file in the folder.
    std::string file(const std::string& name) const { return mDir + "/" + name; }
    // The runtime folder.
    std::string runtimeDir() const { return mDir + ".run"; }

private:
    std::string mDir;
    std::string mPath;
};

} // namespace testsupport
