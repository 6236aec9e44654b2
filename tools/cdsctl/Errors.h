#pragma once

#include "cdsctl/Forms.h"

#include "cardforms/Errors.h"

namespace cdsctl {

// A command name that names none: exit status 2 with this line alone, which says the nearest
// names; the whole usage would bury it.
class UnknownCommandError : public UsageError {
public:
    using UsageError::UsageError;
};

} // namespace cdsctl
