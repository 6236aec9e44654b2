#pragma once

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

struct sqlite3;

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

// A new store is made whole in a draft file beside its path and then put at the path, so that
// no process ever finds it without its schema.
// Creates the store's folder (with any missing parents) when missing, and an empty draft file
// in it; returns the draft's path. Both get the configured modes; SQLite gives the -wal and
// -shm side files the mode of the store file. Throws CdsError.
std::string createDraftStore(const std::string& storePath);
// Puts the finished draft at the store path, unless another process was quicker (its store is
// left as it is and the draft removed). Throws CdsError.
void publishDraftStore(const std::string& draft, const std::string& storePath);
// Removes a draft that is not to be published, with any side files it has left.
void forgetDraftStore(const std::string& draft);

// False when the store file (or its folder) is missing; true on any other answer.
bool storeExists(const std::string& storePath);

// The side file written after every commit; the notification thread watches it.
std::string markerPath(const std::string& storePath);

// The marker of one topic (see Topics.h) beside the store: "<store>-notify.<topic>"; the commit
// marker for the empty topic.
std::string topicMarkerPath(const std::string& storePath, const std::string& topic);

// Opens (creating it with the configured mode when missing) the commit marker, or a topic's
// marker; -1 on failure. Never blocks and never follows a link: a marker that is not a regular
// file throws CdsError.
int openMarker(const std::string& storePath, const std::string& topic = std::string());

// Refuses (CdsError naming the path and the reason) a store whose file or side files another
// user could have planted to make us block or write elsewhere: a symbolic link, a FIFO, a
// device or a folder where a regular file belongs. Files that do not exist are fine.
void checkStoreFiles(const std::string& storePath);

// The path to give SQLite for the store at `storePath`: its folder with every symbolic link
// resolved, and the store's own name. SQLite refuses a link anywhere on the path when told not
// to follow links, while only the store file and its side files must not be links: the folders
// are the administrator's choice (a read-only root whose state folder links to a data
// partition). Throws CdsError naming the folder when it cannot be resolved.
std::string sqlitePath(const std::string& storePath);

// Which file a path names, without following a final link; nullopt when there is none.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity& other) const {
        return device == other.device && inode == other.inode;
    }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};
std::optional<FileIdentity> fileIdentity(const std::string& path);

// Opens the store file at `storePath` with `open` and returns which file was opened. The path is
// looked up before and after: should the store be replaced in between, the file opened is not
// the one looked up, and a handle that took one for the other would later remove the side files
// of the store it does not hold. Such an open is undone with `close` and made again; throws
// CdsError when the path keeps changing, or when it names no file once `open` has succeeded.
FileIdentity openStoreFile(const std::string& storePath, const std::function<void()>& open,
                           const std::function<void()>& close);

// Which folder the store's folder is now, following links (as an inotify watch does).
std::optional<FileIdentity> folderIdentity(const std::string& storePath);

// Before a handle on a store that has left its path (moved away, deleted, replaced) is closed:
// copies what the write-ahead log holds into the file that the handle has open, wherever that
// file is now, and empties the log. The side files stay at the side paths when the store file
// is moved, so a process that opens the moved file by its new name reads only what was copied
// into it; and an empty log, should it ever lie beside another file, lays nothing over it. Other
// processes' transactions hold it up for at most a second: what it cannot copy then stays in
// the log, which is kept (see forgetSideFiles). Sets the handle's busy time-out for that: the
// handle is to be closed right after.
void checkpointLeavingStore(sqlite3* db);

// After another store took the place of the one at `storePath` (renamed over it, or made anew
// after it was deleted or moved away), and our handle on the old file is closed: removes the old
// file's write-ahead log and shared-memory index, which are still at the side paths, so that the
// new store is never opened with them (SQLite would lay the old file's pages over the new one's).
// Only the files that the old handle used (`wal`, `shm`) are removed: side files that the new
// store has already are left. Never for a store that is merely gone from its path: other
// processes may hold it still, sharing these files, and the same file may come back to its path.
void forgetSideFiles(const std::string& storePath, const std::optional<FileIdentity>& wal,
                     const std::optional<FileIdentity>& shm);

} // namespace cdsapi
