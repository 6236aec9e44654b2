#pragma once

#include "batterytestd/schedule/ScheduleBatteryTest.h"

#include <string>
#include <vector>

namespace orx::kivscheduleservice {

// What batterytestd tells the service manager of its schedules (STATUS=, which systemctl status
// shows): "next test 2027-01-04 09:30", the earliest start of an enabled schedule in local time,
// or "no test scheduled".
std::string nextTestStatus(const std::vector<ScheduleBatteryTest>& schedules);

} // namespace orx::kivscheduleservice
