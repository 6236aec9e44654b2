#include "batterytestd/store/ScheduledDb.h"

namespace orx::kivscheduleservice {

ScheduledDb::ScheduledDb(const orx::common::Uuid& uuid) : orx::common::Db(uuid) {}

} // namespace orx::kivscheduleservice
