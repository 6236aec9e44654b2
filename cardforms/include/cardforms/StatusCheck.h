#pragma once

#include "cardforms/StatusReport.h"

#include <string>

namespace cardforms {

// The verdict of `status --check` for monitoring systems, in the Monitoring Plugins' convention:
// the exit status and one line, "CARD <STATE> - <what>", then "|" and performance data.
struct CheckResult {
    enum Code { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };
    Code code = Unknown;
    std::string line;
};

// OK without an active alarm, WARNING for the replacement date alone, CRITICAL for any other
// active alarm, UNKNOWN while the alarm states are stale or it cannot be told whether they are
// kept. The performance data carries each known measure with its alarm's threshold as the
// critical range and the measure's minimum and maximum where it has some
// (temperature=50;;~:45 load=40%;;80;0 charge=80%;;20:;0;100 runtime=1800s;;300:;0).
// A clock that is not synchronised is said after what the line says (", clock not
// synchronised"); with `clockWarning` it makes an OK a WARNING.
CheckResult checkStatus(const StatusState& state, bool clockWarning = false);

// UNKNOWN with `why` (the store cannot be read, the command line is wrong).
CheckResult checkFailed(const std::string& why);

} // namespace cardforms
