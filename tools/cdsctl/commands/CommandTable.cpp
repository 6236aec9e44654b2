#include "commands/CommandTable.h"

namespace cdsctl {
namespace {

const std::vector<CommandInfo> kCommands = {
    {"status",
     {"status [--json]", "status --check"},
     "alarms, battery life, battery-test schedules and the last started tests on one screen",
     "Each alarm with its enable flag, its threshold and the current measure in real units, and\n"
     "whether it is active; the battery's installation date, lifetime and replacement date; every\n"
     "battery-test schedule with its next start; the last 5 started tests. Times are local.\n"
     "The alarm states are marked stale, with since when, while cardalarmd gives no sign of life\n"
     "for more than 15 s (stopped, hung or frozen), and unknown where that cannot be told.\n"
     "--json prints the same as one object, times also as seconds since the epoch. Colours only\n"
     "on a terminal, and not when NO_COLOR is set.\n"
     "--check prints one line for monitoring systems and exits 0 OK (no alarm active), 1 WARNING\n"
     "(replacement date reached), 2 CRITICAL (any other alarm active) or 3 UNKNOWN (store\n"
     "unreadable, alarm states stale or unknown); after \"|\" the measures with their thresholds:\n"
     "temperature=50;;45 load=40%;;80 charge=80%;;20 runtime=1800s;;300."},
    {"seed",
     {"seed FILE|-"},
     "create the store, devices, channels and settings records from a JSON fixture",
     "Running it again gives the same store. The only command that creates a store."},
    {"get",
     {"get REF [--json]"},
     "print a channel's value",
     "--json prints {\"ref\", \"kind\", \"value\", \"text\"}."},
    {"set",
     {"set REF VALUE [--kind bool|int32|uint32|float] [--create]"},
     "write a channel",
     "Keeps the channel's kind unless --kind is given; creates a missing channel only with\n"
     "--create."},
    {"ls",
     {"ls [DEVICE] [--json | --refs]"},
     "devices and their channels with values and alarm flags",
     "--refs prints one channel reference (DEVICE:CHANNEL) a line and nothing else; --json prints\n"
     "the devices with their channels."},
    {"settings",
     {"settings get KEY [--binary]", "settings set KEY [FILE|-] [--binary] [--if-version N]",
      "settings version KEY", "settings ls [--json]"},
     "settings records as JSON or wire bytes, their versions and keys",
     "get prints a record as JSON (or its raw wire bytes); set stores one from JSON (or wire\n"
     "bytes), from standard input without FILE, and with --if-version only while the record is\n"
     "still at version N (0: not stored yet); version prints the record's version, 0 when not\n"
     "stored; every change of the record moves it. A conditional edit reads the version first:\n"
     "  v=$(cdsctl settings version K) && cdsctl settings get K >k.json    (edit k.json)\n"
     "  cdsctl settings set K k.json --if-version \"$v\"\n"
     "A settings record holds at most 262144 bytes (256 KiB) as wire bytes, and a\n"
     "KIV_SCHEDULE_SERVICE record at most 1000 schedules after its unused first element."},
    {"schedule",
     {"schedule list [--json]",
      "schedule add --start TIME [--type quick|until-low|duration] [--duration SECONDS] "
      "[--recurrence once|weekly|monthly] [--disabled]",
      "schedule set SCHEDULE [--start TIME] [--type quick|until-low|duration] "
      "[--duration SECONDS] [--recurrence once|weekly|monthly]",
      "schedule enable SCHEDULE", "schedule disable SCHEDULE", "schedule remove SCHEDULE"},
     "list and edit the battery-test schedules",
     "SCHEDULE is a schedule's position as schedule list shows it (from 1; removing a schedule\n"
     "moves the later ones up) or id:ID for the schedule with that id. TIME is local time,\n"
     "YYYY-MM-DD HH:MM[:SS], or seconds since the epoch, and must be in the future. add makes a\n"
     "quick test once by default, enabled unless --disabled. --duration, for the type duration\n"
     "only, takes seconds or 5m, 2h (at most 24 h). Each edit is one read-modify-write of the\n"
     "KIV_SCHEDULE_SERVICE record: a change that batterytestd or another writer makes at the\n"
     "same time is kept, and nothing is written when the result does not validate."},
    {"alarm",
     {"alarm list [--json]", "alarm set ALARM [THRESHOLD] [--enable | --disable]",
      "alarm log [--since TIME] [--until TIME] [-n N] [--json] [--follow]"},
     "show the alarms, change one's threshold and enable flag, or their history",
     "ALARM is backup-time (minutes), capacity (%), replacement (no threshold; see lcm),\n"
     "overheat (degrees Celsius, two decimals) or overload (% load). THRESHOLD is in that unit.\n"
     "log prints the alarm events that the store recorded, oldest first, in local time: each\n"
     "raise and clear of a channel whose alarm handling is on (a change of another kind of\n"
     "value with the value), and each switch of the handling (enabled, disabled); the alarm's\n"
     "name for the five alarms, DEVICE:CHANNEL for other channels. The store keeps the newest\n"
     "10000 events at least. TIME as for schedule (local YYYY-MM-DD [HH:MM[:SS]] or seconds\n"
     "since the epoch); --since and --until include their times; -n N prints the last N of\n"
     "those.\n"
     "--json prints an array of objects with times also as seconds since the epoch; --follow\n"
     "then keeps printing new events as they are recorded until SIGINT or SIGTERM (exit status\n"
     "0), with --json one object a line."},
    {"lcm",
     {"lcm set [--installed TIME] [--lifetime MONTHS] [--enable | --disable]"},
     "set the battery's installation date and lifetime",
     "TIME is a local date (YYYY-MM-DD [HH:MM]) or seconds since the epoch; MONTHS from 0 to\n"
     "1200. cardalarmd computes the replacement date from both; --enable and --disable switch\n"
     "the replacement alarm."},
    {"watch", {"watch"}, "print every change of the store until SIGINT or SIGTERM", ""},
    {"audit",
     {"audit [--since TIME] [--until TIME] [-n N] [--json] [--follow]"},
     "the audit records, oldest first",
     "Each record in local time with its text, then its syslog facility and severity (by name\n"
     "where they have one), its id in hex and where it came from. --since, --until, -n, --json\n"
     "and --follow as for alarm log."},
    {"help", {"help [COMMAND]"}, "this text, or a command's help", ""},
    {"__complete", {"__complete WORD..."}, "candidates for the shell completion", "", true},
};

std::string synopsis(const std::string& line) {
    return "cdsctl [--store PATH] " + line;
}

} // namespace

const std::vector<CommandInfo>& commandTable() {
    return kCommands;
}

const CommandInfo* findCommand(const std::string& name) {
    for (const auto& command : kCommands) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}

std::string usageText() {
    std::string text = "usage: cdsctl [--store PATH] COMMAND ...\n"
                       "       cdsctl --version | --help | help COMMAND\n\nCommands:\n";
    for (const auto& command : kCommands) {
        if (command.hidden) {
            continue;
        }
        std::string name = command.name;
        name.resize(12, ' ');
        text += "  " + name + command.summary + "\n";
    }
    text += "\n"
            "REF is DEVICE:CHANNEL; DEVICE is a numeric device id, optionally followed by\n"
            "/-separated child device names: 20/Environment:PowerDistribution.Measure.Temperature\n"
            "\n"
            "--store PATH selects the store (default: $CDS_STORE, else the card's store); only\n"
            "seed creates a store. cdsctl help COMMAND (or COMMAND --help) tells more.\n"
            "Exit status: 0 success, 1 refused or failed (a missing store, device, channel or\n"
            "record, invalid input, a record that changed since version N), 2 usage error.\n";
    return text;
}

std::string commandHelp(const CommandInfo& command) {
    std::string text;
    for (std::size_t i = 0; i < command.usage.size(); ++i) {
        text += (i == 0 ? "usage: " : "       ") + synopsis(command.usage[i]) + "\n";
    }
    text += "\n" + command.summary + ".\n";
    if (!command.details.empty()) {
        text += "\n" + command.details + "\n";
    }
    return text;
}

} // namespace cdsctl
