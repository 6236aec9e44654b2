#pragma once

#include "cdsapi/Types.h"
#include "qz/proto/messages.pb.h"

#include <functional>
#include <memory>
#include <string>

namespace cdsapi {

class Connection;
class Subscriptions;

// Out-of-band settings records: one serialized qz::proto::toolkitStruct per key.
class OobAccessor {
public:
    using Callback = std::function<void(const std::string&)>;

    OobAccessor(std::shared_ptr<Connection> connection,
                std::shared_ptr<Subscriptions> subscriptions);
    virtual ~OobAccessor();
    OobAccessor(const OobAccessor&) = delete;
    OobAccessor& operator=(const OobAccessor&) = delete;

    // A copy of the record; an empty envelope for a key never stored. A record that does not
    // parse throws CdsError.
    qz::proto::toolkitStruct get(const String& key);
    // Stores the whole record in one transaction.
    void set(const String& key, const qz::proto::toolkitStruct& value);
    // After every committed change of the record by another client (of this or any other
    // process, or a writer outside the library such as the sqlite3 shell, seen within a few
    // seconds), calls `callback` with the key on the library's notification thread (never inside
    // a set). Several quick changes may come as one call; the last change is never missed. This
    // accessor's own sets do not call its own callbacks, unless another client's change was
    // still undelivered. An exception thrown by the callback is reported on standard error.
    // There is no unsubscribe: destroying the owning CdsAccessor ends the notifications.
    void subscribe(const String& key, Callback callback);

private:
    std::shared_ptr<Connection> mConnection;
    std::shared_ptr<Subscriptions> mSubscriptions;
};

} // namespace cdsapi
