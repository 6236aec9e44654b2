#include "cardsnmpd/Options.h"

#include "orx/common/ValuedOptions.h"

namespace cardsnmpd {

Options parseOptions(const std::vector<std::string>& args) {
    return orx::common::parseValuedOptions<Options>(
        args, {{"--agentx-socket", &Options::agentxSocket}, {"--store", &Options::store}});
}

} // namespace cardsnmpd
