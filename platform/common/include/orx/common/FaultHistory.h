#pragma once

#include <cstddef>

namespace orx::common {

// The memory of a fault that lasts, so that it is told once when it starts and once when it
// ends, with the number of failures in between, instead of at every attempt. Not locked: its
// owner serialises the calls.
class FaultHistory {
public:
    // Records one failure; true when it starts a fault, which the caller then tells.
    bool failed() {
        ++mFailures;
        return mFailures == 1;
    }
    // Records one success; the number of failures of the fault that it ends, 0 when there was
    // none (nothing to tell).
    std::size_t succeeded() {
        const std::size_t failures = mFailures;
        mFailures = 0;
        return failures;
    }
    bool failing() const { return mFailures != 0; }

private:
    std::size_t mFailures = 0;
};

} // namespace orx::common
