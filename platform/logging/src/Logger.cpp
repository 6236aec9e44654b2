#include "orx/logging/Logger.h"

#include "JournalForm.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace orx::logging {
namespace {

constexpr const char* kLevelSetting = "ORX_LOG_LEVEL";
constexpr spdlog::level::level_enum kDefaultLevel = spdlog::level::info;
// Time, level, logger name, then "file:line function: " when the record has a source location.
constexpr const char* kPattern = "[%Y-%m-%d %H:%M:%S.%e] [%l] [%n] %*%v";
constexpr char kSourceFlag = '*';
// The journal keeps its own time and takes the priority from the "<N>" prefix.
constexpr const char* kJournalPattern = "%j[%l] [%n] %*%v";
constexpr char kPriorityFlag = 'j';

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

// The syslog priority prefix the journal reads off the start of a line.
class PriorityFlag : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm& /*time*/,
                spdlog::memory_buf_t& dest) override {
        const std::string_view prefix = priorityPrefix(msg.level);
        dest.append(prefix.data(), prefix.data() + prefix.size());
    }

    std::unique_ptr<spdlog::custom_flag_formatter> clone() const override {
        return std::make_unique<PriorityFlag>();
    }

private:
    static std::string_view priorityPrefix(spdlog::level::level_enum level) {
        switch (level) {
        case spdlog::level::critical:
        case spdlog::level::err:
            return "<3>";
        case spdlog::level::warn:
            return "<4>";
        case spdlog::level::info:
            return "<6>";
        default:
            return "<7>";
        }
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

std::unique_ptr<spdlog::formatter> makeFormatter(bool journal) {
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    formatter->add_flag<SourceFlag>(kSourceFlag)
        .add_flag<PriorityFlag>(kPriorityFlag)
        .set_pattern(journal ? kJournalPattern : kPattern);
    return formatter;
}

// The loggers of getLogger and the form they write in, under one lock.
struct Loggers {
    std::mutex mutex;
    bool journal = false;
    std::vector<std::shared_ptr<spdlog::logger>> made;
};

Loggers& loggers() {
    static Loggers instance;
    return instance;
}

} // namespace

namespace detail {

void setJournalForm(bool journal) {
    Loggers& all = loggers();
    std::lock_guard<std::mutex> lock(all.mutex);
    all.journal = journal;
    for (const auto& logger : all.made) {
        logger->set_formatter(makeFormatter(journal));
    }
}

} // namespace detail

std::shared_ptr<spdlog::logger> getLogger(const std::string& name) {
    Loggers& all = loggers();
    std::lock_guard<std::mutex> lock(all.mutex);
    if (auto existing = spdlog::get(name)) {
        return existing;
    }
    auto logger =
        std::make_shared<spdlog::logger>(name, std::make_shared<spdlog::sinks::stderr_sink_mt>());
    logger->set_formatter(makeFormatter(all.journal));
    logger->set_level(configuredLevel());
    logger->flush_on(spdlog::level::trace); // every record reaches the file at once
    spdlog::register_logger(logger);
    all.made.push_back(logger);
    return logger;
}

} // namespace orx::logging
