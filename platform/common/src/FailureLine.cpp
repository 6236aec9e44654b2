#include "orx/common/FailureLine.h"

#include <iostream>
#include <string>

namespace orx::common {

void reportFailure(std::string_view text, const std::exception& error) {
    std::string line(text);
    line += error.what();
    line += '\n';
    std::cerr << line << std::flush;
}

} // namespace orx::common
