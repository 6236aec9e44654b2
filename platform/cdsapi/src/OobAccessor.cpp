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

void checkSize(std::size_t size, const std::string& context) {
    if (size > kMaxSettingsBytes) {
        throw CdsError(context + " is " + std::to_string(size) + " bytes, more than the " +
                       std::to_string(kMaxSettingsBytes) + " accepted");
    }
}

qz::proto::toolkitStruct parseRecord(const std::string& bytes, const std::string& context) {
    checkSize(bytes.size(), context);
    qz::proto::toolkitStruct record;
    if (!record.ParseFromString(bytes)) {
        throw CdsError(context + " does not parse (" + std::to_string(bytes.size()) + " bytes)");
    }
    return record;
}

std::string serializeRecord(const qz::proto::toolkitStruct& value, const std::string& context) {
    std::string bytes;
    if (!value.SerializeToString(&bytes)) {
        throw CdsError(context + " cannot be serialized");
    }
    checkSize(bytes.size(), context);
    return bytes;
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
    return parseRecord(bytes, context);
}

void OobAccessor::set(const String& key, const qz::proto::toolkitStruct& value) {
    detail::faultPoint("set", key.str());
    const std::string context = "set: " + recordName(key.str());
    const std::string bytes = serializeRecord(value, context);
    auto lock = mConnection->lock();
    Transaction transaction(*mConnection, context);
    write(key.str(), bytes, transaction, context);
}

bool OobAccessor::update(const String& key, const Patch& patch) {
    detail::faultPoint("get", key.str());
    const std::string context = "update: " + recordName(key.str());
    auto lock = mConnection->lock();
    Transaction transaction(*mConnection, context);
    qz::proto::toolkitStruct record;
    {
        Statement query =
            mConnection->statement("SELECT value FROM settings WHERE key = ?1", context);
        if (query.bindText(1, key.str()).step()) {
            record = parseRecord(query.columnBlob(0), context);
        }
    }
    if (!patch(record)) {
        return false; // rolled back: nothing was written
    }
    detail::faultPoint("set", key.str());
    write(key.str(), serializeRecord(record, context), transaction, context);
    return true;
}

std::int64_t OobAccessor::version(const std::string& key, const std::string& context) {
    Statement query =
        mConnection->statement("SELECT version FROM settings WHERE key = ?1", context);
    return query.bindText(1, key).step() ? query.columnInt(0) : 0;
}

std::string OobAccessor::generation(const std::string& context) {
    Statement query =
        mConnection->statement("SELECT generation FROM store_meta WHERE id = 1", context);
    return query.step() ? query.columnBlob(0) : std::string();
}

void OobAccessor::write(const std::string& key, const std::string& bytes, Transaction& transaction,
                        const std::string& context) {
    const std::int64_t before = version(key, context);
    // The store's triggers give the row its new version.
    mConnection
        ->statement("INSERT INTO settings (key, value, changed_at) VALUES (?1, ?2, ?3)"
                    " ON CONFLICT (key) DO UPDATE SET"
                    " value = excluded.value, changed_at = excluded.changed_at",
                    context)
        .bindText(1, key)
        .bindBlob(2, bytes.data(), bytes.size())
        .bindInt(3, std::time(nullptr))
        .run();
    const std::int64_t after = version(key, context);
    // Before COMMIT, so that the notification thread cannot see the new version first.
    if (mSubscriptions) {
        mSubscriptions->ownWrite(key, before, after);
    }
    try {
        transaction.commit();
    } catch (...) {
        if (mSubscriptions) {
            mSubscriptions->ownWriteFailed(key, before, after);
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
        mSubscriptions->add(key.str(), std::move(callback), version(key.str(), context),
                            generation(context));
    }
    Notifier::instance().add(mSubscriptions, false);
}

} // namespace cdsapi
