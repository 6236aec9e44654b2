#pragma once

#include <cstdint>
#include <vector>

namespace cdsapi {

// 2: a NaN float channel value is a 4-byte blob (a version 1 store has none: it stored NULL).
// 3: settings versions come from one store-wide change counter, raised by triggers on every
//    insert, update and delete, and the store has a generation that tells it from its copies'
//    histories.
// 4: the alarm event log, kept by triggers.
// 5: the record of the schedules' test starts.
constexpr std::int64_t kSchemaVersion = 5;

// The statements that bring a store at schema version `found` (0: a file being made into a
// store) to kSchemaVersion, the new user_version last; none when it is there already. Run in
// one transaction, by whoever opens the store and by a restore on the backup's copy alike.
std::vector<const char*> schemaUpgrade(std::int64_t found);

// A table that every store of some schema version on has, with the columns this library reads
// and writes (its primary key first): what tells a store of this kind from another program's
// database.
struct SchemaTable {
    const char* name;
    std::int64_t since; // the schema version that added it
    std::vector<const char*> columns;
    // The card's history, which a restore keeps as the store holds it rather than taking the
    // backup's: what happened (the alarm log, the audit trail, the tests started) stays what
    // happened, and a number that a reader has seen keeps its meaning. The other tables are taken
    // from the backup.
    bool history = false;
};
const std::vector<SchemaTable>& schemaTables();

} // namespace cdsapi
