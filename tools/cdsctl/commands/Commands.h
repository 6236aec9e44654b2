#pragma once

#include "cdsctl/store/StoreSession.h"

#include <string>
#include <vector>

namespace cdsctl {

// One function per command (a CommandHandler of the command table): arguments after the command
// name; returns the exit status.
int statusCommand(StoreSession& session, const std::vector<std::string>& args);
int seedCommand(StoreSession& session, const std::vector<std::string>& args);
int getCommand(StoreSession& session, const std::vector<std::string>& args);
int setCommand(StoreSession& session, const std::vector<std::string>& args);
int lsCommand(StoreSession& session, const std::vector<std::string>& args);
int settingsCommand(StoreSession& session, const std::vector<std::string>& args);
int scheduleCommand(StoreSession& session, const std::vector<std::string>& args);
int testCommand(StoreSession& session, const std::vector<std::string>& args);
int alarmCommand(StoreSession& session, const std::vector<std::string>& args);
int alarmLogCommand(StoreSession& session, const std::vector<std::string>& args);
int lcmCommand(StoreSession& session, const std::vector<std::string>& args);
int watchCommand(StoreSession& session, const std::vector<std::string>& args);
int auditCommand(StoreSession& session, const std::vector<std::string>& args);
int backupCommand(StoreSession& session, const std::vector<std::string>& args);
int restoreCommand(StoreSession& session, const std::vector<std::string>& args);
int metricsCommand(StoreSession& session, const std::vector<std::string>& args);
int completeCommand(StoreSession& session, const std::vector<std::string>& args);
int helpCommand(StoreSession& session, const std::vector<std::string>& args);

// Whether standard output takes colours: a terminal, and NO_COLOR not set.
bool colourOutput();

} // namespace cdsctl
