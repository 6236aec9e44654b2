#include "cardnotifyd/Notification.h"

#include "orx/common/time/Calendar.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <ctime>

namespace cardnotifyd {
namespace {

const std::vector<StateKind> kStates = {
    {State::Raised, "raised", cdsapi::AlarmEvent::Raised},
    {State::Cleared, "cleared", cdsapi::AlarmEvent::Cleared},
    {State::Stale, "stale", std::nullopt},
    {State::Fresh, "fresh", std::nullopt},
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

std::string freshnessText(const Notification& notification) {
    const std::string keeper = cardmodel::kAlarmKeeper;
    if (notification.state->state == State::Fresh) {
        return "alarm states kept again by " + keeper;
    }
    std::string since;
    if (notification.lastSignOfLife) {
        // A time that a 32-bit time_t cannot hold is left out rather than wrapped.
        const auto last = static_cast<std::time_t>(*notification.lastSignOfLife);
        if (static_cast<std::int64_t>(last) == *notification.lastSignOfLife) {
            since = orx::common::time::formatLocalTime(last);
        }
    }
    return "alarm states not kept" + (since.empty() ? "" : " since " + since) +
           ": no sign of life from " + keeper;
}

} // namespace

const std::vector<StateKind>& states() {
    return kStates;
}

const StateKind& stateKind(State state) {
    return *std::find_if(kStates.begin(), kStates.end(),
                         [state](const StateKind& kind) { return kind.state == state; });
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
    Notification notification;
    notification.alarm = alarm;
    notification.state = state;
    notification.seq = event.seq;
    notification.time = event.time;
    notification.device = devicePath;
    notification.channel = event.channel;
    notification.measure = event.measure;
    notification.threshold = event.threshold;
    return notification;
}

std::string textOf(const Notification& notification) {
    if (notification.alarm == nullptr) {
        return freshnessText(notification);
    }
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
    std::vector<std::string> env = {std::string("PATH=") + kCommandPath};
    if (notification.alarm != nullptr) {
        env.push_back(std::string("ALARM=") + notification.alarm->name);
    }
    env.push_back(std::string("STATE=") + notification.state->name);
    env.push_back("TIME=" + std::to_string(notification.time));
    env.push_back("TEXT=" + textOf(notification));
    if (notification.alarm != nullptr) {
        env.push_back("SEQ=" + std::to_string(notification.seq));
        env.push_back("DEVICE=" + notification.device);
        env.push_back("CHANNEL=" + notification.channel);
    }
    if (notification.lastSignOfLife) {
        env.push_back("LAST_SIGN_OF_LIFE=" + std::to_string(*notification.lastSignOfLife));
    }
    if (notification.measure) {
        env.push_back("MEASURE=" + exactNumber(*notification.measure));
    }
    if (notification.threshold) {
        env.push_back("THRESHOLD=" + exactNumber(*notification.threshold));
    }
    return env;
}

} // namespace cardnotifyd
