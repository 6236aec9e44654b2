#include "cardnotifyd/Config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

namespace cardnotifyd {
namespace {

constexpr const char* kBlanks = " \t";

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// A whole number of seconds or a count within [minimum, maximum].
int parseNumber(const std::string& value, int minimum, int maximum, const std::string& where,
                const std::string& key) {
    const bool digits = !value.empty() && value.size() <= 6 &&
                        value.find_first_not_of("0123456789") == std::string::npos;
    const int number = digits ? std::stoi(value) : -1;
    if (!digits || number < minimum || number > maximum) {
        throw ConfigError(where + ": " + key + " must be a whole number from " +
                          std::to_string(minimum) + " to " + std::to_string(maximum) + ", not \"" +
                          value + "\"");
    }
    return number;
}

} // namespace

std::string Command::text() const {
    std::string text;
    for (const auto& word : argv) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

Command parseCommand(const std::string& words, const std::string& origin) {
    Command command;
    std::istringstream stream(words);
    for (std::string word; stream >> word;) {
        command.argv.push_back(word);
    }
    if (command.argv.empty() || command.program().front() != '/') {
        throw ConfigError(origin + ": the command must start with an absolute path, not \"" +
                          words + "\"");
    }
    return command;
}

Config parseConfig(const std::string& text, const std::string& origin) {
    Config config;
    std::map<std::string, int> seenAt; // settings given once: the line they were on
    std::istringstream lines(text);
    int number = 0;
    for (std::string raw; std::getline(lines, raw);) {
        ++number;
        const std::string where = origin + ":" + std::to_string(number);
        const std::string line = trim(raw);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            throw ConfigError(where + ": expected \"key = value\", not \"" + line + "\"");
        }
        const std::string key = trim(line.substr(0, equals));
        const std::string value = trim(line.substr(equals + 1));
        if (key == "exec") {
            config.commands.push_back(parseCommand(value, where));
            continue;
        }
        if (const auto seen = seenAt.find(key); seen != seenAt.end()) {
            throw ConfigError(where + ": " + key + " is already set on line " +
                              std::to_string(seen->second));
        }
        if (key == "timeout") {
            config.timeout = std::chrono::seconds(parseNumber(value, 1, 3600, where, key));
        } else if (key == "retries") {
            config.retries = parseNumber(value, 0, 100, where, key);
        } else if (key == "retry-delay") {
            config.retryDelay = std::chrono::seconds(
                parseNumber(value, 0, static_cast<int>(kMaxRetryDelay.count()), where, key));
        } else {
            throw ConfigError(where + ": unknown setting \"" + key +
                              "\" (known: exec, timeout, retries, retry-delay)");
        }
        seenAt[key] = number;
    }
    return config;
}

Config loadConfig(const std::string& path, bool mayBeMissing) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int error = errno;
        if (error == ENOENT && mayBeMissing) {
            return Config{};
        }
        throw ConfigError(
            path + ": cannot read the configuration: " + std::generic_category().message(error));
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parseConfig(text.str(), path);
}

void checkCommands(const Config& config, const std::string& origin) {
    if (config.commands.empty()) {
        throw ConfigError(origin +
                          ": no command to run (name one with \"exec = /path\" or --exec)");
    }
    for (const auto& command : config.commands) {
        const char* program = command.program().c_str();
        struct stat info {};
        const bool found = ::stat(program, &info) == 0;
        if (found && !S_ISREG(info.st_mode)) {
            throw ConfigError(origin + ": cannot run " + command.program() +
                              ": not a regular file");
        }
        if (!found || ::access(program, X_OK) != 0) {
            throw ConfigError(origin + ": cannot run " + command.program() + ": " +
                              std::generic_category().message(errno));
        }
    }
}

std::chrono::seconds retryDelay(std::chrono::seconds first, int retry) {
    std::chrono::seconds delay = first;
    for (int i = 0; i < retry && delay < kMaxRetryDelay; ++i) {
        delay *= 2;
    }
    return std::min(delay, kMaxRetryDelay);
}

} // namespace cardnotifyd
