// Runs batterytestd's scheduling pass over and over on the store given, without the 15 s timer,
// so that a crash test can kill it at any moment of a pass: the same store, service and write-back
// code as the daemon, only driven faster. Prints "ready" once the schedules are loaded.
//
//   reliability_pass_driver STORE [PASSES]    (PASSES 0 or absent: until killed)
#include "service/ScheduleServiceBatteryTest.h"
#include "store/ScheduledBatteryTestCdsDb.h"

#include "cdsapi/CdsAccessor.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: reliability_pass_driver STORE [PASSES]\n";
        return 2;
    }
    try {
        const long passes = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 0;
        cdsapi::CdsAccessor accessor("KIV Schedule Daemon", true, argv[1]);
        orx::kivscheduleservice::ScheduleServiceBatteryTest service(
            std::make_unique<orx::kivscheduleservice::ScheduledBatteryTestCdsDb>(
                &accessor, orx::common::Uuid()));
        std::cerr << "ready" << std::endl;
        for (long i = 0; passes == 0 || i < passes; ++i) {
            service.exec();
        }
    } catch (const std::exception& e) {
        std::cerr << "pass driver: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
