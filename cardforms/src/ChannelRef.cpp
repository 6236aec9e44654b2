#include "cardforms/ChannelRef.h"

#include "cardforms/Errors.h"

#include <cerrno>
#include <cstdlib>

namespace cardforms {
namespace {

[[noreturn]] void invalid(const std::string& what, const std::string& text) {
    throw InputError("invalid " + what + " " + quoteInput(text));
}

cdsapi::DeviceId parseId(const std::string& digits, const std::string& text) {
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
        invalid("device (expected a numeric id first)", text);
    }
    errno = 0;
    const unsigned long long id = std::strtoull(digits.c_str(), nullptr, 10);
    // 0 is "no parent" and all bits set is "no such device": neither names a device.
    if (errno == ERANGE || id == 0 || id == cdsapi::kInvalidId) {
        invalid("device id", text);
    }
    return static_cast<cdsapi::DeviceId>(id);
}

} // namespace

std::string DeviceRef::toString() const {
    std::string text = std::to_string(id);
    for (const auto& child : children) {
        text += "/" + child;
    }
    return text;
}

std::string ChannelRef::toString() const {
    return device.toString() + ":" + channel;
}

DeviceRef parseDeviceRef(const std::string& text) {
    DeviceRef ref;
    std::size_t start = 0;
    std::size_t slash = text.find('/');
    ref.id = parseId(text.substr(0, slash), text);
    while (slash != std::string::npos) {
        start = slash + 1;
        slash = text.find('/', start);
        std::string name =
            text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (name.empty()) {
            invalid("device (empty child name)", text);
        }
        if (name.find(':') != std::string::npos) {
            invalid("device (':' in a child name)", text);
        }
        ref.children.push_back(std::move(name));
    }
    return ref;
}

ChannelRef parseChannelRef(const std::string& text) {
    // Device names cannot hold ':', so the first one ends the device part; the channel name
    // may hold anything after it.
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        invalid("channel reference (expected DEVICE:CHANNEL)", text);
    }
    ChannelRef ref;
    ref.device = parseDeviceRef(text.substr(0, colon));
    ref.channel = text.substr(colon + 1);
    if (ref.channel.empty()) {
        invalid("channel reference (empty channel name)", text);
    }
    return ref;
}

} // namespace cardforms
