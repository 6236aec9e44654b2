// Figures of the data-store client, printed (never judged): the latency from another process's
// commit to the subscription callback, the cost of opening an accessor, and the CPU time of an
// idle subscriber. Usage: cdsapi_bench [changes]
#include "cdsapi/CdsAccessor.h"

#include "TestHelpers.h"
#include "testsupport/Process.h"
#include "testsupport/TempStore.h"
#include "testsupport/WaitFor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long long nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p / 100.0 * static_cast<double>(values.size() - 1));
    return values[index];
}

void printLatencies(const char* what, const std::vector<double>& ms) {
    std::printf("%-34s p50 %.3f ms  p99 %.3f ms  max %.3f ms\n", what, percentile(ms, 50),
                percentile(ms, 99), percentile(ms, 100));
}

// CPU time of every thread of the process, from the scheduler's nanosecond accounts.
double cpuSeconds() {
    double total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream stat(task.path() / "schedstat");
        long long runNs = 0;
        if (stat >> runNs) {
            total += static_cast<double>(runNs) / 1e9;
        }
    }
    return total;
}

template <typename F>
double averageUs(int times, F&& work) {
    const auto start = Clock::now();
    for (int i = 0; i < times; ++i) {
        work();
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / times;
}

} // namespace

int main(int argc, char** argv) {
    int changes = 200;
    if (argc == 2) {
        char* rest = nullptr;
        const long given = std::strtol(argv[1], &rest, 10);
        changes = *rest == '\0' && given >= 1 && given <= 1000000 ? static_cast<int>(given) : 0;
    }
    if (argc > 2 || changes == 0) {
        std::fprintf(stderr, "usage: cdsapi_bench [changes]  (a count from 1 to 1000000, 200 by "
                             "default)\n");
        return 2;
    }
    testsupport::TempStore store;
    const std::string key = "KIV_SCHEDULE_SERVICE";

    std::mutex mutex;
    std::map<int, long long> seenAt; // mark -> callback time
    cdsapi::CdsAccessor subscriber("bench", true);
    subscriber.oob().subscribe(key, [&](const std::string& k) {
        const long long at = nowNs();
        const int mark = cdsapi::test::markOf(subscriber.oob().get(k));
        std::lock_guard<std::mutex> lock(mutex);
        seenAt.emplace(mark, at);
    });

    testsupport::Process writer(CDSAPI_TEST_WRITER,
                                {"paced", key, std::to_string(changes), "5000"});
    if (writer.wait(std::chrono::minutes(2)) != 0) {
        std::fprintf(stderr, "writer failed: %s\n", writer.err().c_str());
        return 1;
    }
    testsupport::waitFor([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return seenAt.count(changes) == 1;
    });

    std::vector<double> fromCommit, fromSetStart;
    std::istringstream lines(writer.out());
    int mark = 0;
    long long start = 0, end = 0;
    while (lines >> mark >> start >> end) {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = seenAt.find(mark);
        if (found != seenAt.end()) {
            fromCommit.push_back(static_cast<double>(found->second - end) / 1e6);
            fromSetStart.push_back(static_cast<double>(found->second - start) / 1e6);
        }
    }
    std::printf("changes from another process: %d, seen one by one: %zu\n", changes,
                fromCommit.size());
    printLatencies("set returned -> callback:", fromCommit);
    printLatencies("set called -> callback:", fromSetStart);

    std::printf("accessor open+close, store kept open: %.1f us\n",
                averageUs(2000, [] { cdsapi::CdsAccessor accessor("task", true); }));
    {
        testsupport::TempStore alone;
        const cdsapi::CdsAccessor create("create", true); // makes the store
        std::printf("accessor open+close, nothing else open: %.1f us\n",
                    averageUs(200, [] { cdsapi::CdsAccessor accessor("task", true); }));
    }

    const double before = cpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    std::printf("CPU of an idle subscriber over 10 s: %.6f s\n", cpuSeconds() - before);
    return 0;
}
