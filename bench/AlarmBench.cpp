// cardalarmd's evaluations: one threshold alarm as its task runs it alone, and a high pass of the
// four threshold alarms as the daemon's timer runs it (their channels read once for the pass).
#include "BenchStore.h"

#include "cardalarmd/manager/PowerTaskManager.h"
#include "cardalarmd/tasks/BackupTimeByCardTask.h"
#include "cardalarmd/tasks/BatteryCapByCardTask.h"
#include "cardalarmd/tasks/DeviceOverheatByCardTask.h"
#include "cardalarmd/tasks/DeviceOverloadByCardTask.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace orx::kivpowermisc;

void BM_ThresholdEvaluation(benchmark::State& state) {
    bench::BenchStore store;
    DeviceOverheatByCardTask task;
    task.init();
    for (auto _ : state) {
        task.setLastRunTime(0); // due at every iteration
        task.exec();
    }
}
BENCHMARK(BM_ThresholdEvaluation);

void BM_HighPassOfFourAlarms(benchmark::State& state) {
    bench::BenchStore store;
    PowerTaskManager manager;
    const std::vector<std::shared_ptr<IPowerTask>> tasks{
        std::make_shared<DeviceOverheatByCardTask>(), std::make_shared<DeviceOverloadByCardTask>(),
        std::make_shared<BackupTimeByCardTask>(), std::make_shared<BatteryCapByCardTask>()};
    for (const auto& task : tasks) {
        manager.addTask(task, High);
    }
    manager.init();
    for (auto _ : state) {
        for (const auto& task : tasks) {
            task->setLastRunTime(0); // due at every iteration
        }
        benchmark::DoNotOptimize(manager.highPass());
    }
}
BENCHMARK(BM_HighPassOfFourAlarms);

} // namespace
