#pragma once

#include <cstddef>
#include <string>

namespace testsupport {

// How many times `part` stands in `text`, the occurrences not overlapping (an empty part: none): a
// lasting fault is told once, so a test counts its line in what the program wrote.
inline std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    if (part.empty()) {
        return count;
    }
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

} // namespace testsupport
