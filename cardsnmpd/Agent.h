#pragma once

#include "cardsnmpd/AlarmTraps.h"
#include "cardsnmpd/MibView.h"
#include "cardsnmpd/Snapshot.h"
#include "orx/common/FaultHistory.h"

#include "cdsapi/StoreAdmin.h"
#include "cdsapi/WakeLoop.h"

#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace cardsnmpd {

// How often the subagent pings snmpd, and tries again to reach it while it is away: without a
// ping interval net-snmp connects once and never again.
inline constexpr int kPingIntervalSeconds = 5;

// cardsnmpd on net-snmp's agent library, in one thread: an AgentX subagent of the snmpd at
// `agentxSocket` that registers upsMIB, answers each request from one snapshot of the store (a
// cache handler loads it once per request; the handler only formats), and sends a trap for each
// raise and clear of the alarm log. Stops on SIGINT or SIGTERM. The library keeps global state:
// one Agent per process.
class Agent {
public:
    // `loop`, made before `store`, is taken into net-snmp's select; it follows the alarm log from
    // here on.
    Agent(cdsapi::StoreAdmin& store, cdsapi::WakeLoop& loop, std::string agentxSocket,
          std::ostream& out, std::ostream& err);
    ~Agent();
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;

    // Serves until a stop is asked.
    void run();

    // net-snmp's hooks (C callbacks) call these.
    int loadSnapshot();
    void freeSnapshot();
    const std::optional<MibView>& view() const { return mView; }
    void onConnection(bool connected);
    void onSignal();
    void onStoreChange();
    void followAlarms();
    void retryAlarms();

private:
    void send(const AlarmTrap& trap);
    // Tells each object left out when it starts to be and when it is served again.
    void tellLeftOut(const LeftOut& leftOut);

    cdsapi::StoreAdmin& mStore;
    cdsapi::WakeLoop& mLoop;
    std::string mSocket;
    std::ostream& mOut;
    std::ostream& mErr;
    SnapshotReader mReader;
    std::optional<MibView> mView;
    std::optional<AlarmFollower> mFollower;
    orx::common::FaultHistory mReadFault;
    orx::common::FaultHistory mFollowFault;
    std::map<std::string, orx::common::FaultHistory> mLeftOut; // by instance name
    bool mRetryArmed = false;
    bool mConnected = false;
    bool mEverConnected = false;
    bool mStop = false;
};

} // namespace cardsnmpd
