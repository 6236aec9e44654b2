#include "CellReader.h"

#include "Statement.h"

#include <sqlite3.h>

namespace cdsapi {

CellReader::CellReader(const Statement& within, const char* table, const char* column,
                       std::int64_t rowid)
    : mWithin(within) {
    sqlite3* db = sqlite3_db_handle(within.mStatement);
    if (int code = sqlite3_blob_open(db, "main", table, column, rowid, 0, &mBlob);
        code != SQLITE_OK) {
        within.fail(code); // mBlob is null again
    }
}

CellReader::~CellReader() {
    sqlite3_blob_close(mBlob);
}

std::size_t CellReader::size() const {
    return static_cast<std::size_t>(sqlite3_blob_bytes(mBlob));
}

std::string CellReader::read() const {
    std::string bytes(size(), '\0');
    if (int code = sqlite3_blob_read(mBlob, bytes.data(), static_cast<int>(bytes.size()), 0);
        code != SQLITE_OK) {
        mWithin.fail(code);
    }
    return bytes;
}

} // namespace cdsapi
