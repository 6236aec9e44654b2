#include "cardforms/PrometheusText.h"

#include <charconv>
#include <cmath>

namespace cardforms {
namespace {

void appendEscaped(std::string& out, const std::string& text, bool quote) {
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '"':
            out += quote ? "\\\"" : "\"";
            break;
        default:
            out += c;
        }
    }
}

void appendValue(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "+Inf" : "-Inf";
        return;
    }
    // A time stamp reads better as 1800000000 than as the shorter 1.8e+09; below 2^53 an
    // integral double is written exactly either way.
    constexpr double kExactIntegers = 9007199254740992.0;
    const bool integral = std::trunc(value) == value && std::fabs(value) < kExactIntegers;
    char buffer[32];
    const auto result =
        integral ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
                 : std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

const char* typeName(MetricType type) {
    return type == MetricType::Counter ? "counter" : "gauge";
}

} // namespace

std::string prometheusText(const std::vector<MetricFamily>& families) {
    std::string out;
    for (const MetricFamily& family : families) {
        out += "# HELP " + family.name + ' ';
        appendEscaped(out, family.help, false);
        out += "\n# TYPE " + family.name + ' ' + typeName(family.type) + '\n';
        for (const MetricSample& sample : family.samples) {
            out += family.name;
            if (!sample.labels.empty()) {
                char separator = '{';
                for (const MetricLabel& label : sample.labels) {
                    out += separator + label.name + "=\"";
                    appendEscaped(out, label.value, true);
                    out += '"';
                    separator = ',';
                }
                out += '}';
            }
            out += ' ';
            appendValue(out, sample.value);
            out += '\n';
        }
    }
    return out;
}

} // namespace cardforms
