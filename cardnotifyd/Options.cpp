#include "cardnotifyd/Options.h"

#include "orx/common/ValuedOptions.h"

namespace cardnotifyd {

Options parseOptions(const std::vector<std::string>& args) {
    return orx::common::parseValuedOptions<Options>(args, {{"--config", &Options::config},
                                                           {"--exec", &Options::exec},
                                                           {"--state", &Options::state},
                                                           {"--store", &Options::store}});
}

} // namespace cardnotifyd
