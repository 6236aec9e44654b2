#include "testsupport/TempStore.h"

#include "cdsapi/Types.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

TempStore::TempStore() {
    const char* base = std::getenv("TMPDIR"); // NOLINT(concurrency-mt-unsafe): nobody sets it
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/cdsstore-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder from " + pattern);
    }
    mDir = buffer.data();
    mPath = mDir + "/store.db";
    cdsapi::setDefaultStorePath(mPath);
    setenv("CDS_STORE", mPath.c_str(), 1); // NOLINT(concurrency-mt-unsafe): set before threads
    // The daemons' signs of life go beside it (the folder holds the store's files only), never to
    // the machine's runtime folder.
    const std::string runtime = runtimeDir();
    std::filesystem::create_directory(runtime);
    setenv("CDS_RUNTIME_DIR", runtime.c_str(), 1); // NOLINT(concurrency-mt-unsafe)
}

TempStore::~TempStore() {
    cdsapi::setDefaultStorePath("");
    unsetenv("CDS_STORE");       // NOLINT(concurrency-mt-unsafe)
    unsetenv("CDS_RUNTIME_DIR"); // NOLINT(concurrency-mt-unsafe)
    std::error_code ignored;
    std::filesystem::remove_all(mDir, ignored);
    std::filesystem::remove_all(runtimeDir(), ignored);
}

} // namespace testsupport
