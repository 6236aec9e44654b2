#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct sqlite3_stmt;
struct sqlite3_value;

namespace cdsapi {

// Told by a statement after each step and reset that did not stand on a row: a transaction
// may have ended there (the commit of a statement outside a transaction comes with its end).
class StatementObserver {
public:
    virtual void statementEnded() noexcept = 0;

protected:
    ~StatementObserver() = default;
};

// Use of one cached prepared statement of a connection (whose lock the caller holds): binds
// parameters, steps through the rows, and resets the statement when it goes. Every failure
// throws CdsError with `context` (the operation and its object) in front of SQLite's text.
class Statement {
public:
    // `storePath` belongs to the owner of the statement's connection and outlives it.
    Statement(sqlite3_stmt* statement, const std::string& storePath, std::string context,
              StatementObserver* observer = nullptr);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bindInt(int index, std::int64_t value);
    Statement& bindReal(int index, double value);
    Statement& bindText(int index, const std::string& value);
    Statement& bindBlob(int index, const void* data, std::size_t size);
    Statement& bindNull(int index);
    // A copy of a value read elsewhere (another database's row), of its own type.
    Statement& bindCopy(int index, const sqlite3_value* value);

    // True with a row to read, false when the statement has run to its end.
    bool step();
    // Runs a statement that returns no rows.
    void run();

    // How SQLite stores a column's value in the row (a column without a declared type keeps
    // whatever a writer gave it).
    enum class Storage { Null, Integer, Real, Text, Blob };
    Storage storage(int column) const;
    bool isNull(int column) const;
    bool isBlob(int column) const;
    std::int64_t columnInt(int column) const;
    double columnReal(int column) const;
    std::string columnText(int column) const;
    std::string columnBlob(int column) const;

private:
    friend class CellReader; // reads a cell of the row this statement stands on

    [[noreturn]] void fail(int code) const;

    sqlite3_stmt* mStatement;
    const std::string& mStorePath;
    std::string mContext;
    StatementObserver* mObserver;
};

} // namespace cdsapi
