// seed: devices, channels and settings records from a JSON fixture.
#include "CommandLine.h"
#include "Commands.h"
#include "Fixture.h"
#include "InputFile.h"

#include <iostream>
#include <set>

namespace cdsctl {
namespace {

struct SeedCounts {
    std::size_t devices = 0;
    std::size_t channels = 0;
    std::size_t changes = 0; // devices and channels created, values and records written
    std::set<cdsapi::DeviceId> knownDevices;
    std::set<cdsapi::ChannelId> knownChannels;
};

// Fixed ids first, so that no new device without one is given an id the fixture reserves.
void ensureFixedDevices(cdsapi::StoreAdmin& store, const FixtureDevice& device,
                        cdsapi::DeviceId parentId) {
    if (!device.id) {
        return;
    }
    const cdsapi::DeviceId id = store.ensureDevice(parentId, device.name, device.id);
    for (const auto& child : device.children) {
        ensureFixedDevices(store, child, id);
    }
}

void seedDevice(StoreSession& session, const FixtureDevice& device, cdsapi::DeviceId parentId,
                SeedCounts& counts) {
    cdsapi::StoreAdmin& store = session.createAdmin();
    const cdsapi::DeviceId id = store.ensureDevice(parentId, device.name, device.id);
    ++counts.devices;
    counts.changes += counts.knownDevices.insert(id).second ? 1 : 0;
    for (const auto& [name, value] : device.channels) {
        const cdsapi::ChannelId channelId = store.ensureChannel(id, name, value);
        ++counts.channels;
        counts.changes += counts.knownChannels.insert(channelId).second ? 1 : 0;
        // An existing channel keeps its value in ensureChannel; the fixture's value rules, but
        // an unchanged value is not written again, so watchers see only real changes.
        const auto current = store.channel(channelId);
        if (!current || current->value != value) {
            session.inBand().setChannelCValue(channelId, value);
            ++counts.changes;
        }
    }
    for (const auto& child : device.children) {
        seedDevice(session, child, id, counts);
    }
}

} // namespace

int seedCommand(StoreSession& session, const std::vector<std::string>& args) {
    const CommandLine line(args, {});
    line.expectPositional(1, 1);
    // The whole fixture is read and checked before the first write.
    const Fixture fixture = parseFixture(readInput(line.positional()[0]));
    cdsapi::StoreAdmin& store = session.createAdmin();
    const auto existing = store.devices();
    checkFixtureAgainst(fixture, existing);

    SeedCounts counts;
    for (const auto& device : existing) {
        counts.knownDevices.insert(device.id);
    }
    for (const auto& channel : store.channels()) {
        counts.knownChannels.insert(channel.id);
    }
    for (const auto& device : fixture.devices) {
        ensureFixedDevices(store, device, cdsapi::kNoParent);
    }
    for (const auto& device : fixture.devices) {
        seedDevice(session, device, cdsapi::kNoParent, counts);
    }
    for (const auto& [key, record] : fixture.settings) {
        const std::string bytes = record.SerializeAsString();
        if (store.settingsBytes(key) != bytes) {
            store.setSettingsBytes(key, bytes);
            ++counts.changes;
        }
    }
    std::cout << "seeded " << counts.devices << " devices, " << counts.channels << " channels, "
              << fixture.settings.size() << " settings records (" << counts.changes
              << " changes)\n";
    return 0;
}

} // namespace cdsctl
