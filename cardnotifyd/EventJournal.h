#pragma once

#include "cardnotifyd/Notification.h"

namespace cardnotifyd {

// The MESSAGE_ID of every entry cardnotifyd files for a delivered event, so that a reader finds
// them all with `journalctl MESSAGE_ID=...`. Made once for cardnotifyd; never to change.
inline constexpr const char* kEventMessageId = "bf530b97bdae4f40a4520cd4ba4b12bb";

// The journal entry's fields for a delivered event, "NAME=value" each: MESSAGE_ID, MESSAGE (the
// text), PRIORITY (warning for a raise, notice otherwise), ALARM, STATE, SEQ, DEVICE, CHANNEL,
// ALARM_TIME, and MEASURE and THRESHOLD where known.
std::vector<std::string> journalFields(const Notification& notification);

// Files the entry in the journal; a journal that cannot be reached is told once on standard
// error, then ignored until it works again (the journal is a record, not the delivery).
void recordInJournal(const Notification& notification);

} // namespace cardnotifyd
