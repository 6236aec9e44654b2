// cdsctl's input: the first byte chooses the reader (settings JSON, settings wire bytes, seed
// fixture, the operator's typed values), the rest is its text. Bad input is an InputError (or,
// for a schedule reference, a UsageError), nothing else.
#include "cardforms/AlarmCatalog.h"
#include "cardforms/BatteryTestSchedule.h"
#include "cardforms/Errors.h"
#include "cardforms/SettingsJson.h"
#include "cardforms/TimeText.h"
#include "cdsctl/store/Fixture.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// What an operator types after schedule, alarm and lcm: times, durations, schedule references
// and thresholds, each reader given the same text.
void operatorValues(const std::string& text) {
    const auto each = [&text](auto read) {
        try {
            read(text);
        } catch (const cardforms::InputError&) {
        } catch (const cardforms::UsageError&) {
        }
    };
    each([](const std::string& t) { cardforms::parseTime(t); });
    each([](const std::string& t) { cardforms::parseDuration(t); });
    each([](const std::string& t) { cardforms::parseScheduleRef(t); });
    for (const auto& alarm : cardmodel::alarms()) {
        each([&alarm](const std::string& t) { cardforms::parseThreshold(alarm, t); });
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        switch (data[0] % 4) {
        case 0:
            cardforms::settingsToJson(cardforms::settingsFromJson(text));
            break;
        case 1:
            cardforms::settingsToJson(cardforms::settingsFromBytes(text));
            break;
        case 2:
            cdsctl::parseFixture(text);
            break;
        default:
            operatorValues(text);
            break;
        }
    } catch (const cardforms::InputError&) {
    }
    return 0;
}
