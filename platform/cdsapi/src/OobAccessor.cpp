#include "cdsapi/OobAccessor.h"

#include "Connection.h"
#include "FaultInjection.h"
#include "Notifier.h"
#include "SettingsRows.h"
#include "Subscriptions.h"

namespace cdsapi {
namespace {

std::string recordName(const std::string& key) {
    return "settings record \"" + key + "\"";
}

} // namespace

OobAccessor::OobAccessor(std::shared_ptr<Connection> connection,
                         std::shared_ptr<Subscriptions> subscriptions)
    : mConnection(std::move(connection)), mSubscriptions(std::move(subscriptions)) {}

OobAccessor::~OobAccessor() = default;

qz::proto::toolkitStruct OobAccessor::get(const String& key) {
    detail::faultPoint("get", key.str());
    const std::string context = "get: " + recordName(key.str());
    std::optional<std::string> bytes;
    {
        auto lock = mConnection->lock();
        bytes = readSettingsBytes(*mConnection, key.str(), context);
    }
    // Parsed without the lock; a key never stored reads as an envelope of defaults.
    return parseSettingsRecord(bytes, context);
}

void OobAccessor::set(const String& key, const qz::proto::toolkitStruct& value) {
    detail::faultPoint("set", key.str());
    const std::string context = "set: " + recordName(key.str());
    const std::string bytes = serializeSettingsRecord(value, context);
    auto lock = mConnection->lock();
    Transaction transaction(*mConnection, context);
    write(key.str(), bytes, transaction, context);
}

bool OobAccessor::update(const String& key, const Patch& patch) {
    detail::faultPoint("get", key.str());
    const std::string context = "update: " + recordName(key.str());
    auto lock = mConnection->lock();
    Transaction transaction(*mConnection, context);
    qz::proto::toolkitStruct record =
        parseSettingsRecord(readSettingsBytes(*mConnection, key.str(), context), context);
    if (!patch(record)) {
        return false; // rolled back: nothing was written
    }
    detail::faultPoint("set", key.str());
    write(key.str(), serializeSettingsRecord(record, context), transaction, context);
    return true;
}

std::string OobAccessor::generation(const std::string& context) {
    Statement query =
        mConnection->statement("SELECT generation FROM store_meta WHERE id = 1", context);
    return query.step() ? query.columnBlob(0) : std::string();
}

void OobAccessor::write(const std::string& key, const std::string& bytes, Transaction& transaction,
                        const std::string& context) {
    const SettingsVersions versions = writeSettingsVersioned(*mConnection, key, bytes, context);
    // Before COMMIT, so that the notification thread cannot see the new version first.
    if (mSubscriptions) {
        mSubscriptions->ownWrite(key, versions.before, versions.after);
    }
    try {
        transaction.commit();
    } catch (...) {
        if (mSubscriptions) {
            mSubscriptions->ownWriteFailed(key, versions.before, versions.after);
        }
        throw;
    }
}

void OobAccessor::subscribe(const String& key, Callback callback) {
    detail::faultPoint("subscribe", key.str());
    const std::string context = "subscribe: " + recordName(key.str());
    if (!callback) {
        throw CdsError(context + ": empty callback");
    }
    if (!mSubscriptions) {
        throw CdsError(context + ": this accessor has no notifications");
    }
    {
        auto lock = mConnection->lock();
        mSubscriptions->add(key.str(), std::move(callback),
                            readSettingsVersion(*mConnection, key.str(), context),
                            generation(context), mConnection->storeIdentity());
    }
    Notifier::instance().add(mSubscriptions, false);
}

} // namespace cdsapi
