#include "cardalarmd/tasks/ThresholdByCardTask.h"

#include "cardalarmd/config/SettingsSupport.h"
#include "cardalarmd/manager/PassRead.h"
#include "cardmodel/Alarms.h"
#include "cdsapi/CdsAccessor.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace orx::kivpowermisc {
namespace {

// The measure as the alarm compares it; refused (thrown, as a read that failed) when it is no
// measure of the alarm (cardmodel's range: a charge of 150 or -5 %, a NaN, a boolean), never
// taken for a number it is not.
template <typename Traits>
typename Traits::Measure checkedMeasure(const qz::CValue& value) {
    static const cardmodel::Alarm* const alarm = cardmodel::alarmOfMeasure(Traits::kMeasureChannel);
    if (alarm != nullptr) {
        if (const auto fault = cardmodel::measureFault(*alarm, value)) {
            throw std::runtime_error(std::string(Traits::kMeasureChannel) + " holds " + *fault);
        }
    }
    return Traits::measure(value);
}

} // namespace

template <typename Traits>
ThresholdByCardTask<Traits>::ThresholdByCardTask()
    : IPowerTask(kInterval), mCds(std::make_unique<ThresholdByCardCds<Traits>>()) {}

template <typename Traits>
ThresholdByCardTask<Traits>::~ThresholdByCardTask() = default;

template <typename Traits>
void ThresholdByCardTask<Traits>::init() {
    mCds->initialize();
}

template <typename Traits>
void ThresholdByCardTask<Traits>::exec() {
    run(nullptr);
}

template <typename Traits>
void ThresholdByCardTask<Traits>::execInPass(PassRead& pass) {
    run(&pass);
}

template <typename Traits>
std::array<std::uint64_t, 2> ThresholdByCardTask<Traits>::readOrder(std::uint64_t statusId,
                                                                    std::uint64_t measureId) {
    if (Traits::kTaskReadOrder == ThresholdReadOrder::StatusMeasureThreshold) {
        return {statusId, measureId};
    }
    return {measureId, statusId};
}

template <typename Traits>
void ThresholdByCardTask<Traits>::askPass(PassRead& pass) const {
    const std::uint64_t statusId = mCds->getStatusChannelId();
    const std::uint64_t measureId = mCds->getMeasureChannelId();
    if (statusId == cdsapi::kInvalidId || measureId == cdsapi::kInvalidId || !mCds->isEnabled()) {
        return;
    }
    const auto order = readOrder(statusId, measureId);
    pass.ask({order[0], order[1]});
}

template <typename Traits>
void ThresholdByCardTask<Traits>::run(PassRead* pass) {
    if (!isDue()) {
        return;
    }
    const std::uint64_t statusId = mCds->getStatusChannelId();
    if (statusId == cdsapi::kInvalidId) {
        return;
    }
    const std::uint64_t measureId = mCds->getMeasureChannelId();
    if (measureId == cdsapi::kInvalidId) {
        return;
    }
    if (!mCds->isEnabled()) {
        return;
    }

    runReportingLastingFailure(Traits::kTaskFailureText, mFaults, [&] {
        try {
            evaluate(statusId, measureId, pass);
        } catch (...) {
            // The next evaluation starts from a connection of its own, as after a restart.
            mAccessor.reset();
            throw;
        }
    });
}

template <typename Traits>
void ThresholdByCardTask<Traits>::evaluate(std::uint64_t statusId, std::uint64_t measureId,
                                           PassRead* pass) {
    if (!mAccessor) {
        mAccessor = std::make_unique<cdsapi::CdsAccessor>(Traits::kTaskClientName, true);
    }
    cdsapi::InBandAccessor& inBand = mAccessor->inBand();
    // Both channels in one read, in the order whose first failure is the one reported.
    const auto order = readOrder(statusId, measureId);
    std::optional<PassValues> read;
    if (pass != nullptr) {
        read = pass->take({order[0], order[1]});
    }
    std::optional<cdsapi::ChannelValues> own;
    if (!read) {
        own = inBand.getChannelCValues({order[0], order[1]});
        read.emplace(*own, 0);
    }
    bool active = false;
    typename Traits::Measure value{};
    typename Traits::Threshold threshold{};
    if (Traits::kTaskReadOrder == ThresholdReadOrder::StatusMeasureThreshold) {
        active = read->take(0).as_bool();
        value = checkedMeasure<Traits>(read->take(1));
        threshold = mCds->getThreshold();
    } else {
        value = checkedMeasure<Traits>(read->take(0));
        threshold = mCds->getThreshold();
        active = read->take(1).as_bool();
    }
    const bool next = Traits::decide(value, threshold, active);
    if (next != active) {
        writeStatus(inBand, statusId, Traits::kStatusChannel, next);
    }
}

#define CARDALARMD_BUILD_TASK(Traits) template class ThresholdByCardTask<Traits>;
CARDALARMD_THRESHOLD_ALARMS(CARDALARMD_BUILD_TASK)
#undef CARDALARMD_BUILD_TASK

} // namespace orx::kivpowermisc
