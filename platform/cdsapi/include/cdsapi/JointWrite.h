#pragma once

#include "cdsapi/AuditRecord.h"
#include "cdsapi/Types.h"
#include "qz/CValue.h"
#include "qz/Limits.h"
#include "qz/proto/messages.pb.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cdsapi {

// The record of test starts keeps at least the newest this many: each schedule's start of the
// present due window and of the one before, with every schedule of a full record starting.
constexpr std::int64_t kTestStartsKept = 2000;
static_assert(kTestStartsKept >= 2 * static_cast<std::int64_t>(qz::kMaxBatteryTestSchedules));

class Connection;
class Subscriptions;
class Transaction;

// The reads and writes of one transaction of CdsAccessor::writeTogether: what it writes is
// committed together or not at all, and no other writer of any process comes between its reads
// and its writes. Exists only while the body runs, on the body's thread.
class JointWrite {
public:
    JointWrite(const JointWrite&) = delete;
    JointWrite& operator=(const JointWrite&) = delete;

    // As the accessors' calls of the same names; CdsError when there is no such device, channel.
    DeviceId getDeviceId(DeviceId parentId, const std::string& name);
    ChannelId getChannelId(DeviceId deviceId, const std::string& name);
    void setChannelCValue(ChannelId channelId, const qz::CValue& value);
    // A copy of the settings record (an empty envelope for a key never stored); CdsError for
    // one that does not parse or is larger than kMaxSettingsBytes.
    qz::proto::toolkitStruct getSettings(const String& key);
    void setSettings(const String& key, const qz::proto::toolkitStruct& value);
    // Files one record in the audit trail.
    void appendAudit(const AuditRecord& record);
    // The newest record of the audit trail from `source`; nullopt when there is none.
    std::optional<AuditRecord> newestAudit(const std::string& source);
    // The store's record of the schedules' test starts, which a restore does not roll back:
    // when the test of schedule `schedule` (its id in its settings record) due at `due` started
    // (seconds since the epoch), nullopt when the record holds no such start.
    std::optional<std::int64_t> testStarted(std::int64_t schedule, std::int64_t due);
    // Records that the test of schedule `schedule` due at `due` started at `time`.
    void recordTestStart(std::int64_t schedule, std::int64_t due, std::int64_t time);

private:
    friend class CdsAccessor;
    JointWrite(Connection& connection, Subscriptions* subscriptions, std::string context);
    // CdsError unless the transaction is still open: after an error that made SQLite roll it
    // back, a later statement would commit on its own.
    void checkOpen();
    void commit(Transaction& transaction);

    struct OwnWrite {
        std::string key;
        std::int64_t before;
        std::int64_t after;
    };

    Connection& mConnection;
    Subscriptions* mSubscriptions;
    std::string mContext;
    std::vector<OwnWrite> mOwnWrites;
};

} // namespace cdsapi
