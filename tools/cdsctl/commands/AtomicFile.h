#pragma once

#include <string>

namespace cdsctl {

// Replaces the file at `path` with `text` in one step, for readers that may look at any moment
// (node_exporter's textfile collector): written first to "<path>.tmp" in the same folder (a
// name the collector does not read, on the same file system), then renamed over `path`. No
// fsync: a page lost to a power cut is written again within a minute. On any failure the
// temporary file is removed, the old file is left as it was, and std::runtime_error says what
// failed. The file is readable by all (mode 0644 before the umask): node_exporter runs as its
// own user.
void replaceFile(const std::string& path, const std::string& text);

} // namespace cdsctl
