#include "WalIndex.h"

#include <sqlite3.h>

#include <cstddef>

namespace cdsapi::detail {
namespace {

// The index's first region, as SQLite maps it (its WALINDEX_PGSZ).
constexpr int kRegionBytes = 32768;
// The header's initialised flag: the first byte of its fourth word.
constexpr std::size_t kIsInitByte = 12;

WalIndexHeader copyOf(const volatile std::uint32_t* words) {
    WalIndexHeader header{};
    for (std::size_t i = 0; i < header.size(); ++i) {
        header[i] = words[i];
    }
    return header;
}

} // namespace

std::optional<WalIndexHeader> readWalIndexHeader(sqlite3* db) {
    // Only while the connection has its write-ahead log open: the index is then SQLite's, mapped
    // and unmapped with the log. Before that (a store opened and not read yet, or one that has no
    // log file yet) asking for the index would open it outside the log, for nobody to close.
    sqlite3_file* log = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK ||
        log == nullptr || log->pMethods == nullptr) {
        return std::nullopt;
    }
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        file == nullptr || file->pMethods == nullptr || file->pMethods->iVersion < 2 ||
        file->pMethods->xShmMap == nullptr) {
        return std::nullopt;
    }
    // The region SQLite has already mapped for the connection (never extended here).
    void volatile* region = nullptr;
    if (file->pMethods->xShmMap(file, 0, kRegionBytes, 0, &region) != SQLITE_OK ||
        region == nullptr) {
        return std::nullopt;
    }
    const auto* words = static_cast<const volatile std::uint32_t*>(region);
    // A writer writes the second copy, then the first; read in the other order, two equal copies
    // are a header no writer was half way through.
    const WalIndexHeader first = copyOf(words);
    // A full barrier between the two reads, as SQLite's own (the shared memory is written by
    // other processes, so no C++ atomic of ours orders it).
    __sync_synchronize();
    const WalIndexHeader second = copyOf(words + first.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(first.data());
    if (first != second || bytes[kIsInitByte] == 0) {
        return std::nullopt;
    }
    return first;
}

} // namespace cdsapi::detail
