// cdsctl's input: the first byte chooses the reader (settings JSON, settings wire bytes, seed
// fixture), the rest is its text. Bad input is an InputError, nothing else.
#include "Errors.h"
#include "Fixture.h"
#include "SettingsJson.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        switch (data[0] % 3) {
        case 0:
            cdsctl::settingsToJson(cdsctl::settingsFromJson(text));
            break;
        case 1:
            cdsctl::settingsToJson(cdsctl::settingsFromBytes(text));
            break;
        default:
            cdsctl::parseFixture(text);
            break;
        }
    } catch (const cdsctl::InputError&) {
    }
    return 0;
}
