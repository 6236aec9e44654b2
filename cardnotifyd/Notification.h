#pragma once

#include "cardmodel/Alarms.h"
#include "cdsapi/StoreAdmin.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cardnotifyd {

// What a notification says happened: to an alarm (raised, cleared, from the alarm log), or to all
// the alarm states at once (stale, fresh: from cardalarmd's sign of life). Each has a row in
// states().
enum class State { Raised, Cleared, Stale, Fresh };

struct StateKind {
    State state;
    const char* name; // STATE= and the text: "raised"
    // The log's event that means it; nullopt for a state that the log does not give.
    std::optional<cdsapi::AlarmEvent::Kind> logKind;
};

const std::vector<StateKind>& states();
const StateKind& stateKind(State state);

// One event to tell: an alarm of the card that was raised or cleared, or the alarm states that
// turned stale or fresh (no alarm, no log event: seq 0).
struct Notification {
    const cardmodel::Alarm* alarm = nullptr;
    const StateKind* state = nullptr;
    std::int64_t seq = 0;
    std::int64_t time = 0;
    std::string device; // the reference a user types: "20/Environment"
    std::string channel;
    std::optional<double> measure;
    std::optional<double> threshold;
    // For stale and fresh: cardalarmd's last sign of life, when there is one.
    std::optional<std::int64_t> lastSignOfLife;
};

// The notification of a log event on the device at `devicePath` ("20/Environment"); nullopt for
// an event that is no raise or clear of one of the card's alarms.
std::optional<Notification> notificationOf(const cdsapi::AlarmEvent& event,
                                           const std::string& devicePath);

// One line a person reads: "overheat raised", "overheat raised: 52.3 °C, threshold 45 °C",
// "alarm states not kept since 2027-01-04 09:30:15: no sign of life from cardalarmd".
std::string textOf(const Notification& notification);

// The command's whole environment, "NAME=value" each: PATH (kCommandPath), ALARM (for an alarm),
// STATE, TIME, TEXT; for an alarm SEQ, DEVICE, CHANNEL, and MEASURE and THRESHOLD where known;
// for stale and fresh LAST_SIGN_OF_LIFE where known.
std::vector<std::string> environmentOf(const Notification& notification);

// The PATH a command gets, whatever cardnotifyd's own is.
inline constexpr const char* kCommandPath =
    "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

} // namespace cardnotifyd
