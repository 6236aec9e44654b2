#pragma once

#include <string>

namespace cdsctl {

// Replaces the file at `path` with `text` in one step, for readers that may look at any moment
// (node_exporter's textfile collector): written first to a file made new beside it,
// "<path>.tmp.XXXXXXXX" with random letters (a name the collector does not read, on the same file
// system; made with O_EXCL, so that nothing another user put there, a link or a FIFO, is ever
// opened), then renamed over `path` (which replaces a link or a FIFO there, never writes through
// it). No fsync: a page lost to a power cut is written again within a minute. On any failure the
// temporary file is removed, the old file is left as it was, and std::runtime_error says what
// failed. A writer killed between the two steps leaves its temporary file, which no later write
// reuses. The file is readable by all (mode 0644 before the umask): node_exporter runs as its own
// user.
void replaceFile(const std::string& path, const std::string& text);

} // namespace cdsctl
