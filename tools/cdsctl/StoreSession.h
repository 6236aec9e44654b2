#pragma once

#include "cdsapi/CdsAccessor.h"
#include "cdsapi/StoreAdmin.h"

#include <memory>
#include <string>

namespace cdsctl {

// The store connections of one command, opened on first use: the administrative view for the
// device tree, settings bytes and the audit trail, and a client connection for channel writes,
// which go the way a daemon's writes go.
class StoreSession {
public:
    explicit StoreSession(std::string path) : mPath(std::move(path)) {}

    const std::string& path() const { return mPath; }
    // Opens the store, creating an empty one when there is none yet.
    cdsapi::StoreAdmin& admin();
    // For commands that only read: a path without a store is an error rather than a new store
    // (a mistyped --store would otherwise show an empty store).
    cdsapi::StoreAdmin& existingAdmin();
    cdsapi::InBandAccessor& inBand();

private:
    std::string mPath;
    std::unique_ptr<cdsapi::StoreAdmin> mAdmin;
    std::unique_ptr<cdsapi::CdsAccessor> mAccessor;
};

} // namespace cdsctl
