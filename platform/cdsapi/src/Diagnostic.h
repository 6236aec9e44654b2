#pragma once

#include <string>

namespace cdsapi {

// Prints "cdsapi: <text>" as one line on standard error, through std::cerr: where a daemon's
// standard error is the journal, the line then carries the warning priority like the daemon's
// own lines. One insertion, so lines of several threads do not mix. Safe from any thread.
void diagnostic(const std::string& text);

} // namespace cdsapi
