#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace orx::common {

// A 128-bit UUID value.
class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    Uuid() = default; // the nil UUID
    explicit Uuid(const Bytes& bytes) : mBytes(bytes) {}
    // Name-based UUID (SHA-1, version 5) of `name` in the namespace `base`.
    Uuid(const Uuid& base, const std::string& name);

    // A random (version 4) UUID.
    static Uuid random();
    // Parses the 36-character text form; throws std::invalid_argument on anything else.
    static Uuid parse(const std::string& text);

    std::string toString() const; // lower-case 36-character text form
    const Bytes& bytes() const { return mBytes; }
    bool isNil() const;

    bool operator==(const Uuid& other) const { return mBytes == other.mBytes; }
    bool operator!=(const Uuid& other) const { return mBytes != other.mBytes; }

private:
    Bytes mBytes{};
};

} // namespace orx::common
