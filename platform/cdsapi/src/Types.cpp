#include "cdsapi/Types.h"

#include <cstdlib>
#include <mutex>

namespace cdsapi {
namespace {

// Where the card keeps its store when neither a tool nor the environment names another.
constexpr const char* kCardStorePath = "/var/lib/orx/cds/store.db";
constexpr const char* kStoreEnvironment = "CDS_STORE";

std::mutex& overrideMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& overridePath() {
    static std::string path;
    return path;
}

} // namespace

std::string defaultStorePath() {
    {
        std::lock_guard<std::mutex> lock(overrideMutex());
        if (!overridePath().empty()) {
            return overridePath();
        }
    }
    const char* fromEnvironment = std::getenv(kStoreEnvironment); // NOLINT(concurrency-mt-unsafe)
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
        return fromEnvironment;
    }
    return kCardStorePath;
}

void setDefaultStorePath(const std::string& path) {
    std::lock_guard<std::mutex> lock(overrideMutex());
    overridePath() = path;
}

} // namespace cdsapi
