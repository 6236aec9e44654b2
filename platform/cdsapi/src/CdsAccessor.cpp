#include "cdsapi/CdsAccessor.h"

#include "Connection.h"
#include "FaultInjection.h"
#include "Subscriptions.h"

namespace cdsapi {

CdsAccessor::CdsAccessor(const std::string& clientName, bool persistent)
    : CdsAccessor(clientName, persistent, defaultStorePath()) {}

CdsAccessor::CdsAccessor(const std::string& clientName, bool /*persistent*/,
                         const std::string& storePath)
    : mClientName(clientName) {
    detail::faultPoint("open", clientName);
    mConnection = Connection::open(storePath);
    mSubscriptions = std::make_shared<Subscriptions>(mConnection->path(), clientName);
    mInBand = std::make_unique<InBandAccessor>(mConnection);
    mOob = std::make_unique<OobAccessor>(mConnection, mSubscriptions);
}

CdsAccessor::~CdsAccessor() {
    close();
}

void CdsAccessor::close() {
    mSubscriptions->close();
}

bool CdsAccessor::writeTogether(const std::string& context,
                                const std::function<bool(JointWrite&)>& body) {
    detail::faultPoint("writeTogether", context);
    {
        auto lock = mConnection->lock();
        Transaction transaction(*mConnection, context);
        JointWrite writes(*mConnection, mSubscriptions.get(), context);
        if (!body(writes)) {
            return false; // rolled back: nothing was written
        }
        writes.commit(transaction);
    }
    detail::faultPoint("committed", context);
    return true;
}

InBandAccessor& CdsAccessor::inBand() {
    return *mInBand;
}

OobAccessor& CdsAccessor::oob() {
    return *mOob;
}

} // namespace cdsapi
