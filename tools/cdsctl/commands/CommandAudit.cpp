// audit: the audit trail, oldest first.
#include "commands/CommandLine.h"
#include "commands/Commands.h"
#include "forms/TimeText.h"

#include <nlohmann/json.hpp>

#include <iostream>

namespace cdsctl {
namespace {

nlohmann::json toJson(const cdsapi::AuditRecord& record) {
    return {{"seq", record.seq},
            {"time", record.time},
            {"time_text", formatTime(record.time)},
            {"facility", record.facility},
            {"severity", record.severity},
            {"id", record.id},
            {"text", record.text},
            {"source", record.source},
            {"interface_name", record.interfaceName},
            {"interface_address", record.interfaceAddress},
            {"interface_user", record.interfaceUser}};
}

std::string toText(const cdsapi::AuditRecord& record) {
    std::string text = formatTime(record.time) + " " + record.text + " [";
    text += "facility " + std::to_string(record.facility) + ", severity " +
            std::to_string(record.severity) + ", id " + std::to_string(record.id);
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

} // namespace

int auditCommand(StoreSession& session, const std::vector<std::string>& args) {
    const CommandLine line(args, {"--json"});
    line.expectPositional(0, 0);
    const auto records = session.existingAdmin().audit();
    if (line.has("--json")) {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& record : records) {
            array.push_back(toJson(record));
        }
        std::cout << array.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        return 0;
    }
    for (const auto& record : records) {
        std::cout << toText(record) << '\n';
    }
    return 0;
}

} // namespace cdsctl
