#pragma once
// The server's stored sessions for resumption by session id (up to TLS 1.2): the process-wide
// server session cache (SessionCaches.h) with its expiry and its bound. Any thread may call
// these; each step takes the cache's own lock, one lock at a time.

#include "common/base/CByteArray.h"
#include "common/tls/CSecureSocketMessages.h"

// The most sessions the server keeps. Each full handshake stores one; beyond this count the
// oldest entries go, so that clients cannot make the cache grow without end within its hour.
const unsigned kMaxServerSessions = 1024;
// An entry expires this long after it was last stored.
const int kServerSessionLifetimeHours = 1;

// Assigns the record to the entry of the session id (stamping it now), then RemoveOldSessions,
// which keeps this entry even when it has to evict.
void StoreServerSession(const CByteArray& sessionId, const CSecureSocketMessages::CStoredSession& session);
// A copy of the entry of the session id; false when there is none.
bool FindServerSession(const CByteArray& sessionId, CSecureSocketMessages::CStoredSession& out);
// Drops the entry of the session id (an unfinished handshake's).
void RemoveServerSession(const CByteArray& sessionId);

// Removes every entry stored more than the lifetime ago ("Remove old session: %" through the
// global logger), then the oldest ones while more than kMaxServerSessions remain. Lists the ids
// under the read lock, reads each entry under the read lock and removes each under the write
// lock, checking it again there.
void RemoveOldSessions();
