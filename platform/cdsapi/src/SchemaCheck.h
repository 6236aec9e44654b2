#pragma once

#include <string>
#include <vector>

struct sqlite3;

namespace cdsapi {

// The store's schema is the library's, not the file's: what another writer adds to it, drops
// from it or changes in it is found by comparing the file's schema with the one the library
// makes, on every open of a store and on a backup before it is restored.

// One row of sqlite_schema.
struct SchemaObject {
    std::string type; // table, index, trigger, view
    std::string name;
    std::string table; // what an index or trigger belongs to; a table's or view's own name
    std::string sql;   // as SQLite keeps it (none for an index that a constraint makes)
};

// The objects of the schema that this library makes (schemaUpgrade(0)), as SQLite keeps them,
// but for SQLite's own (a constraint's index).
const std::vector<SchemaObject>& librarySchema();
// Every object that any version of the library's schema had on the way there (a trigger that a
// later version replaced among them): what a backup of an older store may hold.
const std::vector<SchemaObject>& librarySchemaEver();

// The objects of the main database of `db`, in the order they were made. Throws CdsError.
std::vector<SchemaObject> readSchema(sqlite3* db, const std::string& context);

// What an open does with a store whose schema differs from `expected`: the statements that put
// it back where that is safe (a missing or changed trigger or index made again, an unknown
// trigger or index on one of the store's tables dropped), and what it tells, one item each. A
// changed table is told and left as it is; tables, views and their triggers that are not the
// store's belong to another writer and are left alone, and so are the triggers named in `kept`
// (see kKeptTriggersSetting).
struct SchemaMend {
    std::vector<std::string> statements;
    std::vector<std::string> told;
};
SchemaMend planSchemaMend(const std::vector<SchemaObject>& found,
                          const std::vector<SchemaObject>& expected,
                          const std::vector<std::string>& kept = {});

// The platform setting that names, separated by commas, the triggers that another writer keeps
// on the store's tables on purpose (a test bench counting writes): they are left in place. It
// comes from the environment of the processes, never from the store's file.
constexpr const char* kKeptTriggersSetting = "CDS_STORE_KEPT_TRIGGERS";
// The names the setting holds in this process.
std::vector<std::string> keptTriggers();

// The first object of a backup's schema (`found`) that no store of this library holds, as a
// refusal names it ("trigger \"x\" on channels is not the store's"); empty when there is none.
// The store's tables are not compared here (their columns are, by the restore); what a store
// lacks is no reason to refuse, as only rows are taken from a backup.
std::string foreignObject(const std::vector<SchemaObject>& found,
                          const std::vector<SchemaObject>& known);

// Compares the schema of the store open on `db` with the library's and mends it in one
// transaction (see planSchemaMend), telling what it found on one line. A store that cannot be
// mended (opened read-only, busy) is told so and left as it is. Throws CdsError when the schema
// cannot be read.
void mendSchema(sqlite3* db, const std::string& storePath);

} // namespace cdsapi
