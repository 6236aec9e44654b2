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

// At most this many channels are read by one statement; more are read one by one.
constexpr std::size_t kMaxOneStatementRead = 16;

// The read of `count` channels in one statement, each row with its place:
// "SELECT 0, kind, value FROM channels WHERE id = ?1 UNION ALL SELECT 1, ... WHERE id = ?2 ...".
// Made once per count.
const std::string& oneStatementRead(std::size_t count) {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> made(kMaxOneStatementRead + 1);
        for (std::size_t n = 1; n <= kMaxOneStatementRead; ++n) {
            std::string sql;
            for (std::size_t place = 0; place < n; ++place) {
                sql += (place == 0 ? "SELECT " : " UNION ALL SELECT ") + std::to_string(place) +
                       ", kind, value FROM channels WHERE id = ?" + std::to_string(place + 1);
            }
            made[n] = std::move(sql);
        }
        return made;
    }();
    return texts.at(count);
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
    const ChannelId id = insertedChannel(*mConnection, deviceId, name, context);
    transaction.commit();
    return id;
}

void InBandAccessor::setChannelAlarmEnabled(ChannelId channelId, bool enabled) {
    const auto started = startById("setChannelAlarmEnabled", "channel", channelId);
    auto lock = mConnection->lock();
    VolatileWrites volatileWrites(*mConnection, started.context);
    Statement update = mConnection->statement(
        "UPDATE channels SET alarm_enabled = ?2 WHERE id = ?1 RETURNING id", started.context);
    if (!update.bindInt(1, asColumn(channelId)).bindInt(2, enabled ? 1 : 0).step()) {
        throw started.missing();
    }
    volatileWrites.changesMade(started.context);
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

bool InBandAccessor::readInOneStatement(const std::vector<ChannelId>& channelIds,
                                        ChannelValues& values) {
    if (channelIds.empty() || channelIds.size() > kMaxOneStatementRead ||
        detail::faultHookInstalled() ||
        !std::all_of(channelIds.begin(), channelIds.end(), storable)) {
        return false;
    }
    // No text is needed: any failure sends the caller to the reads one by one, which say it.
    static const std::string kNoContext;
    try {
        Statement query = mConnection->statement(oneStatementRead(channelIds.size()), kNoContext);
        for (std::size_t place = 0; place < channelIds.size(); ++place) {
            query.bindInt(static_cast<int>(place + 1), asColumn(channelIds[place]));
        }
        std::size_t rows = 0;
        while (query.step()) {
            const auto place = static_cast<std::size_t>(query.columnInt(0));
            values.mValues.at(place) = readValue(query, 1, kNoContext);
            ++rows;
        }
        return rows == channelIds.size();
    } catch (const std::exception&) {
        return false;
    }
}

ChannelValues InBandAccessor::getChannelCValues(const std::vector<ChannelId>& channelIds) {
    ChannelValues values;
    read(channelIds, values, false);
    return values;
}

bool InBandAccessor::refreshChannelCValues(const std::vector<ChannelId>& channelIds,
                                           ChannelValues& values) {
    return read(channelIds, values, true);
}

bool InBandAccessor::read(const std::vector<ChannelId>& channelIds, ChannelValues& values,
                          bool keep) {
    static const std::string kMarkContext = "refreshChannelCValues: store change counter";
    std::unique_lock<std::mutex> lock;
    try {
        lock = mConnection->lock();
    } catch (...) {
        values.mValues.assign(channelIds.size(), qz::CValue());
        values.mFailures.assign(channelIds.size(), std::current_exception());
        values.mMark.reset();
        return true;
    }
    // Looked at before the read, under the same lock: a commit of another process between the
    // look and the read may show in the values, and then the next look finds a newer mark and
    // reads again; none can hide behind the mark. With a fault hook the values are always read,
    // so that each read meets its fault points.
    std::optional<ChangeMark> mark;
    if (keep && !detail::faultHookInstalled()) {
        try {
            mark = mConnection->changeMark(kMarkContext);
        } catch (const CdsError&) {
            // Read as if there were no earlier values: the read says what is wrong.
        }
    }
    if (mark && values.mMark == mark && values.mIds == channelIds) {
        return false;
    }
    values.mIds = channelIds;
    values.mMark.reset();
    values.mValues.assign(channelIds.size(), qz::CValue());
    values.mFailures.assign(channelIds.size(), nullptr);
    readLocked(channelIds, values);
    if (values.complete()) {
        values.mMark = mark;
    }
    return true;
}

void InBandAccessor::readLocked(const std::vector<ChannelId>& channelIds, ChannelValues& values) {
    // Every channel there and readable, the common case: one statement, which is a read
    // transaction of its own, where BEGIN, a statement per channel and COMMIT run three programs
    // (for a read every few seconds, on code and data gone cold since the last). Otherwise the
    // channels are read again one by one below, so that each failure is the one its own read
    // meets, with its own text.
    if (readInOneStatement(channelIds, values)) {
        return;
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
}

void InBandAccessor::setChannelCValue(ChannelId channelId, const qz::CValue& value) {
    const auto started = startById("setChannelCValue", "channel", channelId);
    auto lock = mConnection->lock();
    VolatileWrites volatileWrites(*mConnection, started.context);
    if (!writeChannelValue(*mConnection, channelId, value, started.context, &volatileWrites)) {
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
