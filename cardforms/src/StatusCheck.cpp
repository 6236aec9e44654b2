#include "cardforms/StatusCheck.h"

#include "cardforms/TimeText.h"

#include <cstring>
#include <utility>

namespace cardforms {
namespace {

// The performance data of the alarms with a measure: label, unit of measure, the factor from the
// alarm's unit to it (the backup time in minutes is given in seconds), which side of the
// threshold raises the alarm, and the minimum and maximum the measure can take (empty: none).
// In the Monitoring Plugins' range format a bare "20" alerts outside 0..20, so a lower bound is
// "20:" and an upper one of a measure that can go below 0 is "~:45".
enum class Raised { Above, Below };
struct PerfItem {
    const char* alarm;
    const char* label;
    const char* uom;
    double factor;
    Raised raised;
    const char* minimum;
    const char* maximum;
};
constexpr PerfItem kPerfItems[] = {
    {"overheat", "temperature", "", 1.0, Raised::Above, "", ""},
    {"overload", "load", "%", 1.0, Raised::Above, "0", ""},
    {"capacity", "charge", "%", 1.0, Raised::Below, "0", "100"},
    {"backup-time", "runtime", "s", 60.0, Raised::Below, "0", ""},
};

// The critical range of `item` at `threshold`, in its unit of measure.
std::string criticalRange(const PerfItem& item, double threshold) {
    const std::string number = cardmodel::formatNumber(threshold * item.factor);
    if (item.raised == Raised::Below) {
        return number + ":";
    }
    return *item.minimum == '\0' ? "~:" + number : number;
}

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
                data += criticalRange(item, cardmodel::thresholdOf(*alarm.alarm, alarm.setting));
            }
            if (*item.minimum != '\0' || *item.maximum != '\0') {
                data += std::string(";") + item.minimum;
            }
            if (*item.maximum != '\0') {
                data += std::string(";") + item.maximum;
            }
        }
    }
    return data;
}

CheckResult verdict(CheckResult::Code code, const std::string& what, const std::string& data) {
    return {code, std::string("CARD ") + codeName(code) + " - " + what +
                      (data.empty() ? "" : " | " + data)};
}

// The verdict of the alarm states: the code and what the line says of them.
std::pair<CheckResult::Code, std::string> alarmVerdict(const StatusState& state) {
    if (state.kept.state == Liveness::Stale) {
        return {CheckResult::Unknown, "alarm states not kept since " +
                                          formatTime(state.kept.lastBeat.value_or(state.now))};
    }
    if (state.kept.state == Liveness::Unknown) {
        return {CheckResult::Unknown, std::string("cannot tell whether ") + kAlarmKeeper +
                                          " keeps the alarm states (" + state.kept.reason + ")"};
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
        return {CheckResult::Critical,
                critical + (replacement ? ", replacement date reached" : "")};
    }
    if (replacement) {
        return {CheckResult::Warning, "replacement date reached"};
    }
    return {CheckResult::Ok, "no alarm active"};
}

} // namespace

CheckResult checkStatus(const StatusState& state, bool clockWarning) {
    auto [code, what] = alarmVerdict(state);
    if (state.clock.sync == ClockState::Unsynchronised) {
        what += ", clock not synchronised";
        if (clockWarning && code == CheckResult::Ok) {
            code = CheckResult::Warning;
        }
    }
    return verdict(code, what, performanceData(state));
}

CheckResult checkFailed(const std::string& why) {
    return verdict(CheckResult::Unknown, why, "");
}

} // namespace cardforms
