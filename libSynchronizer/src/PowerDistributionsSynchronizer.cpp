#include "PowerDistributionsSynchronizer.h"

#include "orx/common/lwjson/Deserializer.h"
#include "orx/common/time/Sleep.h"
#include "orx/logging/Logger.h"

#include <chrono>
#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace orx::powerdistribution {

namespace {

using orx::common::service::isInService;
using orx::common::service::OperatingStatus;
using orx::common::service::toString;

constexpr int kStrictJson = 1;

std::shared_ptr<spdlog::logger> logger() {
    return orx::logging::getLogger("powerdistribution");
}

std::uint16_t readDeviceId(const std::string& path) {
    std::ifstream file(path);
    if (!file.good()) {
        throw std::runtime_error("Can't read from configuration file");
    }
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    const orx::common::lwjson::Deserializer document(
        text, static_cast<orx::common::lwjson::Options>(kStrictJson));
    const auto storage =
        document.getMember("database").getMember("args").getMember("serviceStorage");
    if (!storage.isObject()) {
        throw std::runtime_error("Cannot get member from a scalar or array");
    }
    return storage.getMember("deviceId").toUInt16();
}

} // namespace

PowerDistributionsSynchronizer::PowerDistributionsSynchronizer(cdsapi::CdsAccessor& accessor)
    : PowerDistributionsSynchronizer(accessor, kConfigFilePath) {}

PowerDistributionsSynchronizer::PowerDistributionsSynchronizer(cdsapi::CdsAccessor& accessor,
                                                               std::string configPath)
    : mAccessor(&accessor), mConfigPath(std::move(configPath)) {}

std::uint16_t PowerDistributionsSynchronizer::getDeviceIdFromConfigFile() {
    return getDeviceIdFromConfigFile(kConfigFilePath);
}

std::uint16_t PowerDistributionsSynchronizer::getDeviceIdFromConfigFile(const std::string& path) {
    std::uint16_t deviceId = kDefaultDeviceId;
    try {
        deviceId = readDeviceId(path);
    } catch (const std::exception& error) {
        ORX_LOG_WARN(logger(), "Loading deviceId from configuration file failed: {}", error.what());
    }
    return deviceId;
}

OperatingStatus PowerDistributionsSynchronizer::getPowerDistributionStatus() {
    auto status = OperatingStatus::NotAvailable;
    try {
        if (mStatusChannelId == cdsapi::kInvalidId) {
            const cdsapi::DeviceId deviceId = getDeviceIdFromConfigFile(mConfigPath);
            mStatusChannelId =
                mAccessor->inBand().getCatchedChannelId(deviceId, kStatusChannelName);
        }
        if (mStatusChannelId != cdsapi::kInvalidId) {
            status = static_cast<OperatingStatus>(
                mAccessor->inBand().getChannelCValue(mStatusChannelId).as_uint32());
        }
        ORX_LOG_DEBUG(logger(), "status = {}", toString(status));
    } catch (const std::exception& error) {
        // The text is the whole message, never a pattern.
        ORX_LOG_WARN(logger(), "{}", error.what());
        status = OperatingStatus::Unknown;
        mStatusChannelId = cdsapi::kInvalidId;
    }
    return status;
}

// Both waits keep their loops so that each record names the wait that wrote it.
bool PowerDistributionsSynchronizer::waitInService(orx::common::time::SecondsDuration timeout) {
    auto status = getPowerDistributionStatus();
    const auto deadline = timeout.toTimepoint(std::chrono::steady_clock::now());
    while (!isInService(status) && std::chrono::steady_clock::now() < deadline) {
        orx::common::time::sleepFor(std::chrono::seconds(1));
        status = getPowerDistributionStatus();
        ORX_LOG_DEBUG(logger(), "powerDistributionStatus = {}", toString(status));
    }
    return isInService(status);
}

bool PowerDistributionsSynchronizer::waitNotInService(orx::common::time::SecondsDuration timeout) {
    auto status = getPowerDistributionStatus();
    const auto deadline = timeout.toTimepoint(std::chrono::steady_clock::now());
    while (isInService(status) && std::chrono::steady_clock::now() < deadline) {
        orx::common::time::sleepFor(std::chrono::seconds(1));
        status = getPowerDistributionStatus();
        ORX_LOG_DEBUG(logger(), "powerDistributionStatus = {}", toString(status));
    }
    return !isInService(status);
}

} // namespace orx::powerdistribution
