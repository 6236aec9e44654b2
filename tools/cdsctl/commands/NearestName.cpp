#include "cdsctl/commands/NearestName.h"

#include "cdsctl/Errors.h"

#include <algorithm>
#include <cstddef>

namespace cdsctl {
namespace {

// The edits that still count as a typo: one in a short word, two in a longer one.
constexpr std::size_t kShortWord = 3;
constexpr std::size_t kShortWordEdits = 1;
constexpr std::size_t kLongWordEdits = 2;

// Edits from `a` to `b`, a swap of two neighbouring letters counting as one.
std::size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

} // namespace

std::vector<std::string> nearestNames(const std::string& typed,
                                      const std::vector<std::string>& names) {
    const std::size_t allowed = typed.size() <= kShortWord ? kShortWordEdits : kLongWordEdits;
    std::size_t best = allowed + 1;
    std::vector<std::string> nearest;
    for (const auto& name : names) {
        const std::size_t distance = editDistance(typed, name);
        if (distance > allowed) {
            continue;
        }
        if (distance < best) {
            best = distance;
            nearest.clear();
        }
        if (distance == best) {
            nearest.push_back(name);
        }
    }
    return nearest;
}

std::string joinAlternatives(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    }
    return text;
}

void unknownSubcommand(const std::string& command, const std::string& typed,
                       const std::vector<std::string>& names) {
    const std::string unknown = "unknown " + command + " command " + quoteInput(typed);
    const auto nearest = nearestNames(typed, names);
    if (nearest.empty()) {
        throw UsageError(unknown);
    }
    throw UnknownCommandError(unknown + "; did you mean " + joinAlternatives(nearest) + "?");
}

} // namespace cdsctl
