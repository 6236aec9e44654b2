#pragma once

#include "cdsapi/CdsAccessor.h"
#include "cdsapi/InBandAccessor.h"

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace orx::kivpowermisc {

// The values of the channels that one task asked a pass for, within the pass's read; or the
// values of a task's own read. Valid until the pass's next begin() (respectively as long as the
// read they view).
class PassValues {
public:
    PassValues(const cdsapi::ChannelValues& read, std::size_t first)
        : mRead(&read), mFirst(first) {}
    // The value of the task's `index`th channel; its own failure is thrown (see ChannelValues).
    qz::CValue take(std::size_t index) const { return mRead->take(mFirst + index); }

private:
    const cdsapi::ChannelValues* mRead;
    std::size_t mFirst;
};

// The channels that the tasks of one high pass read, read together: one read transaction (one
// snapshot of the store, one pass through the connection's lock) for the whole pass, where a
// read per task would take one each, every tick. Each task asks for its channels before the
// pass; the first task that takes its values reads what all of them asked for, so a pass in
// which no task is due reads nothing. Every channel keeps its own failure (see ChannelValues).
// The tasks of a pass read no channel that another task of the pass writes: a value written
// during the pass would not be seen by a later task of it.
// The reads go through a client connection kept from pass to pass, made anew after a pass whose
// read failed. A pass whose channels are the last pass's keeps their values when no writer of any
// process has committed to the store since they were read (see
// InBandAccessor::refreshChannelCValues): a look at the store's change counter instead of the
// read, while the device's measures stand still. A pass allocates nothing once the first has run.
// Timer thread only.
class PassRead {
public:
    // Starts a pass: what the last one asked for and read is forgotten.
    void begin();
    // Asks for `channelIds`, in this order (none: nothing asked).
    void ask(std::initializer_list<cdsapi::ChannelId> channelIds);
    // The values of `channelIds` when this pass asked for exactly them, read at the first take of
    // the pass; nullopt when it did not ask for them (the caller then reads them itself).
    std::optional<PassValues> take(std::initializer_list<cdsapi::ChannelId> channelIds);

private:
    struct Asked {
        std::size_t first = 0;
        std::size_t count = 0;
    };
    void read();

    std::vector<Asked> mAsked;
    std::vector<cdsapi::ChannelId> mAll;
    // The last read's values, kept across passes; mReadNow once this pass has read (or looked).
    cdsapi::ChannelValues mValues;
    bool mReadNow = false;
    std::unique_ptr<cdsapi::CdsAccessor> mAccessor;
};

} // namespace orx::kivpowermisc
