#pragma once

#include "cardsnmpd/Snapshot.h"
#include "cardsnmpd/UpsMib.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace cardsnmpd {

// One instance's value, typed as the MIB defines the object.
struct MibValue {
    enum Type { Integer, Gauge32, TimeTicks, ObjectId };
    Type type = Integer;
    // Integer (32-bit signed), Gauge32 and TimeTicks (32-bit unsigned: more than a long holds on
    // the card's 32-bit processor).
    std::int64_t number = 0;
    Oid oid; // ObjectId

    bool operator==(const MibValue& other) const {
        return type == other.type && number == other.number && oid == other.oid;
    }
};

// Every instance cardsnmpd answers for one request, in the order of their identifiers (a
// std::vector compares as SNMP orders identifiers).
using MibView = std::map<Oid, MibValue>;

// The instances left out of a view for a value that is there but that the object cannot serve (a
// value that cannot be read, no measure of its channel, a number out of the object's range), by
// name ("upsEstimatedChargeRemaining.0"), with why ("150, out of its range (0 to 100)").
using LeftOut = std::map<std::string, std::string>;

// The view of a snapshot. `uptimeTicks` is the agent's up time now, in hundredths of a second:
// a TimeStamp (upsAlarmTime, upsTestStartTime) is the up time at the event, 0 for an event before
// the agent started. An object whose value it cannot serve is left out of the view alone (a get
// of it answers noSuchInstance, the other objects of the request their values), and noted in
// `leftOut` when given.
MibView viewOf(const Snapshot& snapshot, std::uint32_t uptimeTicks, LeftOut* leftOut = nullptr);

// The up time at `eventTime` when it is `uptimeTicks` at `now` (both seconds since the epoch).
std::uint32_t timeStampOf(std::int64_t eventTime, std::int64_t now, std::uint32_t uptimeTicks);

// The answer to a get: the value, or the exception that says why there is none.
enum class Missing { NoSuchObject, NoSuchInstance };
using GetAnswer = std::variant<MibValue, Missing>;
GetAnswer get(const MibView& view, const Oid& oid);

// The first instance after `oid` (at `oid` itself too when `inclusive`); nullptr past the end.
const MibView::value_type* next(const MibView& view, const Oid& oid, bool inclusive);

} // namespace cardsnmpd
