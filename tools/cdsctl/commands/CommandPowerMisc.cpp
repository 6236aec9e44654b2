// alarm list|set and lcm list|set: the alarms' settings in KIV_POWER_MISC, edited in place (alarm
// log, which reads the store's alarm events, has its own file).
#include "cardforms/AlarmCatalog.h"
#include "cardforms/JsonVocabulary.h"
#include "cardforms/StatusReport.h"
#include "cardforms/TimeText.h"
#include "cdsctl/Errors.h"
#include "cdsctl/commands/CommandLine.h"
#include "cdsctl/commands/Commands.h"
#include "cdsctl/commands/NearestName.h"
#include "cdsctl/store/StatusGather.h"

#include "cardmodel/ReplacementDate.h"

#include <ctime>
#include <functional>
#include <iostream>
#include <limits>

namespace cdsctl {
namespace {

constexpr std::int32_t kMaxLifetimeMonths = 1200;

// --enable or --disable, or neither; both is a usage error.
std::optional<bool> enableOption(const CommandLine& line) {
    if (line.has("--enable") && line.has("--disable")) {
        throw UsageError("--enable and --disable exclude each other");
    }
    if (line.has("--enable") || line.has("--disable")) {
        return line.has("--enable");
    }
    return std::nullopt;
}

// One read-modify-write of KIV_POWER_MISC's alarm settings.
void editPowerMisc(StoreSession& session,
                   const std::function<void(qz::proto::PowerMiscSettings&)>& patch) {
    session.editSettings(cardmodel::kPowerMiscKey, [&patch](qz::proto::toolkitStruct& record) {
        patch(*record.mutable_power_misc());
    });
}

int alarmList(StoreSession& session, const CommandLine& line) {
    line.expectPositional(0, 0);
    const std::int64_t now = std::time(nullptr);
    const Liveness kept = gatherKept(now);
    const auto states = gatherAlarms(session.existingAdmin());
    if (line.has("--json")) {
        std::cout << jsonDocument(alarmsJson(states, kept)) << '\n';
    } else {
        std::cout << formatAlarms(states, kept, now, colourOutput());
    }
    return 0;
}

int alarmSet(StoreSession& session, const CommandLine& line) {
    line.expectPositional(1, 2);
    const cardmodel::Alarm& alarm = findAlarm(line.positional()[0]);
    const std::optional<bool> enable = enableOption(line);
    std::optional<std::int32_t> threshold;
    if (line.positional().size() > 1) {
        threshold = parseThreshold(alarm, line.positional()[1]);
    }
    if (!threshold && !enable) {
        throw UsageError("alarm set needs a threshold, --enable or --disable");
    }
    qz::proto::PowerMiscSettings result;
    editPowerMisc(session, [&](qz::proto::PowerMiscSettings& misc) {
        if (enable) {
            alarm.enable(misc)->set_value(*enable);
        }
        if (threshold) {
            alarm.threshold(misc)->set_value(*threshold);
        }
        result = misc;
    });
    std::cout << alarm.name << ": " << (alarm.enable(result)->value() ? "enabled" : "disabled");
    if (alarm.hasThreshold()) {
        std::cout << ", threshold "
                  << cardmodel::formatNumber(
                         cardmodel::thresholdOf(alarm, alarm.threshold(result)->value()))
                  << " " << alarm.unit;
    }
    std::cout << '\n';
    return 0;
}

// The replacement date that cardalarmd computes (the card model's rule) must fit the card's
// 32-bit time. A negative lifetime (only another writer stores one) is cardalarmd's to report.
void checkLifetime(std::int32_t installed, std::int32_t months) {
    if (cardmodel::computeReplacementDate(installed, months).outcome ==
        cardmodel::ReplacementDate::Outcome::OutOfRange) {
        throw InputError("the replacement date, " + std::to_string(months) + " months after " +
                         formatTime(installed) + ", is past what the card's time can hold");
    }
}

int lcmSet(StoreSession& session, const CommandLine& line) {
    line.expectPositional(0, 0);
    const std::optional<bool> enable = enableOption(line);
    std::optional<std::int32_t> installed;
    std::optional<std::int32_t> lifetime;
    if (const auto text = line.value("--installed")) {
        const std::int64_t time = parseTime(*text);
        if (time < 0 || time >= std::numeric_limits<std::int32_t>::max()) {
            throw InputError("installation date " + showInput(*text) +
                             " is outside what the card holds");
        }
        installed = static_cast<std::int32_t>(time);
    }
    if (const auto text = line.value("--lifetime")) {
        const bool digits = !text->empty() && text->size() <= 4 &&
                            text->find_first_not_of("0123456789") == std::string::npos;
        if (!digits || std::stoi(*text) > kMaxLifetimeMonths) {
            throw InputError("invalid lifetime " + quoteInput(*text) + " (expected 0 to " +
                             std::to_string(kMaxLifetimeMonths) + " months)");
        }
        lifetime = std::stoi(*text);
    }
    if (!installed && !lifetime && !enable) {
        throw UsageError("lcm set needs --installed, --lifetime, --enable or --disable");
    }
    qz::proto::BatteryLcmByCard result;
    editPowerMisc(session, [&](qz::proto::PowerMiscSettings& misc) {
        auto& lcm = *misc.mutable_battery_lcm();
        if (installed) {
            lcm.mutable_installation_date()->set_value(*installed);
        }
        if (lifetime) {
            lcm.mutable_lifetime_months()->set_value(*lifetime);
        }
        if (enable) {
            lcm.mutable_enable()->set_value(*enable);
        }
        if (installed || lifetime) {
            checkLifetime(lcm.installation_date().value(), lcm.lifetime_months().value());
        }
        result = lcm;
    });
    std::cout << "battery installed " << formatTime(result.installation_date().value())
              << ", lifetime " << result.lifetime_months().value() << " months, replacement alarm "
              << (result.enable().value() ? "enabled" : "disabled") << '\n';
    return 0;
}

int lcmList(StoreSession& session, const CommandLine& line) {
    line.expectPositional(0, 0);
    const BatteryState battery = gatherBattery(session.existingAdmin());
    const std::int64_t now = std::time(nullptr);
    if (line.has("--json")) {
        std::cout << jsonDocument(jsonOfBattery(battery, now)) << '\n';
    } else {
        std::cout << formatBattery(battery, now, colourOutput());
    }
    return 0;
}

// The arguments after the subcommand; none when there is none (the command alone lists).
std::vector<std::string> restOf(const std::vector<std::string>& args) {
    return {args.empty() ? args.begin() : args.begin() + 1, args.end()};
}

} // namespace

int alarmCommand(StoreSession& session, const std::vector<std::string>& args) {
    if (args.empty() || args[0] == "list") {
        return alarmList(session, CommandLine(restOf(args), {"--json"}));
    }
    if (args[0] == "set") {
        return alarmSet(session, CommandLine(restOf(args), {"--enable", "--disable"}));
    }
    if (args[0] == "log") {
        return alarmLogCommand(session, restOf(args));
    }
    unknownSubcommand("alarm", args[0], {"list", "set", "log"});
}

int lcmCommand(StoreSession& session, const std::vector<std::string>& args) {
    if (args.empty() || args[0] == "list") {
        return lcmList(session, CommandLine(restOf(args), {"--json"}));
    }
    if (args[0] == "set") {
        return lcmSet(session, CommandLine(restOf(args), {"--enable", "--disable"},
                                           {"--installed", "--lifetime"}));
    }
    unknownSubcommand("lcm", args[0], {"list", "set"});
}

} // namespace cdsctl
