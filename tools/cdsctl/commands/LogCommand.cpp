#include "cdsctl/commands/LogCommand.h"

#include "cardforms/TimeText.h"
#include "cdsctl/Errors.h"

namespace cdsctl {

LogFilter logFilterOf(const CommandLine& line) {
    LogFilter filter;
    if (const auto text = line.value("--since")) {
        filter.since = parseTime(*text);
    }
    if (const auto text = line.value("--until")) {
        filter.until = parseTime(*text);
    }
    if (const auto text = line.value("-n")) {
        const bool digits = !text->empty() && text->size() <= 9 &&
                            text->find_first_not_of("0123456789") == std::string::npos;
        if (!digits) {
            throw InputError("invalid -n " + quoteInput(*text) + " (expected a number of lines)");
        }
        filter.last = std::stoul(*text);
    }
    if (filter.until && line.has("--follow")) {
        throw UsageError("--follow and --until exclude each other");
    }
    return filter;
}

} // namespace cdsctl
