// One threshold evaluation of cardalarmd with its fresh accessor, as its task runs it.
#include "BenchStore.h"

#include "tasks/DeviceOverheatByCardTask.h"

#include <benchmark/benchmark.h>

namespace {

void BM_ThresholdEvaluation(benchmark::State& state) {
    bench::BenchStore store;
    orx::kivpowermisc::DeviceOverheatByCardTask task;
    task.init();
    for (auto _ : state) {
        task.setLastRunTime(0); // due at every iteration
        task.exec();
    }
}
BENCHMARK(BM_ThresholdEvaluation);

} // namespace
