#pragma once

#include "cdsapi/AuditRecord.h"
#include "cdsapi/StoreTopics.h"
#include "cdsapi/Types.h"
#include "orx/common/Uuid.h"
#include "qz/CValue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cdsapi {

class ChangeWatch;
class Connection;

struct DeviceInfo {
    DeviceId id = kInvalidId;
    DeviceId parentId = kNoParent;
    std::string name;
    orx::common::Uuid uuid;
};

// The reference a user types for device `id` among `devices`: the top-level ancestor's id, then
// the child names ("20/BackupSystem/BackupSystem.PowerBank"); a top-level device is its id alone.
// A missing parent, or a loop in a damaged store, ends the walk at the last device found, which
// is still a valid reference.
std::string devicePath(const std::vector<DeviceInfo>& devices, DeviceId id);

struct ChannelInfo {
    ChannelId id = kInvalidId;
    DeviceId deviceId = kInvalidId;
    std::string name;
    qz::CValue value;
    // Why the value cannot be read, when it cannot (another writer's text, blob, or number out of
    // its kind's range: "value of kind uint32 stored as text"); `value` is then empty. Empty when
    // the value was read. One such channel leaves the others of a listing readable.
    std::string valueFault;
    bool alarmEnabled = false;
    std::int64_t changedAt = 0; // seconds since the epoch of the last write
};

// How many alarm events the store keeps at least: the newest ones; every 100th event deletes
// those that fell out, so up to 99 more are kept (the trigger alarm_events_bounded holds these
// numbers too).
constexpr std::int64_t kAlarmEventsKept = 10000;

// The largest backup file a restore reads: a store holds a few hundred KiB of settings and
// channels, and its history (which a restore keeps rather than takes) some MiB at most.
constexpr std::int64_t kMaxBackupBytes = std::int64_t{64} * 1024 * 1024;

// One change that the store recorded on a channel whose alarm handling was on, or a switch of
// the handling.
struct AlarmEvent {
    enum Kind { Raised, Cleared, Changed, Enabled, Disabled };

    std::int64_t seq = 0;  // from 1, never reused (an older number may have been dropped)
    std::int64_t time = 0; // seconds since the epoch, the store's clock at the commit
    DeviceId deviceId = kInvalidId;
    std::string channel;
    Kind kind = Changed;
    // After a change, the new value (a boolean for raised and cleared); for a switch of the
    // handling, the value the channel held before it. Empty where another writer left a value
    // that cannot be read (see ChannelInfo::valueFault).
    qz::CValue value;
    // The alarm's measure and threshold at that moment, where the writer recorded them as
    // numbers.
    std::optional<double> measure;
    std::optional<double> threshold;
};

// "raised", "cleared", "changed", "enabled", "disabled": as the store holds them.
const char* alarmEventName(AlarmEvent::Kind kind);

// Administration of the store for the operator's tool, the audit log and tests: the device tree,
// raw settings bytes and the audit trail. The daemons use CdsAccessor instead.
class StoreAdmin {
public:
    explicit StoreAdmin(const std::string& storePath = defaultStorePath());
    ~StoreAdmin();
    StoreAdmin(const StoreAdmin&) = delete;
    StoreAdmin& operator=(const StoreAdmin&) = delete;

    const std::string& path() const { return mPath; }

    // Returns the device `name` below `parentId` (kNoParent for a top-level device), creating it
    // when missing. `id` asks for a fixed id (1, 2, 20...); it must be free or already that device.
    DeviceId ensureDevice(DeviceId parentId, const std::string& name,
                          std::optional<DeviceId> id = std::nullopt);
    std::optional<DeviceInfo> device(DeviceId id);
    std::vector<DeviceInfo> devices();

    // Returns the channel, creating it with `value` when missing; an existing channel keeps its
    // value.
    ChannelId ensureChannel(DeviceId deviceId, const std::string& name, const qz::CValue& value);
    std::optional<ChannelInfo> channel(ChannelId id);
    // Every channel, or the channels of one device, ordered by device then name.
    std::vector<ChannelInfo> channels(std::optional<DeviceId> deviceId = std::nullopt);

    // Raw wire bytes of a settings record; nullopt when the key was never stored. A record larger
    // than kMaxSettingsBytes (another writer's) throws RecordTooLarge without being loaded.
    std::optional<std::string> settingsBytes(const std::string& key);
    // The record's version, which every change of it moves (to a number it never had in this
    // store); 0 when the key is not stored.
    std::int64_t settingsVersion(const std::string& key);
    // Stores raw wire bytes after checking that they parse as a toolkitStruct and are no larger
    // than kMaxSettingsBytes (CdsError if not). With `ifVersion`, only when the record is still
    // at that version (0: not stored yet); VersionConflict otherwise, and nothing is written.
    void setSettingsBytes(const std::string& key, const std::string& bytes,
                          std::optional<std::int64_t> ifVersion = std::nullopt);
    std::vector<std::string> settingsKeys();

    void appendAudit(const AuditRecord& record);
    // Audit records with seq greater than `afterSeq`, oldest first.
    std::vector<AuditRecord> audit(std::int64_t afterSeq = 0);
    // The newest `limit` audit records from `source`, oldest first. A walk back from the newest
    // record that stops at the last one it needs: it reads the records written since, not the
    // whole trail, for a reader that wants the latest of one writer's records.
    std::vector<AuditRecord> newestAudit(const std::string& source, std::size_t limit);
    // The newest audit record's number, 0 while there is none: where a reader that only wants
    // the records still to come starts, in one look.
    std::int64_t newestAuditSeq();

    // Alarm events with seq greater than `afterSeq`, oldest first, at most `limit` of them
    // (all without it). Written by the store itself (see kAlarmEventsKept).
    std::vector<AlarmEvent> alarmEvents(std::int64_t afterSeq = 0,
                                        std::optional<std::size_t> limit = std::nullopt);
    // The newest alarm event's number, 0 while there is none: how many events the store has
    // recorded since it was made, as numbers are never reused. One look at the log's last leaf,
    // for a reader that needs the count and not the events.
    std::int64_t newestAlarmEventSeq();

    // The store's generation in hexadecimal: random, drawn when the store was made (a copy of
    // the store has it too) and drawn anew by restore(); empty for a store without one.
    std::string generation();

    // Writes a consistent copy of the store, as one moment of it, to `file`, while the daemons
    // go on reading and writing: a database that stands alone (no write-ahead log beside it),
    // mode 0600, made beside `file` and renamed there once complete and on disk, so that `file`
    // never holds part of a copy. An existing `file` is refused (CdsError, nothing written)
    // unless `replace`. An unfinished copy ".part-XXXXXX" beside `file` is removed on failure;
    // a process killed meanwhile leaves it behind.
    void backup(const std::string& file, bool replace);
    // Takes the backup at `file` into this store, in place and in one transaction: the
    // processes that have it open read the restored store from their next read on, and a crash
    // meanwhile leaves the store as it was. The backup's file is only read (as an immutable
    // file, its schema running nothing); the store keeps its own schema and takes the rows of
    // the tables that are not history (SchemaTable::history: the devices, channels and settings
    // records), each checked for what this library's readers rely on. Refuses (CdsError naming
    // the reason, the store unchanged) a file larger than kMaxBackupBytes, one that is no store
    // of this kind (not a database, missing tables or columns, a newer schema version, damaged
    // by PRAGMA integrity_check), one whose schema holds anything that the store's has not (a
    // trigger, view, index or table, named in the reason), and one with a row that the store
    // cannot hold (a value not of its column's type or range, a settings record larger than
    // kMaxSettingsBytes). A backup of an older schema version gives its rows the same way.
    // The history (the alarm log, the audit trail, the change counter) stays as the store holds
    // it: no number comes to mean something else and nothing is delivered again, whatever the
    // backup's log holds. A channel is updated in place, so that an alarm flag the restore
    // changes is logged by the store's trigger as any other change, numbered after the store's
    // newest event. The restored store gets a new generation, and its settings records new
    // versions: every settings subscriber of every process is called back for every record, as
    // after a replacement of the store.
    void restore(const std::string& file);

    // Where the store stands now (see ChangeMark): a follower that sleeps through some commits
    // tells by it whether any came since it last read.
    ChangeMark changeMark();

    // Calls `callback` on the library's notification thread after any committed change of
    // `topics` in the store by any process, until this object is destroyed (as for CdsAccessor,
    // the destructor waits for a running callback unless called from one). Returns once the watch
    // is in place: every commit after it is reported; quick commits may come as one call. The
    // process is not woken by other commits -- except after a change by a writer outside the
    // library, a replacement of the store or while it cannot be watched, when every watch is
    // called. The callbacks of one object follow the topics of all its watch() calls together.
    void watch(std::function<void()> callback, StoreTopics topics = StoreTopics::everything());

private:
    std::string mPath;
    std::shared_ptr<Connection> mConnection;
    std::shared_ptr<ChangeWatch> mWatch;
};

} // namespace cdsapi
