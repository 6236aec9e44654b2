// audit: the audit trail, oldest first, and with --follow the new records as they come.
#include "cardforms/JsonVocabulary.h"
#include "cardforms/TimeText.h"
#include "cdsctl/commands/Commands.h"
#include "cdsctl/commands/LogCommand.h"

#include "orx/logging/audit/Audit.h"

#include <charconv>
#include <iterator>

namespace cdsctl {
namespace {

// The syslog keyword where the platform has one, else the number.
std::string nameOrNumber(std::string_view name, std::int32_t number) {
    return name.empty() ? std::to_string(number) : std::string(name);
}

// As batterytestd's own log writes it: "0xf02500".
std::string hexId(std::uint32_t id) {
    char digits[8];
    const auto result = std::to_chars(std::begin(digits), std::end(digits), id, 16);
    return "0x" + std::string(digits, result.ptr);
}

std::string toText(const cdsapi::AuditRecord& record) {
    namespace audit = orx::logging::audit;
    std::string text = formatTime(record.time) + " " + record.text + " [";
    text += "facility " + nameOrNumber(audit::facilityName(record.facility), record.facility) +
            ", severity " + nameOrNumber(audit::severityName(record.severity), record.severity) +
            ", id " + hexId(record.id);
    for (const auto& [name, value] :
         {std::pair<const char*, const std::string&>{"source", record.source},
          {"interface", record.interfaceName},
          {"address", record.interfaceAddress},
          {"user", record.interfaceUser}}) {
        if (!value.empty()) {
            text += std::string(", ") + name + " " + value;
        }
    }
    return text + "]";
}

const LogSource<cdsapi::AuditRecord> kAuditTrail = {
    "the audit trail",
    [](cdsapi::StoreAdmin& store, cdsapi::WakeLoop& loop) {
        loop.watch(store, {cdsapi::StoreTopic::Audit});
        return [&store, lastSeq = std::int64_t{0}]() mutable {
            auto records = store.audit(lastSeq);
            if (!records.empty()) {
                lastSeq = records.back().seq;
            }
            return LogBatch<cdsapi::AuditRecord>{std::move(records), false};
        };
    },
    [](cdsapi::StoreAdmin& store, std::int64_t afterSeq) { return store.audit(afterSeq); },
    [](cdsapi::StoreAdmin& /*store*/, const std::vector<cdsapi::AuditRecord>& records) {
        std::vector<std::string> lines;
        for (const auto& record : records) {
            lines.push_back(toText(record));
        }
        return lines;
    },
    [](cdsapi::StoreAdmin& /*store*/, const std::vector<cdsapi::AuditRecord>& records) {
        std::vector<nlohmann::ordered_json> objects;
        for (const auto& record : records) {
            objects.push_back(jsonOfAuditRecord(record));
        }
        return objects;
    }};

} // namespace

int auditCommand(StoreSession& session, const std::vector<std::string>& args) {
    return logCommand(session, args, kAuditTrail);
}

} // namespace cdsctl
