#pragma once

namespace testsupport {

// Runs the calling test again in a child process with a user and a mount namespace of its own
// (unshare -Urm), where it may mount folders and lower the namespace's own limits without
// touching the machine's. In the test process: runs the child, reports its failures as the
// test's and returns false (the caller returns); skips the test, saying why, where namespaces
// are not available. In the child: returns true, and the caller goes on with the test's body.
//
//     TEST(Suite, Name) {
//         if (!testsupport::inOwnNamespace()) {
//             return;
//         }
//         ... mounts, limits ...
//     }
bool inOwnNamespace();

// Sets a limit of the namespace's own under /proc/sys (as "user/max_inotify_watches"); only in
// the child of inOwnNamespace. Adds a test failure when it cannot be written.
void setNamespaceLimit(const char* name, long value);

} // namespace testsupport
