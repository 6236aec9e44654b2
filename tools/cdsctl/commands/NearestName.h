#pragma once

#include <string>
#include <vector>

namespace cdsctl {

// The names nearest to a mistyped one, for "did you mean ...": those at the smallest number of
// edits (a letter inserted, removed, replaced, or two neighbours swapped) from `typed`, in the
// order of `names`, when that number is small for its length (1 up to 3 letters, else 2).
// Empty when no name is that near.
std::vector<std::string> nearestNames(const std::string& typed,
                                      const std::vector<std::string>& names);

// "a", "a or b", "a, b or c".
std::string joinAlternatives(const std::vector<std::string>& names);

// For a subcommand of `command` that is none of `names`: an UnknownCommandError that says the
// nearest ("unknown schedule command "lst"; did you mean list?") when some are near, else a
// UsageError, which shows the command's usage.
[[noreturn]] void unknownSubcommand(const std::string& command, const std::string& typed,
                                    const std::vector<std::string>& names);

} // namespace cdsctl
