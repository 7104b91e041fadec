#include "common/decoders/MylapsSdk.h"

#include "common/base/CLogger.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <list>
#include <map>
#include <mutex>

namespace
{
struct SNotification
{
    mdp_handle_t connection;
    mdp_notify_cb callback;
    unsigned int kind;
    std::vector<std::vector<unsigned char> > records;
};

struct SInstance
{
    std::list<SNotification> pending;
};

struct SPassingSubscription
{
    mdp_handle_t connection = 0;
    mdp_notify_cb callback = nullptr;
    bool subscribed = false;
    bool resend = false;
    unsigned long long fromUs = 0;
};

struct SConnection
{
    mdp_handle_t sdk = 0;
    mdp_notify_cb loopCallback = nullptr;
    mdp_notify_cb competitorCallback = nullptr;
    bool loopsSubscribed = false;
    bool competitorsSubscribed = false;
    bool connected = false;
    // Records handed out since the last commit; a list keeps their addresses.
    std::list<std::vector<unsigned char> > loopChanges;
    std::list<std::vector<unsigned char> > competitorChanges;
    SMdpChanges deletions;
};

std::recursive_mutex& Mutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}
std::condition_variable_any& Wakeup()
{
    static std::condition_variable_any wakeup;
    return wakeup;
}

std::map<mdp_handle_t, SInstance> instances;
std::map<mdp_handle_t, SConnection> connections;
std::map<mdp_handle_t, SPassingSubscription> passings;
mdp_handle_t nextHandle = 0;
CMdpSystem* attached = nullptr; // not owned
unsigned int idleWaitUs = 100000;

typedef std::lock_guard<std::recursive_mutex> Hold;

void Call(const std::string& text)
{
    if (attached)
        attached->OnCall(text);
}

std::string Arg(unsigned long long value) { return std::to_string(value); }
std::string Arg(const char* text) { return text ? text : ""; }

SConnection* FindConnection(mdp_handle_t mta)
{
    auto found = connections.find(mta);
    return found == connections.end() ? nullptr : &found->second;
}

SPassingSubscription* FindPassing(mdp_handle_t passing)
{
    auto found = passings.find(passing);
    return found == passings.end() ? nullptr : &found->second;
}

void DropPending(mdp_handle_t connection)
{
    for (auto& instance : instances)
        instance.second.pending.remove_if(
            [connection](const SNotification& n) { return n.connection == connection; });
}

void Disconnect(mdp_handle_t mta, SConnection& connection)
{
    if (connection.connected)
    {
        connection.connected = false;
        if (attached)
            attached->OnDisconnect(mta);
    }
    connection.loopChanges.clear();
    connection.competitorChanges.clear();
    connection.deletions = SMdpChanges();
    DropPending(mta);
}

void ReleaseConnection(mdp_handle_t mta)
{
    SConnection* connection = FindConnection(mta);
    if (!connection)
        return;
    Disconnect(mta, *connection);
    for (auto it = passings.begin(); it != passings.end();)
        it = it->second.connection == mta ? passings.erase(it) : std::next(it);
    connections.erase(mta);
}

mdp_handle_t AllocPassing(mdp_handle_t mta, bool resend, unsigned long long fromUs)
{
    if (!FindConnection(mta))
        return 0;
    if (attached && !attached->OnPassingSubscription(resend, fromUs))
        return 0;
    const mdp_handle_t handle = ++nextHandle;
    SPassingSubscription& subscription = passings[handle];
    subscription.connection = mta;
    subscription.resend = resend;
    subscription.fromUs = fromUs;
    return handle;
}

unsigned char* NewRecord(std::list<std::vector<unsigned char> >& list, unsigned int size)
{
    list.emplace_back(size, 0);
    return list.back().data();
}

void PutKey(unsigned char* record, const char* key)
{
    const size_t n = key ? strnlen(key, 39) : 0;
    std::memcpy(record + 160, key, n);
}
} // namespace

CMdpLock::CMdpLock() { Mutex().lock(); }
CMdpLock::~CMdpLock() { Mutex().unlock(); }

mdp_handle_t mdp_sdk_alloc(const char* applicationName, void*)
{
    Hold hold(Mutex());
    Call("mdp_sdk_alloc(" + Arg(applicationName) + ")");
    const mdp_handle_t handle = ++nextHandle;
    instances[handle];
    return handle;
}

mdp_handle_t mta_handle_alloc(mdp_handle_t sdk, void*)
{
    Hold hold(Mutex());
    Call("mta_handle_alloc(" + Arg(sdk) + ")");
    if (!instances.count(sdk))
        return 0;
    const mdp_handle_t handle = ++nextHandle;
    connections[handle].sdk = sdk;
    return handle;
}

bool mta_notify_competitor(mdp_handle_t mta, mdp_notify_cb callback)
{
    Hold hold(Mutex());
    Call("mta_notify_competitor(" + Arg(mta) + ")");
    SConnection* connection = FindConnection(mta);
    if (!connection)
        return false;
    connection->competitorCallback = callback;
    return true;
}

bool mta_notify_loop(mdp_handle_t mta, mdp_notify_cb callback)
{
    Hold hold(Mutex());
    Call("mta_notify_loop(" + Arg(mta) + ")");
    SConnection* connection = FindConnection(mta);
    if (!connection)
        return false;
    connection->loopCallback = callback;
    return true;
}

bool mta_objectdata_subscribe(mdp_handle_t mta, unsigned int objects)
{
    Hold hold(Mutex());
    Call("mta_objectdata_subscribe(" + Arg(mta) + ", " + Arg(objects) + ")");
    SConnection* connection = FindConnection(mta);
    if (!connection)
        return false;
    if (objects == MDP_OBJECTS_LOOPS)
        connection->loopsSubscribed = true;
    else if (objects == MDP_OBJECTS_COMPETITORS)
        connection->competitorsSubscribed = true;
    else
        return false;
    return true;
}

mdp_handle_t mta_eventdata_handle_alloc_live_with_resend(mdp_handle_t mta, unsigned long long fromUs, void*)
{
    Hold hold(Mutex());
    Call("mta_eventdata_handle_alloc_live_with_resend(" + Arg(mta) + ", " + Arg(fromUs) + ")");
    return AllocPassing(mta, true, fromUs);
}

mdp_handle_t mta_eventdata_handle_alloc_live(mdp_handle_t mta, void*)
{
    Hold hold(Mutex());
    Call("mta_eventdata_handle_alloc_live(" + Arg(mta) + ")");
    return AllocPassing(mta, false, 0);
}

bool mta_notify_passing(mdp_handle_t passing, mdp_notify_cb callback)
{
    Hold hold(Mutex());
    Call("mta_notify_passing(" + Arg(passing) + ")");
    SPassingSubscription* subscription = FindPassing(passing);
    if (!subscription)
        return false;
    subscription->callback = callback;
    return true;
}

bool mta_eventdata_subscribe(mdp_handle_t passing, unsigned int what, unsigned int interval, unsigned int flags)
{
    Hold hold(Mutex());
    Call("mta_eventdata_subscribe(" + Arg(passing) + ", " + Arg(what) + ", " + Arg(interval) + ", " + Arg(flags) +
         ")");
    SPassingSubscription* subscription = FindPassing(passing);
    if (!subscription)
        return false;
    subscription->subscribed = true;
    return true;
}

bool mta_connect(mdp_handle_t mta, const char* address, const char* username, const char* password, int flags)
{
    Hold hold(Mutex());
    Call("mta_connect(" + Arg(mta) + ", " + Arg(address) + ", " + Arg(username) + ", " +
         Arg(static_cast<unsigned long long>(flags)) + ")");
    SConnection* connection = FindConnection(mta);
    if (!connection)
        return false;
    if (!attached)
    {
        LogGlobalError(CString("MYLAPS SDK: no X2 system can be reached from here (%)").Arg(CString(Arg(address).c_str())));
        return false;
    }
    if (connection->connected)
        return true;
    SMdpConnect request;
    request.address = Arg(address);
    request.username = Arg(username);
    request.password = Arg(password);
    request.loops = connection->loopsSubscribed && connection->loopCallback;
    request.competitors = connection->competitorsSubscribed && connection->competitorCallback;
    for (const auto& entry : passings)
    {
        const SPassingSubscription& subscription = entry.second;
        if (subscription.connection == mta && subscription.subscribed && subscription.callback)
        {
            request.passings = true;
            request.resend = subscription.resend;
            request.resendFromUs = subscription.fromUs;
        }
    }
    // Connected first, so that the system can post its snapshots from OnConnect.
    connection->connected = true;
    if (!attached->OnConnect(mta, request))
        connection->connected = false;
    return connection->connected;
}

void mdp_sdk_messagequeue_process(mdp_handle_t sdk, int, unsigned int timeoutUs, void*)
{
    std::list<SNotification> batch;
    {
        std::unique_lock<std::recursive_mutex> hold(Mutex());
        const unsigned int waitUs = timeoutUs < idleWaitUs ? timeoutUs : idleWaitUs;
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(waitUs);
        // Without an instance, or with nothing pending, the call still waits, so that a
        // caller's loop never spins.
        auto ready = [sdk]() {
            auto found = instances.find(sdk);
            return found != instances.end() && !found->second.pending.empty();
        };
        while (!ready())
        {
            if (Wakeup().wait_until(hold, until) == std::cv_status::timeout)
                break;
        }
        auto found = instances.find(sdk);
        if (found != instances.end())
            batch.swap(found->second.pending);
    }
    for (SNotification& notification : batch)
    {
        std::vector<void*> pointers;
        pointers.reserve(notification.records.size());
        for (std::vector<unsigned char>& record : notification.records)
            pointers.push_back(record.data());
        notification.callback(nullptr, notification.kind, pointers.data(),
                              static_cast<unsigned int>(pointers.size()), nullptr);
    }
}

bool mta_is_connected(mdp_handle_t mta)
{
    Hold hold(Mutex());
    SConnection* connection = FindConnection(mta);
    return connection && connection->connected;
}

void mta_disconnect(mdp_handle_t mta)
{
    Hold hold(Mutex());
    Call("mta_disconnect(" + Arg(mta) + ")");
    if (SConnection* connection = FindConnection(mta))
        Disconnect(mta, *connection);
}

void mta_eventdata_handle_dealloc(mdp_handle_t mta, mdp_handle_t passing)
{
    Hold hold(Mutex());
    Call("mta_eventdata_handle_dealloc(" + Arg(mta) + ", " + Arg(passing) + ")");
    SPassingSubscription* subscription = FindPassing(passing);
    if (subscription && subscription->connection == mta)
        passings.erase(passing);
}

void mta_handle_dealloc(mdp_handle_t sdk, mdp_handle_t mta)
{
    Hold hold(Mutex());
    Call("mta_handle_dealloc(" + Arg(sdk) + ", " + Arg(mta) + ")");
    SConnection* connection = FindConnection(mta);
    if (connection && connection->sdk == sdk)
        ReleaseConnection(mta);
}

void mdp_sdk_dealloc(mdp_handle_t sdk)
{
    Hold hold(Mutex());
    Call("mdp_sdk_dealloc(" + Arg(sdk) + ")");
    if (!instances.count(sdk))
        return;
    std::vector<mdp_handle_t> owned;
    for (const auto& entry : connections)
        if (entry.second.sdk == sdk)
            owned.push_back(entry.first);
    for (mdp_handle_t mta : owned)
        ReleaseConnection(mta);
    instances.erase(sdk);
    Wakeup().notify_all();
}

unsigned char* mta_loop_insert(mdp_handle_t mta, unsigned int loopId)
{
    Hold hold(Mutex());
    Call("mta_loop_insert(" + Arg(mta) + ", " + Arg(loopId) + ")");
    SConnection* connection = FindConnection(mta);
    if (!connection || !connection->connected)
        return nullptr;
    unsigned char* record = NewRecord(connection->loopChanges, MDP_LOOP_SIZE);
    for (int i = 0; i < 4; ++i)
        record[i] = static_cast<unsigned char>(loopId >> (8 * i));
    return record;
}

bool mta_loop_delete(mdp_handle_t mta, unsigned int loopId)
{
    Hold hold(Mutex());
    Call("mta_loop_delete(" + Arg(mta) + ", " + Arg(loopId) + ")");
    SConnection* connection = FindConnection(mta);
    if (!connection || !connection->connected || !attached->HasLoop(loopId))
        return false;
    connection->deletions.deletedLoops.push_back(loopId);
    return true;
}

unsigned char* mta_competitor_insert(mdp_handle_t mta, const char* key)
{
    Hold hold(Mutex());
    Call("mta_competitor_insert(" + Arg(mta) + ", " + Arg(key) + ")");
    SConnection* connection = FindConnection(mta);
    if (!connection || !connection->connected)
        return nullptr;
    unsigned char* record = NewRecord(connection->competitorChanges, MDP_COMPETITOR_SIZE);
    PutKey(record, key);
    return record;
}

unsigned char* mta_competitor_update(mdp_handle_t mta, const char* key)
{
    Hold hold(Mutex());
    Call("mta_competitor_update(" + Arg(mta) + ", " + Arg(key) + ")");
    SConnection* connection = FindConnection(mta);
    if (!connection || !connection->connected || !attached->HasCompetitor(Arg(key)))
        return nullptr;
    unsigned char* record = NewRecord(connection->competitorChanges, MDP_COMPETITOR_SIZE);
    PutKey(record, key);
    return record;
}

bool mta_competitor_delete(mdp_handle_t mta, const char* key)
{
    Hold hold(Mutex());
    Call("mta_competitor_delete(" + Arg(mta) + ", " + Arg(key) + ")");
    SConnection* connection = FindConnection(mta);
    if (!connection || !connection->connected || !attached->HasCompetitor(Arg(key)))
        return false;
    connection->deletions.deletedCompetitors.push_back(Arg(key));
    return true;
}

bool mta_changes_commit(mdp_handle_t mta)
{
    Hold hold(Mutex());
    Call("mta_changes_commit(" + Arg(mta) + ")");
    SConnection* connection = FindConnection(mta);
    if (!connection || !connection->connected)
        return false;
    SMdpChanges changes;
    changes.deletedLoops.swap(connection->deletions.deletedLoops);
    changes.deletedCompetitors.swap(connection->deletions.deletedCompetitors);
    for (auto& record : connection->loopChanges)
        changes.loops.push_back(record);
    for (auto& record : connection->competitorChanges)
        changes.competitors.push_back(record);
    connection->loopChanges.clear();
    connection->competitorChanges.clear();
    attached->OnCommit(mta, changes);
    return true;
}

void MdpAttachSystem(CMdpSystem* system)
{
    Hold hold(Mutex());
    if (!system)
    {
        for (auto& entry : connections)
            Disconnect(entry.first, entry.second);
    }
    attached = system;
}

bool MdpPost(mdp_handle_t mta, MdpStream stream, unsigned int kind,
             const std::vector<std::vector<unsigned char> >& records)
{
    Hold hold(Mutex());
    SConnection* connection = FindConnection(mta);
    if (!connection || !connection->connected)
        return false;
    mdp_notify_cb callback = nullptr;
    if (stream == MdpLoops && connection->loopsSubscribed)
        callback = connection->loopCallback;
    else if (stream == MdpCompetitors && connection->competitorsSubscribed)
        callback = connection->competitorCallback;
    else if (stream == MdpPassings)
    {
        for (const auto& entry : passings)
            if (entry.second.connection == mta && entry.second.subscribed)
                callback = entry.second.callback;
    }
    if (!callback)
        return true; // not subscribed: nothing is delivered
    auto instance = instances.find(connection->sdk);
    if (instance == instances.end())
        return false;
    instance->second.pending.push_back(SNotification{mta, callback, kind, records});
    Wakeup().notify_all();
    return true;
}

void MdpDropConnection(mdp_handle_t mta)
{
    Hold hold(Mutex());
    SConnection* connection = FindConnection(mta);
    if (!connection)
        return;
    connection->connected = false;
    connection->loopChanges.clear();
    connection->competitorChanges.clear();
    connection->deletions = SMdpChanges();
    DropPending(mta);
}

void MdpSetIdleWait(unsigned int microseconds)
{
    Hold hold(Mutex());
    idleWaitUs = microseconds;
}
