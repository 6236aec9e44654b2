// settings get|set|version|ls|export|import: out-of-band settings records.
#include "cardforms/JsonVocabulary.h"
#include "cardforms/SettingsExport.h"
#include "cardforms/SettingsFieldText.h"
#include "cardforms/SettingsJson.h"
#include "cardforms/SettingsLimits.h"
#include "cdsctl/Errors.h"
#include "cdsctl/commands/AtomicFile.h"
#include "cdsctl/commands/CommandLine.h"
#include "cdsctl/commands/Commands.h"
#include "cdsctl/commands/NearestName.h"
#include "cdsctl/store/InputFile.h"

#include "cardmodel/Alarms.h"

#include "cdsapi/Types.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdint>
#include <iostream>
#include <optional>
#include <system_error>
#include <vector>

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
        throw InputError("no settings record " + showInput(key));
    }
    if (line.has("--binary")) {
        std::cout.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    } else {
        std::cout << settingsToJson(settingsFromBytes(*bytes)) << '\n';
    }
    return 0;
}

// --if-version takes what `settings version` printed: digits only, so that "-1", "+3", "0x10" or
// " 5" are not read as some other version.
std::int64_t ifVersionOf(const std::string& text) {
    std::int64_t version = 0;
    const char* end = text.data() + text.size();
    const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    // An overflow also reads to the end, so the error code says whether it fit.
    const auto [ptr, error] = std::from_chars(text.data(), end, version);
    if (!digits || error != std::errc() || ptr != end) {
        throw UsageError("--if-version needs a non-negative decimal integer, got " +
                         quoteInput(text));
    }
    return version;
}

// "settings KEY stored, version N: " and each field that changed, in the operator's units; "no
// field changed" for the same record again, "new record" for a key not stored before.
std::string storedText(const std::string& key, const std::optional<std::string>& before,
                       const std::string& after, std::int64_t version) {
    std::string text = "settings " + key + " stored, version " + std::to_string(version);
    if (!before) {
        return text + ": new record";
    }
    try {
        std::string said;
        for (const auto& field : settingsFieldChanges(*before, after)) {
            said += (said.empty() ? ": " : ", ") + describeFieldChange(field);
        }
        return text + (said.empty() ? ": no field changed" : said);
    } catch (const InputError&) {
        return text; // the record replaced was no record
    }
}

int settingsSet(StoreSession& session, const CommandLine& line) {
    line.expectPositional(1, 2);
    const std::string& key = line.positional()[0];
    checkKey(key);
    const auto text = line.value("--if-version");
    const std::optional<std::int64_t> ifVersion =
        text ? std::optional<std::int64_t>(ifVersionOf(*text)) : std::nullopt;
    const std::string input = readInput(line.positional().size() > 1 ? line.positional()[1] : "-");
    // Wire bytes are stored as given once they parse, so that what `protoc --encode` wrote is
    // what `settings get --binary` gives back.
    const bool binary = line.has("--binary");
    const qz::proto::toolkitStruct record =
        binary ? settingsFromBytes(input) : settingsFromJson(input, key);
    const std::string bytes = binary ? input : record.SerializeAsString();
    try {
        checkSettingsLimits(key, record, bytes.size());
    } catch (const InputError& error) {
        throw InputError("settings record " + showInput(key) + ": " + error.what());
    }
    cdsapi::StoreAdmin& store = session.existingAdmin();
    // What was there, to say what changed: read apart from the write, so that with another
    // writer between them (without --if-version) it is what this write replaced at most.
    std::optional<std::string> before;
    try {
        before = store.settingsBytes(key);
    } catch (const cdsapi::CdsError&) {
        // Too large or unreadable: the change is then all that is said.
    }
    try {
        store.setSettingsBytes(key, bytes, ifVersion);
    } catch (const cdsapi::VersionConflict&) {
        // Asked again for the message: the platform's text is not meant to be parsed.
        const std::int64_t now = store.settingsVersion(key);
        const std::string was = std::to_string(*ifVersion);
        throw InputError("settings record " + showInput(key) + " changed since it was read (now " +
                         (now == 0 ? "not stored, not at version " + was
                                   : "at version " + std::to_string(now) + ", not " + was) +
                         "); nothing written");
    }
    std::cout << storedText(key, before, bytes, store.settingsVersion(key)) << '\n';
    return 0;
}

// settings export [FILE]: the operator's settings for another card (cardforms/SettingsExport.h).
int settingsExport(StoreSession& session, const CommandLine& line) {
    line.expectPositional(0, 1);
    cdsapi::StoreAdmin& store = session.existingAdmin();
    SettingsRecords records;
    for (const std::string& key : {std::string(cardmodel::kPowerMiscKey), kScheduleServiceKey}) {
        if (const auto bytes = store.settingsBytes(key)) {
            try {
                records[key] = settingsFromBytes(*bytes);
            } catch (const InputError& error) {
                throw InputError("settings record " + key + ": " + error.what());
            }
        }
    }
    const std::string text = exportJson(records) + "\n";
    if (line.positional().empty() || line.positional()[0] == "-") {
        std::cout << text;
    } else {
        replaceFile(line.positional()[0], text);
    }
    return 0;
}

// settings import FILE [--dry-run]: each record of an export applied, in one read-modify-write
// each, with what belongs to this card kept; what changes is printed in the operator's units.
int settingsImport(StoreSession& session, const CommandLine& line) {
    line.expectPositional(1, 1);
    const SettingsRecords records = readExport(readInput(line.positional()[0]));
    const bool dryRun = line.has("--dry-run");
    for (const auto& entry : records) {
        const std::string& key = entry.first;
        const qz::proto::toolkitStruct& imported = entry.second;
        std::vector<std::string> changes;
        const auto describe = [&](const qz::proto::toolkitStruct& before,
                                  const qz::proto::toolkitStruct& after) {
            changes.clear();
            for (const auto& field :
                 settingsFieldChanges(before.SerializeAsString(), after.SerializeAsString())) {
                changes.push_back(describeFieldChange(field));
            }
        };
        if (dryRun) {
            qz::proto::toolkitStruct current;
            if (const auto bytes = session.existingAdmin().settingsBytes(key)) {
                current = settingsFromBytes(*bytes);
            }
            describe(current, importedRecord(key, current, imported));
        } else {
            session.editSettings(key, [&](qz::proto::toolkitStruct& record) {
                const qz::proto::toolkitStruct before = record;
                record = importedRecord(key, before, imported);
                describe(before, record);
            });
        }
        const std::string verb = dryRun ? " would change" : " changed";
        if (changes.empty()) {
            std::cout << key << ": no change\n";
        }
        for (const auto& change : changes) {
            std::cout << key << verb << ": " << change << '\n';
        }
    }
    return 0;
}

// The version alone, 0 for a key not stored, for `settings set --if-version`.
int settingsVersion(StoreSession& session, const CommandLine& line) {
    line.expectPositional(1, 1);
    const std::string& key = line.positional()[0];
    checkKey(key);
    std::cout << session.existingAdmin().settingsVersion(key) << '\n';
    return 0;
}

int settingsList(StoreSession& session, const CommandLine& line) {
    line.expectPositional(0, 0);
    if (line.has("--json")) {
        std::cout << jsonDocument(Json(session.existingAdmin().settingsKeys())) << '\n';
        return 0;
    }
    for (const auto& key : session.existingAdmin().settingsKeys()) {
        std::cout << key << '\n';
    }
    return 0;
}

} // namespace

int settingsCommand(StoreSession& session, const std::vector<std::string>& args) {
    if (args.empty()) {
        throw UsageError("settings needs get, set, version or ls");
    }
    const std::string& action = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (action == "get") {
        return settingsGet(session, CommandLine(rest, {"--binary"}));
    }
    if (action == "set") {
        return settingsSet(session, CommandLine(rest, {"--binary"}, {"--if-version"}));
    }
    if (action == "version") {
        return settingsVersion(session, CommandLine(rest, {}));
    }
    if (action == "ls") {
        return settingsList(session, CommandLine(rest, {"--json"}));
    }
    if (action == "export") {
        return settingsExport(session, CommandLine(rest, {}));
    }
    if (action == "import") {
        return settingsImport(session, CommandLine(rest, {"--dry-run"}));
    }
    unknownSubcommand("settings", action, {"get", "set", "version", "ls", "export", "import"});
}

} // namespace cdsctl
