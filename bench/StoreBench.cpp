// Costs of the data-store client as the daemons use it.
#include "BenchStore.h"

#include "cdsapi/CdsAccessor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A fresh accessor while another one of the process keeps the store open: the daemons' case.
void BM_AccessorOpenRelease(benchmark::State& state) {
    bench::BenchStore store;
    cdsapi::CdsAccessor keeper("keeper", true);
    for (auto _ : state) {
        cdsapi::CdsAccessor accessor("bench", true);
        benchmark::DoNotOptimize(&accessor);
    }
}
BENCHMARK(BM_AccessorOpenRelease);

// The only accessor of the process: each one opens the database and closes it again.
void BM_AccessorFirstOpen(benchmark::State& state) {
    testsupport::TempStore store;
    { cdsapi::CdsAccessor creator("creator", true); } // creates the store and its schema
    for (auto _ : state) {
        cdsapi::CdsAccessor accessor("bench", true);
        benchmark::DoNotOptimize(&accessor);
    }
}
BENCHMARK(BM_AccessorFirstOpen);

void BM_ChannelRead(benchmark::State& state) {
    bench::BenchStore store;
    cdsapi::CdsAccessor accessor("bench", true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(accessor.inBand().getChannelCValue(store.temperature()));
    }
}
BENCHMARK(BM_ChannelRead);

void BM_ChannelWrite(benchmark::State& state) {
    bench::BenchStore store;
    cdsapi::CdsAccessor accessor("bench", true);
    float value = 0;
    for (auto _ : state) {
        accessor.inBand().setChannelCValue(store.temperature(), qz::CValue(value));
        value += 0.5f;
    }
}
BENCHMARK(BM_ChannelWrite);

// An alarm status raised and cleared with the alarm handling on: each write logs an event, which
// is on disk before the call returns (a commit that waits for the disk, on this machine's disk).
void BM_AlarmFlipWrite(benchmark::State& state) {
    bench::BenchStore store;
    cdsapi::CdsAccessor accessor("bench", true);
    accessor.inBand().setChannelCValue(store.overheatStatus(), qz::CValue(false));
    accessor.inBand().setChannelAlarmEnabled(store.overheatStatus(), true);
    bool raised = false;
    for (auto _ : state) {
        raised = !raised;
        accessor.inBand().setChannelCValue(store.overheatStatus(), qz::CValue(raised));
    }
}
BENCHMARK(BM_AlarmFlipWrite);

void BM_SettingsRead(benchmark::State& state) {
    bench::BenchStore store;
    cdsapi::CdsAccessor accessor("bench", true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(accessor.oob().get(bench::kPowerMiscKey));
    }
}
BENCHMARK(BM_SettingsRead);

} // namespace
