// One threshold evaluation of cardalarmd with its fresh accessor, as its task runs it.
#include "BenchStore.h"

#include "config/ThresholdAlarmTraits.h"
#include "config/ThresholdByCardCds.h"
#include "tasks/ThresholdEvaluation.h"

#include <benchmark/benchmark.h>

namespace {

using orx::kivpowermisc::DeviceOverheatTraits;

void BM_ThresholdEvaluation(benchmark::State& state) {
    bench::BenchStore store;
    orx::kivpowermisc::ThresholdByCardCds<DeviceOverheatTraits> settings;
    settings.initialize();
    orx::common::FaultHistory faults;
    for (auto _ : state) {
        orx::kivpowermisc::evaluateThresholdAlarm(
            settings, "Cds_Device_Temp_Task",
            orx::kivpowermisc::ThresholdReadOrder::StatusMeasureThreshold,
            "threshold evaluation failed", faults);
    }
}
BENCHMARK(BM_ThresholdEvaluation);

} // namespace
