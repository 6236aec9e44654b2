#include "Statement.h"

#include "cdsapi/Types.h"

#include <sqlite3.h>

namespace cdsapi {

Statement::Statement(sqlite3_stmt* statement, const std::string& storePath, std::string context,
                     StatementObserver* observer)
    : mStatement(statement), mStorePath(storePath), mContext(std::move(context)),
      mObserver(observer) {}

Statement::~Statement() {
    sqlite3_reset(mStatement);
    sqlite3_clear_bindings(mStatement);
    if (mObserver != nullptr) {
        mObserver->statementEnded();
    }
}

Statement& Statement::bindInt(int index, std::int64_t value) {
    if (int code = sqlite3_bind_int64(mStatement, index, value); code != SQLITE_OK) {
        fail(code);
    }
    return *this;
}

Statement& Statement::bindReal(int index, double value) {
    if (int code = sqlite3_bind_double(mStatement, index, value); code != SQLITE_OK) {
        fail(code);
    }
    return *this;
}

Statement& Statement::bindText(int index, const std::string& value) {
    int code = sqlite3_bind_text64(mStatement, index, value.data(), value.size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8);
    if (code != SQLITE_OK) {
        fail(code);
    }
    return *this;
}

Statement& Statement::bindBlob(int index, const void* data, std::size_t size) {
    // A zero-length blob must still be a blob, not NULL.
    static const char kEmpty = 0;
    int code =
        sqlite3_bind_blob64(mStatement, index, size == 0 ? &kEmpty : data, size, SQLITE_TRANSIENT);
    if (code != SQLITE_OK) {
        fail(code);
    }
    return *this;
}

Statement& Statement::bindCopy(int index, const sqlite3_value* value) {
    if (int code = sqlite3_bind_value(mStatement, index, value); code != SQLITE_OK) {
        fail(code);
    }
    return *this;
}

Statement& Statement::bindNull(int index) {
    if (int code = sqlite3_bind_null(mStatement, index); code != SQLITE_OK) {
        fail(code);
    }
    return *this;
}

bool Statement::step() {
    int code = sqlite3_step(mStatement);
    if (code == SQLITE_ROW) {
        return true;
    }
    if (mObserver != nullptr) {
        mObserver->statementEnded();
    }
    if (code == SQLITE_DONE) {
        return false;
    }
    fail(code);
}

void Statement::run() {
    while (step()) {
    }
}

Statement::Storage Statement::storage(int column) const {
    switch (sqlite3_column_type(mStatement, column)) {
    case SQLITE_INTEGER:
        return Storage::Integer;
    case SQLITE_FLOAT:
        return Storage::Real;
    case SQLITE_TEXT:
        return Storage::Text;
    case SQLITE_BLOB:
        return Storage::Blob;
    default:
        return Storage::Null;
    }
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(mStatement, column) == SQLITE_NULL;
}

bool Statement::isBlob(int column) const {
    return sqlite3_column_type(mStatement, column) == SQLITE_BLOB;
}

std::int64_t Statement::columnInt(int column) const {
    return sqlite3_column_int64(mStatement, column);
}

double Statement::columnReal(int column) const {
    return sqlite3_column_double(mStatement, column);
}

std::string Statement::columnText(int column) const {
    const auto* text = sqlite3_column_text(mStatement, column);
    const int size = sqlite3_column_bytes(mStatement, column);
    return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text), size);
}

std::string Statement::columnBlob(int column) const {
    const void* data = sqlite3_column_blob(mStatement, column);
    const int size = sqlite3_column_bytes(mStatement, column);
    return data == nullptr ? std::string() : std::string(static_cast<const char*>(data), size);
}

void Statement::fail(int code) const {
    const char* message = sqlite3_errmsg(sqlite3_db_handle(mStatement));
    throw CdsError(mContext + ": " + (message != nullptr ? message : sqlite3_errstr(code)) +
                   " (store \"" + mStorePath + "\")");
}

} // namespace cdsapi
