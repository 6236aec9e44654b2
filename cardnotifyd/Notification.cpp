#include "Notification.h"

#include <array>
#include <charconv>

namespace cardnotifyd {
namespace {

const std::vector<StateKind> kStates = {
    {State::Raised, "raised", cdsapi::AlarmEvent::Raised},
    {State::Cleared, "cleared", cdsapi::AlarmEvent::Cleared},
};

// The shortest text that reads back as the same number, for programs.
std::string exactNumber(double value) {
    std::array<char, 32> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    return std::string(text.data(), result.ptr);
}

std::string withUnit(const cardmodel::Alarm& alarm, double value) {
    std::string text = cardmodel::formatNumber(value);
    if (alarm.unit[0] != '\0') {
        text += std::string(" ") + alarm.unit;
    }
    return text;
}

} // namespace

const std::vector<StateKind>& states() {
    return kStates;
}

std::optional<Notification> notificationOf(const cdsapi::AlarmEvent& event,
                                           const std::string& devicePath) {
    const std::string parent = std::to_string(cardmodel::kAlarmParentDeviceId) + "/";
    if (devicePath.compare(0, parent.size(), parent) != 0) {
        return std::nullopt;
    }
    const cardmodel::Alarm* alarm =
        cardmodel::alarmOfStatus(devicePath.substr(parent.size()), event.channel);
    const StateKind* state = nullptr;
    for (const auto& kind : kStates) {
        if (kind.logKind == event.kind) {
            state = &kind;
        }
    }
    if (alarm == nullptr || state == nullptr) {
        return std::nullopt;
    }
    return Notification{alarm,      state,         event.seq,     event.time,
                        devicePath, event.channel, event.measure, event.threshold};
}

std::string textOf(const Notification& notification) {
    const cardmodel::Alarm& alarm = *notification.alarm;
    std::string text = std::string(alarm.name) + " " + notification.state->name;
    std::string details;
    if (notification.measure) {
        details = withUnit(alarm, *notification.measure);
    }
    if (notification.threshold) {
        details += (details.empty() ? "threshold " : ", threshold ") +
                   withUnit(alarm, *notification.threshold);
    }
    return details.empty() ? text : text + ": " + details;
}

std::vector<std::string> environmentOf(const Notification& notification) {
    std::vector<std::string> env = {
        std::string("PATH=") + kCommandPath,
        std::string("ALARM=") + notification.alarm->name,
        std::string("STATE=") + notification.state->name,
        "TIME=" + std::to_string(notification.time),
        "TEXT=" + textOf(notification),
        "SEQ=" + std::to_string(notification.seq),
        "DEVICE=" + notification.device,
        "CHANNEL=" + notification.channel,
    };
    if (notification.measure) {
        env.push_back("MEASURE=" + exactNumber(*notification.measure));
    }
    if (notification.threshold) {
        env.push_back("THRESHOLD=" + exactNumber(*notification.threshold));
    }
    return env;
}

} // namespace cardnotifyd
