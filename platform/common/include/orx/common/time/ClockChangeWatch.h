#pragma once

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

private:
    void arm();

    int mFd = -1;
};

} // namespace orx::common::time
