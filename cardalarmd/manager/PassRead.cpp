#include "manager/PassRead.h"

#include <utility>

namespace orx::kivpowermisc {

namespace {
constexpr const char* kClientName = "HighPass";
} // namespace

void PassRead::begin() {
    mAsked.clear();
    mAll.clear();
    mRead.reset();
}

void PassRead::ask(std::vector<cdsapi::ChannelId> channelIds) {
    if (channelIds.empty()) {
        return;
    }
    const std::size_t first = mAll.size();
    mAll.insert(mAll.end(), channelIds.begin(), channelIds.end());
    mAsked.push_back({std::move(channelIds), first});
}

std::optional<cdsapi::ChannelValues>
PassRead::take(const std::vector<cdsapi::ChannelId>& channelIds) {
    for (const Asked& asked : mAsked) {
        if (asked.ids == channelIds) {
            if (!mRead) {
                read();
            }
            return mRead->slice(asked.first, asked.ids.size());
        }
    }
    return std::nullopt;
}

void PassRead::read() {
    try {
        if (!mAccessor) {
            mAccessor = std::make_unique<cdsapi::CdsAccessor>(kClientName, true);
        }
        mRead = mAccessor->inBand().getChannelCValues(mAll);
    } catch (...) {
        // No connection: every task of the pass reads its channels itself and meets the
        // failure as it would alone.
        mAccessor.reset();
        mAsked.clear();
        throw;
    }
    if (!mRead->complete()) {
        // The next pass starts from a connection of its own, as after a restart.
        mAccessor.reset();
    }
}

} // namespace orx::kivpowermisc
