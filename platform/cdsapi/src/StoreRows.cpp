#include "StoreRows.h"

#include "Connection.h"
#include "StoreIds.h"
#include "ValueColumns.h"

#include <ctime>

namespace cdsapi {
using detail::asColumn;
using detail::quoted;

std::optional<DeviceId> findDevice(Connection& connection, DeviceId parentId,
                                   const std::string& name, const std::string& context) {
    Statement query =
        connection.statement("SELECT id FROM devices WHERE parent = ?1 AND name = ?2", context);
    query.bindInt(1, asColumn(parentId)).bindText(2, name);
    if (!query.step()) {
        return std::nullopt;
    }
    return static_cast<DeviceId>(query.columnInt(0));
}

std::optional<DeviceId> findDevice(Connection& connection, DeviceId parentId,
                                   const std::string& name) {
    return findDevice(connection, parentId, name,
                      "getDeviceId: device " + quoted(name) + " below device " +
                          std::to_string(parentId));
}

std::optional<ChannelId> findChannel(Connection& connection, DeviceId deviceId,
                                     const std::string& name, const std::string& context) {
    Statement query =
        connection.statement("SELECT id FROM channels WHERE device = ?1 AND name = ?2", context);
    query.bindInt(1, asColumn(deviceId)).bindText(2, name);
    if (!query.step()) {
        return std::nullopt;
    }
    return static_cast<ChannelId>(query.columnInt(0));
}

std::optional<ChannelId> findChannel(Connection& connection, DeviceId deviceId,
                                     const std::string& name) {
    return findChannel(connection, deviceId, name,
                       "getChannelId: channel " + quoted(name) + " of device " +
                           std::to_string(deviceId));
}

ChannelId insertedChannel(Connection& connection, DeviceId deviceId, const std::string& name,
                          const std::string& context) {
    const std::optional<ChannelId> id = findChannel(connection, deviceId, name, context);
    if (!id) {
        throw CdsError(context + ": the store holds no such channel after its insert");
    }
    return *id;
}

bool writeChannelValue(Connection& connection, ChannelId channelId, const qz::CValue& value,
                       const std::string& context, VolatileWrites* volatileWrites) {
    Statement update = connection.statement(
        "UPDATE channels SET kind = ?2, value = ?3, changed_at = ?4 WHERE id = ?1 RETURNING id",
        context);
    update.bindInt(1, asColumn(channelId));
    bindValue(update, 2, value);
    update.bindInt(4, std::time(nullptr));
    if (!update.step()) {
        return false;
    }
    if (volatileWrites != nullptr) {
        volatileWrites->changesMade(context);
    }
    update.run();
    return true;
}

AuditRecord readAudit(const Statement& row) {
    AuditRecord record;
    record.seq = row.columnInt(0);
    record.time = row.columnInt(1);
    record.facility = static_cast<std::int32_t>(row.columnInt(2));
    record.severity = static_cast<std::int32_t>(row.columnInt(3));
    record.id = static_cast<std::uint32_t>(row.columnInt(4));
    record.text = row.columnText(5);
    record.source = row.columnText(6);
    record.interfaceName = row.columnText(7);
    record.interfaceAddress = row.columnText(8);
    record.interfaceUser = row.columnText(9);
    return record;
}

void insertAudit(Connection& connection, const AuditRecord& record) {
    Statement insert = connection.statement(
        "INSERT INTO audit (time, facility, severity, id, text, source, interface_name,"
        " interface_address, interface_user) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
        "appendAudit: record " + std::to_string(record.id) + " from " + quoted(record.source));
    insert.bindInt(1, record.time)
        .bindInt(2, record.facility)
        .bindInt(3, record.severity)
        .bindInt(4, record.id)
        .bindText(5, record.text)
        .bindText(6, record.source)
        .bindText(7, record.interfaceName)
        .bindText(8, record.interfaceAddress)
        .bindText(9, record.interfaceUser);
    insert.run();
}

} // namespace cdsapi
