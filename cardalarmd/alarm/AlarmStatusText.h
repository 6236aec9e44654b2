#pragma once

#include <set>
#include <string>

namespace orx::kivpowermisc {

// What cardalarmd tells the service manager of the alarms (STATUS=, which systemctl status
// shows): "no alarm active", "1 alarm active: overheat", "2 alarms active: overheat, overload":
// the operator's names of the alarms whose status channel is in `activeStatusChannels`, in the
// card model's order. A channel of no alarm is left out.
std::string alarmStatusText(const std::set<std::string>& activeStatusChannels);

} // namespace orx::kivpowermisc
