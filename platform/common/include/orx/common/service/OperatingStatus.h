#pragma once

#include <cstdint>
#include <string>

namespace orx::common::service {

// Operating state of a service, carried in a status channel as an unsigned 32-bit number.
enum class OperatingStatus : std::uint32_t {
    Unknown = 0,
    Stopped = 1,
    Starting = 2,
    Initializing = 3,
    Configuring = 4,
    NotAvailable = 5,
    Failed = 6,
    Degraded = 7,
    Maintenance = 8,
    Updating = 9,
    Stopping = 10,
    Recovering = 11,
    Disconnected = 12,
    Standby = 13,
    Testing = 14,
    InService = 15,
    InServiceWithWarnings = 16,
    Overloaded = 17,
};

// 15 and 16 mean in service.
bool isInService(OperatingStatus status);

// The status's name, or "OperatingStatus(N)" for a number without one.
std::string toString(OperatingStatus status);

} // namespace orx::common::service
