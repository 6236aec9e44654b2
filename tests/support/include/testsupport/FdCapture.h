#pragma once

#include <string>

namespace testsupport {

// Redirects a file descriptor (1 or 2) into a temporary file while it lives; text() flushes the
// C and C++ streams and returns what was written so far. Captures output of every thread.
class FdCapture {
public:
    explicit FdCapture(int fd);
    ~FdCapture();
    FdCapture(const FdCapture&) = delete;
    FdCapture& operator=(const FdCapture&) = delete;

    std::string text() const;

private:
    int mFd;
    int mSaved;
    std::string mPath;
};

} // namespace testsupport
