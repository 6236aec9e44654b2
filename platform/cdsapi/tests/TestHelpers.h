#pragma once

#include "qz/proto/messages.pb.h"

#include <string>

namespace cdsapi::test {

// A settings record that carries one number, to tell versions apart.
inline qz::proto::toolkitStruct marked(int value) {
    qz::proto::toolkitStruct record;
    record.mutable_schedule_service()->add_battery_test()->mutable_id()->set_value(value);
    return record;
}

inline int markOf(const qz::proto::toolkitStruct& record) {
    const auto& tests = record.schedule_service().battery_test();
    return tests.empty() ? 0 : tests.Get(0).id().value();
}

} // namespace cdsapi::test
