#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace cardnotifyd {

// The configuration's defaults, and where it is read from without --config.
inline constexpr const char* kDefaultConfigPath = "/etc/powercard/notify.conf";
inline constexpr std::chrono::seconds kDefaultTimeout{30};
inline constexpr int kDefaultRetries = 5;
inline constexpr std::chrono::seconds kDefaultRetryDelay{1};
// The back-off doubles the delay after each failed attempt up to this.
inline constexpr std::chrono::seconds kMaxRetryDelay{60};

// A command to run for each event: an absolute path and its arguments, run without a shell.
struct Command {
    std::vector<std::string> argv; // argv[0] is the program's absolute path

    const std::string& program() const { return argv.front(); }
    // The words joined by spaces, as the operator wrote them.
    std::string text() const;
};

struct Config {
    std::vector<Command> commands; // run one after the other for each event, in this order
    std::chrono::seconds timeout = kDefaultTimeout;
    int retries = kDefaultRetries;                        // further attempts after a failed one
    std::chrono::seconds retryDelay = kDefaultRetryDelay; // before the first retry
};

// A configuration that cannot be used; what() names the file, the line and the fault.
class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The configuration in `text` (read from `origin`, named in errors). One setting a line,
// `key = value`; blank lines and lines starting with '#' are skipped:
//   exec = /path/to/program [argument...]   repeatable; words are separated by blanks
//   timeout = SECONDS                       1 to 3600
//   retries = COUNT                         0 to 100
//   retry-delay = SECONDS                   0 to 60
// Each setting but exec at most once. Commands are checked for form only (see checkCommands).
Config parseConfig(const std::string& text, const std::string& origin);

// The configuration file at `path`; a missing file gives the defaults when `mayBeMissing`.
Config loadConfig(const std::string& path, bool mayBeMissing);

// "exec" value to a command: words separated by blanks, the first an absolute path.
Command parseCommand(const std::string& words, const std::string& origin);

// Throws ConfigError when there is no command, or one names no executable regular file.
void checkCommands(const Config& config, const std::string& origin);

// The delay before retry number `retry` (0 for the first): `first` doubled each time, at most
// kMaxRetryDelay.
std::chrono::seconds retryDelay(std::chrono::seconds first, int retry);

} // namespace cardnotifyd
