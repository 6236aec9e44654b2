#pragma once

#include "cdsapi/AuditRecord.h"
#include "cdsapi/Types.h"
#include "qz/CValue.h"

#include <optional>
#include <string>

namespace cdsapi {

class Connection;
class Statement;
class VolatileWrites;

// The device, channel and audit rows, for the accessors, the store administration and joint
// writes alike: one statement per purpose, so each is prepared once per connection. The caller
// holds the connection's lock and has refused ids that no row can have.

// The child device `name` of `parentId`; nullopt when there is none. `context` names the
// operation in errors; the look-up's own ("getDeviceId: device ...") when it is the operation.
std::optional<DeviceId> findDevice(Connection& connection, DeviceId parentId,
                                   const std::string& name, const std::string& context);
std::optional<DeviceId> findDevice(Connection& connection, DeviceId parentId,
                                   const std::string& name);
// The channel `name` of `deviceId`; nullopt when there is none. `context` names the operation
// in errors; the look-up's own ("getChannelId: channel ...") when it is the operation.
std::optional<ChannelId> findChannel(Connection& connection, DeviceId deviceId,
                                     const std::string& name, const std::string& context);
std::optional<ChannelId> findChannel(Connection& connection, DeviceId deviceId,
                                     const std::string& name);
// The id of the channel that an insert in the transaction under way has just made, or found
// there; throws CdsError naming `context` when the store holds none (another writer's trigger
// kept the row out).
ChannelId insertedChannel(Connection& connection, DeviceId deviceId, const std::string& name,
                          const std::string& context);
// Writes the channel's value and the time of the change; false when there is no such channel.
// `volatileWrites`, when the write is one, is told once the changes are made.
bool writeChannelValue(Connection& connection, ChannelId channelId, const qz::CValue& value,
                       const std::string& context, VolatileWrites* volatileWrites = nullptr);
// The audit record at `row` of a query of the columns seq, time, facility, severity, id, text,
// source, interface_name, interface_address, interface_user, in that order.
AuditRecord readAudit(const Statement& row);
// Files the record (its seq is given by the store).
void insertAudit(Connection& connection, const AuditRecord& record);

} // namespace cdsapi
