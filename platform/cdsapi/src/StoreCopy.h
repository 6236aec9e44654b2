#pragma once

#include <string>

namespace cdsapi {

class Connection;

// Backup and restore of a whole store through SQLite's online backup API, with the connection's
// other users (and other processes) reading and writing meanwhile.

// Writes a consistent copy of the store at `connection` to `file` (see StoreAdmin::backup).
void writeBackup(Connection& connection, const std::string& file, bool replace);

// Copies the backup at `file` into the store at `connection` (see StoreAdmin::restore).
void restoreBackup(Connection& connection, const std::string& file);

} // namespace cdsapi
