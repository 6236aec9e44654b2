#pragma once

#include <string>
#include <vector>

namespace cdsctl {

// What the shell may offer for the word being typed, worked out from the command table alone.
// `words` are the words after "cdsctl", the last one being the word being typed (may be empty).
// Candidates that need the store (settings keys, channel references...) are named by `source`
// for the caller to list: "files", "keys", "refs", "devices", "alarms", "schedules" or empty.
struct Completion {
    std::vector<std::string> candidates;
    std::string source;
};
Completion complete(const std::vector<std::string>& words);

} // namespace cdsctl
