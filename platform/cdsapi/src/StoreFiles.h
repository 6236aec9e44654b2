#pragma once

#include <string>
#include <sys/types.h>

namespace cdsapi {

// Modes of the files and folders the library creates: owner only, or owner and group when the
// platform setting CDS_STORE_GROUP_ACCESS is "1". Never anything for others.
struct StoreModes {
    mode_t file = 0600;
    mode_t folder = 0700;
};
StoreModes storeModes(bool groupAccess);
// The modes chosen by this process's setting.
StoreModes configuredStoreModes();

// Creates the store's folder (with any missing parents) and an empty store file with the
// configured modes when they are missing; leaves existing ones as they are. SQLite gives the
// -wal and -shm side files the mode of the store file. Throws CdsError.
void prepareStoreFile(const std::string& storePath);

// False when the store file (or its folder) is missing; true on any other answer.
bool storeExists(const std::string& storePath);

// The side file written after every commit; the notification thread watches it.
std::string markerPath(const std::string& storePath);

// Opens (creating it with the configured mode when missing) the commit marker; -1 on failure.
int openMarker(const std::string& storePath);

} // namespace cdsapi
