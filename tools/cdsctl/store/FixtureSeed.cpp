#include "cdsctl/store/FixtureSeed.h"

#include "cdsctl/store/InputFile.h"

#include "cdsapi/CdsAccessor.h"

#include <optional>
#include <set>

namespace cdsctl {
namespace {

struct Seeding {
    cdsapi::StoreAdmin& store;
    cdsapi::InBandAccessor& inBand;
    SeedCounts counts;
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

// What the store holds under `key`; a record too large to read (another writer's) is replaced.
std::optional<std::string> storedBytes(cdsapi::StoreAdmin& store, const std::string& key) {
    try {
        return store.settingsBytes(key);
    } catch (const cdsapi::RecordTooLarge&) {
        return std::nullopt;
    }
}

void seedDevice(Seeding& seeding, const FixtureDevice& device, cdsapi::DeviceId parentId) {
    const cdsapi::DeviceId id = seeding.store.ensureDevice(parentId, device.name, device.id);
    ++seeding.counts.devices;
    seeding.counts.changes += seeding.knownDevices.insert(id).second ? 1 : 0;
    for (const auto& [name, value] : device.channels) {
        const cdsapi::ChannelId channelId = seeding.store.ensureChannel(id, name, value);
        ++seeding.counts.channels;
        seeding.counts.changes += seeding.knownChannels.insert(channelId).second ? 1 : 0;
        // An existing channel keeps its value in ensureChannel; the fixture's value rules, but
        // an unchanged value is not written again.
        const auto current = seeding.store.channel(channelId);
        if (!current || current->value != value) {
            seeding.inBand.setChannelCValue(channelId, value);
            ++seeding.counts.changes;
        }
    }
    for (const auto& child : device.children) {
        seedDevice(seeding, child, id);
    }
}

} // namespace

SeedCounts seedFixture(cdsapi::StoreAdmin& store, cdsapi::InBandAccessor& inBand,
                       const Fixture& fixture) {
    const auto existing = store.devices();
    checkFixtureAgainst(fixture, existing);

    Seeding seeding{store, inBand, {}, {}, {}};
    for (const auto& device : existing) {
        seeding.knownDevices.insert(device.id);
    }
    for (const auto& channel : store.channels()) {
        seeding.knownChannels.insert(channel.id);
    }
    for (const auto& device : fixture.devices) {
        ensureFixedDevices(store, device, cdsapi::kNoParent);
    }
    for (const auto& device : fixture.devices) {
        seedDevice(seeding, device, cdsapi::kNoParent);
    }
    for (const auto& [key, record] : fixture.settings) {
        const std::string bytes = record.SerializeAsString();
        if (storedBytes(store, key) != bytes) {
            store.setSettingsBytes(key, bytes);
            ++seeding.counts.changes;
        }
    }
    return seeding.counts;
}

SeedCounts seedFixtureFile(const std::string& storePath, const std::string& fixturePath) {
    const Fixture fixture = parseFixture(readInput(fixturePath));
    cdsapi::StoreAdmin store(storePath);
    cdsapi::CdsAccessor accessor("cdsctl seed", true, storePath);
    return seedFixture(store, accessor.inBand(), fixture);
}

} // namespace cdsctl
