#include "SchemaCheck.h"

#include "Diagnostic.h"
#include "Schema.h"
#include "SqliteHandle.h"
#include "cdsapi/Types.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sqlite3.h>

namespace cdsapi {
namespace {

// SQLite's names are the same whatever the case of their ASCII letters.
bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// SQLite's own objects (a constraint's index, sqlite_sequence, sqlite_stat1): nobody else can
// make one of these names, and they are not the schema's statements.
bool internal(const SchemaObject& object) {
    return object.name.compare(0, 7, "sqlite_") == 0;
}

const SchemaObject* named(const std::vector<SchemaObject>& objects, const std::string& name) {
    const auto found = std::find_if(objects.begin(), objects.end(),
                                    [&](const SchemaObject& o) { return sameName(o.name, name); });
    return found != objects.end() ? &*found : nullptr;
}

bool isTableOf(const std::vector<SchemaObject>& objects, const std::string& name) {
    const SchemaObject* table = named(objects, name);
    return table != nullptr && table->type == "table";
}

std::string identifier(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

// "trigger "x" on channels", or "view "v"".
std::string described(const SchemaObject& object) {
    std::string text = object.type + " \"" + object.name + "\"";
    if (!sameName(object.table, object.name)) {
        text += " on " + object.table;
    }
    return text;
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

void exec(sqlite3* db, const std::string& sql, const std::string& context) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw CdsError(context + ": " + sqlite3_errmsg(db));
    }
}

void addNew(std::vector<SchemaObject>& into, const std::vector<SchemaObject>& objects) {
    for (const SchemaObject& object : objects) {
        const bool known = std::any_of(into.begin(), into.end(), [&](const SchemaObject& o) {
            return o.type == object.type && o.name == object.name && o.table == object.table &&
                   o.sql == object.sql;
        });
        if (!known) {
            into.push_back(object);
        }
    }
}

// The library's statements run in one transaction on an empty database in memory, the objects
// looked at before each statement that drops one and at the end.
std::vector<SchemaObject> runLibrarySchema() {
    const std::string context = "the library's schema";
    const SqliteHandle db({}, SqliteOptions{SqliteOptions::Access::Memory}, context);
    std::vector<SchemaObject> objects;
    exec(db.get(), "BEGIN", context);
    for (const char* sql : schemaUpgrade(0)) {
        if (std::string(sql).compare(0, 4, "DROP") == 0) {
            addNew(objects, readSchema(db.get(), context));
        }
        exec(db.get(), sql, context);
    }
    addNew(objects, readSchema(db.get(), context));
    exec(db.get(), "COMMIT", context);
    return objects;
}

// The next word of `sql` from `at` on (letters, digits, '_'), moving `at` past it and the
// spaces after it.
std::string word(const std::string& sql, std::size_t& at) {
    const std::size_t start = at;
    while (at < sql.size() &&
           (std::isalnum(static_cast<unsigned char>(sql[at])) != 0 || sql[at] == '_')) {
        ++at;
    }
    std::string found = sql.substr(start, at - start);
    while (at < sql.size() && sql[at] == ' ') {
        ++at;
    }
    return found;
}

// The objects that the library's statements leave, read from their text as SQLite keeps it
// ("CREATE TABLE IF NOT EXISTS x (...)" as "CREATE TABLE x (...)") without running them: an open
// compares with this at every start of every process, where running the statements in memory
// would cost a millisecond each time. A test holds it equal to what SQLite makes of them.
std::vector<SchemaObject> readLibrarySchema() {
    std::vector<SchemaObject> objects;
    for (const char* statement : schemaUpgrade(0)) {
        const std::string sql = statement;
        std::size_t at = 0;
        const std::string verb = upper(word(sql, at));
        if (verb != "CREATE" && verb != "DROP") {
            continue;
        }
        std::string kind = upper(word(sql, at));
        const bool unique = kind == "UNIQUE";
        if (unique) {
            kind = upper(word(sql, at));
        }
        const std::size_t beforeIf = at;
        if (upper(word(sql, at)) != "IF") {
            at = beforeIf;
        } else {
            word(sql, at); // NOT, EXISTS
            if (verb == "CREATE") {
                word(sql, at);
            }
        }
        const std::size_t nameAt = at;
        const std::string name = word(sql, at);
        const auto same = std::find_if(objects.begin(), objects.end(), [&](const SchemaObject& o) {
            return sameName(o.name, name);
        });
        if (verb == "DROP") {
            if (same != objects.end()) {
                objects.erase(same);
            }
            continue;
        }
        if (same != objects.end()) {
            continue; // IF NOT EXISTS
        }
        std::string type = kind;
        std::transform(type.begin(), type.end(), type.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string table = name;
        if (type == "trigger" || type == "index") {
            const auto on = upper(sql).find(" ON ", nameAt);
            std::size_t tableAt = on == std::string::npos ? sql.size() : on + 4;
            table = word(sql, tableAt);
        }
        objects.push_back(
            {type, name, table,
             "CREATE " + std::string(unique ? "UNIQUE " : "") + kind + " " + sql.substr(nameAt)});
    }
    return objects;
}

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        text += (text.empty() ? "" : "; ") + item;
    }
    return text;
}

} // namespace

const std::vector<SchemaObject>& librarySchema() {
    static const std::vector<SchemaObject> kNow = readLibrarySchema();
    return kNow;
}

const std::vector<SchemaObject>& librarySchemaEver() {
    static const std::vector<SchemaObject> kEver = runLibrarySchema();
    return kEver;
}

std::vector<SchemaObject> readSchema(sqlite3* db, const std::string& context) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY rowid",
                           -1, &statement, nullptr) != SQLITE_OK) {
        throw CdsError(context + ": " + sqlite3_errmsg(db));
    }
    const auto text = [statement](int column) {
        const auto* value = sqlite3_column_text(statement, column);
        return value != nullptr ? std::string(reinterpret_cast<const char*>(value)) : std::string();
    };
    std::vector<SchemaObject> objects;
    int code = SQLITE_ROW;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
        objects.push_back({text(0), text(1), text(2), text(3)});
    }
    sqlite3_finalize(statement);
    if (code != SQLITE_DONE) {
        throw CdsError(context + ": " + sqlite3_errmsg(db));
    }
    return objects;
}

std::vector<std::string> keptTriggers() {
    std::vector<std::string> names;
    const char* setting = std::getenv(kKeptTriggersSetting); // NOLINT(concurrency-mt-unsafe)
    std::string name;
    for (const char* c = setting != nullptr ? setting : "";; ++c) {
        if (*c == ',' || *c == '\0') {
            if (!name.empty()) {
                names.push_back(name);
            }
            name.clear();
            if (*c == '\0') {
                break;
            }
        } else if (*c != ' ') {
            name += *c;
        }
    }
    return names;
}

SchemaMend planSchemaMend(const std::vector<SchemaObject>& found,
                          const std::vector<SchemaObject>& expected,
                          const std::vector<std::string>& kept) {
    SchemaMend mend;
    std::vector<std::string> remade; // names of changed objects, made again below
    for (const SchemaObject& object : found) {
        if (internal(object)) {
            continue;
        }
        const SchemaObject* ours = named(expected, object.name);
        const bool piece = object.type == "trigger" || object.type == "index";
        const bool keep = object.type == "trigger" &&
                          std::any_of(kept.begin(), kept.end(), [&](const std::string& name) {
                              return sameName(name, object.name);
                          });
        if (ours == nullptr) {
            if (piece && !keep && isTableOf(expected, object.table)) {
                mend.statements.push_back("DROP " + upper(object.type) + " " +
                                          identifier(object.name));
                mend.told.push_back(described(object) + " dropped (not the store's)");
            }
        } else if (ours->type != object.type) {
            mend.told.push_back(object.name + " is a " + object.type + ", not the store's " +
                                ours->type + ": left as it is");
        } else if (ours->sql != object.sql || !sameName(ours->table, object.table)) {
            if (piece) {
                mend.statements.push_back("DROP " + upper(object.type) + " " +
                                          identifier(object.name));
                remade.push_back(object.name);
                mend.told.push_back(described(object) + " made again (changed)");
            } else {
                mend.told.push_back(described(object) + " differs from the store's: left as it is");
            }
        }
    }
    for (const SchemaObject& object : expected) {
        if (internal(object)) {
            continue;
        }
        const bool missing = named(found, object.name) == nullptr;
        const bool changed = std::any_of(remade.begin(), remade.end(), [&](const std::string& n) {
            return sameName(n, object.name);
        });
        if (missing || changed) {
            mend.statements.push_back(object.sql);
        }
        if (missing) {
            mend.told.push_back(described(object) + (object.type == "table"
                                                         ? " made again, empty (missing)"
                                                         : " made again (missing)"));
        }
    }
    return mend;
}

std::string foreignObject(const std::vector<SchemaObject>& found,
                          const std::vector<SchemaObject>& known) {
    for (const SchemaObject& object : found) {
        if (internal(object) || (object.type == "table" && isTableOf(known, object.name))) {
            continue;
        }
        const bool ours = std::any_of(known.begin(), known.end(), [&](const SchemaObject& k) {
            return k.type == object.type && sameName(k.name, object.name) &&
                   sameName(k.table, object.table) && k.sql == object.sql;
        });
        if (!ours) {
            return described(object) + " is not the store's";
        }
    }
    return {};
}

void mendSchema(sqlite3* db, const std::string& storePath) {
    const std::string context = "open: store \"" + storePath + "\"";
    const std::vector<std::string> kept = keptTriggers();
    SchemaMend plan = planSchemaMend(readSchema(db, context), librarySchema(), kept);
    if (plan.told.empty()) {
        return;
    }
    if (!plan.statements.empty()) {
        try {
            exec(db, "BEGIN IMMEDIATE", context);
            // Another process may have mended it meanwhile.
            plan = planSchemaMend(readSchema(db, context), librarySchema(), kept);
            for (const std::string& sql : plan.statements) {
                exec(db, sql, context);
            }
            exec(db, "COMMIT", context);
        } catch (const CdsError& e) {
            if (sqlite3_get_autocommit(db) == 0) {
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            }
            diagnostic("store \"" + storePath + "\": its schema is not the store's (" +
                       joined(plan.told) + ") and could not be mended: " + e.what());
            return;
        }
    }
    if (!plan.told.empty()) {
        diagnostic("store \"" + storePath +
                   "\": its schema was changed by another writer: " + joined(plan.told));
    }
}

} // namespace cdsapi
