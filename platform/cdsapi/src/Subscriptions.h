#pragma once

#include "Listener.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cdsapi {

// The settings subscriptions of one accessor. Each remembers the version of its record that it
// last saw; the notification thread calls back when the stored version has moved past it.
// The accessor's own writes move the versions its subscriptions saw along with them, so they
// do not come back as notifications -- unless another client's change was still undelivered,
// which is then delivered (together with the own write) as usual.
class Subscriptions : public Listener {
public:
    using Callback = std::function<void(const std::string&)>;

    Subscriptions(std::string storePath, std::string clientName);

    // Adds a subscription that has seen `version` of `key`. The caller holds the connection
    // lock across reading the version and this call, so no own write falls between.
    void add(const std::string& key, Callback callback, std::int64_t version);
    // Inside the transaction of an own write of `key` from `before` to `after`, before COMMIT.
    void ownWrite(const std::string& key, std::int64_t before, std::int64_t after);
    // Undoes ownWrite() when the COMMIT failed.
    void ownWriteFailed(const std::string& key, std::int64_t before, std::int64_t after);

    void onStoreChanged(StoreReader& reader, bool dataChanged) override;

protected:
    std::vector<std::shared_ptr<const void>> takeCallbacks() override;

private:
    struct Entry {
        std::string key;
        std::shared_ptr<const Callback> callback;
        std::int64_t seen = 0;
    };

    std::vector<Entry> mEntries;
};

} // namespace cdsapi
