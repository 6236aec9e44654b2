#pragma once

#include <cstdint>
#include <initializer_list>

namespace cdsapi {

// What a watch of the store (StoreAdmin::watch) follows: its callbacks run after the commits
// that changed one of these, and its process is not woken by the others.
enum class StoreTopic : std::uint8_t {
    Settings,    // any settings record
    Channels,    // channel values and alarm flags
    AlarmEvents, // the alarm event log
    Audit,       // the audit trail
    Devices,     // devices and channels made, a device tree seeded
};

class StoreTopics {
public:
    // Every commit of every writer, those outside the library and of older versions of it too.
    static StoreTopics everything() { return StoreTopics(kEverything); }
    StoreTopics(std::initializer_list<StoreTopic> topics) {
        for (const StoreTopic topic : topics) {
            mBits |= bit(topic);
        }
    }

    bool isEverything() const { return (mBits & kEverything) != 0; }
    bool has(StoreTopic topic) const { return (mBits & bit(topic)) != 0; }
    StoreTopics operator|(StoreTopics other) const { return StoreTopics(mBits | other.mBits); }

private:
    static constexpr std::uint32_t kEverything = 1U << 31;
    explicit StoreTopics(std::uint32_t bits) : mBits(bits) {}
    static std::uint32_t bit(StoreTopic topic) { return 1U << static_cast<unsigned>(topic); }

    std::uint32_t mBits = 0;
};

} // namespace cdsapi
