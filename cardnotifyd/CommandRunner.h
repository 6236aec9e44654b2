#pragma once

#include "cardnotifyd/Config.h"

#include "cdsapi/WakeLoop.h"

#include <chrono>
#include <string>
#include <vector>

namespace cardnotifyd {

// How long a command that outlived its time-out has between SIGTERM and SIGKILL.
inline constexpr std::chrono::seconds kKillGrace{5};

// How a command's run ended.
struct RunOutcome {
    enum Kind {
        Exited,     // number: the exit status
        Signalled,  // number: the signal that ended it
        TimedOut,   // ended by cardnotifyd after the time-out
        NotStarted, // number: the errno of fork or exec
    };
    Kind kind = Exited;
    int number = 0;

    bool succeeded() const { return kind == Exited && number == 0; }
    // "exit status 3", "killed by signal 9", "still running after 30 s", "cannot start: ..."
    std::string text(std::chrono::seconds timeout) const;
};

// Runs `command` with exactly `environment`, and waits for it through `loop` (which must
// exist, taking SIGCHLD, before the command starts). The command runs in a session and process
// group of its own, with standard input on /dev/null, standard output and error shared with
// cardnotifyd, and no other descriptor. Still running after `timeout`, its process group gets
// SIGTERM, then SIGKILL after `grace`. A stop asked meanwhile does not cut the command short: it
// still has the rest of its time-out.
RunOutcome runCommand(const Command& command, const std::vector<std::string>& environment,
                      std::chrono::seconds timeout, cdsapi::WakeLoop& loop,
                      std::chrono::seconds grace = kKillGrace);

} // namespace cardnotifyd
