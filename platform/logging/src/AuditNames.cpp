// The syslog keywords of the audit record's facility and severity, apart from the audit trail's
// writer so that a reader of the trail links no logger.
#include "orx/logging/audit/Audit.h"

#include <cstddef>
#include <iterator>

namespace orx::logging::audit {
namespace {

struct FacilityName {
    Facility facility;
    std::string_view name;
};

constexpr FacilityName kFacilityNames[] = {
    {Facility::Kernel, "kern"},   {Facility::User, "user"}, {Facility::Mail, "mail"},
    {Facility::Daemon, "daemon"}, {Facility::Auth, "auth"}, {Facility::Syslog, "syslog"},
};

// Indexed by the severity's number.
constexpr std::string_view kSeverityNames[] = {"emerg",   "alert",  "crit", "err",
                                               "warning", "notice", "info", "debug"};
static_assert(std::size(kSeverityNames) == static_cast<std::size_t>(Severity::Debug) + 1);

constexpr std::string_view kLocalNames[] = {"local0", "local1", "local2", "local3",
                                            "local4", "local5", "local6", "local7"};
static_assert(std::size(kLocalNames) == static_cast<std::size_t>(Facility::Local7) -
                                            static_cast<std::size_t>(Facility::Local0) + 1);

} // namespace

std::string_view facilityName(std::int32_t facility) {
    for (const FacilityName& entry : kFacilityNames) {
        if (static_cast<std::int32_t>(entry.facility) == facility) {
            return entry.name;
        }
    }
    const std::int32_t local = facility - static_cast<std::int32_t>(Facility::Local0);
    if (local >= 0 && local < static_cast<std::int32_t>(std::size(kLocalNames))) {
        return kLocalNames[local];
    }
    return {};
}

std::string_view severityName(std::int32_t severity) {
    if (severity >= 0 && severity < static_cast<std::int32_t>(std::size(kSeverityNames))) {
        return kSeverityNames[severity];
    }
    return {};
}

} // namespace orx::logging::audit
