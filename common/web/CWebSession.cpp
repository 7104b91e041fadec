#include "common/web/CWebSession.h"

#include "common/base/CLogger.h"
#include "common/crypto/SecureMemory.h"
#include "common/web/CHttpProtocol.h"
#include "common/web/CWebServer.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace
{
std::atomic<CWebSession::Clock> g_clock{nullptr};
std::atomic<unsigned> g_maxSessions{CWebSession::kDefaultMaxSessions};
// Makers of sessions queue here, not at the map's lock, whose release wakes every thread that
// waits for it: with many cookieless clients the map's lock sees one writer at a time.
std::mutex g_createLock;

// Deferred sessions, by their id folded to lower case (the map ignores letter case too). Only
// ids of 20 ASCII characters are deferred; under g_deferredLock, taken after the map's lock and
// the create lock when both are needed.
const unsigned kDeferredIdLength = 20;
struct SDeferredKey
{
    char text[kDeferredIdLength];
    bool operator==(const SDeferredKey& other) const
    {
        return std::memcmp(text, other.text, kDeferredIdLength) == 0;
    }
};
struct SDeferredKeyHash
{
    size_t operator()(const SDeferredKey& key) const
    {
        return std::hash<std::string_view>()(std::string_view(key.text, kDeferredIdLength));
    }
};
// One text for all the entry keeps, so that a deferred session costs one allocation beside its
// entry: the first request's method, target and host, one after the other.
struct SDeferred
{
    unsigned capitals = 0; // bit i: the id's character i is the capital of the key's
    long long createdMs = 0;
    CString texts;
    unsigned methodLength = 0;
    unsigned targetLength = 0;
    bool secure = false;
};
typedef std::unordered_map<SDeferredKey, SDeferred, SDeferredKeyHash> CDeferredMap;
std::mutex g_deferredLock;
std::atomic<unsigned> g_deferredCount{0};

// Sessions of pages made out of the map (CreatePending), in a list of their own.
std::mutex g_pendingLock;
std::atomic<unsigned> g_pendingCount{0};
CWebSession* g_pendingFirst = nullptr; // under g_pendingLock

CDeferredMap& Deferred()
{
    static CDeferredMap deferred;
    return deferred;
}

// The deferred sessions in the order they were made, for the eviction of the oldest. Entries
// of sessions that have gone since are passed over; the list is rebuilt when they outnumber
// the others.
struct SDeferredOrder
{
    long long createdMs;
    SDeferredKey key;
};
std::deque<SDeferredOrder>& DeferredOrder()
{
    static std::deque<SDeferredOrder> order;
    return order;
}

// Under g_deferredLock.
void PlaceDeferred(const SDeferredKey& key, SDeferred&& entry)
{
    const long long created = entry.createdMs;
    if (Deferred().insert_or_assign(key, std::move(entry)).second)
        ++g_deferredCount;
    std::deque<SDeferredOrder>& order = DeferredOrder();
    order.push_back(SDeferredOrder{created, key});
    if (order.size() > 2 * Deferred().size() + 1024)
    {
        order.clear();
        for (const auto& kept : Deferred())
            order.push_back(SDeferredOrder{kept.second.createdMs, kept.first});
        std::sort(order.begin(), order.end(),
                  [](const SDeferredOrder& a, const SDeferredOrder& b) { return a.createdMs < b.createdMs; });
    }
}

bool DeferredKey(const CString& id, SDeferredKey& key)
{
    if (id.Count() != int(kDeferredIdLength))
        return false;
    for (unsigned i = 0; i < kDeferredIdLength; ++i)
    {
        unsigned code = id.GetAt(int(i)).Value();
        if (code >= 128)
            return false;
        if (code >= 'A' && code <= 'Z')
            code |= 0x20u;
        key.text[i] = char(code);
    }
    return true;
}

// The id as it was given: the key with its capitals back.
CString IdOf(const SDeferredKey& key, const SDeferred& entry)
{
    CString id;
    id.Reserve(int(kDeferredIdLength));
    for (unsigned i = 0; i < kDeferredIdLength; ++i)
    {
        unsigned code = static_cast<unsigned char>(key.text[i]);
        if (entry.capitals >> i & 1u)
            code &= ~0x20u;
        // The index operator keeps a null code point, which appending would not promise.
        id[int(i)] = CChar(code);
    }
    return id;
}

// n code points of the text from the index on, null code points included.
CString Slice(const CString& text, unsigned from, unsigned n)
{
    return text.Mid(int(from)).Left(int(n));
}

// Removes the deferred sessions in the list of keys, logging each with the text; under
// g_deferredLock.
void DropDeferred(const std::vector<SDeferredKey>& keys, const char* text)
{
    CDeferredMap& deferred = Deferred();
    const bool log = IsGlobalLogOn();
    for (const SDeferredKey& key : keys)
    {
        const auto at = deferred.find(key);
        if (at == deferred.end())
            continue;
        if (log)
            LogGlobalLine(CString(text).Arg(IdOf(at->first, at->second)));
        deferred.erase(at);
        --g_deferredCount;
    }
}

// Every session of the map in key order, without copying keys; the map's lock is held.
void CollectSessions(CWebSession::CSessionMap::Node* node, std::vector<CWebSession*>& out)
{
    while (node)
    {
        CollectSessions(node->left, out);
        out.push_back(&node->value);
        node = node->right;
    }
}

class CCountScope
{
public:
    CCountScope(CCriticalSection& lock, const char* label) : m_lock(lock) { m_lock.Enter(label); }
    ~CCountScope() { m_lock.Leave(); }
    CCountScope(const CCountScope&) = delete;
    CCountScope& operator=(const CCountScope&) = delete;

private:
    CCriticalSection& m_lock;
};
} // namespace

CWebSession::CWebSession() : CWebSession(CString()) {}

CWebSession::CWebSession(const CString& sessionId)
    : holderLabel(""), useCount(0), id(sessionId), lastAccessMs(Now()), holds(0), returned(false)
{
}

CWebSession::CWebSession(const CWebSession& other)
    : variables(other.variables), datasets(other.datasets), holderLabel(""), useCount(0), id(other.id),
      lastAccessMs(Now()), holds(0), returned(false)
{
}

CWebSession::~CWebSession()
{
    if (sessionLock.IsLocked())
        LogGlobalLine(CString("Removing CWebSession"));
    datasets.Clear();
    variables.Clear();
}

void CWebSession::SetControlLogin(const CByteArray& keyDigest)
{
    std::lock_guard<std::mutex> hold(controlLock);
    controlLogin = keyDigest;
}

void CWebSession::ClearControlLogin()
{
    std::lock_guard<std::mutex> hold(controlLock);
    SecureZero(controlLogin);
    controlLogin.count = 0;
}

bool CWebSession::IsControlLoggedIn(const CByteArray& keyDigest)
{
    std::lock_guard<std::mutex> hold(controlLock);
    return keyDigest.count != 0 && ConstantTimeEquals(controlLogin, keyDigest);
}

void CWebSession::Enter(const char* label)
{
    {
        CCountScope hold(countLock, "Enter");
        ++useCount;
        if (sessionLock.IsLocked() && IsGlobalLogOn())
            LogGlobalLine(
                CString("Waiting session: %,%,%").Arg(CString(holderLabel.load())).Arg(id).Arg(useCount));
    }
    sessionLock.Enter("Enter");
    holderLabel = label;
}

void CWebSession::Leave()
{
    {
        CCountScope hold(countLock, "Leave");
        --useCount;
    }
    sessionLock.Leave();
}

int CWebSession::GetUseCount()
{
    CCountScope hold(countLock, "GetUseCount");
    return useCount;
}

bool CWebSession::IsInUse()
{
    return IsLocked() || holds.load() > 0 || GetUseCount() > 0;
}

CDateTime CWebSession::GetLastAccess() const
{
    CDateTime at;
    at.SetEpochMs(static_cast<unsigned long long>(lastAccessMs.load()), false);
    return at;
}

// ---- The map ----

void CWebSessionMap::Clear()
{
    CAvlThreadSafeTree<CString, CWebSession>::Clear();
    std::lock_guard<std::mutex> hold(g_deferredLock);
    Deferred().clear();
    DeferredOrder().clear();
    g_deferredCount = 0;
}

CWebSession::CSessionMap& CWebSession::Sessions()
{
    static CSessionMap map;
    return map;
}

unsigned CWebSession::GetSessionCount()
{
    return Sessions().GetCount() + g_deferredCount.load() + g_pendingCount.load();
}

unsigned CWebSession::GetDeferredCount()
{
    return g_deferredCount.load();
}

CString CWebSession::RequestText(const CString& method, const CUrl& url)
{
    return method + CString(":") + url.toString(true);
}

CUrl CWebSession::PublicUrl(const CUrl& url, const CString& host, bool secure)
{
    CUrl publicUrl(CString(secure ? "https://" : "http://") + host);
    publicUrl.path = url.path;
    publicUrl.file = url.file;
    publicUrl.query = url.query;
    publicUrl.fragment = url.fragment;
    return publicUrl;
}

bool CWebSession::Defer(const CString& id, const SFirstRequest& first)
{
    return Defer(id, first.method, first.target, first.host, first.secure);
}

bool CWebSession::Defer(const CString& id, const CString& method, const CString& target, const CString& host,
                        bool secure)
{
    SDeferredKey key;
    if (!DeferredKey(id, key))
        return false;
    SDeferred entry;
    for (unsigned i = 0; i < kDeferredIdLength; ++i)
    {
        const unsigned code = id.GetAt(int(i)).Value();
        if (code >= 'A' && code <= 'Z')
            entry.capitals |= 1u << i;
    }
    entry.createdMs = Now();
    entry.texts.Reserve(method.Count() + target.Count() + host.Count());
    entry.texts += method;
    entry.texts += target;
    entry.texts += host;
    entry.methodLength = unsigned(method.Count());
    entry.targetLength = unsigned(target.Count());
    entry.secure = secure;
    CSessionMap& map = Sessions();
    // The map's count is read first: its lock is never taken under the deferred lock.
    const unsigned inMap = map.GetCount();
    {
        std::lock_guard<std::mutex> hold(g_deferredLock);
        if (inMap + g_deferredCount.load() < GetMaxSessions())
        {
            PlaceDeferred(key, std::move(entry));
            return true;
        }
    }
    // Full: room is made as for a session of the map.
    std::lock_guard<std::mutex> queue(g_createLock);
    CRWLock::WriteScope write(map.GetLock());
    if (GetSessionCount() >= GetMaxSessions() && EvictIdle(map) == 0)
    {
        LogGlobalError(CString("Too many sessions in use (%)").Arg(map.GetCount()));
        return false;
    }
    std::lock_guard<std::mutex> hold(g_deferredLock);
    PlaceDeferred(key, std::move(entry));
    return true;
}

CWebSession* CWebSession::Undefer(const CString& id)
{
    SDeferredKey key;
    if (!DeferredKey(id, key))
        return nullptr;
    CSessionMap& map = Sessions();
    // Under the create lock: a second request of the same id waits here and then finds the
    // session in the map (FindAndHold looks again), never in neither place.
    std::lock_guard<std::mutex> queue(g_createLock);
    SDeferred entry;
    bool found = false;
    {
        std::lock_guard<std::mutex> hold(g_deferredLock);
        CDeferredMap& deferred = Deferred();
        const auto at = deferred.find(key);
        if (at != deferred.end())
        {
            entry = std::move(at->second);
            deferred.erase(at);
            --g_deferredCount;
            found = true;
        }
    }
    if (!found)
        return nullptr;
    // What the first request left in the session: its request text twice (no page ran between
    // "request" and "prevRequest") and its public URL.
    const CString madeId = IdOf(key, entry);
    const unsigned hostFrom = entry.methodLength + entry.targetLength;
    const CString host = Slice(entry.texts, hostFrom, unsigned(entry.texts.Count()) - hostFrom);
    const CUrl url(CString("localhost") + Slice(entry.texts, entry.methodLength, entry.targetLength));
    const CVariant text(RequestText(Slice(entry.texts, 0, entry.methodLength), url));
    CRWLock::WriteScope write(map.GetLock());
    CWebSession* session = &map.AddDefault(madeId);
    session->id = madeId;
    session->variables[CString("request")] = text;
    session->variables[CString("prevRequest")] = text;
    session->requestUrl = PublicUrl(url, host, entry.secure);
    session->returned = true;
    session->Hold();
    session->Touch();
    return session;
}

void CWebSession::SetMaxSessions(unsigned count)
{
    g_maxSessions = count ? count : 1;
}

unsigned CWebSession::GetMaxSessions()
{
    return g_maxSessions.load();
}

void CWebSession::SetClock(Clock clock)
{
    g_clock = clock;
}

long long CWebSession::Now()
{
    if (Clock clock = g_clock.load())
        return clock();
    return CurrentDateTimeUtc().ToEpochMs();
}

CWebSession* CWebSession::FindAndHold(const CString& id)
{
    // A miss looks among the deferred sessions, then once more in the map: a second request of
    // a deferred id finds there the session that the first one made meanwhile.
    for (int look = 0; look < 2; ++look)
    {
        {
            CSessionMap& map = Sessions();
            CRWLock::ReadScope read(map.GetLock());
            if (CWebSession* session = CSessionMap::Find(map.GetRoot(), id))
            {
                session->Hold();
                session->Touch();
                session->returned = true;
                return session;
            }
        }
        if (look == 0)
            if (CWebSession* session = Undefer(id))
                return session;
    }
    return nullptr;
}

unsigned CWebSession::EvictIdle(CSessionMap& map)
{
    // A tenth at a time, so that a full map is not walked for every new session. A flood of
    // clients without cookies leaves only sessions that never came back: they go before any
    // visitor's.
    size_t batch = std::max<size_t>(1, (map.GetCount() + g_deferredCount.load()) / 10);
    size_t gone = 0;
    {
        // Deferred sessions never came back and none is in use: they go first, the oldest first.
        std::lock_guard<std::mutex> hold(g_deferredLock);
        CDeferredMap& deferred = Deferred();
        std::deque<SDeferredOrder>& order = DeferredOrder();
        const bool log = IsGlobalLogOn();
        while (gone < batch && !order.empty())
        {
            const SDeferredOrder oldest = order.front();
            order.pop_front();
            const auto at = deferred.find(oldest.key);
            if (at == deferred.end() || at->second.createdMs != oldest.createdMs)
                continue;
            if (log)
                LogGlobalLine(CString("Evict session %").Arg(IdOf(at->first, at->second)));
            deferred.erase(at);
            --g_deferredCount;
            ++gone;
        }
        batch -= gone;
    }
    if (batch == 0)
        return unsigned(gone);
    std::vector<CWebSession*> all;
    all.reserve(map.GetCount());
    CollectSessions(map.GetRoot(), all);
    struct SCandidate
    {
        bool returned;
        long long lastAccessMs;
        CWebSession* session;
    };
    std::vector<SCandidate> idle;
    idle.reserve(all.size());
    for (CWebSession* session : all)
        if (!session->IsInUse())
            idle.push_back(SCandidate{session->HasReturned(), session->GetLastAccessMs(), session});
    batch = std::min(idle.size(), batch);
    std::partial_sort(idle.begin(), idle.begin() + batch, idle.end(),
                      [](const SCandidate& a, const SCandidate& b)
                      {
                          if (a.returned != b.returned)
                              return !a.returned;
                          return a.lastAccessMs < b.lastAccessMs;
                      });
    for (size_t i = 0; i < batch; ++i)
    {
        if (IsGlobalLogOn())
            LogGlobalLine(CString("Evict session %").Arg(idle[i].session->id));
        RemoveLocked(map, idle[i].session, "Create");
    }
    return unsigned(gone + batch);
}

void CWebSession::RemoveLocked(CSessionMap& map, CWebSession* session, const char* label)
{
    session->Enter(label);
    // The key is copied first: the entry holding it goes with the session.
    const CString key = session->id;
    map.Remove(key);
}

CWebSession* CWebSession::Create(const CString& id)
{
    CSessionMap& map = Sessions();
    std::lock_guard<std::mutex> queue(g_createLock);
    CRWLock::WriteScope write(map.GetLock());
    if (GetSessionCount() >= GetMaxSessions() && EvictIdle(map) == 0)
    {
        LogGlobalError(CString("Too many sessions in use (%)").Arg(map.GetCount()));
        return nullptr;
    }
    // Built in its entry rather than copied into it; a random id of 20 letters and digits is
    // taken for new without a look for an equal one.
    CWebSession* session = &map.AddDefault(id);
    session->id = id;
    session->Hold();
    session->Touch();
    return session;
}

CPendingSpare::~CPendingSpare()
{
    delete node;
}

CWebSession* CWebSession::CreatePending(const CString& id, CPendingSpare& spare)
{
    if (GetSessionCount() >= GetMaxSessions())
    {
        // Room is made as for a session of the map.
        CSessionMap& map = Sessions();
        std::lock_guard<std::mutex> queue(g_createLock);
        CRWLock::WriteScope write(map.GetLock());
        if (GetSessionCount() >= GetMaxSessions() && EvictIdle(map) == 0)
            return nullptr;
    }
    // Built as the map builds its entries, so that it can join the map without a copy.
    CSessionMap::Node* node = spare.node;
    spare.node = nullptr;
    if (node)
        node->key = id;
    else
        node = new CSessionMap::Node(id);
    CWebSession* session = &node->value;
    session->id = id;
    session->Hold();
    session->Touch();
    session->pendingMadeMs = session->GetLastAccessMs();
    session->pendingNode = node;
    std::lock_guard<std::mutex> hold(g_pendingLock);
    session->pendingNext = g_pendingFirst;
    if (g_pendingFirst)
        g_pendingFirst->pendingPrev = session;
    g_pendingFirst = session;
    ++g_pendingCount;
    return session;
}

void CWebSession::UnlistPendingLocked()
{
    if (pendingPrev)
        pendingPrev->pendingNext = pendingNext;
    else
        g_pendingFirst = pendingNext;
    if (pendingNext)
        pendingNext->pendingPrev = pendingPrev;
    pendingPrev = nullptr;
    pendingNext = nullptr;
    --g_pendingCount;
}

bool CWebSession::HoldsOnlyRequest(const CVariant& requestText)
{
    if (requestText.GetType() != CVariant::string || GetLastAccessMs() != pendingMadeMs || IsInUse())
        return false;
    {
        std::lock_guard<std::mutex> hold(controlLock);
        if (controlLogin.count)
            return false;
    }
    if (datasets.GetCount() != 0 || variables.GetCount() != 2)
        return false;
    for (const char* name : {"request", "prevRequest"})
    {
        const CVariant* value = variables.Find(CString(name));
        if (!value || value->GetType() != requestText.GetType() || !(value->GetPayload() == requestText.GetPayload()))
            return false;
    }
    return true;
}

bool CWebSession::SettlePending(CWebSession* session, const CVariant& requestText, const SFirstRequest& first,
                                bool keep, CPendingSpare& spare)
{
    CSessionMap::Node* node = session->pendingNode;
    if (!node)
        return false;
    if (!keep && session->HoldsOnlyRequest(requestText))
    {
        {
            std::lock_guard<std::mutex> hold(g_pendingLock);
            session->UnlistPendingLocked();
        }
        session->pendingNode = nullptr;
        // The id is taken up by the deferred entry; when that fails (the map is full of
        // sessions in use) the session joins the map after all, as it came.
        if (Defer(session->id, first))
        {
            if (spare.node)
            {
                delete node;
                return true;
            }
            // As new: it held its request's two variables and its public URL, nothing else
            // (no datasets, no login, never found, not in use).
            session->variables.Clear();
            session->requestUrl = CUrl();
            session->holderLabel = "";
            spare.node = node;
            return true;
        }
        std::lock_guard<std::mutex> queue(g_createLock);
        Sessions().AddNode(node);
        return false;
    }
    CSessionMap& map = Sessions();
    std::lock_guard<std::mutex> queue(g_createLock);
    // Under the map's write lock a walk of the map and the pending list (CountPendingWith) sees
    // the session in one of them, never in both or neither.
    CRWLock::WriteScope write(map.GetLock());
    {
        std::lock_guard<std::mutex> hold(g_pendingLock);
        session->UnlistPendingLocked();
    }
    session->pendingNode = nullptr;
    map.AddNode(node);
    return false;
}

unsigned CWebSession::CountPendingWith(const CString& name)
{
    unsigned count = 0;
    std::lock_guard<std::mutex> hold(g_pendingLock);
    for (CWebSession* session = g_pendingFirst; session; session = session->pendingNext)
        if (session->variables.Find(name))
            ++count;
    return count;
}

bool CWebSession::CloseSession(const CString& id)
{
    CSessionMap& map = Sessions();
    CRWLock::WriteScope write(map.GetLock());
    CWebSession* session = CSessionMap::Find(map.GetRoot(), id);
    if (!session)
    {
        SDeferredKey key;
        if (!DeferredKey(id, key))
            return false;
        std::lock_guard<std::mutex> hold(g_deferredLock);
        const auto at = Deferred().find(key);
        if (at == Deferred().end())
            return false;
        Deferred().erase(at);
        --g_deferredCount;
        return true;
    }
    if (session->IsInUse())
    {
        LogGlobalLine(CString("Session % in use; Do not delete (%)").Arg(id).Arg(session->GetUseCount()));
        return false;
    }
    RemoveLocked(map, session, "closeSession");
    return true;
}

void CWebSession::CleanOldSessions(int minutes)
{
    CWebServer::ReapBackgroundPages();
    CWebServer::StepTrafficMinute();

    CSessionMap& map = Sessions();
    CRWLock& lock = map.GetLock();
    if (lock.TryEnterRWLock())
    {
        const unsigned long long now = static_cast<unsigned long long>(Now() / 1000);
        const unsigned long long limit = static_cast<unsigned long long>(minutes < 0 ? 0 : minutes) * 60ull;
        // Walked in place: a copy of every id would cost more than the walk, and the map
        // cannot change under the write lock.
        std::vector<CWebSession*> all;
        all.reserve(map.GetCount());
        CollectSessions(map.GetRoot(), all);
        for (CWebSession* session : all)
        {
            const unsigned long long last =
                static_cast<unsigned long long>(session->GetLastAccessMs() / 1000);
            // Taken unsigned: a last access in the future (the clock was set back) counts as old.
            if (now - last <= limit)
                continue;
            if (session->IsInUse())
            {
                LogGlobalLine(CString("Session % in use; Do not delete (%)")
                                  .Arg(session->id)
                                  .Arg(session->IsLocked() ? session->GetUseCount() : session->GetHolds()));
                continue;
            }
            LogGlobalLine(CString("Remove old session %").Arg(session->id));
            RemoveLocked(map, session, "CleanOldSessions");
        }
        lock.LeaveRWLock();
    }
    {
        // Deferred sessions age as those of the map; none is in use.
        const unsigned long long now = static_cast<unsigned long long>(Now() / 1000);
        const unsigned long long limit = static_cast<unsigned long long>(minutes < 0 ? 0 : minutes) * 60ull;
        std::lock_guard<std::mutex> hold(g_deferredLock);
        std::vector<SDeferredKey> old;
        for (const auto& entry : Deferred())
            if (now - static_cast<unsigned long long>(entry.second.createdMs / 1000) > limit)
                old.push_back(entry.first);
        DropDeferred(old, "Remove old session %");
    }
    CHttpProtocol::PruneGzipCache();
}
