#pragma once

#include <cstdint>

namespace orx::kivpowermisc {

// The battery LCM settings as last read from "KIV_POWER_MISC".
class LcmConfig {
public:
    virtual ~LcmConfig() = default;

    bool mEnabled = false;
    std::int32_t mInstallationDate = 0; // seconds since the epoch
    std::int32_t mLifetimeMonths = 0;
};

} // namespace orx::kivpowermisc
