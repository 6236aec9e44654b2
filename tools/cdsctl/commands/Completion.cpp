#include "cdsctl/commands/Completion.h"

#include "cdsctl/commands/CommandLine.h"
#include "cdsctl/commands/CommandTable.h"

#include <algorithm>
#include <map>
#include <optional>

namespace cdsctl {
namespace {

// A synopsis line split into its positional placeholders and its options with their values.
struct Synopsis {
    std::vector<std::string> positional;
    std::map<std::string, std::optional<std::string>> options; // value placeholder or choices
};

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end = text.find(separator); end != std::string::npos;
         end = text.find(separator, start)) {
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

Synopsis parseSynopsis(const std::string& line, std::size_t skip) {
    std::vector<std::string> tokens;
    std::vector<bool> closes; // the token ended an optional group
    for (auto token : split(line, ' ')) {
        const bool closing = !token.empty() && token.back() == ']';
        token.erase(
            std::remove_if(token.begin(), token.end(), [](char c) { return c == '[' || c == ']'; }),
            token.end());
        if (!token.empty() && token != "|") {
            tokens.push_back(token);
            closes.push_back(closing);
        }
    }
    Synopsis synopsis;
    for (std::size_t i = skip; i < tokens.size(); ++i) {
        if (tokens[i].size() > 1 && tokens[i][0] == '-') { // "--json", and "-n N" too
            std::optional<std::string> value;
            if (!closes[i] && i + 1 < tokens.size() && tokens[i + 1][0] != '-') {
                value = tokens[++i];
            }
            synopsis.options[tokens[i - (value ? 1 : 0)]] = value;
        } else if (tokens[i] != "WORD...") {
            synopsis.positional.push_back(tokens[i]);
        }
    }
    return synopsis;
}

// A value placeholder or list of choices as candidates.
Completion fill(const std::string& placeholder) {
    static const std::map<std::string, std::string> sources = {
        {"FILE", "files"},     {"FILE|-", "files"}, {"KEY", "keys"},          {"REF", "refs"},
        {"DEVICE", "devices"}, {"ALARM", "alarms"}, {"SCHEDULE", "schedules"}};
    if (const auto it = sources.find(placeholder); it != sources.end()) {
        return {{}, it->second};
    }
    if (placeholder == "COMMAND") {
        Completion completion;
        for (const auto& command : commandTable()) {
            if (!command.hidden) {
                completion.candidates.push_back(command.name);
            }
        }
        return completion;
    }
    if (placeholder.find('|') != std::string::npos) {
        return {split(placeholder, '|'), ""};
    }
    return {};
}

} // namespace

Completion complete(const std::vector<std::string>& words) {
    if (words.empty()) {
        return {};
    }
    const std::string& current = words.back();
    const std::size_t typed = words.size() - 1;
    const LeadingOptions global = readLeadingOptions({words.begin(), words.end() - 1}, kGlobalFlags,
                                                     kGlobalValued, {}, OptionFaults::ReadOn);
    if (global.valueMissing) { // the value of --store
        return {{}, "files"};
    }
    std::size_t next = global.next;
    if (next == typed) {
        if (current.rfind("-", 0) == 0) {
            return {kGlobalOptions, ""};
        }
        return fill("COMMAND");
    }
    const CommandInfo* command = findCommand(words[next]);
    if (command == nullptr || command->hidden) {
        return {};
    }
    ++next;
    // A command with actions ("settings get", "schedule add") names the action first.
    std::vector<std::string> actions;
    for (const auto& line : command->usage) {
        const auto tokens = split(line, ' ');
        if (tokens.size() > 1 && !tokens[1].empty() &&
            std::all_of(tokens[1].begin(), tokens[1].end(),
                        [](char c) { return c >= 'a' && c <= 'z'; })) {
            actions.push_back(tokens[1]);
        }
    }
    std::vector<std::string> lines = command->usage;
    std::size_t skip = 1;
    if (!actions.empty()) {
        if (next == typed) {
            return {actions, ""};
        }
        const std::string& action = words[next++];
        lines.erase(
            std::remove_if(lines.begin(), lines.end(),
                           [&](const std::string& line) { return split(line, ' ')[1] != action; }),
            lines.end());
        skip = 2;
    }
    if (lines.empty()) {
        return {};
    }
    const Synopsis synopsis = parseSynopsis(lines.front(), skip);

    std::size_t positional = 0;
    for (std::size_t i = next; i < typed; ++i) {
        const auto option = synopsis.options.find(words[i]);
        if (option != synopsis.options.end()) {
            if (option->second) {
                if (i + 1 == typed) {
                    return fill(*option->second);
                }
                ++i;
            }
        } else if (words[i].rfind("-", 0) != 0 || words[i] == "-") {
            ++positional;
        }
    }
    if (current.rfind("-", 0) == 0) {
        Completion completion;
        for (const auto& [name, value] : synopsis.options) {
            completion.candidates.push_back(name);
        }
        completion.candidates.push_back("--help");
        return completion;
    }
    if (positional < synopsis.positional.size()) {
        return fill(synopsis.positional[positional]);
    }
    return {};
}

} // namespace cdsctl
