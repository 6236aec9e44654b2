#include "cardalarmd/alarm/AlarmStatusText.h"

#include "cardmodel/Alarms.h"

#include <vector>

namespace orx::kivpowermisc {

std::string alarmStatusText(const std::set<std::string>& activeStatusChannels) {
    std::vector<std::string> names;
    for (const cardmodel::Alarm& alarm : cardmodel::alarms()) {
        if (activeStatusChannels.count(alarm.statusChannel) != 0) {
            names.emplace_back(alarm.name);
        }
    }
    if (names.empty()) {
        return "no alarm active";
    }
    std::string text = std::to_string(names.size()) +
                       (names.size() == 1 ? " alarm active: " : " alarms active: ") + names[0];
    for (std::size_t i = 1; i < names.size(); ++i) {
        text += ", " + names[i];
    }
    return text;
}

} // namespace orx::kivpowermisc
