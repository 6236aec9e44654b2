#pragma once

#include <memory>
#include <mutex>

namespace orx::kivscheduleservice {

// The daemon's top object: its data-store client, its schedule services and the timer that
// drives them. run() builds everything and blocks until terminate().
class ScheduleServiceManager {
public:
    ScheduleServiceManager();
    ~ScheduleServiceManager();
    ScheduleServiceManager(const ScheduleServiceManager&) = delete;
    ScheduleServiceManager& operator=(const ScheduleServiceManager&) = delete;

    // Builds the services and runs them until terminate(); returns at once on a manager that
    // has run before or was asked to stop. Exceptions from building or starting pass to the
    // caller.
    void run();
    // Stops the manager, from any thread. The request is remembered: a call before run() makes
    // run() return at once, a call while run() is still building stops it as soon as everything
    // is built.
    void terminate();

private:
    class Impl;

    std::unique_ptr<Impl> mImpl;
    // Guards the hand-over of mImpl between run() and terminate() and the stop request.
    std::mutex mMutex;
    bool mStopRequested = false;
};

} // namespace orx::kivscheduleservice
