// __complete: the candidates for the shell completion (packaging/bash-completion/cdsctl), from
// the command table and, for keys and references, from the store named on the command line.
#include "cardforms/AlarmCatalog.h"
#include "cardforms/BatteryTestSchedule.h"
#include "cardforms/DeviceTree.h"
#include "cardforms/SettingsLimits.h"
#include "cdsctl/Forms.h"
#include "cdsctl/commands/CommandLine.h"
#include "cdsctl/commands/CommandTable.h"
#include "cdsctl/commands/Commands.h"
#include "cdsctl/commands/Completion.h"
#include "cdsctl/store/StatusGather.h"

#include "cdsapi/Types.h"

#include <iostream>

namespace cdsctl {
namespace {

// The store's part of the candidates; none when there is no store or it cannot be read.
std::vector<std::string> fromStore(StoreSession& session, const std::string& source) {
    std::vector<std::string> words;
    if (!cdsapi::storeExists(session.path())) {
        return words;
    }
    cdsapi::StoreAdmin& store = session.existingAdmin();
    if (source == "keys") {
        return store.settingsKeys();
    }
    const DeviceTree tree(store.devices());
    if (source == "devices") {
        for (const auto id : tree.all()) {
            words.push_back(tree.pathOf(id));
        }
    } else if (source == "refs") {
        for (const auto& channel : store.channels()) {
            words.push_back(tree.pathOf(channel.deviceId) + ":" + channel.name);
        }
    } else if (source == "schedules") {
        for (const auto& schedule : schedulesOf(readRecord(store, kScheduleServiceKey))) {
            words.push_back(std::to_string(schedule.position));
        }
    }
    return words;
}

} // namespace

int completeCommand(StoreSession& session, const std::vector<std::string>& args) {
    std::vector<std::string> words = args;
    if (!words.empty() && words[0] == "--") {
        words.erase(words.begin());
    }
    // The store the command being typed names, else the one this process was given.
    std::string store = session.path();
    if (!words.empty()) {
        const LeadingOptions global =
            readLeadingOptions({words.begin(), words.end() - 1}, kGlobalFlags, kGlobalValued, {},
                               OptionFaults::ReadOn);
        if (const auto named = global.values.find("--store"); named != global.values.end()) {
            store = named->second;
        }
    }
    StoreSession named(store);
    const Completion completion = complete(words);
    std::vector<std::string> candidates = completion.candidates;
    if (completion.source == "files") {
        std::cout << ":files\n"; // the shell completes file names itself
        return 0;
    }
    if (completion.source == "alarms") {
        for (const auto& alarm : cardmodel::alarms()) {
            candidates.emplace_back(alarm.name);
        }
    } else if (!completion.source.empty()) {
        try {
            const auto more = fromStore(named, completion.source);
            candidates.insert(candidates.end(), more.begin(), more.end());
        } catch (const std::exception&) {
            // A store that cannot be read offers nothing; the command itself will say why.
        }
    }
    for (const auto& candidate : candidates) {
        std::cout << candidate << '\n';
    }
    return 0;
}

} // namespace cdsctl
