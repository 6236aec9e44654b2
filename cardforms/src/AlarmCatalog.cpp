#include "cardforms/AlarmCatalog.h"

#include "cardforms/Errors.h"

namespace cardforms {

const cardmodel::Alarm& findAlarm(const std::string& name) {
    if (const cardmodel::Alarm* alarm = cardmodel::findAlarm(name)) {
        return *alarm;
    }
    throw InputError("no alarm " + quoteInput(name) + " (the alarms are " +
                     cardmodel::alarmNames() + ")");
}

std::int32_t parseThreshold(const cardmodel::Alarm& alarm, const std::string& text) {
    const std::string range = cardmodel::formatNumber(alarm.minimum) + " to " +
                              cardmodel::formatNumber(alarm.maximum) + " " + alarm.unit;
    const auto refuse = [&](const std::string& why) -> InputError {
        return InputError("invalid " + std::string(alarm.name) + " threshold " + quoteInput(text) +
                          " (" + why + ")");
    };
    if (!alarm.hasThreshold()) {
        throw InputError(std::string("the ") + alarm.name +
                         " alarm has no threshold; its date comes from cdsctl lcm set");
    }
    const std::size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    const auto digits = [](const std::string& part) {
        return part.find_first_not_of("0123456789") == std::string::npos;
    };
    if (whole.empty() || whole.size() > 6 || !digits(whole) || !digits(fraction) ||
        (point != std::string::npos && fraction.empty())) {
        throw refuse("expected a number from " + range);
    }
    if (fraction.size() > static_cast<std::size_t>(alarm.decimals)) {
        throw refuse(alarm.decimals == 0
                         ? "a whole number is expected"
                         : "at most " + std::to_string(alarm.decimals) + " decimals");
    }
    std::int64_t value = std::stoll(whole);
    std::string scaled = fraction;
    scaled.resize(static_cast<std::size_t>(alarm.decimals), '0');
    for (std::int32_t s = alarm.scale; s > 1; s /= 10) {
        value *= 10;
    }
    value += scaled.empty() ? 0 : std::stoll(scaled);
    if (value < std::int64_t{alarm.minimum} * alarm.scale ||
        value > std::int64_t{alarm.maximum} * alarm.scale) {
        throw refuse("expected " + range);
    }
    return static_cast<std::int32_t>(value);
}

} // namespace cardforms
