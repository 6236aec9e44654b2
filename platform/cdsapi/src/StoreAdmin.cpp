#include "cdsapi/StoreAdmin.h"

#include "ChangeWatch.h"
#include "Connection.h"
#include "FaultInjection.h"
#include "Notifier.h"
#include "SettingsRows.h"
#include "StoreCopy.h"
#include "StoreIds.h"
#include "StoreRows.h"
#include "ValueColumns.h"
#include "qz/proto/messages.pb.h"

#include <algorithm>
#include <ctime>
#include <limits>

namespace cdsapi {

std::string devicePath(const std::vector<DeviceInfo>& devices, DeviceId id) {
    auto find = [&devices](DeviceId wanted) -> const DeviceInfo* {
        for (const auto& device : devices) {
            if (device.id == wanted) {
                return &device;
            }
        }
        return nullptr;
    };
    std::string names;
    const DeviceInfo* device = find(id);
    for (std::size_t depth = 0; device != nullptr && depth <= devices.size(); ++depth) {
        const DeviceInfo* parent = find(device->parentId);
        if (parent == nullptr) {
            break;
        }
        names = "/" + device->name + names;
        device = parent;
    }
    return std::to_string(device != nullptr ? device->id : id) + names;
}
using detail::asColumn;
using detail::quoted;
using detail::storable;

namespace {

// Binds the device id, or NULL for none.
void bindDeviceId(Statement& statement, int index, std::optional<DeviceId> id) {
    if (id) {
        statement.bindInt(index, asColumn(*id));
    } else {
        statement.bindNull(index);
    }
}

std::string uuidBytes(const orx::common::Uuid& uuid) {
    return std::string(uuid.bytes().begin(), uuid.bytes().end());
}

DeviceInfo readDevice(const Statement& row) {
    DeviceInfo info;
    info.id = static_cast<DeviceId>(row.columnInt(0));
    info.parentId = static_cast<DeviceId>(row.columnInt(1));
    info.name = row.columnText(2);
    const std::string bytes = row.columnBlob(3);
    orx::common::Uuid::Bytes uuid{};
    if (bytes.size() == uuid.size()) {
        std::copy(bytes.begin(), bytes.end(), uuid.begin());
        info.uuid = orx::common::Uuid(uuid);
    }
    return info;
}

ChannelInfo readChannel(const Statement& row) {
    ChannelInfo info;
    info.id = static_cast<ChannelId>(row.columnInt(0));
    info.deviceId = static_cast<DeviceId>(row.columnInt(1));
    info.name = row.columnText(2);
    ValueRead read = tryReadValue(row, 3);
    info.value = read.value;
    info.valueFault = std::move(read.fault);
    info.alarmEnabled = row.columnInt(5) != 0;
    info.changedAt = row.columnInt(6);
    return info;
}

// In the order of AlarmEvent::Kind.
constexpr const char* kAlarmEventNames[] = {"raised", "cleared", "changed", "enabled", "disabled"};

AlarmEvent readAlarmEvent(const Statement& row, const std::string& context) {
    AlarmEvent event;
    event.seq = row.columnInt(0);
    event.time = row.columnInt(1);
    event.deviceId = static_cast<DeviceId>(row.columnInt(2));
    event.channel = row.columnText(3);
    const std::string name = row.columnText(4);
    const auto* found = std::find(std::begin(kAlarmEventNames), std::end(kAlarmEventNames), name);
    if (found == std::end(kAlarmEventNames)) {
        throw CdsError(context + ": event " + std::to_string(event.seq) + " is of unknown kind " +
                       quoted(name));
    }
    event.kind = static_cast<AlarmEvent::Kind>(found - std::begin(kAlarmEventNames));
    // A value another writer damaged (the trigger logs what it finds) is left empty: the event's
    // kind stands, and one such event must not stop every reader of the log at it.
    event.value = tryReadValue(row, 5).value;
    for (auto [column, field] : {std::pair{7, &event.measure}, std::pair{8, &event.threshold}}) {
        const Statement::Storage storage = row.storage(column);
        if (storage == Statement::Storage::Integer || storage == Statement::Storage::Real) {
            *field = row.columnReal(column);
        }
    }
    return event;
}

} // namespace

const char* alarmEventName(AlarmEvent::Kind kind) {
    return kAlarmEventNames[kind];
}

StoreAdmin::StoreAdmin(const std::string& storePath)
    : mPath(storePath), mConnection(Connection::open(storePath)),
      mWatch(std::make_shared<ChangeWatch>(mConnection->path())) {}

StoreAdmin::~StoreAdmin() {
    mWatch->close();
}

DeviceId StoreAdmin::ensureDevice(DeviceId parentId, const std::string& name,
                                  std::optional<DeviceId> id) {
    const std::string context =
        "ensureDevice: device " + quoted(name) + " below device " + std::to_string(parentId);
    if (name.empty()) {
        throw CdsError(context + ": a device needs a name");
    }
    if (id && (*id == kNoParent || !storable(*id))) {
        throw CdsError(context + ": " + std::to_string(*id) + " cannot be a device id");
    }
    if (!storable(parentId)) {
        throw CdsError("ensureDevice: no device " + std::to_string(parentId));
    }
    auto lock = mConnection->lock();
    Transaction transaction(*mConnection, context);
    if (parentId != kNoParent) {
        Statement parent = mConnection->statement("SELECT 1 FROM devices WHERE id = ?1", context);
        if (!parent.bindInt(1, asColumn(parentId)).step()) {
            throw CdsError("ensureDevice: no device " + std::to_string(parentId) +
                           " to hold device " + quoted(name));
        }
    }
    if (const std::optional<DeviceId> found = findDevice(*mConnection, parentId, name, context)) {
        if (id && *id != *found) {
            throw CdsError(context + " has id " + std::to_string(*found) + ", not " +
                           std::to_string(*id));
        }
        return *found;
    }
    if (id) {
        Statement taken =
            mConnection->statement("SELECT parent, name FROM devices WHERE id = ?1", context);
        if (taken.bindInt(1, asColumn(*id)).step()) {
            throw CdsError(context + ": id " + std::to_string(*id) + " is taken by device " +
                           quoted(taken.columnText(1)) + " below device " +
                           std::to_string(taken.columnInt(0)));
        }
    }
    DeviceId created = kInvalidId;
    {
        const std::string uuid = uuidBytes(orx::common::Uuid::random());
        Statement insert = mConnection->statement(
            "INSERT INTO devices (id, parent, name, uuid) VALUES (?1, ?2, ?3, ?4) RETURNING id",
            context);
        bindDeviceId(insert, 1, id);
        insert.bindInt(2, asColumn(parentId))
            .bindText(3, name)
            .bindBlob(4, uuid.data(), uuid.size());
        if (!insert.step()) {
            throw CdsError(context + ": the store holds no such device after its insert");
        }
        created = static_cast<DeviceId>(insert.columnInt(0));
        insert.run();
    }
    transaction.commit();
    return created;
}

std::optional<DeviceInfo> StoreAdmin::device(DeviceId id) {
    if (!storable(id)) {
        return std::nullopt;
    }
    auto lock = mConnection->lock();
    Statement query = mConnection->statement("SELECT id, parent, name, uuid FROM devices"
                                             " WHERE id = ?1",
                                             "device: device " + std::to_string(id));
    if (!query.bindInt(1, asColumn(id)).step()) {
        return std::nullopt;
    }
    return readDevice(query);
}

std::vector<DeviceInfo> StoreAdmin::devices() {
    auto lock = mConnection->lock();
    Statement query =
        mConnection->statement("SELECT id, parent, name, uuid FROM devices ORDER BY id", "devices");
    std::vector<DeviceInfo> result;
    while (query.step()) {
        result.push_back(readDevice(query));
    }
    return result;
}

ChannelId StoreAdmin::ensureChannel(DeviceId deviceId, const std::string& name,
                                    const qz::CValue& value) {
    const std::string context =
        "ensureChannel: channel " + quoted(name) + " on device " + std::to_string(deviceId);
    const std::string missing =
        "ensureChannel: no device " + std::to_string(deviceId) + " for channel " + quoted(name);
    if (!storable(deviceId)) {
        throw CdsError(missing);
    }
    if (name.empty()) {
        throw CdsError(context + ": a channel needs a name");
    }
    auto lock = mConnection->lock();
    Transaction transaction(*mConnection, context);
    {
        Statement device = mConnection->statement("SELECT 1 FROM devices WHERE id = ?1", context);
        if (!device.bindInt(1, asColumn(deviceId)).step()) {
            throw CdsError(missing);
        }
    }
    {
        Statement insert = mConnection->statement(
            "INSERT INTO channels (device, name, kind, value, alarm_enabled, changed_at)"
            " VALUES (?1, ?2, ?3, ?4, 0, ?5) ON CONFLICT (device, name) DO NOTHING",
            context);
        insert.bindInt(1, asColumn(deviceId)).bindText(2, name);
        bindValue(insert, 3, value);
        insert.bindInt(5, std::time(nullptr));
        insert.run();
    }
    const ChannelId id = insertedChannel(*mConnection, deviceId, name, context);
    transaction.commit();
    return id;
}

std::optional<ChannelInfo> StoreAdmin::channel(ChannelId id) {
    if (!storable(id)) {
        return std::nullopt;
    }
    const std::string context = "channel";
    auto lock = mConnection->lock();
    Statement query = mConnection->statement(
        "SELECT id, device, name, kind, value, alarm_enabled, changed_at FROM channels"
        " WHERE id = ?1",
        context);
    if (!query.bindInt(1, asColumn(id)).step()) {
        return std::nullopt;
    }
    return readChannel(query);
}

std::vector<ChannelInfo> StoreAdmin::channels(std::optional<DeviceId> deviceId) {
    const std::string context = "channels";
    std::vector<ChannelInfo> result;
    if (deviceId && !storable(*deviceId)) {
        return result;
    }
    auto lock = mConnection->lock();
    Statement query = mConnection->statement(
        "SELECT id, device, name, kind, value, alarm_enabled, changed_at FROM channels"
        " WHERE ?1 IS NULL OR device = ?1 ORDER BY device, name",
        context);
    bindDeviceId(query, 1, deviceId);
    while (query.step()) {
        result.push_back(readChannel(query));
    }
    return result;
}

std::optional<std::string> StoreAdmin::settingsBytes(const std::string& key) {
    auto lock = mConnection->lock();
    return readSettingsBytes(*mConnection, key, "settingsBytes: settings record " + quoted(key));
}

std::int64_t StoreAdmin::settingsVersion(const std::string& key) {
    auto lock = mConnection->lock();
    return readSettingsVersion(*mConnection, key,
                               "settingsVersion: settings record " + quoted(key));
}

void StoreAdmin::setSettingsBytes(const std::string& key, const std::string& bytes,
                                  std::optional<std::int64_t> ifVersion) {
    const std::string context = "setSettingsBytes: settings record " + quoted(key);
    checkSettingsSize(bytes.size(), context);
    qz::proto::toolkitStruct record;
    if (!record.ParseFromString(bytes)) {
        throw CdsError(context + ": " + std::to_string(bytes.size()) +
                       " bytes that do not parse as a settings record");
    }
    auto lock = mConnection->lock();
    Transaction transaction(*mConnection, context);
    if (ifVersion) {
        const std::int64_t current = readSettingsVersion(*mConnection, key, context);
        if (current != *ifVersion) {
            throw VersionConflict(context + ": the record is at version " +
                                  std::to_string(current) + ", not " + std::to_string(*ifVersion) +
                                  " (changed since it was read); nothing written");
        }
    }
    writeSettingsBytes(*mConnection, key, bytes, context);
    transaction.commit();
}

std::vector<std::string> StoreAdmin::settingsKeys() {
    auto lock = mConnection->lock();
    Statement query =
        mConnection->statement("SELECT key FROM settings ORDER BY key", "settingsKeys");
    std::vector<std::string> keys;
    while (query.step()) {
        keys.push_back(query.columnText(0));
    }
    return keys;
}

void StoreAdmin::appendAudit(const AuditRecord& record) {
    detail::faultPoint("appendAudit", record.source);
    auto lock = mConnection->lock();
    insertAudit(*mConnection, record);
}

std::vector<AuditRecord> StoreAdmin::audit(std::int64_t afterSeq) {
    auto lock = mConnection->lock();
    Statement query = mConnection->statement(
        "SELECT seq, time, facility, severity, id, text, source, interface_name,"
        " interface_address, interface_user FROM audit WHERE seq > ?1 ORDER BY seq",
        "audit");
    query.bindInt(1, afterSeq);
    std::vector<AuditRecord> records;
    while (query.step()) {
        records.push_back(readAudit(query));
    }
    return records;
}

std::vector<AuditRecord> StoreAdmin::newestAudit(const std::string& source, std::size_t limit) {
    auto lock = mConnection->lock();
    // Descending on the primary key with a limit: SQLite walks the table's tree from its end and
    // stops at the limit (there is no index on source, which every append would pay for).
    Statement query = mConnection->statement(
        "SELECT seq, time, facility, severity, id, text, source, interface_name,"
        " interface_address, interface_user FROM audit WHERE source = ?1 ORDER BY seq DESC"
        " LIMIT ?2",
        "newestAudit");
    query.bindText(1, source).bindInt(2, static_cast<std::int64_t>(limit));
    std::vector<AuditRecord> records;
    while (query.step()) {
        records.push_back(readAudit(query));
    }
    std::reverse(records.begin(), records.end());
    return records;
}

std::int64_t StoreAdmin::newestAuditSeq() {
    auto lock = mConnection->lock();
    // As for the alarm log: max() of the primary key is read from the end of the table's tree.
    Statement query =
        mConnection->statement("SELECT coalesce(max(seq), 0) FROM audit", "newestAuditSeq");
    return query.step() ? query.columnInt(0) : 0;
}

std::vector<AlarmEvent> StoreAdmin::alarmEvents(std::int64_t afterSeq,
                                                std::optional<std::size_t> limit) {
    const std::string context = "alarmEvents";
    auto lock = mConnection->lock();
    Statement query = mConnection->statement(
        "SELECT seq, time, device, channel, event, kind, value, measure, threshold"
        " FROM alarm_events WHERE seq > ?1 ORDER BY seq LIMIT ?2",
        context);
    // size_t is 32 bits on the card: compared in 64 bits, the largest count fits either way.
    const auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    query.bindInt(1, afterSeq)
        .bindInt(2, limit ? static_cast<std::int64_t>(std::min<std::uint64_t>(*limit, most)) : -1);
    std::vector<AlarmEvent> events;
    while (query.step()) {
        events.push_back(readAlarmEvent(query, context));
    }
    return events;
}

void StoreAdmin::backup(const std::string& file, bool replace) {
    writeBackup(*mConnection, file, replace);
}

void StoreAdmin::restore(const std::string& file) {
    restoreBackup(*mConnection, file);
}

std::int64_t StoreAdmin::newestAlarmEventSeq() {
    auto lock = mConnection->lock();
    // max() of the primary key is read from the end of the table's tree, without a scan.
    Statement query = mConnection->statement("SELECT coalesce(max(seq), 0) FROM alarm_events",
                                             "newestAlarmEventSeq");
    return query.step() ? query.columnInt(0) : 0;
}

ChangeMark StoreAdmin::changeMark() {
    auto lock = mConnection->lock();
    return mConnection->changeMark("changeMark");
}

std::string StoreAdmin::generation() {
    auto lock = mConnection->lock();
    Statement query = mConnection->statement(
        "SELECT lower(hex(generation)) FROM store_meta WHERE id = 1", "generation");
    return query.step() ? query.columnText(0) : std::string();
}

void StoreAdmin::watch(std::function<void()> callback, StoreTopics topics) {
    if (!callback) {
        throw CdsError("watch: empty callback");
    }
    mWatch->add(std::move(callback), topics);
    Notifier::instance().add(mWatch, true);
}

} // namespace cdsapi
