// Runs batterytestd's scheduling pass over and over on the store given, without the 15 s timer,
// so that a crash test can kill it at any moment of a pass: the same store, service and write-back
// code as the daemon, only driven faster. Prints "ready" once the schedules are loaded.
//
//   reliability_pass_driver STORE [PASSES] [--now SECONDS] [--kill-at N]
//
// PASSES 0 or absent: until killed. --now fixes the passes' clock. --kill-at N kills the driver
// with SIGKILL at the Nth data-store operation of the passes (counted from 1), as a crash at that
// instant would; a driver that ends its passes first exits 0.
#include "batterytestd/service/ScheduleServiceBatteryTest.h"
#include "batterytestd/store/ScheduledBatteryTestCdsDb.h"

#include "cdsapi/CdsAccessor.h"
#include "cdsapi/testing/FaultInjector.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

namespace {

struct Options {
    std::string store;
    long passes = 0;
    std::optional<std::time_t> now;
    long killAt = 0;
};

bool parse(int argc, char** argv, Options& options) {
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--now" || arg == "--kill-at") && i + 1 < argc) {
            const long value = std::strtol(argv[++i], nullptr, 10);
            if (arg == "--now") {
                options.now = static_cast<std::time_t>(value);
            } else {
                options.killAt = value;
            }
        } else if (positional == 0) {
            options.store = arg;
            ++positional;
        } else if (positional == 1) {
            options.passes = std::strtol(arg.c_str(), nullptr, 10);
            ++positional;
        } else {
            return false;
        }
    }
    return positional >= 1;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::cerr
            << "usage: reliability_pass_driver STORE [PASSES] [--now SECONDS] [--kill-at N]\n";
        return 2;
    }
    try {
        cdsapi::CdsAccessor accessor("KIV Schedule Daemon", true, options.store);
        orx::kivscheduleservice::ScheduleServiceBatteryTest::Clock clock;
        if (options.now) {
            clock = [now = *options.now] { return now; };
        }
        orx::kivscheduleservice::ScheduleServiceBatteryTest service(
            std::make_unique<orx::kivscheduleservice::ScheduledBatteryTestCdsDb>(
                &accessor, orx::common::Uuid()),
            clock);
        std::cerr << "ready" << std::endl;
        if (options.killAt > 0) {
            static std::atomic<long> reached{0};
            cdsapi::testing::onEachPoint(
                [killAt = options.killAt](const std::string&, const std::string&) {
                    if (++reached == killAt) {
                        std::raise(SIGKILL);
                    }
                });
        }
        for (long i = 0; options.passes == 0 || i < options.passes; ++i) {
            service.exec();
        }
    } catch (const std::exception& e) {
        std::cerr << "pass driver: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
