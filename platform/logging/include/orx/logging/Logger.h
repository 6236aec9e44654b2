#pragma once

#include <spdlog/spdlog.h>

#include <memory>
#include <string>

namespace orx::logging {

// One shared logger per name. Records go to standard error as one line with time, level, logger
// name, file:line and function; in the journal (see JournalStreams) with the priority prefix in
// place of the time. The level comes from the platform setting ORX_LOG_LEVEL
// (trace, debug, info, warn, error, critical, off), read when a logger is created; info when it
// is not set, and info with a note on standard error when it names no level.
std::shared_ptr<spdlog::logger> getLogger(const std::string& name);

} // namespace orx::logging

// Records with their source location.
#define ORX_LOG_DEBUG(logger, ...) SPDLOG_LOGGER_DEBUG(logger, __VA_ARGS__)
#define ORX_LOG_INFO(logger, ...) SPDLOG_LOGGER_INFO(logger, __VA_ARGS__)
#define ORX_LOG_WARN(logger, ...) SPDLOG_LOGGER_WARN(logger, __VA_ARGS__)
#define ORX_LOG_ERROR(logger, ...) SPDLOG_LOGGER_ERROR(logger, __VA_ARGS__)
