// cdsctl's input: the first byte chooses the reader (settings JSON, settings wire bytes, seed
// fixture, the operator's typed values), the rest is its text. Bad input is an InputError (or,
// for a schedule reference, a UsageError), nothing else.
#include "Errors.h"
#include "forms/SettingsJson.h"
#include "forms/TimeText.h"
#include "model/AlarmCatalog.h"
#include "model/BatteryTestSchedule.h"
#include "store/Fixture.h"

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
        } catch (const cdsctl::InputError&) {
        } catch (const cdsctl::UsageError&) {
        }
    };
    each([](const std::string& t) { cdsctl::parseTime(t); });
    each([](const std::string& t) { cdsctl::parseDuration(t); });
    each([](const std::string& t) { cdsctl::parseScheduleRef(t); });
    for (const auto& alarm : cardmodel::alarms()) {
        each([&alarm](const std::string& t) { cdsctl::parseThreshold(alarm, t); });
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
            cdsctl::settingsToJson(cdsctl::settingsFromJson(text));
            break;
        case 1:
            cdsctl::settingsToJson(cdsctl::settingsFromBytes(text));
            break;
        case 2:
            cdsctl::parseFixture(text);
            break;
        default:
            operatorValues(text);
            break;
        }
    } catch (const cdsctl::InputError&) {
    }
    return 0;
}
