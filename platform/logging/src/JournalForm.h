#pragma once

namespace orx::logging::detail {

// Switches the loggers of getLogger, made so far and made from now on, between the journal form
// (priority prefix, no time) and the usual one.
void setJournalForm(bool journal);

} // namespace orx::logging::detail
