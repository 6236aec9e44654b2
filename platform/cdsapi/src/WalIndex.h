#pragma once

#include <array>
#include <cstdint>
#include <optional>

struct sqlite3;

namespace cdsapi::detail {

// The header of the store's write-ahead log index (the first of its two copies), as SQLite keeps
// it in the shared-memory file beside the store: every commit of every connection, of any
// process, writes it anew with its change counter moved on, and a checkpoint that starts the log
// again gives it new salts. A reader whose connection holds the store open can tell from it that
// nothing was committed since it last looked, without starting a read transaction (a read lock
// taken and released in the shared-memory file, two system calls, and SQLite's statement machine
// on code gone cold since the last look).
using WalIndexHeader = std::array<std::uint32_t, 12>;

// The header now, read as SQLite's readers read it (the first copy, a barrier, the second) and
// given only when both copies are the same and the index is initialised; nullopt when there is
// none to read (the connection's log not open yet, another VFS, or a writer half way through
// writing it): the caller then asks SQLite. `db` is open on a store in write-ahead-log mode, and
// the caller holds the connection's lock.
std::optional<WalIndexHeader> readWalIndexHeader(sqlite3* db);

} // namespace cdsapi::detail
