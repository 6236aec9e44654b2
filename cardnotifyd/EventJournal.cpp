#include "cardnotifyd/EventJournal.h"

#include "orx/common/FaultHistory.h"

#include <sys/uio.h>
#include <systemd/sd-journal.h>

#include <iostream>
#include <system_error>

namespace cardnotifyd {
namespace {

// syslog's priorities, as the journal reads them.
constexpr int kWarning = 4;
constexpr int kNotice = 5;

} // namespace

std::vector<std::string> journalFields(const Notification& notification) {
    std::vector<std::string> fields = {
        std::string("MESSAGE_ID=") + kEventMessageId,
        "MESSAGE=" + textOf(notification),
        "PRIORITY=" + std::to_string(notification.state->state == State::Raised ||
                                             notification.state->state == State::Stale
                                         ? kWarning
                                         : kNotice),
    };
    // The command's variables but PATH, TEXT (MESSAGE) and TIME (the entry has its own time).
    for (const auto& variable : environmentOf(notification)) {
        const std::string name = variable.substr(0, variable.find('='));
        if (name == "TIME") {
            fields.push_back("ALARM_" + variable);
        } else if (name != "PATH" && name != "TEXT") {
            fields.push_back(variable);
        }
    }
    return fields;
}

void recordInJournal(const Notification& notification) {
    static orx::common::FaultHistory fault;
    const auto fields = journalFields(notification);
    std::vector<iovec> vectors;
    for (const auto& field : fields) {
        vectors.push_back({const_cast<char*>(field.data()), field.size()});
    }
    const int result = sd_journal_sendv(vectors.data(), static_cast<int>(vectors.size()));
    if (result < 0) {
        if (fault.failed()) {
            std::cerr << "cannot write to the journal: " << std::generic_category().message(-result)
                      << "; further failures are counted, not told" << std::endl;
        }
    } else if (const auto failures = fault.succeeded()) {
        std::cerr << "the journal takes entries again, after " << failures << " failures"
                  << std::endl;
    }
}

} // namespace cardnotifyd
