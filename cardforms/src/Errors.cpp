#include "cardforms/Errors.h"

#include <cstddef>

namespace cardforms {
namespace {

constexpr std::size_t kShownCharacters = 60;

bool continuationByte(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The text cut after kShownCharacters UTF-8 characters (never inside one), and its length in
// characters when it was cut.
std::pair<std::string, std::size_t> cut(const std::string& text) {
    std::size_t characters = 0;
    std::size_t end = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!continuationByte(text[i])) {
            if (characters == kShownCharacters) {
                end = i;
            }
            ++characters;
        }
    }
    return {text.substr(0, end), end < text.size() ? characters : 0};
}

} // namespace

std::string quoteInput(const std::string& text) {
    const auto [start, characters] = cut(text);
    return characters == 0 ? "\"" + text + "\""
                           : "\"" + start + "...\" (" + std::to_string(characters) + " characters)";
}

std::string showInput(const std::string& text) {
    const auto [start, characters] = cut(text);
    return characters == 0 ? text : start + "... (" + std::to_string(characters) + " characters)";
}

} // namespace cardforms
