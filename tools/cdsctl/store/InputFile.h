#pragma once

#include <string>

namespace cdsctl {

// The whole content of a file, or of standard input for "-"; throws InputError when it cannot
// be read.
std::string readInput(const std::string& pathOrDash);

} // namespace cdsctl
