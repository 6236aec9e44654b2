#pragma once

#include <stdexcept>

namespace cdsctl {

// The command line does not fit the command: exit status 2 with the usage text.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A missing device, channel or record, or input that does not validate: exit status 1.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace cdsctl
