#include "cdsapi/InBandAccessor.h"

#include "Connection.h"
#include "FaultInjection.h"
#include "StoreIds.h"
#include "StoreRows.h"
#include "ValueColumns.h"

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <stdexcept>

namespace cdsapi {
using detail::asColumn;
using detail::quoted;
using detail::storable;

namespace {

// The start of an operation on one channel or device by id: the fault point, then the refusal of
// an id that no store row can have, as a missing object. Returns the context that names the
// operation and its object in errors ("getChannelCValue: channel 7"), and the error for a missing
// object, made only when it is thrown (a read runs every few seconds for each alarm).
struct ByIdOperation {
    std::string context;
    const char* operation;
    const char* object;
    std::uint64_t id;

    // "getChannelCValue: no channel 7"
    CdsError missing() const {
        return CdsError(std::string(operation) + ": no " + object + " " + std::to_string(id));
    }
};

ByIdOperation startById(const char* operation, const char* object, std::uint64_t id) {
    detail::faultPoint(operation, id);
    ByIdOperation started{std::string(operation) + ": " + object + " " + std::to_string(id),
                          operation, object, id};
    if (!storable(id)) {
        throw started.missing();
    }
    return started;
}

} // namespace

InBandAccessor::InBandAccessor(std::shared_ptr<Connection> connection)
    : mConnection(std::move(connection)) {}

InBandAccessor::~InBandAccessor() = default;

DeviceId InBandAccessor::getDeviceId(DeviceId parentId, const std::string& name) {
    detail::faultPoint("getDeviceId", name);
    const std::string missing =
        "getDeviceId: no device " + quoted(name) + " below device " + std::to_string(parentId);
    if (!storable(parentId)) {
        throw CdsError(missing);
    }
    auto lock = mConnection->lock();
    const std::optional<DeviceId> id = findDevice(*mConnection, parentId, name);
    if (!id) {
        throw CdsError(missing);
    }
    return *id;
}

ChannelId InBandAccessor::getCatchedChannelId(DeviceId deviceId, const std::string& name) {
    detail::faultPoint("getCatchedChannelId", name);
    if (!storable(deviceId)) {
        return kInvalidId;
    }
    auto lock = mConnection->lock();
    return findChannel(*mConnection, deviceId, name).value_or(kInvalidId);
}

ChannelId InBandAccessor::getChannelId(DeviceId deviceId, const std::string& name) {
    detail::faultPoint("getChannelId", name);
    const ChannelId id = getCatchedChannelId(deviceId, name);
    if (id == kInvalidId) {
        throw CdsError("getChannelId: no channel " + quoted(name) + " on device " +
                       std::to_string(deviceId));
    }
    return id;
}

ChannelId InBandAccessor::emplaceChannel(DeviceId deviceId, const std::string& name,
                                         bool /*persistent*/) {
    detail::faultPoint("emplaceChannel", name);
    const std::string context =
        "emplaceChannel: channel " + quoted(name) + " on device " + std::to_string(deviceId);
    if (!storable(deviceId)) {
        throw CdsError("emplaceChannel: no device " + std::to_string(deviceId) + " for channel " +
                       quoted(name));
    }
    auto lock = mConnection->lock();
    Transaction transaction(*mConnection, context);
    {
        Statement device = mConnection->statement("SELECT 1 FROM devices WHERE id = ?1", context);
        if (!device.bindInt(1, asColumn(deviceId)).step()) {
            throw CdsError("emplaceChannel: no device " + std::to_string(deviceId) +
                           " for channel " + quoted(name));
        }
    }
    mConnection
        ->statement("INSERT INTO channels (device, name, kind, value, alarm_enabled, changed_at)"
                    " VALUES (?1, ?2, 0, NULL, 0, ?3) ON CONFLICT (device, name) DO NOTHING",
                    context)
        .bindInt(1, asColumn(deviceId))
        .bindText(2, name)
        .bindInt(3, std::time(nullptr))
        .run();
    ChannelId id = kInvalidId;
    {
        Statement query = mConnection->statement(
            "SELECT id FROM channels WHERE device = ?1 AND name = ?2", context);
        query.bindInt(1, asColumn(deviceId)).bindText(2, name).step();
        id = static_cast<ChannelId>(query.columnInt(0));
    }
    transaction.commit();
    return id;
}

void InBandAccessor::setChannelAlarmEnabled(ChannelId channelId, bool enabled) {
    const auto started = startById("setChannelAlarmEnabled", "channel", channelId);
    auto lock = mConnection->lock();
    const VolatileWrites volatileWrites(*mConnection, started.context);
    Statement update = mConnection->statement(
        "UPDATE channels SET alarm_enabled = ?2 WHERE id = ?1 RETURNING id", started.context);
    if (!update.bindInt(1, asColumn(channelId)).bindInt(2, enabled ? 1 : 0).step()) {
        throw started.missing();
    }
    update.run();
}

qz::CValue InBandAccessor::getChannelCValue(ChannelId channelId) {
    const auto started = startById("getChannelCValue", "channel", channelId);
    auto lock = mConnection->lock();
    Statement query =
        mConnection->statement("SELECT kind, value FROM channels WHERE id = ?1", started.context);
    if (!query.bindInt(1, asColumn(channelId)).step()) {
        throw started.missing();
    }
    return readValue(query, 0, started.context);
}

qz::CValue ChannelValues::take(std::size_t index) const {
    if (mFailures.at(index)) {
        std::rethrow_exception(mFailures[index]);
    }
    return mValues[index];
}

bool ChannelValues::complete() const {
    return std::none_of(mFailures.begin(), mFailures.end(),
                        [](const std::exception_ptr& failure) { return failure != nullptr; });
}

ChannelValues ChannelValues::slice(std::size_t first, std::size_t count) const {
    if (first > mValues.size() || count > mValues.size() - first) {
        throw std::out_of_range("ChannelValues::slice beyond the channels read");
    }
    const auto begin = static_cast<std::ptrdiff_t>(first);
    const auto end = static_cast<std::ptrdiff_t>(first + count);
    ChannelValues part;
    part.mValues.assign(mValues.begin() + begin, mValues.begin() + end);
    part.mFailures.assign(mFailures.begin() + begin, mFailures.begin() + end);
    return part;
}

ChannelValues InBandAccessor::getChannelCValues(const std::vector<ChannelId>& channelIds) {
    ChannelValues values;
    values.mValues.resize(channelIds.size());
    values.mFailures.resize(channelIds.size());
    std::unique_lock<std::mutex> lock;
    try {
        lock = mConnection->lock();
    } catch (...) {
        std::fill(values.mFailures.begin(), values.mFailures.end(), std::current_exception());
        return values;
    }
    // Opened by the first read that reaches the store: a failure to open it is that read's, and
    // the reads after it are made one by one, as separate calls would be.
    bool begun = false;
    bool snapshot = false;
    std::string lastContext;
    for (std::size_t i = 0; i < channelIds.size(); ++i) {
        try {
            const auto started = startById("getChannelCValue", "channel", channelIds[i]);
            lastContext = started.context;
            if (!begun && !mConnection->inTransaction()) {
                begun = true;
                mConnection->statement("BEGIN", started.context).run();
                snapshot = true;
            }
            Statement query = mConnection->statement(
                "SELECT kind, value FROM channels WHERE id = ?1", started.context);
            if (!query.bindInt(1, asColumn(channelIds[i])).step()) {
                throw started.missing();
            }
            values.mValues[i] = readValue(query, 0, started.context);
        } catch (...) {
            values.mFailures[i] = std::current_exception();
        }
    }
    if (snapshot && mConnection->inTransaction()) {
        try {
            mConnection->statement("COMMIT", lastContext).run();
        } catch (const CdsError&) {
            // Ending a read cannot lose anything: what was read stands, and the connection must
            // not stay inside the transaction.
            try {
                mConnection->statement("ROLLBACK", lastContext).run();
            } catch (const CdsError&) {
                // SQLite ends a transaction by itself after the errors that make ROLLBACK fail.
            }
        }
    }
    return values;
}

void InBandAccessor::setChannelCValue(ChannelId channelId, const qz::CValue& value) {
    const auto started = startById("setChannelCValue", "channel", channelId);
    auto lock = mConnection->lock();
    const VolatileWrites volatileWrites(*mConnection, started.context);
    if (!writeChannelValue(*mConnection, channelId, value, started.context)) {
        throw started.missing();
    }
}

orx::common::Uuid InBandAccessor::getDeviceUuid(DeviceId deviceId) {
    const auto started = startById("getDeviceUuid", "device", deviceId);
    auto lock = mConnection->lock();
    Statement query =
        mConnection->statement("SELECT uuid FROM devices WHERE id = ?1", started.context);
    if (!query.bindInt(1, asColumn(deviceId)).step()) {
        throw started.missing();
    }
    const std::string bytes = query.columnBlob(0);
    orx::common::Uuid::Bytes uuid{};
    if (bytes.size() != uuid.size()) {
        throw CdsError(started.context + " has a malformed uuid of " +
                       std::to_string(bytes.size()) + " bytes");
    }
    std::copy(bytes.begin(), bytes.end(), uuid.begin());
    return orx::common::Uuid(uuid);
}

} // namespace cdsapi
