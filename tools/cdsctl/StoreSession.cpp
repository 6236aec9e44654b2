#include "StoreSession.h"

#include "Errors.h"

#include <filesystem>

namespace cdsctl {
namespace {

constexpr const char* kClientName = "cdsctl";

} // namespace

cdsapi::StoreAdmin& StoreSession::admin() {
    if (!mAdmin) {
        mAdmin = std::make_unique<cdsapi::StoreAdmin>(mPath);
    }
    return *mAdmin;
}

cdsapi::StoreAdmin& StoreSession::existingAdmin() {
    std::error_code error;
    if (!mAdmin && !std::filesystem::exists(mPath, error)) {
        throw InputError("no store at " + mPath);
    }
    return admin();
}

cdsapi::InBandAccessor& StoreSession::inBand() {
    if (!mAccessor) {
        mAccessor = std::make_unique<cdsapi::CdsAccessor>(kClientName, true, mPath);
    }
    return mAccessor->inBand();
}

} // namespace cdsctl
