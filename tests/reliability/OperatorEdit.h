#pragma once

#include "qz/proto/messages.pb.h"

#include <functional>
#include <string>

namespace batterytestd_test {

// What an operator's tool does to the schedule record: read it, `edit` element `index`, write it
// back, in one transaction of a connection of its own that waits `busyMs` for the write lock.
// SQLITE_OK once written; SQLite's code otherwise (SQLITE_BUSY while another writer holds the
// lock, as the pass does inside its transaction), and nothing is written.
int operatorEdit(const std::string& path, int index,
                 const std::function<void(qz::proto::BatteryTest&)>& edit, int busyMs);

} // namespace batterytestd_test
