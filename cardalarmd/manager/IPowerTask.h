#pragma once

#include <cstdint>
#include <ctime>

namespace orx::kivpowermisc {

class PassRead;

// Task type codes of PowerTaskManager::addTask.
enum TaskType : int {
    Low = 0,  // driven every 600 s
    High = 2, // driven every second
};

// An alarm task driven by the PowerTaskManager's timers. Each task decides through isDue()
// whether a timer tick leads to an evaluation.
class IPowerTask {
public:
    explicit IPowerTask(std::int32_t interval)
        : mInterval(interval), mLastRunTime(::time(nullptr)) {}
    virtual ~IPowerTask() = default;
    IPowerTask(const IPowerTask&) = delete;
    IPowerTask& operator=(const IPowerTask&) = delete;

    // True when the interval has passed since the last evaluation, or when the clock has been set
    // back before it; a true result starts a new interval from now.
    virtual bool isDue() { return isDueAt(::time(nullptr)); }
    // isDue() at the wall-clock second `now` (tests drive the time with it).
    bool isDueAt(std::time_t now) {
        if (now < mLastRunTime + mInterval && now >= mLastRunTime) {
            return false;
        }
        mLastRunTime = now;
        return true;
    }
    virtual void init() {}
    virtual void exec() = 0;
    virtual void terminate() {}
    // Asks `pass` for the channels that exec() would read now, in its order; for none when the
    // task reads no channel, or none now (disabled, unresolved). The high pass reads those of all
    // its tasks together (see PassRead).
    virtual void askPass(PassRead& /*pass*/) const {}
    // exec() within a high pass: a task that asked the pass for its channels takes them from it.
    virtual void execInPass(PassRead& /*pass*/) { exec(); }

    std::int32_t interval() const { return mInterval; }
    std::time_t lastRunTime() const { return mLastRunTime; }
    // Lets tests and tools make the next isDue() true without waiting for the interval.
    void setLastRunTime(std::time_t time) { mLastRunTime = time; }

protected:
    std::int32_t mInterval;
    std::time_t mLastRunTime;
};

} // namespace orx::kivpowermisc
