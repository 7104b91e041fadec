#include "common/tls/ServerSessions.h"

#include "common/base/CArray.h"
#include "common/base/CDateTime.h"
#include "common/base/CLogger.h"
#include "common/base/CRWLock.h"
#include "common/base/CString.h"
#include "common/tls/CSecureSocket.h"
#include "common/tls/SessionCaches.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

namespace
{
typedef CSecureSocketMessages::CStoredSession CStoredSession;

// Under the write lock: removes the entry when it is still as the sweep saw it (stored at or
// before the limit); false when it is gone or was stored again since.
bool RemoveIfStoredBy(CServerSessionCache& cache, const CByteArray& id, long long limitMs)
{
    CRWLock::WriteScope scope(cache.GetLock());
    const CStoredSession* entry = CServerSessionCache::Find(cache.GetRoot(), id);
    if (!entry || entry->storedAt.ToEpochMs() > limitMs)
        return false;
    return cache.Remove(id);
}

// keep: an id that stays whatever its age among the survivors (the one just stored); null for none.
void Sweep(const CByteArray* keep)
{
    CServerSessionCache& cache = ServerSessionCache();
    const long long now = CurrentDateTimeUtc().ToEpochMs();
    const long long expiredBy = now - 3600000LL * kServerSessionLifetimeHours;

    CArray<CByteArray> ids;
    cache.GetKeys(ids);
    // The survivors with their time stamps, for the bound.
    std::vector<std::pair<long long, unsigned>> kept;
    kept.reserve(ids.count);
    for (unsigned i = 0; i < ids.count; ++i)
    {
        const CByteArray& id = ids.data[i];
        long long storedAt = 0;
        bool hasId = false;
        {
            CRWLock::ReadScope scope(cache.GetLock());
            const CStoredSession* entry = CServerSessionCache::Find(cache.GetRoot(), id);
            if (!entry)
                continue;
            storedAt = entry->storedAt.ToEpochMs();
            hasId = entry->HasSessionId();
        }
        if (hasId && storedAt < expiredBy && RemoveIfStoredBy(cache, id, storedAt))
        {
            LogGlobalLine(CString("Remove old session: %").Arg(id.toString()));
            continue;
        }
        if (!keep || id != *keep)
            kept.push_back(std::make_pair(storedAt, i));
    }

    const unsigned count = cache.GetCount();
    if (count <= kMaxServerSessions)
        return;
    // Oldest first; among equal times the lower id, so that the order is fixed.
    std::sort(kept.begin(), kept.end());
    unsigned excess = count - kMaxServerSessions;
    for (size_t k = 0; k < kept.size() && excess > 0; ++k)
        if (RemoveIfStoredBy(cache, ids.data[kept[k].second], kept[k].first))
            --excess;
}
} // namespace

void StoreServerSession(const CByteArray& sessionId, const CStoredSession& session)
{
    StoreSession(ServerSessionCache(), sessionId, session);
    Sweep(&sessionId);
}

bool FindServerSession(const CByteArray& sessionId, CStoredSession& out)
{
    return FindSession(ServerSessionCache(), sessionId, out);
}

void RemoveServerSession(const CByteArray& sessionId)
{
    ServerSessionCache().Remove(sessionId);
}

void RemoveOldSessions()
{
    Sweep(nullptr);
}

namespace
{
std::atomic<int> s_serverHandshakeDeadline(CSecureSocket::kServerHandshakeDeadline);
} // namespace

void CSecureSocket::SetServerHandshakeDeadline(int ms)
{
    s_serverHandshakeDeadline = ms > 0 ? ms : kServerHandshakeDeadline;
}

int CSecureSocket::GetServerHandshakeDeadline()
{
    return s_serverHandshakeDeadline.load();
}

void CSecureSocket::RemoveOldSessions()
{
    ::RemoveOldSessions();
}
