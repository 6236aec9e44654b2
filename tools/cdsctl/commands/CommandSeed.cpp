// seed: devices, channels and settings records from a JSON fixture.
#include "cdsctl/commands/CommandLine.h"
#include "cdsctl/commands/Commands.h"
#include "cdsctl/store/Fixture.h"
#include "cdsctl/store/FixtureSeed.h"
#include "cdsctl/store/InputFile.h"

#include <iostream>

namespace cdsctl {

int seedCommand(StoreSession& session, const std::vector<std::string>& args) {
    const CommandLine line(args, {});
    line.expectPositional(1, 1);
    // The whole fixture is read and checked before the first write.
    const Fixture fixture = parseFixture(readInput(line.positional()[0]));
    cdsapi::StoreAdmin& store = session.createAdmin();
    const SeedCounts counts = seedFixture(store, session.inBand(), fixture);
    std::cout << "seeded " << counts.devices << " devices, " << counts.channels << " channels, "
              << fixture.settings.size() << " settings records (" << counts.changes
              << " changes)\n";
    return 0;
}

} // namespace cdsctl
