#include "orx/common/service/ProcessAttrs.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <sys/prctl.h>
#include <system_error>

namespace orx::common::service {
namespace {

// The kernel keeps 15 characters of a thread name (16 with the terminating zero).
constexpr std::size_t kMaxProcessName = 15;

std::mutex identityMutex;
std::string identity;

} // namespace

void setProcessAttributes(const ProcessAttrs& attrs, const std::string& parent) {
    (void)parent; // no supervising service is contacted on this card
    if (attrs.name.empty()) {
        throw std::runtime_error("setProcessAttributes: the process name is empty");
    }
    if (attrs.name.find('\0') != std::string::npos) {
        throw std::runtime_error("setProcessAttributes: the process name contains a zero byte");
    }
    const std::string name = attrs.name.substr(0, kMaxProcessName);
    if (prctl(PR_SET_NAME, name.c_str(), 0, 0, 0) != 0) {
        throw std::runtime_error("setProcessAttributes: cannot set the process name \"" + name +
                                 "\": " + std::generic_category().message(errno));
    }
    std::lock_guard<std::mutex> lock(identityMutex);
    identity = attrs.identity.empty() ? attrs.name : attrs.identity;
}

std::string processIdentity() {
    std::lock_guard<std::mutex> lock(identityMutex);
    return identity;
}

} // namespace orx::common::service
