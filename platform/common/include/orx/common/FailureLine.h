#pragma once

#include <exception>
#include <string_view>

namespace orx::common {

// Prints `text` followed by the exception's text as one line on standard error, in one write
// so that lines of concurrent threads do not interleave ("overheat task excute exception: ...").
void reportFailure(std::string_view text, const std::exception& error);

} // namespace orx::common
