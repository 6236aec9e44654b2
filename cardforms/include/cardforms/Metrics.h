#pragma once

#include "cardforms/StatusReport.h"

#include <cstdint>
#include <optional>
#include <string>

namespace cardforms {

// What `metrics` exports: what status shows, and how many alarm events the store has recorded.
struct MetricsState {
    StatusState status;
    std::int64_t alarmEvents = 0; // the newest alarm event's number
};

// The card's state as a page of the Prometheus text format: every family with its help and type,
// names with the prefix powercard_ and in base units (seconds, degrees Celsius, ratios from 0 to
// 1 for percentages), labels only from closed sets (the alarms' operator names, the test types)
// and no sample timestamps. A value that is not known is left out, never written as 0.
// nullopt: the store could not be read, and the page says so with powercard_up 0 alone.
std::string metricsText(const std::optional<MetricsState>& state);

} // namespace cardforms
