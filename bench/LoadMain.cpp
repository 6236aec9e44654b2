// Load for the footprint figures: until killed, changes the alarm settings and the four measures
// of the store in $CDS_STORE at the given rates through one client connection. With 0 settings
// changes a second it is the device side of a live card: the measures alone, each moving a little.
// Usage: powercard_load [settings changes per second] [measure period in ms]
#include "BenchStore.h"

#include "cdsapi/CdsAccessor.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

constexpr cdsapi::DeviceId kRoot = 20;

cdsapi::ChannelId channelOf(cdsapi::InBandAccessor& inBand, const char* const* path, int depth,
                            const char* channel) {
    cdsapi::DeviceId device = kRoot;
    for (int i = 0; i != depth; ++i) {
        device = inBand.getDeviceId(device, path[i]);
    }
    return inBand.getChannelId(device, channel);
}

} // namespace

int main(int argc, char** argv) {
    const long settingsPerSecond = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10;
    const long measureMs = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 100;
    if (settingsPerSecond < 0 || measureMs <= 0) {
        std::fprintf(stderr, "usage: powercard_load [settings changes per second] [measure ms]\n");
        return 2;
    }
    try {
        cdsapi::CdsAccessor accessor("powercard_load", true);
        auto& inBand = accessor.inBand();
        const char* environment[] = {"Environment"};
        const char* output[] = {"Outputs", "Outputs.1"};
        const char* bank[] = {"BackupSystem", "BackupSystem.PowerBank"};
        const auto temperature =
            channelOf(inBand, environment, 1, "PowerDistribution.Measure.Temperature");
        const auto load = channelOf(inBand, output, 2, "PowerDistribution.Measure.PercentLoad");
        const auto charge = channelOf(inBand, bank, 2, "PowerDistribution.Measure.StateOfCharge");
        const auto backup = channelOf(inBand, bank, 2, "PowerDistribution.Measure.RemainingTime");

        using Clock = std::chrono::steady_clock;
        const bool settingsChange = settingsPerSecond > 0;
        const auto settingsPeriod =
            std::chrono::milliseconds(settingsChange ? 1000 / settingsPerSecond : 0);
        const auto measurePeriod = std::chrono::milliseconds(measureMs);
        auto nextSettings = settingsChange ? Clock::now() : Clock::time_point::max();
        auto nextMeasure = Clock::now();
        for (std::int32_t n = 0;; n = (n + 1) % 1000) {
            const auto now = Clock::now();
            if (now >= nextSettings) {
                // Thresholds that keep the alarms quiet, moving by one unit.
                accessor.oob().set(bench::kPowerMiscKey,
                                   bench::BenchStore::powerMisc(bench::kOverheatAbove + n % 2));
                nextSettings += settingsPeriod;
            }
            if (now >= nextMeasure) {
                const float wobble = static_cast<float>(n % 2) * 0.5f;
                inBand.setChannelCValue(temperature, qz::CValue(25.0f + wobble));
                inBand.setChannelCValue(load, qz::CValue(40.0f + wobble));
                inBand.setChannelCValue(charge, qz::CValue(80.0f + wobble));
                inBand.setChannelCValue(backup,
                                        qz::CValue(static_cast<std::uint32_t>(1800 + n % 2)));
                nextMeasure += measurePeriod;
            }
            std::this_thread::sleep_until(std::min(nextSettings, nextMeasure));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "powercard_load: %s\n", e.what());
        return 1;
    }
}
