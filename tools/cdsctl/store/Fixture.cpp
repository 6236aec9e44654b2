#include "cdsctl/store/Fixture.h"

#include "cardforms/JsonTree.h"
#include "cardforms/SettingsJson.h"
#include "cardforms/SettingsLimits.h"
#include "cardforms/ValueText.h"
#include "cdsctl/Errors.h"

#include <nlohmann/json.hpp>

#include <set>

namespace cdsctl {
namespace {

using json = nlohmann::ordered_json;

// Where in the file a fault is: "devices[0].children[1].channels".
class Place {
public:
    explicit Place(std::string path) : mPath(std::move(path)) {}
    Place member(const std::string& name) const { return Place(mPath + "." + showInput(name)); }
    Place element(std::size_t index) const {
        return Place(mPath + "[" + std::to_string(index) + "]");
    }
    [[noreturn]] void fail(const std::string& what) const { throw InputError(mPath + ": " + what); }

private:
    std::string mPath;
};

void requireObject(const json& value, const Place& place) {
    if (!value.is_object()) {
        place.fail("expected an object, got " + showInput(value.dump()));
    }
}

void refuseUnknownMembers(const json& object, const std::set<std::string>& known,
                          const Place& place) {
    for (const auto& [name, value] : object.items()) {
        if (known.count(name) == 0) {
            place.member(name).fail("unknown member");
        }
    }
}

// Names are looked up as path elements of a reference: "20/BackupSystem:Channel".
void checkDeviceName(const std::string& name, const Place& place) {
    if (name.empty()) {
        place.fail("empty device name");
    }
    if (name.find_first_of("/:") != std::string::npos) {
        place.fail("a device name cannot hold '/' or ':': " + quoteInput(name));
    }
}

FixtureDevice parseDevice(const json& object, const Place& place, bool parentFixed,
                          std::set<cdsapi::DeviceId>& fixedIds) {
    requireObject(object, place);
    refuseUnknownMembers(object, {"id", "name", "channels", "children"}, place);
    FixtureDevice device;

    const auto name = object.find("name");
    if (name == object.end() || !name->is_string()) {
        place.member("name").fail("a device needs a name (a string)");
    }
    device.name = name->get<std::string>();
    checkDeviceName(device.name, place.member("name"));

    if (const auto id = object.find("id"); id != object.end()) {
        if (!id->is_number_unsigned() || id->get<std::uint64_t>() == 0 ||
            id->get<std::uint64_t>() == cdsapi::kInvalidId) {
            place.member("id").fail("expected a positive integer id, got " + id->dump());
        }
        // A device without a fixed id may be given any free id, the fixed id of a device
        // below it included; so fixed ids go only below fixed ids.
        if (!parentFixed) {
            place.member("id").fail("a device with a fixed id needs fixed ids on its parents too");
        }
        device.id = id->get<cdsapi::DeviceId>();
        if (!fixedIds.insert(*device.id).second) {
            place.member("id").fail("device id " + std::to_string(*device.id) + " is given twice");
        }
    }

    if (const auto channels = object.find("channels"); channels != object.end()) {
        const Place channelsPlace = place.member("channels");
        requireObject(*channels, channelsPlace);
        for (const auto& [channelName, value] : channels->items()) {
            const Place channelPlace = channelsPlace.member(channelName);
            if (channelName.empty()) {
                channelPlace.fail("empty channel name");
            }
            try {
                device.channels.emplace_back(channelName, valueFromJson(value));
            } catch (const InputError& error) {
                channelPlace.fail(error.what());
            }
        }
    }

    if (const auto children = object.find("children"); children != object.end()) {
        const Place childrenPlace = place.member("children");
        if (!children->is_array()) {
            childrenPlace.fail("expected an array of devices");
        }
        std::set<std::string> names;
        for (std::size_t i = 0; i < children->size(); ++i) {
            device.children.push_back(parseDevice((*children)[i], childrenPlace.element(i),
                                                  device.id.has_value(), fixedIds));
            if (!names.insert(device.children.back().name).second) {
                childrenPlace.element(i).fail("device " + quoteInput(device.children.back().name) +
                                              " is given twice below " + quoteInput(device.name));
            }
        }
    }
    return device;
}

// Walks the fixture over the existing device tree; `parentId` is the id that the parent has or
// will get, nullopt for a parent that seeding will create with a new id.
void checkDevice(const FixtureDevice& device, std::optional<cdsapi::DeviceId> parentId,
                 const std::vector<cdsapi::DeviceInfo>& existing) {
    const cdsapi::DeviceInfo* byId = nullptr;
    const cdsapi::DeviceInfo* byPlace = nullptr;
    for (const auto& info : existing) {
        if (device.id && info.id == *device.id) {
            byId = &info;
        }
        if (parentId && info.parentId == *parentId && info.name == device.name) {
            byPlace = &info;
        }
    }
    const auto where = [&](const cdsapi::DeviceInfo& info) {
        return quoteInput(info.name) + (info.parentId == cdsapi::kNoParent
                                            ? std::string(" at the top")
                                            : " below device " + std::to_string(info.parentId));
    };

    std::optional<cdsapi::DeviceId> id;
    if (device.id) {
        if (byId != nullptr && byId != byPlace) {
            throw InputError("device id " + std::to_string(*device.id) + " (" +
                             quoteInput(device.name) + ") is already the device " + where(*byId));
        }
        if (byPlace != nullptr && byPlace != byId) {
            throw InputError("device " + where(*byPlace) + " already exists with id " +
                             std::to_string(byPlace->id) + ", not " + std::to_string(*device.id));
        }
        id = device.id;
    } else if (byPlace != nullptr) {
        id = byPlace->id;
    }
    for (const auto& child : device.children) {
        checkDevice(child, id, existing);
    }
}

} // namespace

Fixture parseFixture(const std::string& text) {
    json root;
    try {
        root = readJsonTree(text);
    } catch (const JsonTreeError& error) {
        throw InputError("invalid JSON: " + (error.path().empty() ? "" : error.path() + ": ") +
                         error.what());
    }
    const Place top("fixture");
    requireObject(root, top);
    refuseUnknownMembers(root, {"devices", "settings"}, top);

    Fixture fixture;
    std::set<cdsapi::DeviceId> fixedIds;
    if (const auto devices = root.find("devices"); devices != root.end()) {
        const Place place("devices");
        if (!devices->is_array()) {
            place.fail("expected an array of devices");
        }
        std::set<std::string> names;
        for (std::size_t i = 0; i < devices->size(); ++i) {
            fixture.devices.push_back(parseDevice((*devices)[i], place.element(i), true, fixedIds));
            if (!names.insert(fixture.devices.back().name).second) {
                place.element(i).fail("top-level device " +
                                      quoteInput(fixture.devices.back().name) + " is given twice");
            }
        }
    }
    if (const auto settings = root.find("settings"); settings != root.end()) {
        const Place place("settings");
        requireObject(*settings, place);
        for (const auto& [key, value] : settings->items()) {
            if (key.empty()) {
                place.fail("empty settings key");
            }
            requireObject(value, place.member(key));
            try {
                auto record = settingsFromJson(value.dump(), key);
                // Checked here, so that a record seed could not store stops the whole fixture.
                checkSettingsLimits(key, record, record.ByteSizeLong());
                fixture.settings.emplace_back(key, std::move(record));
            } catch (const InputError& error) {
                place.member(key).fail(error.what());
            }
        }
    }
    return fixture;
}

void checkFixtureAgainst(const Fixture& fixture, const std::vector<cdsapi::DeviceInfo>& existing) {
    for (const auto& device : fixture.devices) {
        checkDevice(device, cdsapi::kNoParent, existing);
    }
}

} // namespace cdsctl
