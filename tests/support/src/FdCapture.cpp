#include "testsupport/FdCapture.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace testsupport {

FdCapture::FdCapture(int fd) : mFd(fd), mSaved(-1) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const char* base = std::getenv("TMPDIR"); // NOLINT(concurrency-mt-unsafe): nobody sets it
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/capture-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int file = mkstemp(buffer.data());
    if (file < 0) {
        throw std::runtime_error("cannot create a capture file");
    }
    mPath = buffer.data();
    mSaved = dup(fd);
    dup2(file, fd);
    close(file);
}

FdCapture::~FdCapture() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    dup2(mSaved, mFd);
    close(mSaved);
    unlink(mPath.c_str());
}

std::string FdCapture::text() const {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::ifstream in(mPath);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

} // namespace testsupport
