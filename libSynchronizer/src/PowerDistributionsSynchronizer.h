#pragma once

#include "cdsapi/CdsAccessor.h"
#include "cdsapi/Types.h"
#include "orx/common/service/OperatingStatus.h"
#include "orx/common/time/SecondsDuration.h"

#include <cstdint>
#include <string>

namespace orx::powerdistribution {

// Waits at start-up until the power-distribution device is in service: finds the device id in
// the platform's configuration file, looks up the device's operating-status channel and polls
// it once a second. Used from one thread only.
class PowerDistributionsSynchronizer {
public:
    static constexpr const char* kConfigFilePath =
        "/usr/share/orx/kd/powerdistribution/config.json";
    static constexpr std::uint16_t kDefaultDeviceId = 2;
    static constexpr const char* kStatusChannelName = "PowerDistribution.Status.OperatingStatus";

    // Keeps the address of `accessor`, which must outlive the synchronizer. No I/O.
    explicit PowerDistributionsSynchronizer(cdsapi::CdsAccessor& accessor);
    // Reads the device id from `configPath` instead of the system's configuration file.
    PowerDistributionsSynchronizer(cdsapi::CdsAccessor& accessor, std::string configPath);

    // The device id from the system's configuration file; 2 (with a warn record) when the file
    // cannot be used. Never throws a standard exception.
    static std::uint16_t getDeviceIdFromConfigFile();
    static std::uint16_t getDeviceIdFromConfigFile(const std::string& path);

    // The device's status: NotAvailable (5) when it has no status channel, Unknown (0) after an
    // error, which also forgets the channel id so that the next call looks it up again.
    orx::common::service::OperatingStatus getPowerDistributionStatus();

    // Polls once at once, then once a second until the status is (not) in service or the
    // time-out has passed; true when the last status read is (not) in service.
    bool waitInService(orx::common::time::SecondsDuration timeout);
    bool waitNotInService(orx::common::time::SecondsDuration timeout);

private:
    cdsapi::CdsAccessor* mAccessor;
    cdsapi::ChannelId mStatusChannelId = cdsapi::kInvalidId;
    std::string mConfigPath;
};

} // namespace orx::powerdistribution
