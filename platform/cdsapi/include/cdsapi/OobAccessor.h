#pragma once

#include "cdsapi/Types.h"
#include "qz/proto/messages.pb.h"

#include <functional>
#include <memory>
#include <string>

namespace cdsapi {

class Connection;
class Subscriptions;
class Transaction;

// Out-of-band settings records: one serialized qz::proto::toolkitStruct per key.
class OobAccessor {
public:
    using Callback = std::function<void(const std::string&)>;

    OobAccessor(std::shared_ptr<Connection> connection,
                std::shared_ptr<Subscriptions> subscriptions);
    virtual ~OobAccessor();
    OobAccessor(const OobAccessor&) = delete;
    OobAccessor& operator=(const OobAccessor&) = delete;

    // Changes the record `patch` in place and returns true to have it written, false to leave
    // the record as it is.
    using Patch = std::function<bool(qz::proto::toolkitStruct&)>;

    // A copy of the record; an empty envelope for a key never stored. A record that does not
    // parse, or is larger than kMaxSettingsBytes, throws CdsError.
    qz::proto::toolkitStruct get(const String& key);
    // Stores the whole record in one transaction. A record larger than kMaxSettingsBytes throws
    // CdsError and stores nothing.
    void set(const String& key, const qz::proto::toolkitStruct& value);
    // Read, patch and write as one write transaction: no other writer of any process can commit
    // between the read and the write, so nobody's change is overwritten with an older copy.
    // Returns whether the record was written (false when the patch declined). The patch runs
    // with the store's write lock held: it must be quick and must not call the store.
    bool update(const String& key, const Patch& patch);
    // After every committed change of the record by another client (of this or any other
    // process, or a writer outside the library such as the sqlite3 shell, seen within a few
    // seconds), calls `callback` with the key on the library's notification thread (never inside
    // a set). Several quick changes may come as one call; the last change is never missed. This
    // accessor's own sets do not call its own callbacks, unless another client's change was
    // still undelivered. An exception thrown by the callback is reported on standard error.
    // There is no unsubscribe: destroying the owning CdsAccessor ends the notifications.
    void subscribe(const String& key, Callback callback);

private:
    // With the connection's lock held.
    std::string generation(const std::string& context);
    // Writes the record and commits `transaction`, telling the subscriptions of the own write.
    void write(const std::string& key, const std::string& bytes, Transaction& transaction,
               const std::string& context);

    std::shared_ptr<Connection> mConnection;
    std::shared_ptr<Subscriptions> mSubscriptions;
};

} // namespace cdsapi
