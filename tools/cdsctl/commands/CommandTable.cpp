#include "cdsctl/commands/CommandTable.h"

#include "cdsctl/Errors.h"
#include "cdsctl/commands/Commands.h"
#include "cdsctl/commands/NearestName.h"

#include <algorithm>
#include <cstddef>

namespace cdsctl {
namespace {

const std::vector<CommandInfo> kCommands = {
    {"status",
     {"status [--json]", "status --check [--clock-warning]"},
     "alarms, battery, schedules and last started tests on one screen",
     "Each alarm with its enable flag, its threshold and the current measure in real units, and\n"
     "whether it is active; the battery's installation date, lifetime and replacement date; every\n"
     "battery-test schedule with its next start; the last 5 started tests. Times are local.\n"
     "The alarm states are marked stale, with since when, while cardalarmd gives no sign of life\n"
     "for more than 15 s (stopped, hung or frozen), and unknown where that cannot be told.\n"
     "--json prints the same as one object, times also as seconds since the epoch. Colours only\n"
     "on a terminal, and not when NO_COLOR is set.\n"
     "--check prints one line for monitoring systems and exits 0 OK (no alarm active), 1 WARNING\n"
     "(replacement date reached), 2 CRITICAL (any other alarm active) or 3 UNKNOWN (store\n"
     "unreadable, alarm states stale or unknown); after \"|\" the measures with their thresholds\n"
     "as critical ranges (\"20:\" is below 20) and their minimum and maximum:\n"
     "temperature=50;;~:45 load=40%;;80;0 charge=80%;;20:;0;100 runtime=1800s;;300:;0.\n"
     "The system clock, as the kernel's adjtimex state says: synchronised (since when, where the\n"
     "time service marks it) or not; --check says \"clock not synchronised\" in its line, and\n"
     "with --clock-warning makes an OK a WARNING then.",
     statusCommand},
    {"seed",
     {"seed FILE|-"},
     "devices, channels and settings records from a JSON fixture",
     "Running it again gives the same store. The only command that creates a store.",
     seedCommand},
    {"get",
     {"get REF [--json]"},
     "print a channel's value",
     "--json prints {\"ref\", \"kind\", \"value\", \"text\"}.",
     getCommand},
    {"set",
     {"set REF VALUE [--kind bool|int32|uint32|float] [--create]"},
     "write a channel",
     "Keeps the channel's kind unless --kind is given; creates a missing channel only with\n"
     "--create. Prints what it wrote, REF = VALUE (KIND), after \"created\" for a new channel.",
     setCommand},
    {"ls",
     {"ls [DEVICE] [--json | --refs]"},
     "devices and their channels with values and alarm flags",
     "The battery's replacement date shows as local time, its number beside it.\n"
     "--refs prints one channel reference (DEVICE:CHANNEL) a line and nothing else; --json prints\n"
     "the devices with their channels.",
     lsCommand},
    {"settings",
     {"settings get KEY [--binary]", "settings set KEY [FILE|-] [--binary] [--if-version N]",
      "settings version KEY", "settings ls [--json]", "settings export [FILE|-]",
      "settings import FILE|- [--dry-run]"},
     "settings records as JSON or wire bytes, their versions and keys",
     "get prints a record as JSON (or its raw wire bytes); set stores one from JSON (or wire\n"
     "bytes), from standard input without FILE, and with --if-version only while the record is\n"
     "still at version N (0: not stored yet), and says what it stored (the version and each field\n"
     "that changed); version prints the record's version, 0 when not\n"
     "stored; every change of the record moves it. A conditional edit reads the version first:\n"
     "  v=$(cdsctl settings version K) && cdsctl settings get K >k.json\n"
     "  ${EDITOR:-vi} k.json\n"
     "  cdsctl settings set K k.json --if-version \"$v\"\n"
     "A settings record holds at most 262144 bytes (256 KiB) as wire bytes, and a\n"
     "KIV_SCHEDULE_SERVICE record at most 1000 schedules after its unused first element.\n"
     "export writes the operator's settings for another card (to standard output without FILE):\n"
     "the alarms' thresholds and enable flags and the battery-test schedules, without the\n"
     "battery's installation date and lifetime or the schedules' last starts. import applies an\n"
     "export, keeping those of this card, and prints each field that changed in the operator's\n"
     "units; --dry-run prints them and writes nothing.",
     settingsCommand},
    {"schedule",
     {"schedule list [--json]",
      // One usage line in two literals. NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
      "schedule add --start TIME [--type quick|until-low|duration] [--duration SECONDS] "
      "[--recurrence once|weekly|monthly] [--disabled]",
      "schedule set SCHEDULE [--start TIME] [--type quick|until-low|duration] "
      "[--duration SECONDS] [--recurrence once|weekly|monthly]",
      "schedule enable SCHEDULE", "schedule disable SCHEDULE", "schedule remove SCHEDULE"},
     "list and edit the battery-test schedules",
     "schedule alone lists, as schedule list does: each schedule with its next and last start, a\n"
     "weekly one with its weekday. SCHEDULE is a schedule's position as schedule list shows it\n"
     "(from 1; removing a schedule moves the later ones up) or id:ID for the schedule with that\n"
     "id. TIME is local time,\n"
     "YYYY-MM-DD HH:MM[:SS], or seconds since the epoch, and must be in the future. add makes a\n"
     "quick test once by default, enabled unless --disabled. --duration, for the type duration\n"
     "only, takes seconds or 5m, 2h (at most 24 h). Each edit is one read-modify-write of the\n"
     "KIV_SCHEDULE_SERVICE record: a change that batterytestd or another writer makes at the\n"
     "same time is kept, and nothing is written when the result does not validate.",
     scheduleCommand},
    {"test",
     {"test start quick|until-low|duration [SECONDS] [--force]"},
     "start a battery test now, as a schedule starts one",
     "Writes the power bank's action channel for the test type and files the audit record, in one\n"
     "transaction, as batterytestd does for a schedule: status and audit show the start as they\n"
     "show a scheduled one. SECONDS, for duration only and needed there, is seconds or 5m, 2h (at\n"
     "most 24 h). Refused, with nothing written, when the device has no power bank or no action\n"
     "channel for the test, and while the last test started, by hand or by a schedule, runs: for\n"
     "its duration, a quick test for 1 min, a test until low for 1 h; --force starts one anyway.",
     testCommand},
    {"alarm",
     {"alarm list [--json]", "alarm set ALARM [THRESHOLD] [--enable | --disable]",
      "alarm log [--since TIME] [--until TIME] [-n N] [--json] [--follow]"},
     "list the alarms, set a threshold or enable flag, show their log",
     "alarm alone lists, as alarm list does, each alarm with its name (the ALARM of alarm set).\n"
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
     "0), with --json one object a line.",
     alarmCommand},
    {"lcm",
     {"lcm list [--json]", "lcm set [--installed TIME] [--lifetime MONTHS] [--enable | --disable]"},
     "show or set the battery's installation date and lifetime",
     "lcm alone lists, as lcm list does: the installation date, the lifetime, the replacement\n"
     "date cardalarmd computed from both and whether the replacement alarm is enabled; --json\n"
     "prints them as one object, the battery object of status --json.\n"
     "TIME is a local date (YYYY-MM-DD [HH:MM]) or seconds since the epoch; MONTHS from 0 to\n"
     "1200. cardalarmd computes the replacement date from both; --enable and --disable switch\n"
     "the replacement alarm.",
     lcmCommand},
    {"watch",
     {"watch [--json]"},
     "print every change of the store until SIGINT or SIGTERM",
     "Each change on a line after the local time: an alarm raised or cleared by its name\n"
     "(overheat raised), the replacement date as local time, a settings record with the fields\n"
     "that changed (old -> new), any other channel with its old and new value, each new audit\n"
     "record. --json prints one JSON object a line (JSON Lines) with \"event\" naming what\n"
     "happened: alarm, replacement_date, settings, test_started, audit, channel, alarm_flag or\n"
     "device; its schema is cdsctl-watch.schema.json (see JSON in cdsctl(1)).",
     watchCommand},
    {"audit",
     {"audit [--since TIME] [--until TIME] [-n N] [--json] [--follow]"},
     "the audit records, oldest first",
     "Each record in local time with its text, then its syslog facility and severity (by name\n"
     "where they have one), its id in hex and where it came from. --since, --until, -n, --json\n"
     "and --follow as for alarm log.",
     auditCommand},
    {"backup",
     {"backup FILE [--force]"},
     "copy the store to FILE while the daemons run",
     "The copy is one moment of the store, taken while the daemons go on writing: a database of\n"
     "its own (no -wal file beside it), readable by its owner only, written beside FILE and\n"
     "renamed there once complete, so FILE never holds part of a copy. An existing FILE is\n"
     "refused unless --force is given.",
     backupCommand},
    {"restore",
     {"restore FILE"},
     "copy a backup into the running store; the daemons follow",
     "Refuses, with the store unchanged, a FILE over 64 MiB, one that is not a backup of a\n"
     "data store (not a database, missing tables, a newer schema version, or damaged), one\n"
     "whose schema holds a trigger, view, index or table that a store has not, and one with a\n"
     "row the store cannot hold. The store keeps its own schema and takes the backup's\n"
     "devices, channels and settings in one transaction: a crash leaves the store as it was,\n"
     "and cardalarmd and batterytestd reload their settings and write their channels anew.\n"
     "The alarm log and the audit trail stay the store's, so cardnotifyd sends nothing again;\n"
     "an alarm whose state the restore changes is logged, and sent, as a new event.\n"
     "Copying a backup over the store file (cp backup.db store.db) is not a restore: the\n"
     "running processes keep reading the old store through its write-ahead log, or the store\n"
     "is damaged.",
     restoreCommand},
    {"metrics",
     {"metrics [--write FILE [--follow]]"},
     "the card's state in the Prometheus text format",
     "For node_exporter's textfile collector: each alarm's enable flag and state (label alarm),\n"
     "the four measures with their thresholds in seconds, degrees Celsius and ratios from 0 to\n"
     "1, the battery's installation and replacement dates, the last started test's time and\n"
     "type, the next scheduled start, the alarm events recorded so far, and whether the alarm\n"
     "states are fresh. Times are seconds since the epoch. A value that is not known is left\n"
     "out. A store that cannot be read gives powercard_up 0 alone, the reason on standard\n"
     "error and exit status 1. cdsctl(1) lists every metric.\n"
     "--write replaces FILE in one step (through a new FILE.tmp.XXXXXXXX, removed on failure;\n"
     "exit status 1 when it cannot be written, the old file left). --follow keeps it current\n"
     "until SIGINT or SIGTERM: at once when an alarm state, enable flag, threshold, schedule,\n"
     "start or the freshness changes, the measures at most every 15 s, at least once a minute;\n"
     "a failure is told when it starts and when it ends, and tried again every 15 s.",
     metricsCommand},
    {"help", {"help [COMMAND]"}, "this text, or a command's help", "", helpCommand},
    {"__complete",
     {"__complete WORD..."},
     "candidates for the shell completion",
     "",
     completeCommand,
     true},
};

// Help fits a terminal of this many columns.
constexpr std::size_t kHelpWidth = 80;
// Where a synopsis line goes on: below the command's name.
constexpr std::size_t kSynopsisIndent = 18;

std::string synopsis(const std::string& line) {
    return "cdsctl [--store PATH] " + line;
}

// Columns a terminal gives `text`: UTF-8 continuation bytes take none ("°C").
std::size_t displayWidth(const std::string& text) {
    std::size_t width = 0;
    for (const char c : text) {
        width += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return width;
}

// `words` joined by blanks into lines of at most kHelpWidth columns (a longer word alone on its
// line), the first line starting after `first` and the others with `indent` blanks.
std::string fill(const std::vector<std::string>& words, const std::string& first,
                 std::size_t indent) {
    std::string text = first;
    std::size_t column = displayWidth(first);
    bool lineEmpty = true;
    for (const auto& word : words) {
        const std::size_t width = displayWidth(word);
        if (!lineEmpty && column + 1 + width > kHelpWidth) {
            text += "\n" + std::string(indent, ' ');
            column = indent;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            text += ' ';
            ++column;
        }
        text += word;
        column += width;
        lineEmpty = false;
    }
    return text + "\n";
}

// The words of a synopsis line; a bracketed group ("[--type quick|until-low]") is one word.
std::vector<std::string> synopsisWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    int depth = 0;
    for (const char c : line) {
        if (c == ' ' && depth == 0) {
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
            continue;
        }
        depth += c == '[' ? 1 : c == ']' ? -1 : 0;
        word += c;
    }
    if (!word.empty()) {
        words.push_back(word);
    }
    return words;
}

std::vector<std::string> blankSplit(const std::string& text) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (end > at) {
            words.push_back(text.substr(at, end - at));
        }
        at = end + 1;
    }
    return words;
}

// The details refilled to kHelpWidth columns. A line that starts with "--" starts a paragraph
// (an option's sentence); a line that starts with a blank is an example, kept as it is and
// ending the paragraph before it.
std::string fillDetails(const std::string& details) {
    std::string text;
    std::vector<std::string> paragraph;
    const auto flush = [&] {
        if (!paragraph.empty()) {
            text += fill(paragraph, "", 0);
        }
        paragraph.clear();
    };
    std::size_t at = 0;
    while (at <= details.size()) {
        const std::size_t end = std::min(details.find('\n', at), details.size());
        const std::string line = details.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line.rfind(' ', 0) == 0) {
            flush();
            text += line + "\n";
            continue;
        }
        if (line.rfind("--", 0) == 0) {
            flush();
        }
        for (auto& word : blankSplit(line)) {
            paragraph.push_back(std::move(word));
        }
    }
    flush();
    return text;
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

void unknownCommand(const std::string& name) {
    std::vector<std::string> names;
    for (const auto& command : kCommands) {
        if (!command.hidden) {
            names.push_back(command.name);
        }
    }
    const auto nearest = nearestNames(name, names);
    throw UnknownCommandError("unknown command " + quoteInput(name) +
                              (nearest.empty()
                                   ? "; cdsctl --help lists the commands"
                                   : "; did you mean " + joinAlternatives(nearest) + "?"));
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
        text += fill(blankSplit(command.summary), "  " + name, 14);
    }
    text += "\n"
            "REF is DEVICE:CHANNEL; DEVICE is a numeric device id, optionally followed by\n"
            "/-separated child device names:\n"
            "  20/Environment:PowerDistribution.Measure.Temperature\n"
            "\n"
            "--store PATH selects the store (default: $CDS_STORE, else the card's store);\n"
            "only seed creates a store. cdsctl help COMMAND (or COMMAND --help) tells more.\n"
            "Exit status: 0 success, 1 refused or failed (a missing store, device, channel or\n"
            "record, invalid input, a record that changed since version N), 2 usage error.\n";
    return text;
}

std::string commandHelp(const CommandInfo& command) {
    std::string text;
    for (std::size_t i = 0; i < command.usage.size(); ++i) {
        text += fill(synopsisWords(synopsis(command.usage[i])), i == 0 ? "usage: " : "       ",
                     kSynopsisIndent);
    }
    text += "\n" + fill(blankSplit(command.summary + "."), "", 0);
    if (!command.details.empty()) {
        text += "\n" + fillDetails(command.details);
    }
    return text;
}

} // namespace cdsctl
