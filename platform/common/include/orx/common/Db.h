#pragma once

#include "orx/common/Uuid.h"

namespace orx::common {

// Base class of stores: carries the store's identity.
class Db {
public:
    explicit Db(const Uuid& uuid) : mUuid(uuid) {}
    virtual ~Db() = default;
    virtual const Uuid& getUuid() const { return mUuid; }

private:
    Uuid mUuid;
};

} // namespace orx::common
