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
