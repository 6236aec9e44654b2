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
#include "cdsapi/CdsAccessor.h"
#include "cdsapi/StoreAdmin.h"

#include <chrono>
#include <cstdio>
#include <exception>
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
                 " | restore FILE FILE COUNT\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        return usage();
    }
    const std::string mode = argv[1];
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
