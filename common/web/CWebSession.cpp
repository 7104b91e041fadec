#include "common/web/CWebSession.h"

#include "common/base/CLogger.h"
#include "common/crypto/SecureMemory.h"
#include "common/web/CHttpProtocol.h"
#include "common/web/CWebServer.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace
{
std::atomic<CWebSession::Clock> g_clock{nullptr};
std::atomic<unsigned> g_maxSessions{CWebSession::kDefaultMaxSessions};
// Makers of sessions queue here, not at the map's lock, whose release wakes every thread that
// waits for it: with many cookieless clients the map's lock sees one writer at a time.
std::mutex g_createLock;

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
            LogGlobalLine(CString("Waiting session: %,%,%").Arg(CString(holderLabel.load())).Arg(id).Arg(useCount));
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

CWebSession::CSessionMap& CWebSession::Sessions()
{
    static CSessionMap map;
    return map;
}

unsigned CWebSession::GetSessionCount() { return Sessions().GetCount(); }

void CWebSession::SetMaxSessions(unsigned count) { g_maxSessions = count ? count : 1; }

unsigned CWebSession::GetMaxSessions() { return g_maxSessions.load(); }

void CWebSession::SetClock(Clock clock) { g_clock = clock; }

long long CWebSession::Now()
{
    if (Clock clock = g_clock.load())
        return clock();
    return CurrentDateTimeUtc().ToEpochMs();
}

CWebSession* CWebSession::FindAndHold(const CString& id)
{
    CSessionMap& map = Sessions();
    CRWLock::ReadScope read(map.GetLock());
    CWebSession* session = CSessionMap::Find(map.GetRoot(), id);
    if (session)
    {
        session->Hold();
        session->Touch();
        session->returned = true;
    }
    return session;
}

unsigned CWebSession::EvictIdle(CSessionMap& map)
{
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
    // A tenth at a time, so that a full map is not walked for every new session. A flood of
    // clients without cookies leaves only sessions that never came back: they go before any
    // visitor's.
    const size_t batch = std::min(idle.size(), std::max<size_t>(1, all.size() / 10));
    std::partial_sort(idle.begin(), idle.begin() + batch, idle.end(), [](const SCandidate& a, const SCandidate& b) {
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
    return unsigned(batch);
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
    if (map.GetCount() >= GetMaxSessions() && EvictIdle(map) == 0)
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

bool CWebSession::CloseSession(const CString& id)
{
    CSessionMap& map = Sessions();
    CRWLock::WriteScope write(map.GetLock());
    CWebSession* session = CSessionMap::Find(map.GetRoot(), id);
    if (!session)
        return false;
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
            const unsigned long long last = static_cast<unsigned long long>(session->GetLastAccessMs() / 1000);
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
    CHttpProtocol::PruneGzipCache();
}
