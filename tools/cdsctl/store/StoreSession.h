#pragma once

#include "cdsapi/CdsAccessor.h"
#include "cdsapi/StoreAdmin.h"

#include <functional>
#include <memory>
#include <string>

namespace cdsctl {

// What a command that follows the store (watch, the logs' --follow, metrics --follow) says when
// it cannot have its wake-up loop (cdsapi::WakeLoop).
inline constexpr const char* kFollowSetUpFailure = "cannot set up the watch";

// The store connections of one command, opened on first use: the administrative view for the
// device tree, settings bytes and the audit trail, and a client connection for channel writes
// and settings edits, which go the way a daemon's writes go.
//
// Only seed creates a store (createAdmin). Every other command works on the store that is there:
// a path without one is an InputError ("no data store at PATH") before anything is opened, so a
// mistyped --store neither shows an empty store nor leaves a new file behind.
class StoreSession {
public:
    explicit StoreSession(std::string path) : mPath(std::move(path)) {}

    const std::string& path() const { return mPath; }
    // Opens the store, creating an empty one when there is none yet.
    cdsapi::StoreAdmin& createAdmin();
    cdsapi::StoreAdmin& existingAdmin();
    cdsapi::InBandAccessor& inBand();
    cdsapi::OobAccessor& oob();
    // Throws InputError when there is no store at the path.
    void requireStore() const;

    // One read-modify-write of the settings record `key` (an empty one when not stored), as the
    // daemons' own write-backs do it: no other writer can commit in between, so nobody's change
    // is lost. `patch` changes the record, or throws InputError to refuse it; the record must
    // then still be within the settings limits. Nothing is written when either refuses.
    void editSettings(const std::string& key,
                      const std::function<void(qz::proto::toolkitStruct&)>& patch);

private:
    cdsapi::CdsAccessor& accessor();

    std::string mPath;
    std::unique_ptr<cdsapi::StoreAdmin> mAdmin;
    std::unique_ptr<cdsapi::CdsAccessor> mAccessor;
};

} // namespace cdsctl
