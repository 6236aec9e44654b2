#include "batterytest/TestStart.h"

#include "orx/logging/audit/Audit.h"
#include "qz/CValue.h"

#include <exception>
#include <string>

namespace batterytest {
namespace {

namespace audit = orx::logging::audit;

constexpr cdsapi::DeviceId kParentDeviceId = 20;
constexpr const char* kBackupSystem = "BackupSystem";
constexpr const char* kPowerBank = "BackupSystem.PowerBank";
constexpr audit::Facility kAuditFacility = audit::Facility::Syslog;  // 5
constexpr audit::Severity kAuditSeverity = audit::Severity::Warning; // 4
constexpr std::uint32_t kAuditId = 0xF02500;
constexpr const char* kAuditSource = "kiv-schedule";

// How each test type is started.
struct Action {
    TestType testType;
    const char* name; // in the audit record's text
    const char* channel;
    bool withDuration; // the duration as a 32-bit integer; otherwise the boolean false
};

constexpr Action kActions[] = {
    {QuickTest, "QuickTest", "PowerDistribution.Action.StartTest", false},
    {TestUntilLow, "TestUntilLow", "PowerDistribution.Action.StartTestUntilLow", false},
    {TestWithDuration, "TestWithDuration", "PowerDistribution.Action.StartTestWithDuration", true},
};

const Action* findAction(std::int32_t testType) {
    for (const Action& action : kActions) {
        if (action.testType == testType) {
            return &action;
        }
    }
    return nullptr;
}

} // namespace

const char* testTypeName(std::int32_t testType) {
    const Action* action = findAction(testType);
    return action != nullptr ? action->name : "Unknown";
}

std::optional<std::int64_t> testRunsUntil(const cdsapi::AuditRecord& record) {
    const std::string prefix = "Start Battery Test: test-type=";
    const std::string durationField = "; duration=";
    if (record.source != kAuditSource || record.text.rfind(prefix, 0) != 0) {
        return std::nullopt;
    }
    const std::size_t end = record.text.find(durationField, prefix.size());
    if (end == std::string::npos) {
        return std::nullopt;
    }
    const std::string type = record.text.substr(prefix.size(), end - prefix.size());
    const std::string duration = record.text.substr(end + durationField.size());
    if (type == testTypeName(QuickTest)) {
        return record.time + kQuickTestSeconds;
    }
    if (type == testTypeName(TestUntilLow)) {
        return record.time + kUntilLowSeconds;
    }
    const bool digits = !duration.empty() && duration.size() <= 10 &&
                        duration.find_first_not_of("0123456789") == std::string::npos;
    if (type != testTypeName(TestWithDuration) || !digits) {
        return std::nullopt;
    }
    return record.time + std::stoll(duration);
}

std::optional<cdsapi::AuditRecord> lastStartIn(cdsapi::JointWrite& writes) {
    return writes.newestAudit(kAuditSource);
}

StartResult startIn(cdsapi::JointWrite& writes, std::int32_t testType, std::uint32_t duration,
                    std::ostream& out, std::vector<cdsapi::AuditRecord>& audits) {
    // What a failure of the call under way means.
    Outcome failure = Outcome::NoPowerBank;
    try {
        const cdsapi::DeviceId backupSystemId = writes.getDeviceId(kParentDeviceId, kBackupSystem);
        const cdsapi::DeviceId powerBankId = writes.getDeviceId(backupSystemId, kPowerBank);
        const Action* action = findAction(testType);
        if (action == nullptr) {
            return {Outcome::UnknownTestType, {}};
        }
        failure = Outcome::NoActionChannel;
        const cdsapi::ChannelId channelId = writes.getChannelId(powerBankId, action->channel);
        const qz::CValue value = action->withDuration
                                     ? qz::CValue(static_cast<std::int32_t>(duration))
                                     : qz::CValue(false);
        failure = Outcome::ActionNotWritten;
        writes.setChannelCValue(channelId, value);
    } catch (const std::exception& e) {
        out << "getDeviceId/getChannelId failed, err: " << e.what() << '\n';
        return {failure, e.what()};
    }
    const std::string text = std::string("Start Battery Test: test-type=") +
                             testTypeName(testType) + "; duration=" + std::to_string(duration);
    out << text << '\n';
    audits.push_back(
        audit::auditRecord(kAuditFacility, kAuditSeverity, kAuditId, text, kAuditSource, {}));
    writes.appendAudit(audits.back());
    return {Outcome::Started, {}};
}

} // namespace batterytest
