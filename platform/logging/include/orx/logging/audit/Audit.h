#pragma once

#include "cdsapi/AuditRecord.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace orx::logging::audit {

// Syslog facility numbers (the code divided by 8).
enum class Facility : std::int32_t {
    Kernel = 0,
    User = 1,
    Mail = 2,
    Daemon = 3,
    Auth = 4,
    Syslog = 5,
    Local0 = 16,
    Local7 = 23,
};

// Syslog severities.
enum class Severity : std::int32_t {
    Emergency = 0,
    Alert = 1,
    Critical = 2,
    Error = 3,
    Warning = 4,
    Notice = 5,
    Info = 6,
    Debug = 7,
};

// Where an audited action came from.
struct Interface {
    std::string name;
    std::string address;
    std::string user;
};

// Files one durable record in the store's audit trail (read with `cdsctl audit`) and logs one
// line on the "audit" logger. Throws std::exception derivatives when the record cannot be filed.
void audit_log(Facility facility, Severity severity, std::uint32_t id, std::string_view text,
               std::string_view source, const Interface& interface);

// The record that audit_log files, stamped with the current time, for a caller that files it in a
// transaction of its own (cdsapi::CdsAccessor::writeTogether); logAudited() once it is committed.
cdsapi::AuditRecord auditRecord(Facility facility, Severity severity, std::uint32_t id,
                                std::string_view text, std::string_view source,
                                const Interface& interface);
// The "audit" logger's line of a record that was filed.
void logAudited(const cdsapi::AuditRecord& record);

// The syslog keyword of a facility or severity number, as syslog.conf and journalctl take them:
// "syslog", "local3"; "warning", "err". Empty for a number the platform has no name for.
std::string_view facilityName(std::int32_t facility);
std::string_view severityName(std::int32_t severity);

// The syslog facility code of a name such as "LOG_LOCAL0" (128) or "LOG_USER" (8); -1 if unknown.
int facilityCode(std::string_view name);

} // namespace orx::logging::audit
