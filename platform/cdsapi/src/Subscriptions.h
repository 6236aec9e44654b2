#pragma once

#include "Listener.h"
#include "StoreFiles.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cdsapi {

// The settings subscriptions of one accessor. Each remembers the version of its record that it
// last saw, the store's generation and the file it read them from; the notification thread calls
// back when one of them differs from what is stored now (in any direction: a restored backup moves
// versions back; a store renamed over this one may hold the same version and generation), and
// calls every subscription back when the store file was replaced.
// The accessor's own writes move the versions its subscriptions saw along with them, so they
// do not come back as notifications -- unless another client's change was still undelivered,
// which is then delivered (together with the own write) as usual.
class Subscriptions : public Listener {
public:
    using Callback = std::function<void(const std::string&)>;

    Subscriptions(std::string storePath, std::string clientName);

    // Adds a subscription that has seen `version` of `key` in the store of `generation`, read
    // from the store file `file`. The caller holds the connection lock across reading them and
    // this call, so no own write falls between.
    void add(const std::string& key, Callback callback, std::int64_t version,
             std::string generation, std::optional<FileIdentity> file);
    // Inside the transaction of an own write of `key` from `before` to `after`, before COMMIT.
    void ownWrite(const std::string& key, std::int64_t before, std::int64_t after);
    // Undoes ownWrite() when the COMMIT failed.
    void ownWriteFailed(const std::string& key, std::int64_t before, std::int64_t after);

    void onStoreChanged(StoreReader& reader, bool dataChanged, bool replaced) override;
    // The records subscribed.
    std::vector<std::string> topics() override;

protected:
    std::vector<std::shared_ptr<const void>> takeCallbacks() override;

private:
    struct Entry {
        std::string key;
        std::shared_ptr<const Callback> callback;
        std::int64_t seen = 0;
        std::string generation;
        // The store file that `seen` and `generation` were read from, when known.
        std::optional<FileIdentity> file;
        // The versions before our own writes that the thread has not seen past yet: a read
        // that began before one of them committed still sees one of these.
        std::vector<std::int64_t> ownBefore;
    };

    std::vector<Entry> mEntries;
    // A replacement not told yet: the store could not be read when it was seen.
    bool mReplacedPending = false;
    // A failure to read the versions, told once while it lasts.
    std::size_t mReadFailures = 0;
};

} // namespace cdsapi
