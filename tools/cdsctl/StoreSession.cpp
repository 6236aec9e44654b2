#include "StoreSession.h"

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

cdsapi::InBandAccessor& StoreSession::inBand() {
    if (!mAccessor) {
        mAccessor = std::make_unique<cdsapi::CdsAccessor>(kClientName, true, mPath);
    }
    return mAccessor->inBand();
}

} // namespace cdsctl
