// settings get|set|ls: out-of-band settings records.
#include "CommandLine.h"
#include "Commands.h"
#include "Errors.h"
#include "InputFile.h"
#include "SettingsJson.h"

#include <iostream>

namespace cdsctl {
namespace {

void checkKey(const std::string& key) {
    if (key.empty()) {
        throw InputError("empty settings key");
    }
}

int settingsGet(StoreSession& session, const CommandLine& line) {
    line.expectPositional(1, 1);
    const std::string& key = line.positional()[0];
    checkKey(key);
    const auto bytes = session.existingAdmin().settingsBytes(key);
    if (!bytes) {
        throw InputError("no settings record " + key);
    }
    if (line.has("--binary")) {
        std::cout.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    } else {
        std::cout << settingsToJson(settingsFromBytes(*bytes)) << '\n';
    }
    return 0;
}

int settingsSet(StoreSession& session, const CommandLine& line) {
    line.expectPositional(1, 2);
    const std::string& key = line.positional()[0];
    checkKey(key);
    const std::string input = readInput(line.positional().size() > 1 ? line.positional()[1] : "-");
    // Wire bytes are stored as given once they parse, so that what `protoc --encode` wrote is
    // what `settings get --binary` gives back.
    const std::string bytes = line.has("--binary") ? (settingsFromBytes(input), input)
                                                   : settingsFromJson(input).SerializeAsString();
    session.admin().setSettingsBytes(key, bytes);
    return 0;
}

int settingsList(StoreSession& session, const CommandLine& line) {
    line.expectPositional(0, 0);
    for (const auto& key : session.existingAdmin().settingsKeys()) {
        std::cout << key << '\n';
    }
    return 0;
}

} // namespace

int settingsCommand(StoreSession& session, const std::vector<std::string>& args) {
    if (args.empty()) {
        throw UsageError("settings needs get, set or ls");
    }
    const std::string& action = args[0];
    const CommandLine line({args.begin() + 1, args.end()}, action == "ls"
                                                               ? std::set<std::string>{}
                                                               : std::set<std::string>{"--binary"});
    if (action == "get") {
        return settingsGet(session, line);
    }
    if (action == "set") {
        return settingsSet(session, line);
    }
    if (action == "ls") {
        return settingsList(session, line);
    }
    throw UsageError("unknown settings command \"" + action + "\"");
}

} // namespace cdsctl
