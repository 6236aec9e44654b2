#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

// Runs SQL on a store file through a connection of its own, as a writer outside the client
// library would (the sqlite3 shell, another program); waits up to 10 s for a lock. Throws
// std::runtime_error with SQLite's message when it fails.
void rawSql(const std::string& path, const std::string& sql);

// The first column of the first row of a query, as an integer (0 when no row).
std::int64_t rawSqlCount(const std::string& path, const std::string& sql);

// `bytes` as an SQL blob literal: x'0a1b...'.
std::string sqlBlob(const std::string& bytes);

} // namespace testsupport
