#pragma once

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

namespace testsupport {

// Writes a process's sign of life at `path` as its beat would have left it `age` ago on the boot
// clock, with the file's time set to `modified` (seconds since the epoch): the two clocks
// disagree as a step of the wall clock, or a time planted on the file, leaves them.
void plantBeat(const std::string& path, std::chrono::seconds age, std::time_t modified);

// A file at `path` without a beat's record (as `touch` makes one), its time set to `modified`.
void plantTouched(const std::string& path, std::time_t modified);

// The environment of a child whose wall clock is `offset` off the machine's (libfaketime's
// "-1h", "+1d"), as after a step of the clock: the monotonic and boot clocks, which no step
// moves, and the files' times are left as the kernel has them.
std::vector<std::string> steppedClock(const std::string& offset);
// True when steppedClock cannot work: libfaketime is missing. The caller skips; natively that is
// a failure too, saying what to install (a cross build's suite may lack the card's libfaketime).
bool steppedClockMissing();

} // namespace testsupport
