#pragma once

#include "orx/common/Db.h"

namespace orx::kivscheduleservice {

// Base of the daemon's schedule stores.
class ScheduledDb : public orx::common::Db {
public:
    explicit ScheduledDb(const orx::common::Uuid& uuid);
};

} // namespace orx::kivscheduleservice
