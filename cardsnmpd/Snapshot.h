#pragma once

#include "cdsapi/StoreAdmin.h"
#include "qz/CValue.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace cardsnmpd {

// A channel as one read of the store found it.
struct Reading {
    qz::CValue value;
    std::int64_t changedAt = 0; // seconds since the epoch of its last write
    std::string fault;          // why the value cannot be read (it is then empty); empty when read
};

// The last battery test that batterytestd started, from its audit record.
struct TestStart {
    std::int64_t time = 0; // seconds since the epoch
    std::string testType;  // "QuickTest"; empty when the record names none
};

// What one SNMP request is answered from: the channels of the devices below
// cardmodel::kAlarmParentDeviceId, by (device path below it, channel name), and the last test.
struct Snapshot {
    std::map<std::pair<std::string, std::string>, Reading> channels;
    std::optional<TestStart> lastTest;
    std::int64_t now = 0; // the time of the read, seconds since the epoch

    const Reading* find(const std::string& devicePath, const std::string& channel) const;
};

// Reads snapshots from a store, and keeps the last battery test between them so that each read
// asks the audit trail only for its records since the previous one.
class SnapshotReader {
public:
    explicit SnapshotReader(cdsapi::StoreAdmin& store) : mStore(store) {}

    // Throws cdsapi::CdsError when the store cannot be read.
    Snapshot read(std::int64_t now);

private:
    cdsapi::StoreAdmin& mStore;
    std::int64_t mAuditSeq = 0;
    std::optional<TestStart> mLastTest;
};

} // namespace cardsnmpd
