#pragma once
// The process-wide resumption state: the client's stored sessions by host
// name, the server's by session id, and the client's TLS 1.3 tickets by the
// server_name bytes it sent. Made on first use, emptied at exit under their
// writer locks. Values cross connections only as copies: the helpers copy in
// and out while holding the map's lock.

#include "common/base/CAvlThreadSafeTree.h"
#include "common/base/CByteArray.h"
#include "common/base/CList.h"
#include "common/base/CString.h"
#include "common/tls/CSecureSocketMessages.h"

typedef CAvlThreadSafeTree<CString, CSecureSocketMessages::CStoredSession> CClientSessionCache;
typedef CAvlThreadSafeTree<CByteArray, CSecureSocketMessages::CStoredSession> CServerSessionCache;
typedef CAvlThreadSafeTree<CByteArray, CList<CSecureSocketMessages::SSessionTicket>> CClientTicketStore;

CClientSessionCache& ClientSessionCache();
CServerSessionCache& ServerSessionCache();
CClientTicketStore& ClientTicketStore();

// Assigns the record to the entry (stamping its time); made when absent.
void StoreSession(CClientSessionCache& cache, const CString& host,
                  const CSecureSocketMessages::CStoredSession& session);
void StoreSession(CServerSessionCache& cache, const CByteArray& sessionId,
                  const CSecureSocketMessages::CStoredSession& session);
// A copy of the entry; false when there is none.
bool FindSession(CClientSessionCache& cache, const CString& host, CSecureSocketMessages::CStoredSession& out);
bool FindSession(CServerSessionCache& cache, const CByteArray& sessionId,
                 CSecureSocketMessages::CStoredSession& out);

// The most tickets kept per server; a further one pushes the oldest out.
const unsigned kMaxTicketsPerServer = 8;

// Appends a copy of the ticket to the server's list, dropping the oldest beyond the bound.
void AddTicket(CClientTicketStore& store, const CByteArray& serverName,
               const CSecureSocketMessages::SSessionTicket& ticket);
// Takes the oldest ticket of the server out into out; false when there is none.
bool TakeTicket(CClientTicketStore& store, const CByteArray& serverName,
                CSecureSocketMessages::SSessionTicket& out);
