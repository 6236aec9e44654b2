#pragma once

#include "cdsapi/InBandAccessor.h"
#include "cdsapi/JointWrite.h"
#include "cdsapi/OobAccessor.h"

#include <functional>
#include <memory>
#include <string>

namespace cdsapi {

// One client connection to the data store with its in-band and out-of-band accessors.
// Cheap to create and destroy: the accessors of a process share one connection per store, which
// stays open while any of them lives. Safe to use from several threads at once.
//
// Subscription callbacks run on the one notification thread of the process, one at a time for
// all accessors (a slow callback delays the others). Once the destructor returns, none of this
// accessor's callbacks is running or will run: called from another thread, the destructor waits
// for a running callback to end (so it must not be called while holding a lock that the
// callback takes). Called on the notification thread -- from inside a callback, its own or
// another accessor's -- it does not wait, which would deadlock; no callback of the accessor
// starts after it.
class CdsAccessor {
public:
    // `clientName` names the client in diagnostics; `persistent` is accepted for compatibility.
    CdsAccessor(const std::string& clientName, bool persistent);
    // Opens the store at `storePath` instead of the default one.
    CdsAccessor(const std::string& clientName, bool persistent, const std::string& storePath);
    // Closes first (see close()).
    virtual ~CdsAccessor();
    CdsAccessor(const CdsAccessor&) = delete;
    CdsAccessor& operator=(const CdsAccessor&) = delete;

    // Ends this accessor's change notifications: no callback starts afterwards, and one that is
    // running has returned when close() does. Reads and writes still work. Idempotent; an owner
    // whose callbacks use its other members calls it first in its own destructor.
    void close();

    // Runs `body` inside one write transaction and commits what it wrote when it returns true:
    // every write of the body reaches the store, or (when it returns false, throws, or the commit
    // fails) none does, whatever happens to the process meanwhile. The commit is on disk when
    // this returns true. `context` names the work in errors. The body must not call this
    // process's other accessors of the store, which wait for this transaction; its own settings
    // writes do not come back to this accessor's subscriptions.
    bool writeTogether(const std::string& context, const std::function<bool(JointWrite&)>& body);

    virtual InBandAccessor& inBand();
    virtual OobAccessor& oob();

    const std::string& clientName() const { return mClientName; }

private:
    std::string mClientName;
    std::shared_ptr<Connection> mConnection;
    std::shared_ptr<Subscriptions> mSubscriptions;
    std::unique_ptr<InBandAccessor> mInBand;
    std::unique_ptr<OobAccessor> mOob;
};

} // namespace cdsapi
