#include "orx/common/Uuid.h"

#include <uuid/uuid.h>

#include <algorithm>
#include <stdexcept>

namespace orx::common {
namespace {

constexpr std::size_t kTextLength = 36;

} // namespace

Uuid::Uuid(const Uuid& base, const std::string& name) {
    uuid_t ns;
    std::copy(base.mBytes.begin(), base.mBytes.end(), ns);
    uuid_t out;
    uuid_generate_sha1(out, ns, name.data(), name.size());
    std::copy(out, out + sizeof(uuid_t), mBytes.begin());
}

Uuid Uuid::random() {
    uuid_t out;
    uuid_generate_random(out);
    Bytes bytes;
    std::copy(out, out + sizeof(uuid_t), bytes.begin());
    return Uuid(bytes);
}

Uuid Uuid::parse(const std::string& text) {
    // uuid_parse stops at the 36th character: insist on exactly 36.
    uuid_t out;
    if (text.size() != kTextLength || uuid_parse(text.c_str(), out) != 0) {
        throw std::invalid_argument("Uuid: not a UUID: \"" + text + "\"");
    }
    Bytes bytes;
    std::copy(out, out + sizeof(uuid_t), bytes.begin());
    return Uuid(bytes);
}

std::string Uuid::toString() const {
    uuid_t in;
    std::copy(mBytes.begin(), mBytes.end(), in);
    char text[kTextLength + 1];
    uuid_unparse_lower(in, text);
    return std::string(text, kTextLength);
}

bool Uuid::isNil() const {
    return std::all_of(mBytes.begin(), mBytes.end(), [](std::uint8_t b) { return b == 0; });
}

} // namespace orx::common
