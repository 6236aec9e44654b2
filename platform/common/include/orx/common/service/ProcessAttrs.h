#pragma once

#include <string>
#include <vector>

namespace orx::common::service {

struct ProcessAttrs {
    std::string name;                      // process name, as shown by ps and top (15 chars kept)
    std::string identity;                  // name under which the process reports itself
    std::vector<std::string> capabilities; // reserved; empty
};

// Applies the attributes to the calling process. `parent` names a supervising service (empty:
// none). Throws std::runtime_error when an attribute cannot be applied.
void setProcessAttributes(const ProcessAttrs& attrs, const std::string& parent);

// The identity set by the last setProcessAttributes, empty before.
std::string processIdentity();

} // namespace orx::common::service
