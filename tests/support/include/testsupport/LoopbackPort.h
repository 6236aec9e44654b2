#pragma once

namespace testsupport {

// A port on 127.0.0.1 that nothing used a moment ago, for a socket of `socketType`
// (SOCK_STREAM, SOCK_DGRAM): bound to port 0, read back and closed. Another process may take it
// before the caller binds it. Throws std::runtime_error when no socket can be bound.
int freeLoopbackPort(int socketType);

} // namespace testsupport
