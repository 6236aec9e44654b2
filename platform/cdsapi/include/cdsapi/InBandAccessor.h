#pragma once

#include "cdsapi/Types.h"
#include "orx/common/Uuid.h"
#include "qz/CValue.h"

#include <memory>
#include <string>

namespace cdsapi {

class Connection;

// The channels of devices: measures, statuses and actions. Safe to use from several threads.
// Channel values and alarm flags are committed without waiting for the disk (a power cut may lose
// the last of them, never the store's consistency; the daemons write them anew); a new channel is
// on disk when emplaceChannel returns.
class InBandAccessor {
public:
    explicit InBandAccessor(std::shared_ptr<Connection> connection);
    virtual ~InBandAccessor();
    InBandAccessor(const InBandAccessor&) = delete;
    InBandAccessor& operator=(const InBandAccessor&) = delete;

    // Id of the child device `name` of `parentId`; throws CdsError when there is none.
    DeviceId getDeviceId(DeviceId parentId, const std::string& name);
    // Id of the channel, or kInvalidId when the device has no such channel (no exception).
    ChannelId getCatchedChannelId(DeviceId deviceId, const std::string& name);
    // Id of the channel; throws CdsError when the device has no such channel.
    ChannelId getChannelId(DeviceId deviceId, const std::string& name);
    // Creates the channel (empty value, alarm handling off) or returns the existing one.
    ChannelId emplaceChannel(DeviceId deviceId, const std::string& name, bool persistent);
    void setChannelAlarmEnabled(ChannelId channelId, bool enabled);
    qz::CValue getChannelCValue(ChannelId channelId);
    void setChannelCValue(ChannelId channelId, const qz::CValue& value);
    orx::common::Uuid getDeviceUuid(DeviceId deviceId);

private:
    std::shared_ptr<Connection> mConnection;
};

} // namespace cdsapi
