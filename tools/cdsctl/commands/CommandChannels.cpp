// get, set and ls: channels of devices.
#include "cardforms/AlarmLog.h"
#include "cardforms/ChannelRef.h"
#include "cardforms/DeviceTree.h"
#include "cardforms/JsonVocabulary.h"
#include "cardforms/TimeText.h"
#include "cardforms/ValueText.h"
#include "cdsctl/Errors.h"
#include "cdsctl/commands/CommandLine.h"
#include "cdsctl/commands/Commands.h"

#include "cardmodel/Alarms.h"
#include "cardmodel/ReplacementDate.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <map>
#include <optional>

namespace cdsctl {
namespace {

struct FoundChannel {
    cdsapi::DeviceId deviceId = cdsapi::kInvalidId;
    std::string devicePath;
    std::optional<cdsapi::ChannelInfo> channel; // nullopt: the device has no such channel
};

FoundChannel lookUp(cdsapi::StoreAdmin& store, const ChannelRef& ref) {
    const DeviceTree tree(store.devices());
    FoundChannel found;
    found.deviceId = tree.resolve(ref.device);
    found.devicePath = tree.pathOf(found.deviceId);
    for (auto& channel : store.channels(found.deviceId)) {
        if (channel.name == ref.channel) {
            found.channel = std::move(channel);
            break;
        }
    }
    return found;
}

// The channels that hold a time in seconds since the epoch, which ls shows as local time: the
// replacement date cardalarmd writes (the largest int32 while it knows none).
std::optional<std::string> timeText(const std::string& devicePath,
                                    const cdsapi::ChannelInfo& channel) {
    if (!isReplacementDate(devicePath, channel.name) || channel.value.kind() != qz::CValue::Int32) {
        return std::nullopt;
    }
    const std::int32_t seconds = channel.value.as_int32();
    return cardmodel::isKnownReplacementDate(seconds) ? formatTime(seconds) : "not known";
}

std::string noChannel(const FoundChannel& found, const ChannelRef& ref) {
    return "no channel " + quoteInput(ref.channel) + " on device " + found.devicePath;
}

Json channelJson(const cdsapi::ChannelInfo& channel) {
    Json item = {{"name", channel.name}};
    putValue(item, channel.value);
    item["alarm"] = channel.alarmEnabled;
    return item;
}

void printJson(const Json& json) {
    std::cout << jsonDocument(json) << '\n';
}

} // namespace

int getCommand(StoreSession& session, const std::vector<std::string>& args) {
    const CommandLine line(args, {"--json"});
    line.expectPositional(1, 1);
    const ChannelRef ref = parseChannelRef(line.positional()[0]);
    const FoundChannel found = lookUp(session.existingAdmin(), ref);
    if (!found.channel) {
        throw InputError(noChannel(found, ref));
    }
    if (!found.channel->valueFault.empty()) {
        throw InputError("the value of " + ref.channel + " on device " + found.devicePath +
                         " cannot be read: " + found.channel->valueFault);
    }
    if (line.has("--json")) {
        Json item = {{"ref", found.devicePath + ":" + ref.channel}};
        putValue(item, found.channel->value);
        printJson(item);
        return 0;
    }
    std::cout << formatValue(found.channel->value) << '\n';
    return 0;
}

int setCommand(StoreSession& session, const std::vector<std::string>& args) {
    const CommandLine line(args, {"--create"}, {"--kind"});
    line.expectPositional(2, 2);
    const ChannelRef ref = parseChannelRef(line.positional()[0]);
    const std::string& text = line.positional()[1];
    std::optional<qz::CValue::Kind> kind;
    if (const auto kindText = line.value("--kind")) {
        kind = parseKind(*kindText);
    }

    const FoundChannel found = lookUp(session.existingAdmin(), ref);
    if (!found.channel && !line.has("--create")) {
        throw InputError(noChannel(found, ref) + " (--create makes it)");
    }
    if (!kind) {
        if (!found.channel) {
            throw InputError(noChannel(found, ref) + "; give --kind to create it");
        }
        if (found.channel->value.empty()) {
            throw InputError("channel " + found.devicePath + ":" + showInput(ref.channel) +
                             " holds no value yet; give --kind");
        }
        kind = found.channel->value.kind();
    }
    const qz::CValue value = parseValue(text, *kind);

    if (found.channel) {
        session.inBand().setChannelCValue(found.channel->id, value);
    } else {
        session.existingAdmin().ensureChannel(found.deviceId, ref.channel, value);
    }
    std::cout << (found.channel ? "" : "created ") << found.devicePath << ':' << ref.channel
              << " = " << formatValue(value) << " (" << qz::CValue::kindName(value.kind()) << ")\n";
    return 0;
}

int lsCommand(StoreSession& session, const std::vector<std::string>& args) {
    const CommandLine line(args, {"--json", "--refs"});
    line.expectPositional(0, 1);
    if (line.has("--json") && line.has("--refs")) {
        throw UsageError("--json and --refs exclude each other");
    }
    cdsapi::StoreAdmin& store = session.existingAdmin();
    const DeviceTree tree(store.devices());
    const std::vector<cdsapi::DeviceId> ids =
        line.positional().empty()
            ? tree.all()
            : tree.subtree(tree.resolve(parseDeviceRef(line.positional()[0])));

    std::map<cdsapi::DeviceId, std::vector<cdsapi::ChannelInfo>> channels;
    for (auto& channel : store.channels()) {
        channels[channel.deviceId].push_back(std::move(channel));
    }
    if (line.has("--refs")) {
        for (const cdsapi::DeviceId id : ids) {
            for (const auto& channel : channels[id]) {
                std::cout << tree.pathOf(id) << ':' << channel.name << '\n';
            }
        }
        return 0;
    }
    if (line.has("--json")) {
        auto devices = nlohmann::ordered_json::array();
        for (const cdsapi::DeviceId id : ids) {
            auto list = nlohmann::ordered_json::array();
            for (const auto& channel : channels[id]) {
                list.push_back(channelJson(channel));
            }
            devices.push_back({{"id", id},
                               {"path", tree.pathOf(id)},
                               {"name", tree.find(id)->name},
                               {"channels", list}});
        }
        printJson(devices);
        return 0;
    }
    for (const cdsapi::DeviceId id : ids) {
        const cdsapi::DeviceInfo* device = tree.find(id);
        const std::string path = tree.pathOf(id);
        if (path == std::to_string(id)) {
            std::cout << path << " \"" << device->name << "\"\n";
        } else {
            std::cout << path << " (id " << id << ")\n";
        }
        for (const auto& channel : channels[id]) {
            const std::string kind = qz::CValue::kindName(channel.value.kind());
            const auto time = timeText(path, channel);
            // A time keeps its number beside it: the value get prints and set takes.
            std::cout << "  " << channel.name << " = "
                      << (!channel.valueFault.empty() ? "unreadable: " + channel.valueFault
                          : time ? *time + " (" + kind + " " + formatValue(channel.value) + ")"
                                 : formatValue(channel.value) + " (" + kind + ")")
                      << (channel.alarmEnabled ? " alarm on" : "") << '\n';
        }
    }
    return 0;
}

} // namespace cdsctl
