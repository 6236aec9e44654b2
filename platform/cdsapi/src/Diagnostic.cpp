#include "Diagnostic.h"

#include <iostream>

namespace cdsapi {

void diagnostic(const std::string& text) {
    std::cerr << ("cdsapi: " + text + "\n") << std::flush;
}

} // namespace cdsapi
