#pragma once

#include "cdsctl/store/Fixture.h"

#include "cdsapi/InBandAccessor.h"
#include "cdsapi/StoreAdmin.h"

#include <cstddef>
#include <string>

namespace cdsctl {

// What seeding did: devices and channels of the fixture, and how many of them, their values and
// the settings records were actually created or changed.
struct SeedCounts {
    std::size_t devices = 0;
    std::size_t channels = 0;
    std::size_t changes = 0;
};

// Puts `fixture` into the store: devices with fixed ids first, then every device, channel and
// settings record. An existing channel takes the fixture's value, written only when it differs,
// so that watchers see only real changes; running it again changes nothing. Checks the fixture
// against the store first (checkFixtureAgainst), so nothing is written for one that would fail.
SeedCounts seedFixture(cdsapi::StoreAdmin& store, cdsapi::InBandAccessor& inBand,
                       const Fixture& fixture);

// The fixture in the file at `fixturePath`, read and seeded into the store at `storePath`
// (made when missing): how the tests, benchmarks and fuzzers get the card's device tree from
// examples/device.json, through the same reader as `cdsctl seed`. Throws on any failure.
SeedCounts seedFixtureFile(const std::string& storePath, const std::string& fixturePath);

} // namespace cdsctl
