#pragma once

#include "cdsapi/AuditRecord.h"
#include "cdsapi/JointWrite.h"

#include <cstdint>
#include <ostream>
#include <vector>

namespace batterytest {

// The test types as a schedule's settings store them.
enum TestType : std::int32_t {
    QuickTest = 0,
    TestUntilLow = 1,
    TestWithDuration = 2,
};

// "QuickTest", "TestUntilLow", "TestWithDuration"; "Unknown" for a value outside TestType.
const char* testTypeName(std::int32_t testType);

// In a joint write: looks the power bank and the action channel up and writes the action, then
// files the audit record. Messages go to `out`, the record filed to `audits`. False when no test
// was started (an unknown test type, a device or channel missing); a failure of the audit record
// passes on, so that the transaction starts nothing.
bool startIn(cdsapi::JointWrite& writes, std::int32_t testType, std::uint32_t duration,
             std::ostream& out, std::vector<cdsapi::AuditRecord>& audits);

} // namespace batterytest
