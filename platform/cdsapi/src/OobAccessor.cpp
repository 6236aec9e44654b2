#include "cdsapi/OobAccessor.h"

#include "Connection.h"
#include "FaultInjection.h"
#include "Notifier.h"
#include "Subscriptions.h"

#include <ctime>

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
    std::string bytes;
    {
        auto lock = mConnection->lock();
        Statement query =
            mConnection->statement("SELECT value FROM settings WHERE key = ?1", context);
        if (!query.bindText(1, key.str()).step()) {
            return {}; // never stored: every member reads as its default
        }
        bytes = query.columnBlob(0);
    }
    qz::proto::toolkitStruct record;
    if (!record.ParseFromString(bytes)) {
        throw CdsError(context + " does not parse (" + std::to_string(bytes.size()) + " bytes)");
    }
    return record;
}

void OobAccessor::set(const String& key, const qz::proto::toolkitStruct& value) {
    detail::faultPoint("set", key.str());
    const std::string context = "set: " + recordName(key.str());
    std::string bytes;
    if (!value.SerializeToString(&bytes)) {
        throw CdsError(context + " cannot be serialized");
    }
    auto lock = mConnection->lock();
    Transaction transaction(*mConnection, context);
    std::int64_t before = 0;
    {
        Statement query =
            mConnection->statement("SELECT version FROM settings WHERE key = ?1", context);
        if (query.bindText(1, key.str()).step()) {
            before = query.columnInt(0);
        }
    }
    const std::int64_t after = before + 1;
    mConnection
        ->statement("INSERT INTO settings (key, value, version, changed_at)"
                    " VALUES (?1, ?2, ?3, ?4) ON CONFLICT (key) DO UPDATE SET"
                    " value = excluded.value, version = excluded.version,"
                    " changed_at = excluded.changed_at",
                    context)
        .bindText(1, key.str())
        .bindBlob(2, bytes.data(), bytes.size())
        .bindInt(3, after)
        .bindInt(4, std::time(nullptr))
        .run();
    // Before COMMIT, so that the notification thread cannot see the new version first.
    if (mSubscriptions) {
        mSubscriptions->ownWrite(key.str(), before, after);
    }
    try {
        transaction.commit();
    } catch (...) {
        if (mSubscriptions) {
            mSubscriptions->ownWriteFailed(key.str(), before, after);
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
        Statement query =
            mConnection->statement("SELECT version FROM settings WHERE key = ?1", context);
        const std::int64_t version = query.bindText(1, key.str()).step() ? query.columnInt(0) : 0;
        mSubscriptions->add(key.str(), std::move(callback), version);
    }
    Notifier::instance().add(mSubscriptions, false);
}

} // namespace cdsapi
