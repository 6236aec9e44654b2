#include "cardforms/StatusCheck.h"

#include "cardforms/TimeText.h"

#include <cstring>

namespace cardforms {
namespace {

// The performance data of the alarms with a measure: label, unit of measure, and the factor
// from the alarm's unit to it (the backup time in minutes is given in seconds).
struct PerfItem {
    const char* alarm;
    const char* label;
    const char* uom;
    double factor;
};
constexpr PerfItem kPerfItems[] = {
    {"overheat", "temperature", "", 1.0},
    {"overload", "load", "%", 1.0},
    {"capacity", "charge", "%", 1.0},
    {"backup-time", "runtime", "s", 60.0},
};

const char* codeName(CheckResult::Code code) {
    switch (code) {
    case CheckResult::Ok:
        return "OK";
    case CheckResult::Warning:
        return "WARNING";
    case CheckResult::Critical:
        return "CRITICAL";
    case CheckResult::Unknown:
        break;
    }
    return "UNKNOWN";
}

std::string performanceData(const StatusState& state) {
    std::string data;
    for (const PerfItem& item : kPerfItems) {
        for (const AlarmState& alarm : state.alarms) {
            if (std::strcmp(alarm.alarm->name, item.alarm) != 0 || !alarm.measure) {
                continue;
            }
            data += (data.empty() ? "" : " ") + std::string(item.label) + "=" +
                    cardmodel::formatNumber(*alarm.measure * item.factor) + item.uom + ";;";
            if (alarm.enabled) {
                data += cardmodel::formatNumber(
                    cardmodel::thresholdOf(*alarm.alarm, alarm.setting) * item.factor);
            }
        }
    }
    return data;
}

CheckResult verdict(CheckResult::Code code, const std::string& what, const std::string& data) {
    return {code, std::string("CARD ") + codeName(code) + " - " + what +
                      (data.empty() ? "" : " | " + data)};
}

} // namespace

CheckResult checkStatus(const StatusState& state) {
    const std::string data = performanceData(state);
    if (state.kept.state == Liveness::Stale) {
        return verdict(CheckResult::Unknown,
                       "alarm states not kept since " +
                           formatTime(state.kept.lastBeat.value_or(state.now)),
                       data);
    }
    if (state.kept.state == Liveness::Unknown) {
        return verdict(CheckResult::Unknown,
                       std::string("cannot tell whether ") + kAlarmKeeper +
                           " keeps the alarm states (" + state.kept.reason + ")",
                       data);
    }
    std::string critical;
    bool replacement = false;
    for (const AlarmState& alarm : state.alarms) {
        if (!alarm.enabled || !alarm.active || !*alarm.active) {
            continue;
        }
        if (!alarm.alarm->hasThreshold()) {
            replacement = true;
        } else {
            critical += (critical.empty() ? "" : ", ") + std::string(alarm.alarm->title);
        }
    }
    if (!critical.empty()) {
        return verdict(CheckResult::Critical,
                       critical + (replacement ? ", replacement date reached" : ""), data);
    }
    if (replacement) {
        return verdict(CheckResult::Warning, "replacement date reached", data);
    }
    return verdict(CheckResult::Ok, "no alarm active", data);
}

CheckResult checkFailed(const std::string& why) {
    return verdict(CheckResult::Unknown, why, "");
}

} // namespace cardforms
