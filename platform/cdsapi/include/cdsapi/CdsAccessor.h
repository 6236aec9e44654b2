#pragma once

#include "cdsapi/InBandAccessor.h"
#include "cdsapi/OobAccessor.h"

#include <memory>
#include <string>

namespace cdsapi {

// One client connection to the data store with its in-band and out-of-band accessors.
// Cheap to create and destroy; once the destructor returns, none of its subscription callbacks
// is running or will run.
class CdsAccessor {
public:
    // `clientName` names the client in diagnostics; `persistent` is accepted for compatibility.
    CdsAccessor(const std::string& clientName, bool persistent);
    // Opens the store at `storePath` instead of the default one.
    CdsAccessor(const std::string& clientName, bool persistent, const std::string& storePath);
    virtual ~CdsAccessor();
    CdsAccessor(const CdsAccessor&) = delete;
    CdsAccessor& operator=(const CdsAccessor&) = delete;

    virtual InBandAccessor& inBand();
    virtual OobAccessor& oob();

    const std::string& clientName() const { return mClientName; }

private:
    std::string mClientName;
    std::shared_ptr<Connection> mConnection;
    std::shared_ptr<Subscriptions> mSubscriptions;
    std::unique_ptr<InBandAccessor> mInBand;
    std::unique_ptr<OobAccessor> mOob;
};

} // namespace cdsapi
