#pragma once

namespace cardnotifyd {

// A fault that lasts over attempts (a command that keeps failing, a state file that cannot be
// written): told when it starts and when it ends, with the number of failed attempts between.
class LastingFault {
public:
    // Notes a failed attempt; true when it starts the fault (the one to tell).
    bool failed() { return mFailures++ == 0; }
    // Notes a good attempt; the number of failed attempts of the fault it ends (to tell), or 0.
    int worked() {
        const int failures = mFailures;
        mFailures = 0;
        return failures;
    }

private:
    int mFailures = 0;
};

} // namespace cardnotifyd
