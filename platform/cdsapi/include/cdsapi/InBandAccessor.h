#pragma once

#include "cdsapi/Types.h"
#include "orx/common/Uuid.h"
#include "qz/CValue.h"

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cdsapi {

class Connection;

// The values of several channels read together by InBandAccessor::getChannelCValues. Each
// channel's failure is kept with its place and thrown when that value is taken, so that a caller
// taking the values in the order it asked for them meets the failures as it would with one
// getChannelCValue call per channel.
class ChannelValues {
public:
    // The value of the `index`th channel asked for; throws what its read threw.
    qz::CValue take(std::size_t index) const;
    // How many channels were asked for.
    std::size_t size() const { return mValues.size(); }
    // Whether every channel was read.
    bool complete() const;

private:
    friend class InBandAccessor;
    std::vector<qz::CValue> mValues;
    std::vector<std::exception_ptr> mFailures;
    // What was read and where the store stood before (refreshChannelCValues); no mark after a
    // read with a failure, which is always read again.
    std::vector<ChannelId> mIds;
    std::optional<ChangeMark> mMark;
};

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
    // The values of `channelIds`, read in this order in one read transaction: one snapshot of the
    // store (another writer's commit shows in all of them or in none) and one pass through the
    // connection's lock, where one call per channel takes a snapshot and the lock each.
    ChannelValues getChannelCValues(const std::vector<ChannelId>& channelIds);
    // The same for a reader that polls, into `values`: unless they hold the values of exactly
    // `channelIds`, every one read, and no writer of any process has committed to the store since
    // they were read, when they are kept as they are. A look at the store's change counter
    // (SQLite's data_version, and the commits of this process) instead of the read: a commit of
    // any writer, the sqlite3 shell's too, is always read. Returns whether they were read.
    bool refreshChannelCValues(const std::vector<ChannelId>& channelIds, ChannelValues& values);
    void setChannelCValue(ChannelId channelId, const qz::CValue& value);
    orx::common::Uuid getDeviceUuid(DeviceId deviceId);

private:
    // getChannelCValues (`keep` false) and refreshChannelCValues; returns whether it read.
    bool read(const std::vector<ChannelId>& channelIds, ChannelValues& values, bool keep);
    // The read itself into `values` (sized, no failures), the lock held.
    void readLocked(const std::vector<ChannelId>& channelIds, ChannelValues& values);
    // getChannelCValues's read when every channel is there and readable: all of them in one
    // statement. False when a channel is missing, a read failed or a fault hook is installed; the
    // caller then reads them one by one, and fills `values` anew.
    bool readInOneStatement(const std::vector<ChannelId>& channelIds, ChannelValues& values);

    std::shared_ptr<Connection> mConnection;
};

} // namespace cdsapi
