#pragma once

namespace cdsapi::notificationThread {

// The process's one notification thread as its listeners see it, below both the listeners and
// the notifier that runs the thread. Safe from any thread.

// True on the notification thread (that is, inside a change callback).
bool current();
// Wakes the thread, once it runs, to look at its listeners again (a closed one to drop).
void wake();

// For the notifier. Marks the calling thread as the notification thread.
void enter();
// The eventfd that wake() writes to from now on; -1 before the thread runs.
void setWakeFd(int fd);

} // namespace cdsapi::notificationThread
