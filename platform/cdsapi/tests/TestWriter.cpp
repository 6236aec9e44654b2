// Writes to the store named by CDS_STORE through its own accessor, as another process would:
//   set KEY FIRST LAST        stores KEY with the marker value FIRST, FIRST+1, ... LAST
//   channel DEVICE NAME INT   creates the channel if needed and writes the integer
//   paced KEY COUNT GAP_US    stores marker values 1..COUNT, GAP_US apart, and prints for each
//                             "value start_ns end_ns" (steady clock around the set)
//   increment KEY COUNT -     adds 1 to KEY's marker value COUNT times, each in one update
//   flip DEVICE NAME COUNT    creates the boolean channel if needed, switches its alarm handling
//                             on and writes the opposite of its value COUNT times (0: until
//                             killed)
//   restore FILE FILE COUNT   restores the two backups in turn COUNT times (0: until killed),
//                             printing "restored N" after the Nth
//   get KEY                   prints KEY's marker value
//   hold KEY                  keeps its accessor: prints "read N: VALUE" (or "read N: error
//                             TEXT") for its Nth read of KEY, at the start and at each SIGUSR1,
//                             and "told: VALUE" at each change of KEY, until SIGTERM
//   sql STATEMENT             keeps a plain SQLite handle on the store, as the sqlite3 shell
//                             would: opens it, prints "open", runs STATEMENT at each SIGUSR1 and
//                             prints "ran N" (or "failed N: TEXT"), until SIGTERM
#include "cdsapi/CdsAccessor.h"
#include "cdsapi/StoreAdmin.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <sqlite3.h>
#include <string>
#include <thread>

namespace {

qz::proto::toolkitStruct marked(int value) {
    qz::proto::toolkitStruct record;
    record.mutable_schedule_service()->add_battery_test()->mutable_id()->set_value(value);
    return record;
}

long long nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int usage() {
    std::fprintf(stderr,
                 "usage: cdsapi_test_writer set KEY FIRST LAST | channel DEVICE NAME INT"
                 " | paced KEY COUNT GAP_US | increment KEY COUNT - | flip DEVICE NAME COUNT"
                 " | restore FILE FILE COUNT | get KEY | hold KEY | sql STATEMENT\n");
    return 2;
}

int markOf(const qz::proto::toolkitStruct& record) {
    const auto& tests = record.schedule_service().battery_test();
    return tests.empty() ? 0 : tests.Get(0).id().value();
}

// Blocked before any thread starts, so that only the wait below takes them.
sigset_t controlSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGUSR1);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

// Calls `step` with 1, then with 2, 3... at each SIGUSR1, until SIGTERM.
void onEachSignal(const sigset_t& signals, const std::function<void(int)>& step) {
    for (int round = 1;; ++round) {
        step(round);
        std::fflush(stdout);
        int signal = 0;
        if (sigwait(&signals, &signal) != 0 || signal == SIGTERM) {
            return;
        }
    }
}

// The sql mode: a writer outside the library, which never looks at the store's path.
int holdPlainHandle(const sigset_t& signals, const std::string& statement) {
    const char* path = std::getenv("CDS_STORE"); // NOLINT(concurrency-mt-unsafe)
    sqlite3* db = nullptr;
    if (path == nullptr ||
        sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_busy_timeout(db, 10000) != SQLITE_OK ||
        sqlite3_exec(db, "SELECT count(*) FROM settings", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cdsapi_test_writer: cannot open the store: %s\n",
                     db != nullptr ? sqlite3_errmsg(db) : "CDS_STORE unset");
        sqlite3_close(db);
        return 1;
    }
    std::printf("open\n");
    onEachSignal(signals, [&](int round) {
        if (round == 1) {
            return; // the open above
        }
        char* error = nullptr;
        if (sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error) == SQLITE_OK) {
            std::printf("ran %d\n", round - 1);
        } else {
            std::printf("failed %d: %s\n", round - 1, error != nullptr ? error : "?");
        }
        sqlite3_free(error);
    });
    sqlite3_close(db);
    std::printf("done\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return usage();
    }
    const std::string mode = argv[1];
    const bool oneArgument = mode == "get" || mode == "hold" || mode == "sql";
    if (argc != (oneArgument ? 3 : 5)) {
        return usage();
    }
    const sigset_t signals = mode == "hold" || mode == "sql" ? controlSignals() : sigset_t{};
    if (mode == "sql") {
        return holdPlainHandle(signals, argv[2]);
    }
    try {
        cdsapi::CdsAccessor accessor("test writer", true);
        if (mode == "set") {
            for (int value = std::stoi(argv[3]); value <= std::stoi(argv[4]); ++value) {
                accessor.oob().set(argv[2], marked(value));
            }
        } else if (mode == "channel") {
            auto& inBand = accessor.inBand();
            const auto channel = inBand.emplaceChannel(std::stoull(argv[2]), argv[3], true);
            inBand.setChannelCValue(channel,
                                    qz::CValue(static_cast<std::int32_t>(std::stoi(argv[4]))));
        } else if (mode == "paced") {
            const int count = std::stoi(argv[3]);
            const std::chrono::microseconds gap(std::stoi(argv[4]));
            for (int value = 1; value <= count; ++value) {
                const long long start = nowNs();
                accessor.oob().set(argv[2], marked(value));
                const long long end = nowNs();
                std::printf("%d %lld %lld\n", value, start, end);
                std::this_thread::sleep_for(gap);
            }
        } else if (mode == "increment") {
            for (int round = std::stoi(argv[3]); round > 0; --round) {
                accessor.oob().update(argv[2], [](qz::proto::toolkitStruct& record) {
                    const auto& tests = record.schedule_service().battery_test();
                    record = marked(tests.empty() ? 1 : tests.Get(0).id().value() + 1);
                    return true;
                });
            }
        } else if (mode == "flip") {
            auto& inBand = accessor.inBand();
            const auto channel = inBand.emplaceChannel(std::stoull(argv[2]), argv[3], true);
            inBand.setChannelAlarmEnabled(channel, true);
            const int count = std::stoi(argv[4]);
            for (int round = 0; count == 0 || round < count; ++round) {
                const qz::CValue value = inBand.getChannelCValue(channel);
                inBand.setChannelCValue(channel, qz::CValue(value.empty() || !value.as_bool()));
            }
        } else if (mode == "get") {
            std::printf("%d\n", markOf(accessor.oob().get(argv[2])));
        } else if (mode == "hold") {
            const std::string key = argv[2];
            accessor.oob().subscribe(key, [&](const std::string&) {
                try {
                    std::printf("told: %d\n", markOf(accessor.oob().get(key)));
                } catch (const std::exception& e) {
                    std::printf("told: error %s\n", e.what());
                }
                std::fflush(stdout);
            });
            onEachSignal(signals, [&](int round) {
                try {
                    std::printf("read %d: %d\n", round, markOf(accessor.oob().get(key)));
                } catch (const std::exception& e) {
                    std::printf("read %d: error %s\n", round, e.what());
                }
            });
        } else if (mode == "restore") {
            cdsapi::StoreAdmin admin(cdsapi::defaultStorePath());
            const int count = std::stoi(argv[4]);
            for (int round = 1; count == 0 || round <= count; ++round) {
                admin.restore(argv[2 + round % 2]);
                std::printf("restored %d\n", round);
                std::fflush(stdout);
            }
        } else {
            return usage();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cdsapi_test_writer: %s\n", e.what());
        return 1;
    }
    std::printf("done\n");
    return 0;
}
