#pragma once

#include <chrono>

namespace orx::common::time {

// Sleeps the whole of `duration`: a signal delivered meanwhile does not shorten it.
void sleepFor(std::chrono::milliseconds duration);

} // namespace orx::common::time
