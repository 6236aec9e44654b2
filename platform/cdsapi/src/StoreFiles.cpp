#include "StoreFiles.h"

#include "FaultInjection.h"
#include "cdsapi/Types.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace cdsapi {
namespace {

constexpr const char* kGroupAccessSetting = "CDS_STORE_GROUP_ACCESS";
constexpr const char* kMarkerSuffix = "-notify";
// How long the last checkpoint of a store that left its path waits for other connections'
// transactions: a daemon's operation on a store that is gone must not stall for long.
constexpr int kLeavingCheckpointWaitMs = 1000;
// mkostemp's template: the draft of a new store, beside it until it is put at its path.
constexpr const char* kDraftSuffix = ".new-XXXXXX";

std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    if (slash == 0) {
        return "/";
    }
    return path.substr(0, slash);
}

void makeFolders(const std::string& folder, mode_t mode) {
    struct stat info {};
    if (stat(folder.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) {
            throw CdsError("open: \"" + folder + "\" is not a folder");
        }
        return;
    }
    if (folder != "/" && folder != ".") {
        makeFolders(parentOf(folder), mode);
    }
    if (mkdir(folder.c_str(), mode) != 0) {
        if (errno == EEXIST) {
            return; // another process was quicker
        }
        throw CdsError("open: cannot create folder \"" + folder +
                       "\": " + std::generic_category().message(errno));
    }
    // mkdir applies the umask; set the intended mode exactly.
    chmod(folder.c_str(), mode);
}

// Creates `path` exclusively with `mode`; returns the descriptor, or -1 when it existed already.
int createExclusive(const std::string& path, mode_t mode, int flags) {
    int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) {
        fchmod(fd, mode); // the umask may have taken group bits that the setting allows
    }
    return fd;
}

} // namespace

StoreModes storeModes(bool groupAccess) {
    return groupAccess ? StoreModes{0660, 0770} : StoreModes{0600, 0700};
}

StoreModes configuredStoreModes() {
    const char* setting = std::getenv(kGroupAccessSetting); // NOLINT(concurrency-mt-unsafe)
    return storeModes(setting != nullptr && std::strcmp(setting, "1") == 0);
}

std::string createDraftStore(const std::string& storePath) {
    if (storePath.empty()) {
        throw CdsError("open: empty store path");
    }
    const StoreModes modes = configuredStoreModes();
    makeFolders(parentOf(storePath), modes.folder);
    std::string draft = storePath + kDraftSuffix;
    const int fd = mkostemp(draft.data(), O_CLOEXEC);
    if (fd < 0) {
        throw CdsError("create: cannot create store \"" + storePath +
                       "\": " + std::generic_category().message(errno));
    }
    fchmod(fd, modes.file);
    close(fd);
    return draft;
}

void publishDraftStore(const std::string& draft, const std::string& storePath) {
    // A link never replaces a store that another process has put there meanwhile.
    if (link(draft.c_str(), storePath.c_str()) == 0 || errno == EEXIST) {
        unlink(draft.c_str());
        return;
    }
    // A file system without hard links: a rename, while the path is still free.
    const int linkError = errno;
    if (fileIdentity(storePath)) {
        unlink(draft.c_str());
        return;
    }
    if (rename(draft.c_str(), storePath.c_str()) != 0) {
        const int error = errno;
        forgetDraftStore(draft);
        throw CdsError("create: cannot put store \"" + storePath +
                       "\" in place: " + std::generic_category().message(linkError) + ", " +
                       std::generic_category().message(error));
    }
}

void forgetDraftStore(const std::string& draft) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        unlink((draft + suffix).c_str());
    }
}

bool storeExists(const std::string& storePath) {
    struct stat info {};
    return stat(storePath.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

std::string markerPath(const std::string& storePath) {
    return storePath + kMarkerSuffix;
}

std::string topicMarkerPath(const std::string& storePath, const std::string& topic) {
    return topic.empty() ? markerPath(storePath) : markerPath(storePath) + "." + topic;
}

int openMarker(const std::string& storePath, const std::string& topic) {
    const std::string path = topicMarkerPath(storePath, topic);
    int fd = createExclusive(path, configuredStoreModes().file, O_WRONLY);
    if (fd < 0 && errno == EEXIST) {
        // Non-blocking: a FIFO planted here must not hang the process in open().
        fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    }
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        throw CdsError("open: " + std::string(topic.empty() ? "commit" : "change") + " marker \"" +
                       path + "\" is not a regular file; refused");
    }
    return fd;
}

void checkStoreFiles(const std::string& storePath) {
    for (const std::string& path :
         {storePath, storePath + "-wal", storePath + "-shm", markerPath(storePath)}) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0) {
            continue; // missing: made by us or by SQLite with the store's mode
        }
        const char* reason = nullptr;
        if (S_ISLNK(info.st_mode)) {
            reason = "is a symbolic link";
        } else if (!S_ISREG(info.st_mode)) {
            reason = "is not a regular file";
        }
        if (reason != nullptr) {
            throw CdsError("open: \"" + path + "\" " + reason +
                           "; refused (a store and its side files are plain files)");
        }
    }
}

void checkpointLeavingStore(sqlite3* db) {
    sqlite3_busy_timeout(db, kLeavingCheckpointWaitMs);
    // SQLite's descriptors still reach the file that was opened: the copy goes into it, whatever
    // its name is now. A store in rollback-journal mode has no log: nothing to do.
    sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

void forgetSideFiles(const std::string& storePath, const std::optional<FileIdentity>& wal,
                     const std::optional<FileIdentity>& shm) {
    for (auto [suffix, identity] : {std::pair{"-wal", &wal}, std::pair{"-shm", &shm}}) {
        const std::string path = storePath + suffix;
        if (*identity && fileIdentity(path) == *identity) {
            unlink(path.c_str());
        }
    }
}

FileIdentity openStoreFile(const std::string& storePath, const std::function<void()>& open,
                           const std::function<void()>& close) {
    constexpr int kAttempts = 5;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::optional<FileIdentity> before = fileIdentity(storePath);
        detail::faultPoint("openFile", storePath);
        open();
        const std::optional<FileIdentity> after = fileIdentity(storePath);
        if (before && before == after) {
            return *before;
        }
        close();
    }
    throw CdsError("open: store \"" + storePath + "\" is gone (removed, or being replaced)");
}

std::string sqlitePath(const std::string& storePath) {
    const std::string folder = parentOf(storePath);
    char* resolved = realpath(folder.c_str(), nullptr);
    if (resolved == nullptr) {
        throw CdsError("open: store folder \"" + folder +
                       "\": " + std::generic_category().message(errno));
    }
    std::string path = resolved;
    std::free(resolved); // NOLINT(cppcoreguidelines-no-malloc): realpath's own buffer
    if (path.back() != '/') {
        path += '/';
    }
    return path + storePath.substr(storePath.find_last_of('/') + 1);
}

std::optional<FileIdentity> folderIdentity(const std::string& storePath) {
    struct stat info {};
    if (stat(parentOf(storePath).c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileIdentity{info.st_dev, info.st_ino};
}

std::optional<FileIdentity> fileIdentity(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileIdentity{info.st_dev, info.st_ino};
}

} // namespace cdsapi
