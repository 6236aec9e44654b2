#pragma once

#include "cdsapi/CdsAccessor.h"
#include "cdsapi/InBandAccessor.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace orx::kivpowermisc {

// The channels that the tasks of one high pass read, read together: one read transaction (one
// snapshot of the store, one pass through the connection's lock) for the whole pass, where a
// read per task would take one each, every tick. Each task asks for its channels before the
// pass; the first task that takes its values reads what all of them asked for, so a pass in
// which no task is due reads nothing. Every channel keeps its own failure (see ChannelValues).
// The tasks of a pass read no channel that another task of the pass writes: a value written
// during the pass would not be seen by a later task of it.
// The reads go through a client connection kept from pass to pass, made anew after a pass whose
// read failed. Timer thread only.
class PassRead {
public:
    // Starts a pass: what the last one asked for and read is forgotten.
    void begin();
    // Asks for `channelIds`, in this order (none: nothing asked).
    void ask(std::vector<cdsapi::ChannelId> channelIds);
    // The values of `channelIds` when this pass asked for exactly them, read at the first take of
    // the pass; nullopt when it did not ask for them (the caller then reads them itself).
    std::optional<cdsapi::ChannelValues> take(const std::vector<cdsapi::ChannelId>& channelIds);

private:
    struct Asked {
        std::vector<cdsapi::ChannelId> ids;
        std::size_t first = 0;
    };
    void read();

    std::vector<Asked> mAsked;
    std::vector<cdsapi::ChannelId> mAll;
    std::optional<cdsapi::ChannelValues> mRead;
    std::unique_ptr<cdsapi::CdsAccessor> mAccessor;
};

} // namespace orx::kivpowermisc
