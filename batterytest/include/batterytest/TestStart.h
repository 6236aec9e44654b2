#pragma once

#include "cdsapi/AuditRecord.h"
#include "cdsapi/JointWrite.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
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

// What a start did. Only a start that returns Started wrote anything.
enum class Outcome {
    Started,          // the action written and the audit record filed
    UnknownTestType,  // not one of TestType
    NoPowerBank,      // the device has no backup system or no power bank
    NoActionChannel,  // the power bank has no action channel for the test type
    ActionNotWritten, // the action channel refused the value
};

struct StartResult {
    Outcome outcome;
    std::string error; // the store's words for a lookup or write that failed; empty otherwise

    bool started() const { return outcome == Outcome::Started; }
};

// In a joint write: looks the power bank and the action channel up and writes the action, then
// files the audit record. Messages go to `out`, the record filed to `audits`. A failure of the
// audit record passes on, so that the transaction starts nothing.
StartResult startIn(cdsapi::JointWrite& writes, std::int32_t testType, std::uint32_t duration,
                    std::ostream& out, std::vector<cdsapi::AuditRecord>& audits);

// How long a test is taken to run from its start, where the card cannot see it end: a quick test
// takes seconds on the device, a test until low as long as the battery lasts.
inline constexpr std::int64_t kQuickTestSeconds = 60;
inline constexpr std::int64_t kUntilLowSeconds = 3600;

// When the test that `record` tells the start of is taken to end: its start plus its duration
// (kQuickTestSeconds, kUntilLowSeconds for those without one); nullopt for a record that is no
// start's (another source or text).
std::optional<std::int64_t> testRunsUntil(const cdsapi::AuditRecord& record);

// In a joint write: the record of the newest test start, scheduled or by hand; nullopt for none.
std::optional<cdsapi::AuditRecord> lastStartIn(cdsapi::JointWrite& writes);

} // namespace batterytest
