#include "orx/logging/Logger.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string_view>

namespace orx::logging {
namespace {

constexpr const char* kLevelSetting = "ORX_LOG_LEVEL";
constexpr spdlog::level::level_enum kDefaultLevel = spdlog::level::info;
// Time, level, logger name, then "file:line function: " when the record has a source location.
constexpr const char* kPattern = "[%Y-%m-%d %H:%M:%S.%e] [%l] [%n] %*%v";
constexpr char kSourceFlag = '*';

class SourceFlag : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm& /*time*/,
                spdlog::memory_buf_t& dest) override {
        if (msg.source.empty()) {
            return;
        }
        std::string_view file(msg.source.filename);
        const auto slash = file.find_last_of('/');
        if (slash != std::string_view::npos) {
            file.remove_prefix(slash + 1);
        }
        fmt::format_to(std::back_inserter(dest), "{}:{} {}: ", file, msg.source.line,
                       msg.source.funcname != nullptr ? msg.source.funcname : "");
    }

    std::unique_ptr<spdlog::custom_flag_formatter> clone() const override {
        return std::make_unique<SourceFlag>();
    }
};

std::optional<spdlog::level::level_enum> parseLevel(std::string_view text) {
    struct Name {
        std::string_view text;
        spdlog::level::level_enum level;
    };
    static constexpr Name kNames[] = {
        {"trace", spdlog::level::trace},       {"debug", spdlog::level::debug},
        {"info", spdlog::level::info},         {"warn", spdlog::level::warn},
        {"warning", spdlog::level::warn},      {"error", spdlog::level::err},
        {"critical", spdlog::level::critical}, {"off", spdlog::level::off},
    };
    for (const Name& name : kNames) {
        if (name.text == text) {
            return name.level;
        }
    }
    return std::nullopt;
}

// Read when a logger is created, so every logger of a process follows the same setting.
spdlog::level::level_enum configuredLevel() {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the daemons never change their environment
    const char* text = std::getenv(kLevelSetting);
    if (text == nullptr || *text == '\0') {
        return kDefaultLevel;
    }
    if (const auto level = parseLevel(text)) {
        return *level;
    }
    std::cerr << kLevelSetting << ": unknown level \"" << text << "\", using info" << std::endl;
    return kDefaultLevel;
}

std::unique_ptr<spdlog::formatter> makeFormatter() {
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    formatter->add_flag<SourceFlag>(kSourceFlag).set_pattern(kPattern);
    return formatter;
}

} // namespace

std::shared_ptr<spdlog::logger> getLogger(const std::string& name) {
    static std::mutex creation;
    std::lock_guard<std::mutex> lock(creation);
    if (auto existing = spdlog::get(name)) {
        return existing;
    }
    auto logger =
        std::make_shared<spdlog::logger>(name, std::make_shared<spdlog::sinks::stderr_sink_mt>());
    logger->set_formatter(makeFormatter());
    logger->set_level(configuredLevel());
    logger->flush_on(spdlog::level::trace); // every record reaches the file at once
    spdlog::register_logger(logger);
    return logger;
}

} // namespace orx::logging
