#pragma once
// State of one browser or display client across its requests and connections: the session
// variables and datasets of its pages, the public URL of its last request and its last access.
// All sessions live in one process-wide map that owns them; a request holds the session's lock
// while its page runs, and a WebSocket connection or a background page keeps it in use, so that
// neither expiry nor the cap removes it under them. Any thread may call.

#include "common/base/CAvlThreadSafeTree.h"
#include "common/base/CByteArray.h"
#include "common/base/CCriticalSection.h"
#include "common/base/CDateTime.h"
#include "common/base/CString.h"
#include "common/base/CVariant.h"
#include "common/database/CRows.h"
#include "common/web/CUrl.h"

#include <atomic>
#include <mutex>

class CWebSession;

// The map of all sessions. Clearing it also forgets the deferred sessions.
class CWebSessionMap : public CAvlThreadSafeTree<CString, CWebSession>
{
public:
    void Clear();
};

// The storage of a pending session that was deferred, kept by a connection for its next one.
class CPendingSpare
{
public:
    CPendingSpare() = default;
    ~CPendingSpare();
    CPendingSpare(const CPendingSpare&) = delete;
    CPendingSpare& operator=(const CPendingSpare&) = delete;

private:
    friend class CWebSession;
    CAvlNode<CString, CWebSession>* node = nullptr;
};

class CWebSession
{
public:
    typedef CWebSessionMap CSessionMap;
    // Milliseconds since 1970-01-01 UTC; the sessions' clock.
    typedef long long (*Clock)();

    CWebSession();
    explicit CWebSession(const CString& id);
    // The id, the variables and the datasets; new locks, not in use, last access now.
    CWebSession(const CWebSession& other);
    CWebSession& operator=(const CWebSession&) = delete;
    virtual ~CWebSession();

    // Counts the caller in and takes the session lock, waiting for its holder.
    void Enter(const char* label);
    void Leave();
    int GetUseCount();
    bool IsLocked() const { return sessionLock.IsLocked(); }

    // Keeps the session from being removed while a connection, a background page or a request
    // between its lookup and its lock uses it. Every Hold is matched by one Release.
    void Hold() { ++holds; }
    void Release() { --holds; }
    int GetHolds() const { return holds.load(); }
    // Found again by its id after its creation.
    bool HasReturned() const { return returned.load(); }
    // Locked, entered or held.
    bool IsInUse();

    void Touch() { lastAccessMs = Now(); }
    long long GetLastAccessMs() const { return lastAccessMs.load(); }
    void SetLastAccessMs(long long ms) { lastAccessMs = ms; }
    CDateTime GetLastAccess() const;

    const CString& GetId() const { return id; }

    // The race control login: the digest of the key the session logged in with, so that a
    // changed key ends every login. Not a session variable, so no page can set it; a copy of
    // the session starts logged out.
    void SetControlLogin(const CByteArray& keyDigest);
    void ClearControlLogin();
    // Logged in with the key of this digest; an empty digest never matches.
    bool IsControlLoggedIn(const CByteArray& keyDigest);

    // ---- The process-wide map ----

    static CSessionMap& Sessions();
    static unsigned GetSessionCount();
    // Removes background pages that have ended, steps the traffic minute and, when the map is
    // free at once, removes sessions unused for more than minutes and not in use.
    static void CleanOldSessions(int minutes);
    // Removes the session unless it is in use; false when in use or unknown.
    static bool CloseSession(const CString& id);

    // Most sessions at once; a new one over it first evicts sessions not in use: those never
    // found again after their creation (a client that keeps no cookie) before those that came
    // back, the oldest first in each.
    static void SetMaxSessions(unsigned count);
    static unsigned GetMaxSessions();
    static constexpr unsigned kDefaultMaxSessions = 10000;

    // Adds a session with the id (evicting when the map is full) and returns it, held once
    // (the caller releases it). Null when the map is full of sessions in use.
    static CWebSession* Create(const CString& id);
    // Under the map's read lock: the session of the id, held once and marked as come back;
    // null when unknown. A deferred session of the id is made in the map first.
    static CWebSession* FindAndHold(const CString& id);

    // What a deferred session keeps of the one request it served: enough to give it, once its
    // id comes back, the request text and public URL that request left in it.
    struct SFirstRequest
    {
        CString method;
        CString target; // as the request line gave it
        CString host;   // the "host" header
        bool secure = false;
    };
    // A session for a request that needs nothing of it (a file): only its id and that request
    // are kept, out of the map, until a request brings the id back (FindAndHold then makes it
    // in the map), it expires or the cap evicts it. It counts among the sessions. False when
    // the map is full of sessions in use.
    static bool Defer(const CString& id, const SFirstRequest& first);
    static bool Defer(const CString& id, const CString& method, const CString& target, const CString& host,
                      bool secure);
    static unsigned GetDeferredCount();

    // A session for the page of a client that brought no known id, made out of the map: until
    // the answer carries its id out, no other request can ask for it. Held once; it counts among
    // the sessions and in CountPendingWith. A full map first evicts as for Create; null when it
    // is full of sessions in use.
    // spare: a pending session that went earlier, reused for the new one (taken from it).
    static CWebSession* CreatePending(const CString& id, CPendingSpare& spare);
    // Ends a pending session once its request has left and released it. When it holds no more
    // than its request left in it (the request text, a string, as "request" and "prevRequest";
    // no datasets, no login, its last access as made) and keep is not set, it is deferred as a
    // file's session is and destroyed: true then, and the pointer is void. Otherwise it joins
    // the map as Create would have made it, and stays valid.
    // A deferred one is kept in spare for the next CreatePending, when spare is empty.
    static bool SettlePending(CWebSession* session, const CVariant& requestText, const SFirstRequest& first,
                              bool keep, CPendingSpare& spare);
    bool IsPending() const { return pendingNode != nullptr; }
    // The pending sessions whose variables hold the name; the caller holds the map's read lock,
    // so that none joins the map meanwhile.
    static unsigned CountPendingWith(const CString& name);

    // The session variable "request": the method, ":" and the request URL with its query.
    static CString RequestText(const CString& method, const CUrl& url);
    // The request URL as the client named it: scheme, the "host" header's host and port, and
    // the request's path, file, query and fragment.
    static CUrl PublicUrl(const CUrl& url, const CString& host, bool secure);

    // The clock of last accesses and expiry; null restores the system clock. For tests.
    static void SetClock(Clock clock);
    static long long Now();

    CUrl requestUrl; // under the session lock
    CAvlThreadSafeTree<CString, CVariant> variables;
    CAvlThreadSafeTree<CString, CRows> datasets;

private:
    // Removes the entry of a session already judged removable; the map's write lock is held.
    static void RemoveLocked(CSessionMap& map, CWebSession* session, const char* label);
    // Removes the oldest tenth of the sessions not in use, deferred ones first; the map's
    // write lock is held. Returns how many went.
    static unsigned EvictIdle(CSessionMap& map);
    // The deferred session of the id made in the map, held once; null when there is none.
    static CWebSession* Undefer(const CString& id);
    // Takes a pending session out of the pending list; under that list's lock.
    void UnlistPendingLocked();
    // Holds what its request alone leaves in a session, as a deferred one is made again.
    bool HoldsOnlyRequest(const CVariant& requestText);

    std::atomic<const char*> holderLabel; // not owned: static text
    int useCount;                         // under countLock
    CCriticalSection countLock;
    CCriticalSection sessionLock;
    CString id;
    std::atomic<long long> lastAccessMs;
    std::atomic<int> holds;
    std::atomic<bool> returned;
    std::mutex controlLock;
    CByteArray controlLogin; // under controlLock
    // While pending: the node built for the map (it owns this session), the last access it was
    // made with, and its neighbours in the list of pending sessions (under that list's lock).
    CAvlNode<CString, CWebSession>* pendingNode = nullptr;
    long long pendingMadeMs = 0;
    CWebSession* pendingPrev = nullptr;
    CWebSession* pendingNext = nullptr;
};
