#include "cdsctl/store/StoreSession.h"

#include "cardforms/SettingsLimits.h"
#include "cdsctl/Errors.h"

#include <climits>
#include <optional>

namespace cdsctl {
namespace {

constexpr const char* kClientName = "cdsctl";

// The store library names the path in its errors; one no file can have is refused here, where it
// is shown cut short.
void checkPathLength(const std::string& path) {
    if (path.size() >= PATH_MAX) {
        throw InputError("no data store at " + showInput(path) + " (a path of " +
                         std::to_string(path.size()) + " bytes; a file's path has at most " +
                         std::to_string(PATH_MAX - 1) + ")");
    }
}

} // namespace

void StoreSession::requireStore() const {
    checkPathLength(mPath);
    if (!cdsapi::storeExists(mPath)) {
        throw InputError("no data store at " + showInput(mPath) + " (cdsctl seed creates one)");
    }
}

cdsapi::StoreAdmin& StoreSession::createAdmin() {
    if (!mAdmin) {
        checkPathLength(mPath);
        mAdmin = std::make_unique<cdsapi::StoreAdmin>(mPath);
    }
    return *mAdmin;
}

cdsapi::StoreAdmin& StoreSession::existingAdmin() {
    if (!mAdmin) {
        requireStore();
    }
    return createAdmin();
}

cdsapi::CdsAccessor& StoreSession::accessor() {
    if (!mAccessor) {
        requireStore();
        mAccessor = std::make_unique<cdsapi::CdsAccessor>(kClientName, true, mPath);
    }
    return *mAccessor;
}

cdsapi::InBandAccessor& StoreSession::inBand() {
    return accessor().inBand();
}

cdsapi::OobAccessor& StoreSession::oob() {
    return accessor().oob();
}

void StoreSession::editSettings(const std::string& key,
                                const std::function<void(qz::proto::toolkitStruct&)>& patch) {
    // The patch runs with the store's write lock held: a refusal is carried out of it rather
    // than thrown through the library.
    std::optional<InputError> refused;
    oob().update(key, [&](qz::proto::toolkitStruct& record) {
        try {
            patch(record);
            checkSettingsLimits(key, record, record.ByteSizeLong());
            return true;
        } catch (const InputError& error) {
            refused = error;
            return false;
        }
    });
    if (refused) {
        throw *refused;
    }
}

} // namespace cdsctl
