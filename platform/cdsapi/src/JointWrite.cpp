#include "cdsapi/JointWrite.h"

#include "Connection.h"
#include "FaultInjection.h"
#include "SettingsRows.h"
#include "StoreIds.h"
#include "StoreRows.h"
#include "Subscriptions.h"

namespace cdsapi {
using detail::quoted;
using detail::storable;

JointWrite::JointWrite(Connection& connection, Subscriptions* subscriptions, std::string context)
    : mConnection(connection), mSubscriptions(subscriptions), mContext(std::move(context)) {}

void JointWrite::checkOpen() {
    if (!mConnection.inTransaction()) {
        throw CdsError(mContext + ": the transaction was rolled back by an earlier error");
    }
}

DeviceId JointWrite::getDeviceId(DeviceId parentId, const std::string& name) {
    detail::faultPoint("getDeviceId", name);
    checkOpen();
    const std::optional<DeviceId> id =
        storable(parentId) ? findDevice(mConnection, parentId, name) : std::nullopt;
    if (!id) {
        throw CdsError("getDeviceId: no device " + quoted(name) + " below device " +
                       std::to_string(parentId));
    }
    return *id;
}

ChannelId JointWrite::getChannelId(DeviceId deviceId, const std::string& name) {
    detail::faultPoint("getChannelId", name);
    checkOpen();
    const std::optional<ChannelId> id =
        storable(deviceId) ? findChannel(mConnection, deviceId, name) : std::nullopt;
    if (!id) {
        throw CdsError("getChannelId: no channel " + quoted(name) + " on device " +
                       std::to_string(deviceId));
    }
    return *id;
}

void JointWrite::setChannelCValue(ChannelId channelId, const qz::CValue& value) {
    detail::faultPoint("setChannelCValue", channelId);
    checkOpen();
    const std::string context = "setChannelCValue: channel " + std::to_string(channelId);
    if (!storable(channelId) || !writeChannelValue(mConnection, channelId, value, context)) {
        throw CdsError("setChannelCValue: no channel " + std::to_string(channelId));
    }
}

qz::proto::toolkitStruct JointWrite::getSettings(const String& key) {
    detail::faultPoint("get", key.str());
    checkOpen();
    const std::string context = "get: settings record " + quoted(key.str());
    return parseSettingsRecord(readSettingsBytes(mConnection, key.str(), context), context);
}

void JointWrite::setSettings(const String& key, const qz::proto::toolkitStruct& value) {
    detail::faultPoint("set", key.str());
    checkOpen();
    const std::string context = "set: settings record " + quoted(key.str());
    const SettingsVersions versions = writeSettingsVersioned(
        mConnection, key.str(), serializeSettingsRecord(value, context), context);
    mOwnWrites.push_back({key.str(), versions.before, versions.after});
}

void JointWrite::appendAudit(const AuditRecord& record) {
    detail::faultPoint("appendAudit", record.source);
    checkOpen();
    insertAudit(mConnection, record);
}

std::optional<AuditRecord> JointWrite::newestAudit(const std::string& source) {
    detail::faultPoint("newestAudit", source);
    checkOpen();
    // As StoreAdmin::newestAudit: from the end of the table's tree, without an index on source.
    Statement query = mConnection.statement(
        "SELECT seq, time, facility, severity, id, text, source, interface_name,"
        " interface_address, interface_user FROM audit WHERE source = ?1 ORDER BY seq DESC"
        " LIMIT 1",
        "newestAudit: " + quoted(source));
    query.bindText(1, source);
    if (!query.step()) {
        return std::nullopt;
    }
    return readAudit(query);
}

std::optional<std::int64_t> JointWrite::testStarted(std::int64_t schedule, std::int64_t due) {
    detail::faultPoint("testStarted", std::to_string(schedule));
    checkOpen();
    Statement query =
        mConnection.statement("SELECT MIN(time) FROM test_starts WHERE schedule = ?1 AND due = ?2",
                              "testStarted: schedule " + std::to_string(schedule));
    query.bindInt(1, schedule).bindInt(2, due);
    if (!query.step() || query.isNull(0)) {
        return std::nullopt;
    }
    return query.columnInt(0);
}

void JointWrite::recordTestStart(std::int64_t schedule, std::int64_t due, std::int64_t time) {
    detail::faultPoint("recordTestStart", std::to_string(schedule));
    checkOpen();
    Statement insert =
        mConnection.statement("INSERT INTO test_starts (schedule, due, time) VALUES (?1, ?2, ?3)",
                              "recordTestStart: schedule " + std::to_string(schedule));
    insert.bindInt(1, schedule).bindInt(2, due).bindInt(3, time);
    insert.run();
}

void JointWrite::commit(Transaction& transaction) {
    detail::faultPoint("commit", mContext);
    checkOpen();
    // Before COMMIT, so that the notification thread cannot see the new versions first.
    if (mSubscriptions != nullptr) {
        for (const OwnWrite& write : mOwnWrites) {
            mSubscriptions->ownWrite(write.key, write.before, write.after);
        }
    }
    try {
        transaction.commit();
    } catch (...) {
        if (mSubscriptions != nullptr) {
            for (const OwnWrite& write : mOwnWrites) {
                mSubscriptions->ownWriteFailed(write.key, write.before, write.after);
            }
        }
        throw;
    }
}

} // namespace cdsapi
