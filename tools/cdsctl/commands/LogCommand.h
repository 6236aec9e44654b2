#pragma once

#include "cardforms/JsonVocabulary.h"
#include "cdsctl/Forms.h"
#include "cdsctl/commands/CommandLine.h"
#include "cdsctl/store/StoreSession.h"

#include "cdsapi/WakeLoop.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace cdsctl {

// What `alarm log` and `audit` share: the store keeps a log of numbered, timed entries, printed
// oldest first, chosen by --since, --until and -n, as lines or with --json as an array, and with
// --follow the new ones as they come until SIGINT or SIGTERM.

// Which entries a reader asked for: those from `since` to `until` (seconds since the epoch, both
// included), the last `last` of them.
struct LogFilter {
    std::optional<std::int64_t> since;
    std::optional<std::int64_t> until;
    std::optional<std::size_t> last;
};

// The options of a log command, for CommandLine.
inline const std::set<std::string> kLogFlags = {"--json", "--follow"};
inline const std::set<std::string> kLogValueOptions = {"--since", "--until", "-n"};

// The filter of --since, --until and -n; InputError for a TIME or N that does not read,
// UsageError for --until with --follow.
LogFilter logFilterOf(const CommandLine& line);

// The entries (each with a seq and a time) that pass `filter`, oldest first. Times are compared
// entry by entry: a clock set back leaves the log in the order of its numbers, not of its times.
template <typename Entry>
std::vector<Entry> selectEntries(std::vector<Entry> entries, const LogFilter& filter) {
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&filter](const Entry& entry) {
                                     return (filter.since && entry.time < *filter.since) ||
                                            (filter.until && entry.time > *filter.until);
                                 }),
                  entries.end());
    if (filter.last && entries.size() > *filter.last) {
        entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(*filter.last));
    }
    return entries;
}

// What a follower of a log reads at once: the entries after those it read before, oldest first,
// and whether more are there already (a batch did not hold them all).
template <typename Entry>
struct LogBatch {
    std::vector<Entry> entries;
    bool more = false;
};

// One of the store's logs as its command prints it.
template <typename Entry>
struct LogSource {
    // "the alarm log": said on standard error when following starts.
    std::string name;
    // Watches the log through the loop, then reads it from its start: each call of the function
    // it returns gives the next batch.
    std::function<std::function<LogBatch<Entry>()>(cdsapi::StoreAdmin&, cdsapi::WakeLoop&)> follow;
    // The entries numbered after `afterSeq`, oldest first.
    std::function<std::vector<Entry>(cdsapi::StoreAdmin&, std::int64_t afterSeq)> read;
    // Each entry as one line of text, and as one JSON object.
    std::function<std::vector<std::string>(cdsapi::StoreAdmin&, const std::vector<Entry>&)> text;
    std::function<std::vector<nlohmann::ordered_json>(cdsapi::StoreAdmin&,
                                                      const std::vector<Entry>&)>
        json;
};

// The entries as lines, one JSON object a line with `json`.
template <typename Entry>
void printLogLines(cdsapi::StoreAdmin& store, const LogSource<Entry>& source,
                   const std::vector<Entry>& entries, bool json) {
    if (entries.empty()) {
        return;
    }
    if (json) {
        for (const auto& object : source.json(store, entries)) {
            std::cout << jsonLine(object) << '\n';
        }
    } else {
        for (const auto& line : source.text(store, entries)) {
            std::cout << line << '\n';
        }
    }
    std::cout.flush();
}

// Every entry that a follower's `next` has now, in as many batches as it takes.
template <typename Entry>
std::vector<Entry> readAvailable(const std::function<LogBatch<Entry>()>& next) {
    std::vector<Entry> entries;
    LogBatch<Entry> batch;
    do {
        batch = next();
        entries.insert(entries.end(), std::make_move_iterator(batch.entries.begin()),
                       std::make_move_iterator(batch.entries.end()));
    } while (batch.more);
    return entries;
}

template <typename Entry>
int followLog(StoreSession& session, const LogSource<Entry>& source, const LogFilter& filter,
              bool json) {
    // Before the store, whose threads inherit the signal mask.
    cdsapi::WakeLoop loop({}, kFollowSetUpFailure);
    cdsapi::StoreAdmin store(session.path());
    // Watches first, then reads: an entry committed between the two is read after the first wake.
    const std::function<LogBatch<Entry>()> next = source.follow(store, loop);
    printLogLines(store, source, selectEntries(readAvailable(next), filter), json);
    std::cerr << "following " << source.name << " of " << store.path() << std::endl;
    const LogFilter since{filter.since, std::nullopt, std::nullopt};
    while (loop.wait(std::nullopt) != cdsapi::WakeLoop::Wake::Stop) {
        printLogLines(store, source, selectEntries(readAvailable(next), since), json);
    }
    return 0;
}

// The whole command: its options after the command's name in `args`; returns the exit status.
template <typename Entry>
int logCommand(StoreSession& session, const std::vector<std::string>& args,
               const LogSource<Entry>& source) {
    const CommandLine line(args, kLogFlags, kLogValueOptions);
    line.expectPositional(0, 0);
    const LogFilter filter = logFilterOf(line);
    const bool json = line.has("--json");
    if (line.has("--follow")) {
        session.requireStore();
        return followLog(session, source, filter, json);
    }
    auto& store = session.existingAdmin();
    const auto entries = selectEntries(source.read(store, 0), filter);
    if (json) {
        auto array = nlohmann::ordered_json::array();
        for (auto& object : source.json(store, entries)) {
            array.push_back(std::move(object));
        }
        std::cout << jsonDocument(array) << '\n';
        return 0;
    }
    for (const auto& text : source.text(store, entries)) {
        std::cout << text << '\n';
    }
    return 0;
}

} // namespace cdsctl
