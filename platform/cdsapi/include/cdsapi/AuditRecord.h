#pragma once

#include <cstdint>
#include <string>

namespace cdsapi {

// One record of the store's audit trail.
struct AuditRecord {
    std::int64_t seq = 0;  // order of filing, from 1
    std::int64_t time = 0; // seconds since the epoch
    std::int32_t facility = 0;
    std::int32_t severity = 0;
    std::uint32_t id = 0;
    std::string text;
    std::string source;
    std::string interfaceName;
    std::string interfaceAddress;
    std::string interfaceUser;
};

} // namespace cdsapi
