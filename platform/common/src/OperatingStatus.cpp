#include "orx/common/service/OperatingStatus.h"

namespace orx::common::service {

bool isInService(OperatingStatus status) {
    return status == OperatingStatus::InService || status == OperatingStatus::InServiceWithWarnings;
}

std::string toString(OperatingStatus status) {
    switch (status) {
    case OperatingStatus::Unknown:
        return "Unknown";
    case OperatingStatus::Stopped:
        return "Stopped";
    case OperatingStatus::Starting:
        return "Starting";
    case OperatingStatus::Initializing:
        return "Initializing";
    case OperatingStatus::Configuring:
        return "Configuring";
    case OperatingStatus::NotAvailable:
        return "NotAvailable";
    case OperatingStatus::Failed:
        return "Failed";
    case OperatingStatus::Degraded:
        return "Degraded";
    case OperatingStatus::Maintenance:
        return "Maintenance";
    case OperatingStatus::Updating:
        return "Updating";
    case OperatingStatus::Stopping:
        return "Stopping";
    case OperatingStatus::Recovering:
        return "Recovering";
    case OperatingStatus::Disconnected:
        return "Disconnected";
    case OperatingStatus::Standby:
        return "Standby";
    case OperatingStatus::Testing:
        return "Testing";
    case OperatingStatus::InService:
        return "InService";
    case OperatingStatus::InServiceWithWarnings:
        return "InServiceWithWarnings";
    case OperatingStatus::Overloaded:
        return "Overloaded";
    }
    return "OperatingStatus(" + std::to_string(static_cast<std::uint32_t>(status)) + ")";
}

} // namespace orx::common::service
