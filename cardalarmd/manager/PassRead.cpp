#include "cardalarmd/manager/PassRead.h"

#include <algorithm>

namespace orx::kivpowermisc {

namespace {
constexpr const char* kClientName = "HighPass";
} // namespace

void PassRead::begin() {
    mAsked.clear();
    mAll.clear();
    mReadNow = false;
}

void PassRead::ask(std::initializer_list<cdsapi::ChannelId> channelIds) {
    if (channelIds.size() == 0) {
        return;
    }
    mAsked.push_back({mAll.size(), channelIds.size()});
    mAll.insert(mAll.end(), channelIds.begin(), channelIds.end());
}

std::optional<PassValues> PassRead::take(std::initializer_list<cdsapi::ChannelId> channelIds) {
    for (const Asked& asked : mAsked) {
        const auto first = mAll.begin() + static_cast<std::ptrdiff_t>(asked.first);
        if (asked.count == channelIds.size() &&
            std::equal(channelIds.begin(), channelIds.end(), first)) {
            if (!mReadNow) {
                read();
            }
            return PassValues(mValues, asked.first);
        }
    }
    return std::nullopt;
}

void PassRead::read() {
    try {
        if (!mAccessor) {
            mAccessor = std::make_unique<cdsapi::CdsAccessor>(kClientName, true);
        }
        mAccessor->inBand().refreshChannelCValues(mAll, mValues);
    } catch (...) {
        // No connection: every task of the pass reads its channels itself and meets the
        // failure as it would alone.
        mAccessor.reset();
        mAsked.clear();
        throw;
    }
    mReadNow = true;
    if (!mValues.complete()) {
        // The next pass starts from a connection of its own, as after a restart.
        mAccessor.reset();
    }
}

} // namespace orx::kivpowermisc
