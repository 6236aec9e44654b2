#pragma once

#include "cardforms/JsonVocabulary.h"
#include "cardforms/StoreDiff.h"

#include "cdsapi/StoreAdmin.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cardforms {

// What `watch` says of one change: a line of text (its time stamp put before it by the command)
// and one object of its JSON Lines. Each object has "event" and the time it was seen ("time",
// "time_text"), then by event:
//   alarm            alarm (operator name), state ("raised" or "cleared"), device, channel
//   replacement_date replacement_date (a time; null while cardalarmd knows none)
//   channel          device, channel, change ("created", "changed" or "removed"), kind,
//                    old, new (values; null where there is none), old_text, new_text
//   alarm_flag       device, channel, enabled
//   device           device, change ("created" or "removed")
//   settings         key, change, fields ([{field, old, new}] for a change; [] for a record
//                    created or removed; null when a version does not decode)
//   test_started     record (an audit record of batterytestd's start of a battery test)
//   audit            record (any other audit record)
struct WatchEvent {
    std::string text;
    Json json;
};

// An alarm's status channel flipping is the alarm raised or cleared, by its operator name; the
// replacement date is a time; a settings record's change names the fields that changed.
WatchEvent watchEventOf(const StoreChange& change, std::int64_t now);
WatchEvent watchEventOf(const cdsapi::AuditRecord& record, std::int64_t now);

// The text of each change from `before` to `after`, in order.
std::vector<std::string> describeChanges(const StoreSnapshot& before, const StoreSnapshot& after);

} // namespace cardforms
