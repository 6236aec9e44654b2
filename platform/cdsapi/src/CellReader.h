#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct sqlite3_blob;

namespace cdsapi {

class Statement;

// One text or blob value of a table row (a cell), read in place: its size comes from the row's
// header, so a value too large to accept is refused without being loaded, as a column of a
// SELECT would be when the row is stepped to. Opened while `within` (a statement of the same
// connection) stands on a row, so that both see one snapshot of the store. Throws CdsError with
// the statement's context.
class CellReader {
public:
    CellReader(const Statement& within, const char* table, const char* column, std::int64_t rowid);
    ~CellReader();
    CellReader(const CellReader&) = delete;
    CellReader& operator=(const CellReader&) = delete;

    std::size_t size() const;
    std::string read() const;

private:
    const Statement& mWithin;
    sqlite3_blob* mBlob = nullptr;
};

} // namespace cdsapi
