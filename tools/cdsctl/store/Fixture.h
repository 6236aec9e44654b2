#pragma once

#include "cdsapi/StoreAdmin.h"
#include "cdsapi/Types.h"
#include "qz/CValue.h"
#include "qz/proto/messages.pb.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cdsctl {

// One device of a seed fixture with its channels and child devices.
struct FixtureDevice {
    std::optional<cdsapi::DeviceId> id; // a fixed id, when the fixture asks for one
    std::string name;
    std::vector<std::pair<std::string, qz::CValue>> channels; // in the file's order
    std::vector<FixtureDevice> children;
};

// The devices, channels and settings records that `seed` puts into a store.
struct Fixture {
    std::vector<FixtureDevice> devices;
    std::vector<std::pair<std::string, qz::proto::toolkitStruct>> settings;
};

// Parses and validates a whole fixture:
//   {"devices":[{"id":20,"name":"Root","channels":{"C":{"float":25.0}},"children":[...]}],
//    "settings":{"KIV_POWER_MISC":{...protobuf JSON of toolkitStruct...}}}
// Throws InputError naming the place of the first fault ("devices[0].children[1].name: ...").
Fixture parseFixture(const std::string& text);

// Checks that seeding `fixture` into a store that holds `existing` can succeed: every fixed id is
// free or already the same device at the same place, and no device already holds a fixed
// device's place under another id. Throws InputError, so that nothing is written for a fixture
// that would fail half-way.
void checkFixtureAgainst(const Fixture& fixture, const std::vector<cdsapi::DeviceInfo>& existing);

} // namespace cdsctl
