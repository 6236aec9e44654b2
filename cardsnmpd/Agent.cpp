#include "cardsnmpd/Agent.h"

// net-snmp's headers must come in this order.
// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
#include <net-snmp/agent/agent_callbacks.h>
// clang-format on

#include <cstring>
#include <ctime>
#include <ostream>
#include <vector>

namespace cardsnmpd {
namespace {

// The name that net-snmp knows the program by (its logs, its shutdown).
constexpr const char* kAppName = "cardsnmpd";

// How long a failed read of the alarm log waits before trying again when no change wakes it.
constexpr int kFollowRetrySeconds = 5;

std::vector<oid> toNetsnmp(const Oid& from) {
    return std::vector<oid>(from.begin(), from.end());
}

Oid fromNetsnmp(const oid* name, std::size_t length) {
    return Oid(name, name + length);
}

void setValue(netsnmp_variable_list* var, const MibValue& value) {
    switch (value.type) {
    case MibValue::Integer:
        snmp_set_var_typed_integer(var, ASN_INTEGER, static_cast<long>(value.number));
        break;
    case MibValue::Gauge32:
    case MibValue::TimeTicks: {
        // The library keeps unsigned types as u_long; a long would wrap above 2^31 on 32 bits.
        const u_long number = static_cast<u_long>(value.number);
        snmp_set_var_typed_value(var, value.type == MibValue::Gauge32 ? ASN_GAUGE : ASN_TIMETICKS,
                                 reinterpret_cast<const u_char*>(&number), sizeof number);
        break;
    }
    case MibValue::ObjectId: {
        const auto name = toNetsnmp(value.oid);
        snmp_set_var_typed_value(var, ASN_OBJECT_ID, reinterpret_cast<const u_char*>(name.data()),
                                 name.size() * sizeof(oid));
        break;
    }
    }
}

void addVariable(netsnmp_variable_list** vars, const Oid& name, const MibValue& value) {
    const auto at = toNetsnmp(name);
    netsnmp_variable_list* var =
        snmp_varlist_add_variable(vars, at.data(), at.size(), ASN_NULL, nullptr, 0);
    if (var != nullptr) {
        setValue(var, value);
    }
}

// The handler: answers from the request's snapshot, which the cache handler before it loaded.
// Only reads are registered (HANDLER_CAN_RONLY): the library answers a set with notWritable.
int handleRequests(netsnmp_mib_handler* handler, netsnmp_handler_registration*,
                   netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests) {
    const auto& view = static_cast<Agent*>(handler->myvoid)->view();
    for (netsnmp_request_info* request = requests; request != nullptr; request = request->next) {
        if (request->processed) {
            continue;
        }
        if (!view) {
            netsnmp_set_request_error(reqinfo, request, SNMP_ERR_GENERR);
            continue;
        }
        netsnmp_variable_list* var = request->requestvb;
        const Oid asked = fromNetsnmp(var->name, var->name_length);
        if (reqinfo->mode == MODE_GET) {
            const GetAnswer answer = get(*view, asked);
            if (const auto* value = std::get_if<MibValue>(&answer)) {
                setValue(var, *value);
            } else {
                netsnmp_set_request_error(reqinfo, request,
                                          std::get<Missing>(answer) == Missing::NoSuchInstance
                                              ? SNMP_NOSUCHINSTANCE
                                              : SNMP_NOSUCHOBJECT);
            }
        } else if (reqinfo->mode == MODE_GETNEXT) {
            // Nothing after it: left unanswered, the agent goes on to the next subtree.
            if (const auto* found = next(*view, asked, request->inclusive != 0)) {
                const auto name = toNetsnmp(found->first);
                snmp_set_var_objid(var, name.data(), name.size());
                setValue(var, found->second);
            }
        } else {
            netsnmp_set_request_error(reqinfo, request, SNMP_ERR_GENERR);
        }
    }
    return SNMP_ERR_NOERROR;
}

int loadHook(netsnmp_cache*, void* magic) {
    return static_cast<Agent*>(magic)->loadSnapshot();
}

void freeHook(netsnmp_cache*, void* magic) {
    static_cast<Agent*>(magic)->freeSnapshot();
}

int connectionHook(int, int minorId, void*, void* clientArg) {
    static_cast<Agent*>(clientArg)->onConnection(minorId == SNMPD_CALLBACK_INDEX_START);
    return 0;
}

void signalHook(int, void* data) {
    static_cast<Agent*>(data)->onSignal();
}

void changeHook(int, void* data) {
    static_cast<Agent*>(data)->onStoreChange();
}

void retryHook(unsigned int, void* data) {
    static_cast<Agent*>(data)->retryAlarms();
}

// The library's own messages, to standard error; its informational ones (connected, disconnected)
// are left out: onConnection() says the same once per change.
void logToStderr() {
    if (netsnmp_log_handler* handler =
            netsnmp_register_loghandler(NETSNMP_LOGHANDLER_STDERR, LOG_NOTICE)) {
        handler->token = strdup("stderr");
    }
}

} // namespace

Agent::Agent(cdsapi::StoreAdmin& store, cdsapi::WakeLoop& loop, std::string agentxSocket,
             std::ostream& out, std::ostream& err)
    : mStore(store), mLoop(loop), mSocket(std::move(agentxSocket)), mOut(out), mErr(err),
      mReader(store) {
    // Traps are for the events after this point.
    mFollower.emplace(mStore, mLoop);

    // The subagent role first, then logging, the agent, our registration and init_snmp last.
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 1);
    netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_X_SOCKET, mSocket.c_str());
    netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_AGENTX_PING_INTERVAL,
                       kPingIntervalSeconds);
    // Every failed attempt while snmpd is away would be told: onConnection() tells the change.
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_NO_CONNECTION_WARNINGS, 1);
    // The command line is the whole configuration, and nothing is written: no configuration
    // files read, no persistent state loaded or saved (a read-only system is fine).
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    logToStderr();
    init_agent(kAppName);

    const auto root = toNetsnmp(upsMib());
    netsnmp_handler_registration* registration = netsnmp_create_handler_registration(
        kAppName, handleRequests, root.data(), root.size(), HANDLER_CAN_RONLY);
    registration->handler->myvoid = this;
    // Timeout 0: a fresh snapshot for every request, read once however many objects it asks.
    netsnmp_cache* cache =
        netsnmp_cache_create(0, loadHook, freeHook, root.data(), static_cast<int>(root.size()));
    cache->magic = this;
    netsnmp_inject_handler(registration, netsnmp_cache_handler_get(cache));
    netsnmp_register_handler(registration);

    snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_INDEX_START, connectionHook,
                           this);
    snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_INDEX_STOP, connectionHook,
                           this);
    register_readfd(mLoop.signalFd(), signalHook, this);
    register_readfd(mLoop.changeFd(), changeHook, this);

    init_snmp(kAppName);
    if (!mConnected) {
        mErr << "snmpd does not answer at " << mSocket << ": trying again every "
             << kPingIntervalSeconds << " s" << std::endl;
    }
    mOut << "serving the UPS MIB (1.3.6.1.2.1.33) to snmpd at " << mSocket << std::endl;
}

Agent::~Agent() {
    unregister_readfd(mLoop.signalFd());
    unregister_readfd(mLoop.changeFd());
    // The library frees the argument of every callback still registered at its shutdown.
    for (const int minor : {SNMPD_CALLBACK_INDEX_START, SNMPD_CALLBACK_INDEX_STOP}) {
        snmp_unregister_callback(SNMP_CALLBACK_APPLICATION, minor, connectionHook, this, 1);
    }
    mStop = true; // the shutdown's own disconnection is no fault to tell
    snmp_shutdown(kAppName);
    shutdown_agent();
}

void Agent::run() {
    while (!mStop) {
        agent_check_and_process(1);
    }
}

int Agent::loadSnapshot() {
    try {
        LeftOut leftOut;
        mView = viewOf(mReader.read(std::time(nullptr)),
                       static_cast<std::uint32_t>(netsnmp_get_agent_uptime()), &leftOut);
        tellLeftOut(leftOut);
        if (const auto failures = mReadFault.succeeded()) {
            mOut << "the store is readable again (" << failures << " requests answered genErr)"
                 << std::endl;
        }
        return 0;
    } catch (const std::exception& error) {
        mView.reset();
        if (mReadFault.failed()) {
            mErr << "cannot read the store, answering genErr until it can be: " << error.what()
                 << std::endl;
        }
        return -1;
    }
}

void Agent::tellLeftOut(const LeftOut& leftOut) {
    for (const auto& [name, why] : leftOut) {
        if (mLeftOut[name].failed()) {
            mErr << name << " left out: its value " << why << std::endl;
        }
    }
    for (auto it = mLeftOut.begin(); it != mLeftOut.end();) {
        if (leftOut.count(it->first) != 0) {
            ++it;
            continue;
        }
        mOut << it->first << " is served again (left out of " << it->second.succeeded()
             << " requests)" << std::endl;
        it = mLeftOut.erase(it);
    }
}

void Agent::freeSnapshot() {
    mView.reset();
}

void Agent::onConnection(bool connected) {
    if (mStop || connected == mConnected) {
        return;
    }
    mConnected = connected;
    if (connected) {
        mOut << (mEverConnected ? "snmpd is back at " : "connected to snmpd at ") << mSocket
             << std::endl;
        mEverConnected = true;
    } else {
        mErr << "lost snmpd at " << mSocket << ": trying again every " << kPingIntervalSeconds
             << " s; traps are not sent meanwhile" << std::endl;
    }
}

void Agent::onSignal() {
    mLoop.readSignals(); // only SIGINT and SIGTERM come through it
    if (mLoop.stopAsked()) {
        mStop = true;
    }
}

void Agent::onStoreChange() {
    mLoop.readChange();
    if (mLoop.takeChange()) {
        followAlarms();
    }
}

void Agent::retryAlarms() {
    mRetryArmed = false;
    followAlarms();
}

void Agent::followAlarms() {
    std::vector<AlarmTrap> traps;
    try {
        traps = mFollower->next();
        if (const auto failures = mFollowFault.succeeded()) {
            mOut << "the alarm log is readable again (" << failures << " failed reads)"
                 << std::endl;
        }
    } catch (const std::exception& error) {
        if (mFollowFault.failed()) {
            mErr << "cannot read the alarm log, trying again every " << kFollowRetrySeconds
                 << " s: " << error.what() << std::endl;
        }
        if (!mRetryArmed) {
            snmp_alarm_register(kFollowRetrySeconds, 0, retryHook, this);
            mRetryArmed = true;
        }
        return;
    }
    for (const auto& trap : traps) {
        send(trap);
    }
}

void Agent::send(const AlarmTrap& trap) {
    if (!mConnected) {
        // While snmpd is away the library has no session to send on: told once, not kept.
        mErr << trap.trapName() << " for " << trap.alarm << " (alarm event " << trap.seq
             << ") not sent: snmpd is away" << std::endl;
        return;
    }
    static const Oid kSnmpTrapOid = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};
    netsnmp_variable_list* vars = nullptr;
    addVariable(&vars, kSnmpTrapOid, {MibValue::ObjectId, 0, trap.trapOid});
    addVariable(&vars, trap.idOid, {MibValue::Integer, trap.alarmId, {}});
    addVariable(&vars, trap.descrOid, {MibValue::ObjectId, 0, trap.wellKnown});
    send_v2trap(vars);
    snmp_free_varbind(vars);
    mOut << trap.trapName() << " sent for " << trap.alarm << " (alarm event " << trap.seq << ")"
         << std::endl;
}

} // namespace cardsnmpd
