// The server side of the handshake, SSL 3.0 to TLS 1.3: the accepted connection's socket, whose
// handshake waits for the owner's first byte operation; a message loop that takes only the
// message that may come next; resumption by session id up to TLS 1.2; client certificates
// checked against the credentials' authorities.

#include "common/base/CDateTime.h"
#include "common/base/CLogger.h"
#include "common/base/CString.h"
#include "common/crypto/CSecureSocketCredentials.h"
#include "common/crypto/X509Certificate.h"
#include "common/crypto/X509Validate.h"
#include "common/tls/CSecureSocket.h"
#include "common/tls/HandshakeMessages.h"
#include "common/tls/MessageKit.h"
#include "common/tls/RecordProtocol.h"
#include "common/tls/ServerSessions.h"

#include <atomic>
#include <chrono>
#include <memory>

namespace
{
typedef CSecureSocketMessages M;
typedef M::CMessage Msg;

const unsigned short kFallbackScsv = 0x5600;
// The highest version this server speaks; a client that signals a fallback below it is refused.
const int kHighestVersion = 5;
// Each message ServerMessage handles either moves the state forward or ends the run, so a
// handshake uses at most six passes; this limit is a backstop should a later change let a state
// repeat.
const int kMaxPasses = 100;

// Steady time, so setting the wall clock neither stretches nor cuts a running deadline. A value
// means something only as a difference from another NowMs().
long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool Lists(const CArray<unsigned short>& suites, unsigned code)
{
    for (unsigned k = 0; k < suites.count; ++k)
        if (suites.data[k] == code)
            return true;
    return false;
}

// The subject names of the trusted certificates, for a CertificateRequest.
void AddAuthorities(M::CCertificateRequest& request, const CArray<CByteArray>& trusted,
                    CSecureSocketLogger& logger, bool tls13)
{
    for (unsigned k = 0; k < trusted.count; ++k)
    {
        X509::CCertificate certificate(trusted.data[k]);
        const CByteArray name = certificate.subject.toDer();
        // A name's length travels in two bytes: one of 65535 bytes still goes in, one of 65536 is
        // left out, and so is a subject that encodes to nothing. The other authorities are still
        // sent.
        if (name.count == 0 || name.count > 0xFFFF)
            continue;
        if (tls13)
            logger.Log(CString("Add: ") + certificate.subject.toString());
        else if (logger.At(4))
        {
            logger.Log(CString("Add trusted certificate"));
            logger.LogHex(name);
        }
        request.certificateAuthorities.Append(M::Array<unsigned char, 65535>(name), 1);
    }
}

// Shared by all connections of the process, so an empty list of authorities is logged once and not
// for every client that connects.
std::atomic<bool> g_noAuthoritiesLogged(false);
} // namespace

// One server handshake's local state.
struct CSecureSocket::SServerRun
{
    // The message each state takes next.
    enum EState
    {
        // The values index the expected[] table in ServerMessage, so a state added or moved here
        // needs the same change there. Done has to stay last: it has no entry in that table.
        WaitClientHello,
        WaitCertificate,
        WaitKeyExchange,
        WaitCertificateVerify,
        WaitChangeCipherSpec,
        WaitFinished,
        Done
    };

    // An alert to send once the loop has ended, with the reason for the log.
    void Refuse(int description, const char* text)
    {
        // Only notes the alert. ServerLoop stops at its next pass on alertDue, and InitServer
        // sends the alert after that, so the caller has to return without writing more messages.
        alertDue = true;
        alert = description;
        reason = CString(text);
    }

    // The cached session found under the client's id; it is cleared again when the handshake turns
    // out to be a full one.
    M::CStoredSession stored;
    // Set in the abbreviated handshake, where the server's Finished goes out before the client's.
    // The last two states use it to avoid switching and sending twice.
    bool resumed = false;
    // False ends the loop with no alert to the peer, unlike Refuse.
    bool ok = true;
    bool complete = false;
    bool alertDue = false;
    int alert = 0;
    CString reason;
    bool peerSigns = false; // the client sent a certificate: a CertificateVerify follows
    EState state = WaitClientHello;
};

// ---- the accepted connection ----

CSecureSocket::CSecureSocket(int handle, int port, CSecureSocketCredentials* credentials, bool sessions,
                             unsigned logLevel)
    : CSocket(handle, port), logger(&cipherSpec)
{
    MakeTicketKey();
    InitMembers(credentials, sessions, 0);
    m_client = false;
    if (credentials && credentials->GetCertificate().count != 0 &&
        (credentials->GetKeyType() == 1 || credentials->GetKeyType() == 2))
    {
        // Zero leaves the log level as it is. Otherwise the level is set and read back, so that
        // the cipher spec and this logger both take the value GetTlsLogLevel reports.
        if (logLevel != 0)
        {
            SetTlsLogLevel(logLevel);
            cipherSpec.SetLogLevel(GetTlsLogLevel());
            logger.logLevel = GetTlsLogLevel();
        }
        // Nothing is read from the client here; the handshake is only marked as due, and
        // StartServerHandshake runs it.
        m_serverPending = true;
        return;
    }
    // A connection meant for TLS never carries plain data.
    logger.LogError(CString("Secure socket server credentials not defined!"));
    m_serverFailed = true;
    CloseSocket();
}

// Runs the pending handshake once, whichever thread comes first, and gives every later caller the
// same result. A failed handshake is not tried again.
bool CSecureSocket::StartServerHandshake()
{
    // The acquire pairs with the release below: a thread that sees the flag cleared also sees the
    // m_serverFailed written before it, and needs no lock.
    if (!m_serverPending.load(std::memory_order_acquire))
        return !m_serverFailed;
    CEnterScope lock(m_handshakeLock, "Handshake");
    // Tested again under the lock, since another thread may have finished the handshake while this
    // one waited for it.
    if (m_serverPending.load())
    {
        // The result has to be written before the flag is cleared; the other way round, a thread
        // on the lock-free path could read the result too early.
        m_serverFailed = !InitServer(nullptr);
        m_serverPending.store(false, std::memory_order_release);
    }
    return !m_serverFailed;
}

// Starts a new handshake on a running connection to get the client's certificate. A false from the
// version test leaves the connection as it was, while a handshake that fails inside InitServer's
// loop closes the socket.
bool CSecureSocket::RequestClientCertificate()
{
    // TLS 1.3 has no HelloRequest and no renegotiation, so version 5 is turned away.
    if (m_client || cipherSpec.version.value == 5)
        return false;
    // Both locks are held until the function returns, the send lock taken first. Code that needs
    // the two together has to take them in this order, or two threads can block each other.
    CEnterScope sending(m_sendLock, "SendBytes");
    // Set before the handshake starts: ServerHello12 then declines to resume a session, which
    // would bring no certificate, and adds a CertificateRequest to its flight.
    clientAuthentication = true;
    M::CHelloRequest request(this);
    if (!WRITE_MSG(request, true))
        return false;
    CEnterScope receiving(m_receiveLock, "ReceiveBytes");
    return InitServer(nullptr);
}

// ---- the message loop ----

CSecureSocketMessages::CMessage* CSecureSocket::ReadHandshakeMessage()
{
    // Returns a message the caller has to delete, or null. After a null the caller looks at
    // m_readAlert and the socket's status to tell the cases apart.
    for (;;)
    {
        // Worked out anew for each read, so a client that sends its bytes in small pieces gains no
        // time. With 30 s allowed and 12 s gone, the next read may wait 18 s.
        const long long left = m_deadline - NowMs();
        if (left <= 0)
        {
            logger.LogError(CString("Handshake took longer than % s").Arg(GetServerHandshakeDeadline() / 1000));
            return nullptr;
        }
        SetTimeOut(int(left));
        M::CMessage* message = READ_MSG();
        // A record that held no whole message (a change_cipher_spec dropped, a message cut
        // across records) is followed by more.
        if (message || m_readAlert != 0 || !CSocket::GetStatus())
            return message;
    }
}

// Runs one whole handshake, the first or a later one. A null clientHello means that the first
// message is read from the socket; one that is passed in stays the caller's. Once the loop has
// run, a false result also means the socket is closed.
bool CSecureSocket::InitServer(CSecureSocketMessages::CMessage* clientHello)
{
    logger.Log(CString("InitServer()"));
    m_client = false;
    // When both directions already have their ciphers this is a renegotiation, which must run
    // under the current keys, so the cipher state is not set up again.
    if (!(cipherSpec.readerReady && cipherSpec.writerReady))
    {
        if (!cipherSpec.InitCiphers(0, m_credentials))
        {
            logger.LogError(CString("Init chipers failed"));
            return false;
        }
        // The class of the key, which the ClientHello reader narrows to a scheme of the
        // client's: an RSA key is an rsaEncryption key whatever signed its certificate.
        cipherSpec.serverSignatureScheme = TlsMessageKit::SchemeOfKey(OwnKey());
        cipherSpec.clientSignatureScheme = cipherSpec.serverSignatureScheme;
    }
    // An earlier true, as RequestClientCertificate sets it, is kept; otherwise the credentials
    // decide, and null credentials mean no request.
    if (!clientAuthentication)
        clientAuthentication = m_credentials && m_credentials->GetRequestClientCertificate();
    if (clientAuthentication && logger.At(1))
        logger.Log(CString("Request client authentication"));

    // The owner's mode and time-out come back afterwards; the handshake reads in blocking mode
    // and never past its deadline.
    const bool wasBlocking = IsBlocking();
    const int ownerTimeOut = GetTimeOut();
    SetBlocking();
    // One deadline for the whole handshake, not for each message. ReadHandshakeMessage and
    // HandshakeTimeLeft both measure against it.
    m_deadline = NowMs() + GetServerHandshakeDeadline();
    m_handshaking = true;
    // These flags belong to a single handshake and are reset so that a renegotiation does not
    // start with those of the one before.
    m_helloTaken = false;
    m_unwrapped = false;
    m_tls13CcsAllowed = false;
    m_peerCcsDone = false;

    SServerRun run;
    ServerLoop(run, clientHello);

    if (run.alertDue)
    {
        if (CSocket::GetStatus())
        {
            if (logger.At(1))
                logger.LogError(CString("TRANSMIT ALERT: ") + run.reason);
            DiscardData();
            SendAlert(run.alert);
        }
        else if (logger.At(1))
            logger.Log(CString("Alert not sent (connection closed); ") + run.reason);
    }
    m_handshaking = false;
    m_tls13CcsAllowed = false;
    // Zero tells HandshakeTimeLeft that no handshake limits the time-out any more.
    m_deadline = 0;
    if (CSocket::GetStatus())
    {
        SetTimeOut(ownerTimeOut);
        if (!wasBlocking)
            SwitchToNonBlocking();
    }
    else
        m_timeOut = ownerTimeOut;

    if (run.complete)
    {
        if (logger.At(1))
            logger.Log(CString("Handshake complete: %").Arg(cipherSpec.GetCipherSuiteName()));
        // Tickets come after the loop because they rest on the resumption master secret, which is
        // computed only when the client's Finished has been accepted.
        if (cipherSpec.version.value == 5)
            SendSessionTickets();
        return true;
    }
    if (logger.At(1))
        logger.LogError(CString("Not finished; Remove stored session (if any)"));
    // A session whose handshake failed must not be resumed later, so its id leaves the cache, also
    // when this handshake was itself a resumption.
    if (cipherSpec.sessionId.count != 0)
        RemoveServerSession(cipherSpec.sessionId);
    CloseSocket();
    return false;
}

bool CSecureSocket::ServerLoop(SServerRun& run, CSecureSocketMessages::CMessage* clientHello)
{
    for (int passes = 0; passes < kMaxPasses; ++passes)
    {
        if (!run.ok || run.complete || run.alertDue || !GetStatus())
            break;
        // A message handed in by the caller replaces the first read only; later passes read from
        // the socket.
        const bool given = passes == 0 && clientHello != nullptr;
        M::CMessage* message = given ? clientHello : ReadHandshakeMessage();
        if (!message)
        {
            const bool alive = CSocket::GetStatus();
            if (m_readAlert == kReadClosed)
            {
                // Not TLS at all: nothing to answer.
                run.ok = false;
                break;
            }
            // A positive m_readAlert is the alert description the reader wants sent. It can go out
            // only while the socket is still open.
            if (m_readAlert > 0 && alive)
            {
                run.Refuse(m_readAlert,
                           m_unwrapped ? "Received un-wrapped message?" : "No message from peer");
                break;
            }
            if (logger.At(1))
                logger.Log(CString(alive ? "No message from peer" : "Connection closed from client side"));
            if (run.stored.HasSessionId() && logger.At(1))
                logger.Log(CString("Session restore failed"));
            // The peer is connected but sent nothing usable, as after the deadline: it gets a
            // close_notify. On a closed connection the run just ends.
            if (alive)
                run.Refuse(Msg::AlertCloseNotify, "No message from peer");
            else
                run.ok = false;
            break;
        }
        // Frees each message read here once it has been handled. The caller's ClientHello is left
        // out, as deleting it here would free it behind the caller's back.
        std::unique_ptr<M::CMessage> owned(given ? nullptr : message);
        ServerMessage(run, message);
    }
    return run.complete;
}

void CSecureSocket::ServerMessage(SServerRun& run, CSecureSocketMessages::CMessage* message)
{
    const int kind = message->GetKind();
    if (kind == Msg::KindClientHello)
        m_helloTaken = true;
    const bool tls13 = cipherSpec.version.value == 5;
    if (kind == Msg::KindAlert)
    {
        // Any alert from the client ends the handshake, whatever its level, and none is sent in
        // reply.
        TakeAlert(static_cast<M::CAlertMessage*>(message));
        run.ok = false;
        return;
    }
    // Only the message that may come next is taken.
    const int expected[] = {Msg::KindClientHello,       Msg::KindCertificate,      Msg::KindClientKeyExchange,
                            Msg::KindCertificateVerify, Msg::KindChangeCipherSpec, Msg::KindFinished};
    // Done is tested first because it would index one past the table's six entries. In
    // WaitKeyExchange, the value 2, expected[2] is KindClientKeyExchange, so a Finished that
    // arrives early is refused here.
    if (run.state == SServerRun::Done || kind != expected[run.state])
    {
        if (logger.At(1))
            logger.Log(CString("Unexpected message: %").Arg(CString(message->GetKindName())));
        if (run.state == SServerRun::WaitKeyExchange)
            run.Refuse(Msg::AlertUnexpectedMessage, "Expected clientKeyExchange, received something else");
        else
            run.Refuse(Msg::AlertUnexpectedMessage, "Unexpected message");
        return;
    }

    switch (run.state)
    {
    case SServerRun::WaitClientHello:
        ServerHello(run, message);
        break;

    case SServerRun::WaitCertificate:
        if (!ValidateClientCertificates(run, message))
            break;
        // TLS 1.3 has its keys from the hellos and goes straight on to the signature. Up to TLS
        // 1.2 the ClientKeyExchange comes between, and peerSigns is looked at after it.
        run.state = tls13 ? (run.peerSigns ? SServerRun::WaitCertificateVerify : SServerRun::WaitFinished)
                          : SServerRun::WaitKeyExchange;
        break;

    case SServerRun::WaitKeyExchange:
    {
        M::CClientKeyExchange* exchange = static_cast<M::CClientKeyExchange*>(message);
        if (!cipherSpec.HasNoRecordKeys() && !(cipherSpec.readerReady && cipherSpec.writerReady))
        {
            run.Refuse(Msg::AlertUnexpectedMessage, "Expected clientKeyExchange, received something else");
            break;
        }
        // An RSA premaster that does not decrypt becomes a random one here: the handshake then
        // fails at the Finished, the same way and in the same time as a wrong key.
        if (!exchange->RecoverPreMasterSecret())
        {
            run.Refuse(Msg::AlertDecryptError, "Decryption failed");
            break;
        }
        // Needs the premaster secret recovered just above. The new keys protect no records until
        // the ChangeCipherSpec step switches to them.
        if (!cipherSpec.ComputeKeys(true))
        {
            run.Refuse(Msg::AlertHandshakeFailure, "Key computation failed");
            break;
        }
        run.state = run.peerSigns ? SServerRun::WaitCertificateVerify : SServerRun::WaitChangeCipherSpec;
        break;
    }

    case SServerRun::WaitCertificateVerify:
        if (!static_cast<M::CCertificateVerify*>(message)->VerifyMessage())
        {
            // The chain alone proves nothing, as anyone can send a copy of it; the signature shows
            // that the client holds the key. Without that proof the certificate must not remain as
            // the peer's identity.
            cipherSpec.peerCertificate.count = 0;
            run.Refuse(Msg::AlertBadCertificate, "Certificate verification failed");
            break;
        }
        run.state = tls13 ? SServerRun::WaitFinished : SServerRun::WaitChangeCipherSpec;
        break;

    case SServerRun::WaitChangeCipherSpec:
    {
        bool changed = false;
        {
            CEnterScope lock(m_keyLock, "keys");
            // In a resumed handshake ServerHello12 has already called ChangeCipherSpec(0) before
            // its own Finished, so only the reader is switched here; a full handshake does both.
            // The lock keeps the switch whole for other threads that use the keys.
            changed = (run.resumed || cipherSpec.ChangeCipherSpec(0)) && cipherSpec.ReaderCipherSet(false);
        }
        if (!changed)
        {
            run.Refuse(Msg::AlertHandshakeFailure, "Change cipherSpec failed");
            break;
        }
        run.state = SServerRun::WaitFinished;
        break;
    }

    case SServerRun::WaitFinished:
    {
        M::CFinished* finished = static_cast<M::CFinished*>(message);
        const int v = cipherSpec.version.value;
        bool ok = finished->IsValid() && v >= 1 && v <= 5;
        if (ok && tls13)
        {
            // The client's flight ends with its Finished, so from here on a TLS 1.3
            // change_cipher_spec is no longer let through.
            m_tls13CcsAllowed = false;
            CEnterScope lock(m_keyLock, "keys");
            // The resumption secret covers the transcript up to the client's Finished and cannot
            // be computed earlier. The reader then leaves the handshake keys, set with true in
            // ServerHello13, for the application keys.
            ok = cipherSpec.ComputeResumptionMasterSecret() && cipherSpec.ReaderCipherSet(false);
        }
        else if (ok && !run.resumed)
        {
            // No NewSessionTicket: the ServerHello never took up session_ticket, so resumption
            // stays by session id.
            ok = SendChangeCipherSpecAndFinished();
            // A session is stored only after the client's Finished was accepted and the server's
            // own was sent, so a half-made one cannot be resumed. Resumed handshakes do not come
            // this way and are not stored again.
            if (ok && storeSessions && cipherSpec.sessionId.count != 0)
            {
                // Stored, then the sweep of expired and surplus entries (RemoveOldSessions).
                StoreServerSession(cipherSpec.sessionId, M::CStoredSession(cipherSpec));
            }
            else if (ok && logger.At(1))
                logger.Log(CString("Restored sessions not supported; Do not store this session"));
        }
        if (!ok)
        {
            run.Refuse(Msg::AlertBadRecordMac, "Finished verification failed");
            break;
        }
        run.complete = true;
        run.state = SServerRun::Done;
        break;
    }

    case SServerRun::Done:
        break;
    }
}

// ---- the ClientHello and the server's first flight ----

void CSecureSocket::ServerHello(SServerRun& run, CSecureSocketMessages::CMessage* message)
{
    M::CClientHello* hello = static_cast<M::CClientHello*>(message);
    const int clientVersion = hello->version.value;
    // RFC 7507: a client that fell back below what this server speaks was pushed down.
    if (Lists(hello->cipherSuites, kFallbackScsv) && clientVersion < kHighestVersion)
    {
        // A client that lists the signal at version 3 is refused here, while one that lists it at
        // version 5 goes on.
        run.Refuse(Msg::AlertInappropriateFallback, "SCSV alert");
        return;
    }
    // This is the version held in the cipher spec, not the one in the hello. The range test
    // matters because everything other than 5 is handled below as TLS 1.2 or older.
    const int v = cipherSpec.version.value;
    if (!hello->version.IsValid() || v < 1 || v > 5)
    {
        run.Refuse(Msg::AlertProtocolVersion, "Invalid protocol version");
        return;
    }
    if (v == 5)
        ServerHello13(run);
    else
        ServerHello12(run, *hello);
}

void CSecureSocket::ServerHello12(SServerRun& run, const CSecureSocketMessages::CClientHello& hello)
{
    M::CCipherSpec& s = cipherSpec;
    const int v = s.version.value;
    // The offered session, resumed only as it was made: at its version, with its suite, which
    // the client offers and this server still speaks.
    CByteArray offered;
    hello.sessionId.ToByteArray(offered);
    if (offered.count == 0 || !FindServerSession(offered, run.stored))
        run.stored.Clear();
    // The abbreviated handshake has no room for a certificate request, so when a client
    // certificate is wanted the full handshake runs even if the session is known.
    const bool resumable = !clientAuthentication && run.stored.HasSessionId() && run.stored.version == v &&
                           s.cipherSuites.IndexOf((unsigned short)run.stored.cipherSuite) >= 0;
    bool ok = true;
    if (resumable)
    {
        if (logger.At(1))
            logger.Log(CString("This is restored session"));
        s.SetStoredSession(run.stored);
        run.resumed = true;
        M::CServerHello serverHello(this);
        ok = WRITE_MSG(serverHello, false);
        M::CChangeCipherSpec ccs(this);
        // Written before the writer changes its cipher: the change_cipher_spec still goes under
        // the old state, and the Finished after it is the first message under the new keys.
        ok = ok && WRITE_MSG(ccs, false);
        const bool computed = ok && s.ComputeKeys(false);
        {
            CEnterScope lock(m_keyLock, "keys");
            ok = ok && s.ChangeCipherSpec(0) && s.WriterCipherSet(false);
        }
        if (ok && computed)
        {
            M::CFinished own(this, false);
            ok = WRITE_MSG(own, true);
        }
        else
            ok = false;
        if (!ok)
            run.Refuse(Msg::AlertHandshakeFailure, "ServerHelloDone not sent");
        // The client answers an abbreviated handshake with change_cipher_spec and Finished alone,
        // so the certificate and key exchange states are skipped. After a Refuse the state no
        // longer matters, since the loop stops.
        run.state = SServerRun::WaitChangeCipherSpec;
        return;
    }

    run.stored.Clear();
    // A full handshake gets a new id of 32 bytes, the longest the protocol allows; the session is
    // stored under it once the handshake is done.
    s.sessionId.Random(32, false);
    if (logger.At(1))
        logger.Log(CString("ID: %").Arg(s.sessionId.toHex()));
    // A client that names its groups and none of ours gets no ECDHE suite (RFC 8422 section
    // 5.1); one that names none takes what the key exchange chooses.
    CByteArray groups;
    if (s.supportedGroups.count == 0 && hello.extensions.Get(10, groups, false))
    {
        // The remaining suites keep their order, so the preference among them does not change.
        CArray<unsigned short> kept;
        for (unsigned k = 0; k < s.cipherSuites.suites.count; ++k)
            if (!M::CServerKeyExchange::IsEcdheSuite(s.cipherSuites.suites.data[k]))
                kept.Append(s.cipherSuites.suites.data[k], 1);
        s.cipherSuites.suites = kept;
    }
    // The whole flight leaves in one send.
    if (s.cipherSuites.Select(v) != 0)
    {
        M::CServerHello serverHello(this);
        M::CCertificate certificate(this);
        ok = WRITE_MSG(serverHello, false) && WRITE_MSG(certificate, false);
    }
    else
    {
        logger.LogError(CString("Can't negotiate cipherSuite"));
        ok = false;
    }
    // With RSA key transport the client encrypts its secret to the certificate's key and needs
    // nothing more from the server; only the ECDHE suites send a signed key share of the server's.
    if (M::CServerKeyExchange::IsEcdheSuite(s.cipherSuite))
    {
        if (logger.At(1))
            logger.Log(CString("Server keyExchange IS suppported"));
        if (ok)
        {
            M::CServerKeyExchange exchange(this);
            ok = WRITE_MSG(exchange, false);
        }
    }
    else if (logger.At(1))
        logger.Log(CString("Server keyExchange IS NOT suppported"));
    // The protocol fixes this place: after the ServerKeyExchange, if there is one, and before the
    // ServerHelloDone.
    if (ok && clientAuthentication)
    {
        if (logger.At(1))
            logger.Log(CString("Request clientAuthentication"));
        M::CCertificateRequest request(this);
        CArray<CByteArray> trusted;
        m_credentials->GetTrustedCertificates(trusted);
        AddAuthorities(request, trusted, logger, false);
        ok = WRITE_MSG(request, false);
    }
    if (ok)
    {
        M::CServerHelloDone done(this);
        ok = WRITE_MSG(done, true);
    }
    if (!ok)
    {
        run.Refuse(Msg::AlertHandshakeFailure, "ServerHelloDone not sent");
        return;
    }
    run.state = clientAuthentication ? SServerRun::WaitCertificate : SServerRun::WaitKeyExchange;
}

void CSecureSocket::ServerHello13(SServerRun& run)
{
    M::CCipherSpec& s = cipherSpec;
    if (s.cipherSuites.Select(5) == 0)
    {
        run.Refuse(Msg::AlertProtocolVersion, "Ciphersuite negotiation failed");
        return;
    }
    // A resumed TLS 1.3 handshake carries no certificates. Resumption is therefore given up before
    // the ServerHello is built, so that the hello already announces a full handshake.
    if (clientAuthentication && s.sessionResumption)
    {
        logger.Log(CString("0-RTT not possible when server requires client authentication"));
        unsigned short binderLength = 0;
        s.SetSessionResumption(false, binderLength);
    }
    M::CServerHello serverHello(this);
    if (!WRITE_MSG(serverHello, false))
    {
        logger.LogError(CString("CServerHello"));
        run.ok = false;
        return;
    }
    // Taken once the ServerHello is written; the rest of the flight and the next state follow this
    // one value.
    const bool psk = s.sessionResumption;
    logger.Log(CString(psk ? "0-RTT: Session resumption" : "1-RTT: Full authentication"));
    bool ok = false;
    {
        CEnterScope lock(m_keyLock, "keys");
        // The handshake keys are derived from the transcript up to and including the ServerHello,
        // so this cannot move above that write.
        ok = s.ComputeHandshakeKeys(false);
    }
    if (!ok)
        logger.LogError(CString("ComputeHandshakeKeys"));
    if (ok)
    {
        // Middlebox compatibility (RFC 8446 appendix D.4).
        M::CChangeCipherSpec ccs(this);
        ok = WRITE_MSG(ccs, false);
        if (!ok)
            logger.LogError(CString("CChangeCipherSpec"));
    }
    if (ok)
    {
        CEnterScope lock(m_keyLock, "keys");
        // True selects the handshake keys. The switch stands after the change_cipher_spec, which
        // goes unencrypted, and before the EncryptedExtensions, the first message that must be
        // encrypted.
        ok = s.WriterCipherSet(true);
    }
    if (ok)
    {
        M::CEncryptedExtensions extensions(this);
        ok = WRITE_MSG(extensions, false);
        if (!ok)
            logger.LogError(CString("CEncryptedExtensions"));
    }
    // Under a pre-shared key this request, the certificate and its signature all drop out, and the
    // Finished follows the EncryptedExtensions directly.
    if (ok && !psk && clientAuthentication)
    {
        M::CCertificateRequest request(this);
        CArray<CByteArray> trusted;
        m_credentials->GetTrustedCertificates(trusted);
        AddAuthorities(request, trusted, logger, true);
        ok = WRITE_MSG(request, false);
        if (!ok)
            logger.LogError(CString("CCertificateRequest"));
    }
    if (ok && !psk)
    {
        M::CCertificate certificate(this);
        ok = WRITE_MSG(certificate, false);
        if (!ok)
            logger.LogError(CString("CCertificate"));
        if (ok)
        {
            // Signs the transcript including the Certificate just written, so the two cannot
            // change places.
            M::CCertificateVerify verify(this);
            ok = WRITE_MSG(verify, false);
            if (!ok)
                logger.LogError(CString("CCertificateVerify"));
        }
    }
    if (ok)
    {
        M::CFinished own(this, false);
        ok = WRITE_MSG(own, true);
        if (!ok)
            logger.LogError(CString("CFinished"));
    }
    if (ok)
    {
        CEnterScope lock(m_keyLock, "keys");
        // The client reads what follows the server's Finished under the application keys (an
        // alert that answers its flight, too); its own flight comes under the handshake keys,
        // after at most one change_cipher_spec.
        ok = s.ComputeApplicationKeys() && s.WriterCipherSet(false) && s.ReaderCipherSet(true);
    }
    if (!ok)
    {
        logger.LogError(CString("ComputeApplicationKeys"));
        if (psk)
            run.ok = false;
        else
            run.Refuse(Msg::AlertHandshakeFailure, "Handshake failure");
        return;
    }
    // If the client's change_cipher_spec has already come, no other is let through.
    m_tls13CcsAllowed = !m_peerCcsDone;
    run.state = clientAuthentication && !psk ? SServerRun::WaitCertificate : SServerRun::WaitFinished;
}

// ---- client certificates ----

bool CSecureSocket::ValidateClientCertificates(SServerRun& run, CSecureSocketMessages::CMessage* message)
{
    M::CCertificate* received = static_cast<M::CCertificate*>(message);
    // An empty list is how a client says it has no certificate. Here that ends the handshake: once
    // requested, a certificate is required.
    if (received->certificates.count == 0)
    {
        logger.LogError(CString("Client certificate requested, none sent"));
        run.Refuse(Msg::AlertBadCertificate, "Certificate verification failed");
        return false;
    }
    CArray<CByteArray> chain;
    // The order of arrival is kept; the client's own certificate comes first and the ones that
    // lead to an authority follow.
    for (unsigned k = 0; k < received->certificates.count; ++k)
    {
        CByteArray der;
        received->certificates.data[k].ToByteArray(der);
        chain.Append(der, 1);
    }
    CArray<CByteArray> trusted;
    if (m_credentials)
        m_credentials->GetTrustedCertificates(trusted);
    if (trusted.count == 0)
    {
        // exchange returns the previous value, so of several threads that get here together just
        // one writes the line.
        if (!g_noAuthoritiesLogged.exchange(true))
            LogGlobalError(CString(
                "No trusted certificates for client certificates: every client certificate is refused"));
        cipherSpec.peerCertificate.count = 0;
        run.Refuse(Msg::AlertBadCertificate, "Certificate verification failed");
        return false;
    }
    X509::SChainResult result;
    // The empty host name means that no name is compared, as the server does not expect one
    // particular client. The shift turns the usage's bit number into a mask; signing is required
    // because the client goes on to sign the CertificateVerify.
    if (!X509::ValidateChain(chain, trusted, CurrentDateTimeUtc(), 2, CString(),
                             1u << X509::CCertificate::digitalSignature, M::IsLegacy(), result))
    {
        logger.LogError(CString("Client certificate not trusted: %, subject '%'")
                            .Arg(CString(X509::ChainReasonText(result.reason)))
                            .Arg(result.subject));
        cipherSpec.peerCertificate.count = 0;
        run.Refuse(Msg::AlertBadCertificate, "Certificate verification failed");
        return false;
    }
    if (logger.At(1))
        logger.Log(CString("Client certificate trusted: %").Arg(result.subject));
    // Set only for a chain that passed, and it makes the state machine insist on a
    // CertificateVerify before the handshake can end.
    run.peerSigns = true;
    return true;
}

// Fits the socket's time-out to what is left of the handshake; false means that the time is used
// up. Outside a handshake it changes nothing and returns true.
bool CSecureSocket::HandshakeTimeLeft()
{
    if (m_deadline == 0)
        return true;
    const long long left = m_deadline - NowMs();
    if (left <= 0)
        return false;
    // The time-out is only ever shortened: with 5000 ms left, 20000 becomes 5000 and 2000 stays.
    // Zero or less sets no usable bound and is replaced as well.
    if (left < GetTimeOut() || GetTimeOut() <= 0)
        SetTimeOut(int(left));
    return true;
}
