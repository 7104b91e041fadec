// What a server keeps between its connections: the ticket key, sealed TLS 1.3 session tickets
// and the expiry of its stored sessions. Not available yet: each operation logs that once and
// does nothing.

#include "common/base/CLogger.h"
#include "common/base/CString.h"
#include "common/tls/CSecureSocket.h"

#include <atomic>

namespace
{
// "Not available yet: %" once per run and name.
void LogNotAvailable(const char* name, std::atomic<bool>& logged)
{
    if (!logged.exchange(true))
        LogGlobalLine(CString("Not available yet: %").Arg(CString(name)));
}
} // namespace

void CSecureSocket::MakeTicketKey()
{
    static std::atomic<bool> logged(false);
    LogNotAvailable("MakeTicketKey", logged);
}

bool CSecureSocket::EncryptTicket(unsigned short, const CByteArray&, const CByteArray&, CByteArray& ticket)
{
    static std::atomic<bool> logged(false);
    LogNotAvailable("EncryptTicket", logged);
    ticket.count = 0;
    return false;
}

bool CSecureSocket::DecryptTicket(const CByteArray&, unsigned short& cipherSuite, CByteArray& nonce,
                                  CByteArray& secret)
{
    static std::atomic<bool> logged(false);
    LogNotAvailable("DecryptTicket", logged);
    cipherSuite = 0;
    nonce.count = 0;
    secret.count = 0;
    return false;
}

void CSecureSocket::RemoveOldSessions()
{
    static std::atomic<bool> logged(false);
    LogNotAvailable("RemoveOldSessions", logged);
}

void CSecureSocket::SendSessionTickets()
{
    static std::atomic<bool> logged(false);
    LogNotAvailable("SendSessionTickets", logged);
}
