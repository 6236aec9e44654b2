#pragma once

#include <string>
#include <vector>

namespace cardforms {

// The Prometheus text exposition format, as much of it as the metrics page needs: gauges and
// counters with labels, no sample timestamps.
enum class MetricType { Gauge, Counter };

struct MetricLabel {
    std::string name; // a valid label name: not checked, ours are constants
    std::string value;
};

struct MetricSample {
    std::vector<MetricLabel> labels;
    double value = 0;
};

struct MetricFamily {
    std::string name; // a valid metric name: not checked, ours are constants
    std::string help;
    MetricType type = MetricType::Gauge;
    std::vector<MetricSample> samples;
};

// Each family as one block: "# HELP", "# TYPE", then its samples, every line ending with a
// newline. Label values escape backslash, double quote and line break; help texts backslash and
// line break. A value is written in the fewest digits that read back as the same double (an
// integral one without exponent), or +Inf, -Inf, NaN.
std::string prometheusText(const std::vector<MetricFamily>& families);

} // namespace cardforms
