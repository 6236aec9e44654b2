// The time from a settings commit in this process to the status channel write that cardalarmd
// (a separate process) makes after it: each change moves the overheat threshold across the
// steady temperature, so the alarm's status flips. Timed from the call of the commit (p50_us,
// p99_us) and from its return (committed_*: without the writer's own wait for the disk).
#include "BenchStore.h"

#include "cdsapi/CdsAccessor.h"
#include "testsupport/Process.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class StatusWatch {
public:
    StatusWatch(cdsapi::StoreAdmin& admin, cdsapi::ChannelId status)
        : mAdmin(admin), mStatus(status) {
        admin.watch([this] { onChange(); });
    }

    // Waits for the status to read `wanted`; the time of the change that showed it.
    std::optional<Clock::time_point> waitFor(bool wanted, std::chrono::milliseconds deadline) {
        std::unique_lock<std::mutex> lock(mMutex);
        if (!mChanged.wait_for(lock, deadline, [&] { return mValue == wanted; })) {
            return std::nullopt;
        }
        return mSeenAt;
    }

private:
    void onChange() {
        const auto now = Clock::now();
        const auto channel = mAdmin.channel(mStatus);
        std::lock_guard<std::mutex> lock(mMutex);
        const bool value = channel && !channel->value.empty() && channel->value.as_bool();
        if (value != mValue) {
            mValue = value;
            mSeenAt = now;
            mChanged.notify_all();
        }
    }

    cdsapi::StoreAdmin& mAdmin;
    cdsapi::ChannelId mStatus;
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mValue = false;
    Clock::time_point mSeenAt;
};

double percentile(std::vector<double> samples, double fraction) {
    if (samples.empty()) {
        return 0;
    }
    std::sort(samples.begin(), samples.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1));
    return samples[index];
}

void BM_SettingsCommitToStatusWrite(benchmark::State& state) {
    bench::BenchStore store;
    testsupport::Process daemon(CARDALARMD_PATH);
    StatusWatch watch(store.admin(), store.overheatStatus());
    cdsapi::CdsAccessor writer("bench", true);
    // Waits for the daemon to be up and to follow the settings before timing anything.
    writer.oob().set(bench::kPowerMiscKey, bench::BenchStore::powerMisc(bench::kOverheatBelow));
    if (!watch.waitFor(true, std::chrono::seconds(10))) {
        state.SkipWithError("cardalarmd does not follow the settings");
        return;
    }
    std::vector<double> samples;
    std::vector<double> afterCommit; // from the commit's return: without the writer's own fsync
    bool active = true;
    for (auto _ : state) {
        active = !active;
        const auto record =
            bench::BenchStore::powerMisc(active ? bench::kOverheatBelow : bench::kOverheatAbove);
        const auto start = Clock::now();
        writer.oob().set(bench::kPowerMiscKey, record);
        const auto committed = Clock::now();
        const auto seen = watch.waitFor(active, std::chrono::seconds(5));
        if (!seen) {
            state.SkipWithError("no status write within 5 s");
            return;
        }
        const double seconds = std::chrono::duration<double>(*seen - start).count();
        state.SetIterationTime(seconds);
        samples.push_back(seconds * 1e6);
        afterCommit.push_back(std::chrono::duration<double, std::micro>(*seen - committed).count());
    }
    state.counters["p50_us"] = percentile(samples, 0.5);
    state.counters["p99_us"] = percentile(samples, 0.99);
    state.counters["max_us"] = percentile(samples, 1.0);
    state.counters["committed_p50_us"] = percentile(afterCommit, 0.5);
    state.counters["committed_p99_us"] = percentile(afterCommit, 0.99);
}
BENCHMARK(BM_SettingsCommitToStatusWrite)
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);

} // namespace
