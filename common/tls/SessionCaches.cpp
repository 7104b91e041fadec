/*
 * Keeps the three resumption stores as function-local statics and passes records through them as
 * copies made under each map's own lock. A write takes two steps: indexing makes a missing entry,
 * then a second lookup under the writer lock fills it. Reads copy out under the reader lock, while
 * taking a ticket changes the list and so needs the writer lock.
 */
#include "common/tls/SessionCaches.h"

#include "common/base/CRWLock.h"

namespace
{
// Emptied under the writer lock when the process ends (the map's destructor).
template <class Map> Map& Instance()
{
    // The three map types differ, so each gets its own static. C++ lets one thread construct it
    // while others wait.
    static Map map;
    return map;
}

template <class Map, class K>
void Store(Map& map, const K& key, const CSecureSocketMessages::CStoredSession& session)
{
    // The reference is not kept, because another thread may remove the entry before the scope
    // below begins.
    map[key]; // made under the writer lock, once
    CRWLock::WriteScope scope(map.GetLock());
    // Null means the entry was removed between the two steps; the session is then not stored.
    if (CSecureSocketMessages::CStoredSession* entry = Map::Find(map.GetRoot(), key))
        *entry = session;
}

template <class Map, class K> bool Copy(Map& map, const K& key, CSecureSocketMessages::CStoredSession& out)
{
    CRWLock::ReadScope scope(map.GetLock());
    const CSecureSocketMessages::CStoredSession* entry = Map::Find(map.GetRoot(), key);
    if (!entry)
        return false;
    out = CSecureSocketMessages::CStoredSession(entry);
    return true;
}
} // namespace

CClientSessionCache& ClientSessionCache()
{
    return Instance<CClientSessionCache>();
}

CServerSessionCache& ServerSessionCache()
{
    return Instance<CServerSessionCache>();
}

CClientTicketStore& ClientTicketStore()
{
    return Instance<CClientTicketStore>();
}

void StoreSession(CClientSessionCache& cache, const CString& host,
                  const CSecureSocketMessages::CStoredSession& session)
{
    Store(cache, host, session);
}

void StoreSession(CServerSessionCache& cache, const CByteArray& sessionId,
                  const CSecureSocketMessages::CStoredSession& session)
{
    Store(cache, sessionId, session);
}

bool FindSession(CClientSessionCache& cache, const CString& host, CSecureSocketMessages::CStoredSession& out)
{
    return Copy(cache, host, out);
}

bool FindSession(CServerSessionCache& cache, const CByteArray& sessionId,
                 CSecureSocketMessages::CStoredSession& out)
{
    return Copy(cache, sessionId, out);
}

void AddTicket(CClientTicketStore& store, const CByteArray& serverName,
               const CSecureSocketMessages::SSessionTicket& ticket)
{
    store[serverName];
    CRWLock::WriteScope scope(store.GetLock());
    if (CList<CSecureSocketMessages::SSessionTicket>* list =
            CClientTicketStore::Find(store.GetRoot(), serverName))
    {
        // A server that keeps sending tickets cannot make the store grow.
        while (list->GetCount() >= kMaxTicketsPerServer)
            list->RemoveHead();
        // With 8 tickets held, the loop drops one, and this append brings the count back to 8.
        list->AddTail(ticket);
    }
}

bool TakeTicket(CClientTicketStore& store, const CByteArray& serverName,
                CSecureSocketMessages::SSessionTicket& out)
{
    // The lookup and the removal share one writer scope, so two threads cannot take the same list
    // element.
    CRWLock::WriteScope scope(store.GetLock());
    CList<CSecureSocketMessages::SSessionTicket>* list =
        CClientTicketStore::Find(store.GetRoot(), serverName);
    // Taking the last ticket leaves an empty list in the map, so a found entry may still hold
    // nothing.
    if (!list || list->GetCount() == 0)
        return false;
    out = list->RemoveHead();
    return true;
}
