#pragma once

#include <chrono>
#include <functional>

namespace testsupport {

// Checks `condition` until it holds or `deadline` has passed; returns its last result.
bool waitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds deadline = std::chrono::seconds(10));

} // namespace testsupport
