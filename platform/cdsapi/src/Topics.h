#pragma once

#include "cdsapi/StoreTopics.h"

#include <string>
#include <vector>

namespace cdsapi::topics {

// A topic names a marker file beside the store (see topicMarkerPath) that every writer through
// this library writes after a commit that touched it, and that the notification threads of the
// processes that read it watch. A process is thus woken only by the commits it reads.

// The commit marker itself, written after every commit: what "everything" follows, and all that
// a writer of an older version of the library writes.
inline const std::string kEveryCommit;
// A commit whose topics the writer does not know (a restore, a marker it could not write):
// every listener looks.
inline const std::string kEveryone = "everyone";
inline const std::string kSettings = "settings"; // any settings record
inline const std::string kChannels = "channels";
inline const std::string kAlarmEvents = "alarm-events";
inline const std::string kAudit = "audit";
inline const std::string kDevices = "devices";

// The topic of one settings record: "settings.KEY" for a key of [A-Z0-9_] (as every key of the
// card is), at most kMaxKeyInName long; any other key cannot name a file safely and shares the
// topic of every record.
constexpr std::size_t kMaxKeyInName = 100;
std::string settingsRecord(const std::string& key);

// The topics of a row changed in `table` (`update`: changed in place, not inserted or deleted);
// none for a table that is no topic of its own (store_meta moves with the settings, or with a
// restore). A channel made or removed changes the device tree too.
struct RowTopics {
    const std::string* first = nullptr;
    const std::string* second = nullptr;
};
RowTopics ofRow(const char* table, bool update);

// The topics of a watch.
std::vector<std::string> of(StoreTopics watched);

} // namespace cdsapi::topics
