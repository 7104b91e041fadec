#pragma once
// Our layer of the MYLAPS SDK calls that the X2 bridge makes: instance, connection and
// passing-subscription handles, the notification callbacks, the message queue whose
// processing delivers notifications, and loop and competitor changes. Records are raw byte
// blocks. The X2 system behind the layer is an attached CMdpSystem; the only one that exists
// here is a simulated one, and with none attached no connection can be opened.
// Any thread may call: one mutex covers every call. Callbacks run only in the course of
// mdp_sdk_messagequeue_process, on its caller's thread, with the mutex given back.

#include <string>
#include <vector>

// A validated id; 0 is none. A stale handle gives 0 or false.
typedef unsigned long long mdp_handle_t;
// (unused, kind, array of record pointers, record count, unused)
typedef void (*mdp_notify_cb)(void* unused, unsigned int kind, void** records, unsigned int count, void* context);

// Notification kinds.
const unsigned int MDP_PASSING_LIVE = 0;
const unsigned int MDP_PASSING_RESENT = 1;
const unsigned int MDP_LOOP_CHANGED = 0;
const unsigned int MDP_COMPETITOR_CHANGED = 0;
const unsigned int MDP_COMPETITOR_CLEAR = 4;
// Object subscriptions.
const unsigned int MDP_OBJECTS_LOOPS = 2;
const unsigned int MDP_OBJECTS_COMPETITORS = 16;
// Record sizes in bytes.
const unsigned int MDP_PASSING_SIZE = 48;
const unsigned int MDP_LOOP_SIZE = 120;
const unsigned int MDP_COMPETITOR_SIZE = 200;

mdp_handle_t mdp_sdk_alloc(const char* applicationName, void* reserved);
mdp_handle_t mta_handle_alloc(mdp_handle_t sdk, void* reserved);
bool mta_notify_competitor(mdp_handle_t mta, mdp_notify_cb callback);
bool mta_notify_loop(mdp_handle_t mta, mdp_notify_cb callback);
bool mta_objectdata_subscribe(mdp_handle_t mta, unsigned int objects);
mdp_handle_t mta_eventdata_handle_alloc_live_with_resend(mdp_handle_t mta, unsigned long long fromUs, void* reserved);
mdp_handle_t mta_eventdata_handle_alloc_live(mdp_handle_t mta, void* reserved);
bool mta_notify_passing(mdp_handle_t passing, mdp_notify_cb callback);
bool mta_eventdata_subscribe(mdp_handle_t passing, unsigned int what, unsigned int interval, unsigned int flags);
bool mta_connect(mdp_handle_t mta, const char* address, const char* username, const char* password, int flags);
void mdp_sdk_messagequeue_process(mdp_handle_t sdk, int flags, unsigned int timeoutUs, void* reserved);
bool mta_is_connected(mdp_handle_t mta);
void mta_disconnect(mdp_handle_t mta);
void mta_eventdata_handle_dealloc(mdp_handle_t mta, mdp_handle_t passing);
void mta_handle_dealloc(mdp_handle_t sdk, mdp_handle_t mta);
void mdp_sdk_dealloc(mdp_handle_t sdk);
// A record of MDP_LOOP_SIZE bytes to fill, valid until the next commit or disconnect; null
// when not connected.
unsigned char* mta_loop_insert(mdp_handle_t mta, unsigned int loopId);
bool mta_loop_delete(mdp_handle_t mta, unsigned int loopId);
// Records of MDP_COMPETITOR_SIZE bytes, as for loops; update gives null for an unknown key.
unsigned char* mta_competitor_insert(mdp_handle_t mta, const char* key);
unsigned char* mta_competitor_update(mdp_handle_t mta, const char* key);
bool mta_competitor_delete(mdp_handle_t mta, const char* key);
bool mta_changes_commit(mdp_handle_t mta);

// The side of the X2 system.

enum MdpStream
{
    MdpLoops,
    MdpCompetitors,
    MdpPassings
};

struct SMdpConnect
{
    std::string address;
    std::string username;
    std::string password;
    bool loops = false;       // subscribed, with a callback
    bool competitors = false; // the same
    bool passings = false;    // a passing subscription with a callback
    bool resend = false;      // passings resent from resendFromUs (inclusive)
    unsigned long long resendFromUs = 0;
};

struct SMdpChanges
{
    std::vector<std::vector<unsigned char> > loops;       // inserted loop records
    std::vector<unsigned int> deletedLoops;
    std::vector<std::vector<unsigned char> > competitors; // inserted or updated records
    std::vector<std::string> deletedCompetitors;          // keys
};

// An X2 system. Its functions are called with the layer's lock held; it may call
// MdpPost and MdpDropConnection from them.
class CMdpSystem
{
public:
    virtual ~CMdpSystem() {}
    // Every SDK call as "name(arguments)"; a password is never among them.
    virtual void OnCall(const std::string& call) = 0;
    // False refuses the passing subscription.
    virtual bool OnPassingSubscription(bool resend, unsigned long long fromUs) = 0;
    // True when the connection stands.
    virtual bool OnConnect(mdp_handle_t connection, const SMdpConnect& request) = 0;
    virtual void OnDisconnect(mdp_handle_t connection) = 0;
    virtual bool HasLoop(unsigned int loopId) = 0;
    virtual bool HasCompetitor(const std::string& key) = 0;
    virtual void OnCommit(mdp_handle_t connection, const SMdpChanges& changes) = 0;
};

// Attaches the system (not owned; null detaches). Without one mta_connect fails.
void MdpAttachSystem(CMdpSystem* system);
// Queues a notification for a standing connection, delivered by the processing of its
// instance when the stream is subscribed; false when the connection does not stand.
bool MdpPost(mdp_handle_t connection, MdpStream stream, unsigned int kind,
             const std::vector<std::vector<unsigned char> >& records);
// The connection is lost: it no longer stands, and its undelivered notifications go.
void MdpDropConnection(mdp_handle_t connection);
// The longest wait of an idle processing call, in microseconds (100000 by default).
void MdpSetIdleWait(unsigned int microseconds);

// Holds the layer's lock (recursive) for a system that keeps its own state under it.
class CMdpLock
{
public:
    CMdpLock();
    ~CMdpLock();
    CMdpLock(const CMdpLock&) = delete;
    CMdpLock& operator=(const CMdpLock&) = delete;
};
