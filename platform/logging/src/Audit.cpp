#include "orx/logging/audit/Audit.h"

#include "orx/logging/Logger.h"

#include <cdsapi/StoreAdmin.h>

#include <ctime>
#include <memory>
#include <mutex>

namespace orx::logging::audit {
namespace {

constexpr const char* kAuditLogger = "audit";

// One store connection per process, opened on first use and opened again when the platform's
// default store path has changed since.
class AuditStore {
public:
    void append(const cdsapi::AuditRecord& record) {
        std::lock_guard<std::mutex> lock(mMutex);
        const std::string path = cdsapi::defaultStorePath();
        if (!mAdmin || mAdmin->path() != path) {
            mAdmin.reset();
            mAdmin = std::make_unique<cdsapi::StoreAdmin>(path);
        }
        mAdmin->appendAudit(record);
    }

private:
    std::mutex mMutex;
    std::unique_ptr<cdsapi::StoreAdmin> mAdmin;
};

AuditStore& auditStore() {
    static AuditStore store;
    return store;
}

} // namespace

cdsapi::AuditRecord auditRecord(Facility facility, Severity severity, std::uint32_t id,
                                std::string_view text, std::string_view source,
                                const Interface& interface) {
    cdsapi::AuditRecord record;
    record.time = static_cast<std::int64_t>(std::time(nullptr));
    record.facility = static_cast<std::int32_t>(facility);
    record.severity = static_cast<std::int32_t>(severity);
    record.id = id;
    record.text = std::string(text);
    record.source = std::string(source);
    record.interfaceName = interface.name;
    record.interfaceAddress = interface.address;
    record.interfaceUser = interface.user;
    return record;
}

void logAudited(const cdsapi::AuditRecord& record) {
    getLogger(kAuditLogger)
        ->info("facility {} severity {} id {:#x} source \"{}\" interface \"{}\" \"{}\" \"{}\": {}",
               record.facility, record.severity, record.id, record.source, record.interfaceName,
               record.interfaceAddress, record.interfaceUser, record.text);
}

void audit_log(Facility facility, Severity severity, std::uint32_t id, std::string_view text,
               std::string_view source, const Interface& interface) {
    const cdsapi::AuditRecord record = auditRecord(facility, severity, id, text, source, interface);
    auditStore().append(record);
    logAudited(record);
}

int facilityCode(std::string_view name) {
    struct Entry {
        std::string_view name;
        Facility facility;
    };
    static constexpr Entry kEntries[] = {
        {"LOG_USER", Facility::User},
        {"LOG_AUTH", Facility::Auth},
    };
    constexpr std::string_view kLocal = "LOG_LOCAL";
    constexpr int kCodeStep = 8; // a facility code is its number shifted past the severity bits
    if (name.size() == kLocal.size() + 1 && name.substr(0, kLocal.size()) == kLocal) {
        const char digit = name.back();
        if (digit >= '0' && digit <= '7') {
            return (static_cast<int>(Facility::Local0) + (digit - '0')) * kCodeStep;
        }
        return -1;
    }
    for (const Entry& entry : kEntries) {
        if (entry.name == name) {
            return static_cast<int>(entry.facility) * kCodeStep;
        }
    }
    return -1;
}

} // namespace orx::logging::audit
