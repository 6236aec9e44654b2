#pragma once

#include <atomic>

namespace orx::common::time {

// Tells when the wall clock is set (by hand, or by a time service stepping it): a descriptor that
// becomes readable then, for poll(2) beside others. Without one (the kernel refused it) fd() is
// -1 and no change is told.
class ClockChangeWatch {
public:
    ClockChangeWatch();
    ~ClockChangeWatch();
    ClockChangeWatch(const ClockChangeWatch&) = delete;
    ClockChangeWatch& operator=(const ClockChangeWatch&) = delete;

    int fd() const { return mFd; }
    // After fd() became readable: true when the clock was set since the last call, and watches
    // for the next change either way.
    bool takeChange();
    // Reports a change as the kernel does when the clock is set: fd() becomes readable and the
    // next takeChange() is true. For tests, which must not set the machine's clock.
    void simulateSet();

private:
    void arm();

    int mFd = -1;
    std::atomic<bool> mSimulated{false};
};

} // namespace orx::common::time
