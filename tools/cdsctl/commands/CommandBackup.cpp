// backup and restore: the whole store to a file and back, while the daemons run.
#include "cdsctl/Errors.h"
#include "cdsctl/commands/CommandLine.h"
#include "cdsctl/commands/Commands.h"

#include <iostream>
#include <sys/stat.h>

namespace cdsctl {

int backupCommand(StoreSession& session, const std::vector<std::string>& args) {
    const CommandLine line(args, {"--force"});
    line.expectPositional(1, 1);
    const std::string& file = line.positional()[0];
    const bool force = line.has("--force");
    struct stat info {};
    if (!force && lstat(file.c_str(), &info) == 0) {
        throw InputError(showInput(file) + " exists already; --force replaces it");
    }
    // The library refuses again at the rename, should the file appear in between.
    session.existingAdmin().backup(file, force);
    std::cout << "backed up " << session.path() << " to " << file << '\n';
    return 0;
}

int restoreCommand(StoreSession& session, const std::vector<std::string>& args) {
    const CommandLine line(args, {});
    line.expectPositional(1, 1);
    const std::string& file = line.positional()[0];
    session.existingAdmin().restore(file);
    std::cout << "restored " << file << " into " << session.path()
              << "; the daemons reload their settings\n";
    return 0;
}

} // namespace cdsctl
