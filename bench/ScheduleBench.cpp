// One pass of batterytestd over its schedules, with none due and with every schedule missed
// (each pass then moves every schedule on by a week and writes it back), with the bytes that a
// pass writes.
#include "BenchStore.h"

#include "batterytestd/service/ScheduleServiceBatteryTest.h"
#include "batterytestd/store/ScheduledBatteryTestCdsDb.h"
#include "cdsapi/CdsAccessor.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

using orx::kivscheduleservice::ScheduledBatteryTestCdsDb;
using orx::kivscheduleservice::ScheduleServiceBatteryTest;

constexpr std::int32_t kDay = 24 * 60 * 60;
constexpr std::int32_t kWeek = 7 * kDay;

// The pass prints a line per moved schedule; keep it out of the figures' output.
class QuietStdout {
public:
    QuietStdout() : mSaved(std::cout.rdbuf(mSink.rdbuf())) {}
    ~QuietStdout() { std::cout.rdbuf(mSaved); }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    std::ostringstream mSink;
    std::streambuf* mSaved;
};

// Bytes this process has handed to write calls so far (the store's log, checkpoints, marker),
// and bytes it caused to be written to the disk, from /proc/self/io.
struct WriteCounts {
    double written = 0;
    double toDisk = 0;
};

WriteCounts writeCounts() {
    std::ifstream io("/proc/self/io");
    WriteCounts counts;
    std::string name;
    double value = 0;
    while (io >> name >> value) {
        if (name == "wchar:") {
            counts.written = value;
        } else if (name == "write_bytes:") {
            counts.toDisk = value;
        }
    }
    return counts;
}

void runPasses(benchmark::State& state, bool shifting) {
    bench::BenchStore store;
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto base = static_cast<std::int32_t>(std::time(nullptr));
    // Shifting: a day late at every pass, as the clock moves a week per pass.
    const std::int32_t start = shifting ? base - kDay : base + kWeek;
    store.admin().setSettingsBytes(bench::kScheduleKey,
                                   bench::BenchStore::schedules(count, start).SerializeAsString());
    cdsapi::CdsAccessor accessor("bench", true);
    std::int64_t pass = 0;
    QuietStdout quiet;
    ScheduleServiceBatteryTest service(
        std::make_unique<ScheduledBatteryTestCdsDb>(&accessor, orx::common::Uuid::random()),
        [&] { return static_cast<std::time_t>(base + (shifting ? pass * kWeek : 0)); });
    const WriteCounts before = writeCounts();
    for (auto _ : state) {
        service.exec();
        ++pass;
    }
    const WriteCounts after = writeCounts();
    state.counters["schedules"] = static_cast<double>(count);
    state.counters["written_per_pass"] =
        benchmark::Counter(after.written - before.written, benchmark::Counter::kAvgIterations,
                           benchmark::Counter::kIs1024);
    state.counters["to_disk_per_pass"] =
        benchmark::Counter(after.toDisk - before.toDisk, benchmark::Counter::kAvgIterations,
                           benchmark::Counter::kIs1024);
}

void BM_BatteryPassNoneDue(benchmark::State& state) {
    runPasses(state, false);
}
BENCHMARK(BM_BatteryPassNoneDue)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_BatteryPassAllShifting(benchmark::State& state) {
    runPasses(state, true);
}
// A fixed number of passes: the clock moves a week per pass and must stay inside the settings'
// 32-bit times.
BENCHMARK(BM_BatteryPassAllShifting)->Arg(1)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatteryPassAllShifting)->Arg(100)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatteryPassAllShifting)->Arg(1000)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
