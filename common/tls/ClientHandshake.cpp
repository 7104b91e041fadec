// The client side of the handshake, SSL 3.0 to TLS 1.3: a state machine that takes only the
// message that may come next, resumption by session id and by ticket, and the fallback to a
// lower version the server answers with.

#include "common/base/CLogger.h"
#include "common/base/CString.h"
#include "common/crypto/CSecureSocketCredentials.h"
#include "common/tls/CSecureSocket.h"
#include "common/tls/HandshakeMessages.h"
#include "common/tls/RecordProtocol.h"
#include "common/tls/SessionCaches.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace
{
// ConnectWithFallback prepares the version and suites to offer, runs initClient once per attempt,
// and reconnects at the version left in cipherSpec when that is lower than the one asked.
// initClient writes a ClientHello and then handles one message per loop round: reading a message
// updates the shared cipherSpec, and the switch on run.state decides whether that message was due
// and what to send back. Because cipherSpec carries version, suite, keys and session data between
// the methods and the message classes, the order of writing, computing keys and switching them is
// part of the protocol. SClientRun holds what concerns a single attempt.
typedef CSecureSocketMessages M;
typedef M::CMessage Msg;

const unsigned short kFallbackScsv = 0x5600;
// The read timeout in force until a ServerHello arrives; from then on kHandshakeTimeOut replaces
// it.
const int kReadTimeOut = 5000;
const int kHandshakeTimeOut = 50000;
// Counts reads that gave no message over the whole handshake, not in a row: messages in between do
// not reset it.
const int kEmptyReads = 12;

// A dotted IPv4 address: server_name carries host names only (RFC 6066 section 3).
bool IsIpv4Literal(const CString& host)
{
    const char* text = const_cast<CString&>(host).c_str();
    int dots = 0, digits = 0;
    for (const char* p = text; *p; ++p)
    {
        if (*p == '.')
        {
            if (digits == 0)
                return false;
            ++dots;
            digits = 0;
        }
        else if (*p >= '0' && *p <= '9')
        {
            if (++digits > 3)
                return false;
        }
        else
            return false;
    }
    return dots == 3 && digits > 0;
}

// Where the handshake stands: the message each state takes next.
enum EState
{
    WaitServerHello,
    // TLS 1.3
    WaitEncryptedExtensions,
    // A CertificateRequest is optional here, so this state takes either message, while
    // WaitCertificate takes the Certificate alone.
    WaitCertificateOrRequest,
    WaitCertificate,
    WaitCertificateVerify,
    WaitFinished,
    // TLS 1.0-1.2
    WaitServerCertificate,
    WaitServerKeyExchange,
    // The pre-1.3 counterpart of WaitCertificateOrRequest: either a CertificateRequest or directly
    // the ServerHelloDone.
    WaitRequestOrDone,
    WaitServerHelloDone,
    WaitChangeCipherSpec,
    WaitFinished12,
    Done
};

// One handshake's local state.
struct SClientRun
{
    M::CStoredSession stored;
    // True while the stored session's id and secrets are in cipherSpec and the server has not
    // declined them; if the handshake fails in that time, the session is removed from the cache.
    bool storedApplied = false;
    // Set when a server below TLS 1.3 resumes the stored session. The server's ChangeCipherSpec
    // and Finished then come first and the client's follow, the reverse of a full handshake.
    bool abbreviated = false;
    bool certificateRequested = false;
    // Keeps a TLS 1.3 client from sending its compatibility ChangeCipherSpec twice, once after a
    // HelloRetryRequest and again before its second flight.
    bool ccsSent = false;
    bool retried = false;
    bool serverHelloSeen = false;
    bool psk = false;
    // Kind of the last message the switch handled, 0 before the first. Alerts and ignored
    // HelloRequests do not count, as they skip the assignment at the loop's end.
    int lastKind = 0;
    int alert = 0; // to send before closing
    EState state = WaitServerHello;
};
} // namespace

// Each retry uses a strictly lower version than the attempt before it, which is what ends the
// loop: from version 5 there can be at most four retries, down to 1.
bool CSecureSocket::ConnectWithFallback(int version, unsigned short cipherSuite)
{
    m_cipherSuiteAsked = cipherSuite;
    bool fallback = false;
    for (;;)
    {
        cipherSpec.Reset();
        cipherSpec.version = version;
        cipherSpec.InitCiphers(1, m_credentials);
        // The suites a client offers depend on the server's key, never on its own: a client
        // certificate of one key type must not keep it from servers of the other.
        cipherSpec.cipherSuites.Init(0);
        // Zero means the whole default list. Any other value narrows the offer to that one suite,
        // and a suite that cannot be added ends the connection before anything is sent.
        if (cipherSuite != 0)
        {
            cipherSpec.cipherSuites.Clear();
            if (!cipherSpec.cipherSuites.AddCipher(cipherSuite))
            {
                logger.LogError(CString("Cipher suite % not available").Arg(int(cipherSuite)));
                CloseSocket();
                return false;
            }
        }
        // A retry at a lower version says so (RFC 7507): a server that could do better refuses it.
        if (fallback)
            cipherSpec.cipherSuites.suites.Append(kFallbackScsv, 1);
        if (initClient())
            return true;
        // A ServerHello that was read left the server's version, also when it was refused (a
        // downgrade mark, a version not enabled); without one the version stays as asked.
        const int answered = cipherSpec.version.value;
        // Only a lower answer is worth a retry. Asked 5 and answered 4 tries again at 4; asked 4
        // and answered 4 means the failure had another cause, and the result is false.
        if (answered >= version || answered < 1)
            return false;
        if (!M::CProtocolVersion::IsEnabled(answered))
        {
            logger.LogError(CString("Server version % is not enabled").Arg(answered));
            return false;
        }
        if (logger.At(1))
            logger.Log(CString("Fall back to protocol version %").Arg(answered));
        SetBlocking();
        // initClient closes the socket when it fails, so the retry needs a new connection.
        if (!CSocket::Reconnect() || !CSocket::GetStatus())
            return false;
        SetBlocking();
        // Bytes left from the old connection would otherwise be read or sent as part of the new
        // handshake.
        m_raw.Clear();
        messageStream.Clear();
        transmitStream.Clear();
        version = answered;
        // A suite asked for at the higher version may not exist at the lower one, as with the TLS
        // 1.3 suites, so the retry offers the full list. m_cipherSuiteAsked still holds the
        // caller's choice.
        cipherSuite = 0;
        fallback = true;
    }
}

bool CSecureSocket::initClient()
{
    CLogger scope("initClient");
    m_handshaking = true;
    m_tls13CcsAllowed = false;
    m_peerCcsDone = false;
    clientAuthentication = false;
    messageStream.Clear();
    SClientRun run;

    // Extensions of an earlier attempt must not reach this hello. Entry 0 is also what a later
    // session ticket is filed under, so it is set only when there is a host name.
    cipherSpec.extensions.Clear();
    const bool nameSent = m_host.IsNotEmpty() && !IsIpv4Literal(m_host);
    if (nameSent)
    {
        // The entry is a type byte 0 for host_name, a two-byte length with the high byte first,
        // then the name. "example.com" has 11 characters and gives 00 00 0B and the text, 14 bytes
        // in all.
        CByteArray name;
        name.Append((unsigned char)0, 1);
        const char* text = m_host.c_str();
        const unsigned n = unsigned(std::strlen(text));
        name.Append((unsigned char)(n >> 8), 1);
        name.Append((unsigned char)n, 1);
        name.Append(reinterpret_cast<const unsigned char*>(text), n);
        cipherSpec.extensions.Set(0, name, true);
    }

    // A session stored for the host, when it fits what this handshake may offer.
    if (FindSession(ClientSessionCache(), m_host, run.stored) && run.stored.HasSessionId() &&
        run.stored.version <= cipherSpec.version.value &&
        M::CProtocolVersion::IsEnabled(run.stored.version) &&
        cipherSpec.cipherSuites.IndexOf((unsigned short)run.stored.cipherSuite) >= 0)
    {
        if (logger.At(1))
            logger.Log(CString("Stored session found: %").Arg(m_host));
        // The session's id and secrets, offered beside everything else: its suite first, the
        // version as asked (RFC 8446 section 4.1.2), so that a server that forgot the session
        // or changed its set-up still finds a suite in common.
        const int asked = cipherSpec.version.value;
        // Copied before SetStoredSession, which replaces the version and suites with the session's
        // own. With suites A, B, C on offer and a session that used B, the hello lists B, A, C;
        // the fallback mark survives too, since it is part of the list.
        const CArray<unsigned short> offered(cipherSpec.cipherSuites.suites);
        cipherSpec.SetStoredSession(run.stored);
        cipherSpec.version = asked;
        for (unsigned k = 0; k < offered.count; ++k)
            if (offered.data[k] != (unsigned short)run.stored.cipherSuite)
                cipherSpec.cipherSuites.suites.Append(offered.data[k], 1);
        run.storedApplied = true;
    }
    else
        run.stored.Clear();

    SetTimeOut(kReadTimeOut);
    // A limit on the handshake as a whole, so that a server sending a little at a time cannot
    // stretch it by staying within each read's timeout. It is tested between reads, and the steady
    // clock ignores changes of the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHandshakeDeadline);
    bool ok = true;
    bool complete = false;
    {
        M::CClientHello hello(this, nullptr, true);
        ok = WRITE_MSG(hello, true);
    }

    int emptyReads = 0;
    while (ok && !complete)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            logger.LogError(CString("Handshake took longer than % s").Arg(kHandshakeDeadline / 1000));
            ok = false;
            break;
        }
        std::unique_ptr<Msg> message(READ_MSG());
        if (!message)
        {
            // A nonzero value means reading failed for good. A positive one is the alert to send;
            // a negative one ends the handshake without an alert.
            if (m_readAlert != 0)
            {
                run.alert = m_readAlert > 0 ? m_readAlert : 0;
                ok = false;
                break;
            }
            if (!CSocket::GetStatus())
            {
                logger.LogError(CString("Connection closed during the handshake"));
                ok = false;
                break;
            }
            if (++emptyReads >= kEmptyReads)
            {
                logger.LogError(CString("No answer from the server"));
                ok = false;
                break;
            }
            // Pause only when no bytes are waiting; with part of a record already in m_raw the
            // next read is tried at once.
            if (m_raw.IsEmpty())
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        const int kind = message->GetKind();
        // Taken after READ_MSG on purpose: reading a ServerHello has already set the server's
        // version, so an answer of 4 to an offer of 5 makes tls13 false for that same message.
        const int v = cipherSpec.version.value;
        const bool tls13 = v == 5;
        // Alerts may come at any point.
        if (kind == Msg::KindAlert)
        {
            M::CAlertMessage* alert = static_cast<M::CAlertMessage*>(message.get());
            if (logger.At(1))
                logger.Log(CString("Peer sent ALERT"));
            // Level 2 is fatal. A close_notify ends the handshake at either level, because the
            // peer will send nothing more.
            if (alert->level == 2 || alert->description == Msg::AlertCloseNotify)
            {
                logger.LogError(
                    CString("Alert is FATAL: %").Arg(CString(M::GetAlertName(alert->description))));
                ok = false;
                break;
            }
            if (logger.At(1))
                logger.Log(CString("Alert is warning, allow to continue..."));
            continue;
        }
        if (kind == Msg::KindHelloRequest && !tls13)
            continue; // ignored while a handshake runs (RFC 5246 section 7.4.1.1)

        auto unexpected = [&]()
        {
            logger.LogError(CString("Unexpected message %").Arg(CString(message->GetKindName())));
            run.alert = Msg::AlertUnexpectedMessage;
            ok = false;
        };
        // The server's Finished, taken when it is next and verifies under the reader's keys.
        auto takeFinished = [&]() -> bool
        {
            if (kind != Msg::KindFinished)
            {
                unexpected();
                return false;
            }
            M::CFinished* finished = static_cast<M::CFinished*>(message.get());
            // Besides the check value, the reader must already be using negotiated keys; a
            // Finished that arrived without such protection proves nothing.
            if (!finished->IsValid() || !cipherSpec.readerReady)
            {
                logger.LogError(CString("Finished does not verify"));
                run.alert = Msg::AlertDecryptError;
                ok = false;
                return false;
            }
            return true;
        };

        switch (run.state)
        {
        case WaitServerHello:
            if (kind == Msg::KindHelloRetryRequest)
            {
                // A HelloRetryRequest is valid once and only as the server's first message; a
                // second one, or one after another handled message, is unexpected.
                if (run.retried || run.lastKind != 0)
                {
                    unexpected();
                    break;
                }
                run.retried = true;
                // The ChangeCipherSpec is queued and leaves together with the second hello, whose
                // write flushes both. The state stays WaitServerHello, as the real ServerHello is
                // still to come.
                M::CChangeCipherSpec ccs(this);
                run.ccsSent = true;
                M::CClientHello second(this, nullptr, false);
                if (!WRITE_MSG(ccs, false) || !WRITE_MSG(second, true))
                    ok = false;
                // One compatibility ChangeCipherSpec from the server is tolerated, so permission
                // is given only if none has come yet.
                m_tls13CcsAllowed = !m_peerCcsDone;
                break;
            }
            if (kind != Msg::KindServerHello)
            {
                unexpected();
                break;
            }
            if (logger.At(1))
                logger.Log(CString("Protocol version = %").Arg(v));
            SetTimeOut(kHandshakeTimeOut);
            if (cipherSpec.GetCipherSuite() == 0)
            {
                logger.LogError(CString("Can't negotiate CipherSuite"));
                run.alert = Msg::AlertHandshakeFailure;
                ok = false;
                break;
            }
            if (v < 1 || v > 5)
            {
                run.alert = Msg::AlertProtocolVersion;
                ok = false;
                break;
            }
            if (!tls13)
            {
                // Below TLS 1.3 the server accepts a session by echoing its id. Another id means a
                // full handshake and the cached entry is dropped. The same id with another version
                // or suite is an illegal_parameter error, since a resumed session must keep both.
                if (run.storedApplied && cipherSpec.sessionId != run.stored.sessionId)
                {
                    if (logger.At(1))
                        logger.Log(CString("Restored session not used; remove old"));
                    ClientSessionCache().Remove(m_host);
                    run.stored.Clear();
                    run.storedApplied = false;
                }
                else if (run.storedApplied &&
                         (v != run.stored.version || cipherSpec.GetCipherSuite() != run.stored.cipherSuite))
                {
                    logger.LogError(CString("Stored session resumed with another version or suite"));
                    run.alert = Msg::AlertIllegalParameter;
                    ok = false;
                    break;
                }
                else if (run.storedApplied)
                {
                    if (logger.At(1))
                        logger.Log(CString("Server uses stored session"));
                    run.abbreviated = true;
                }
                run.state = run.abbreviated ? WaitChangeCipherSpec : WaitServerCertificate;
                break;
            }
            // Whether the PSK was accepted must be settled before ComputeHandshakeKeys: the TLS
            // 1.3 key schedule starts from the PSK, or from zeros without one, and a wrong choice
            // gives keys that differ from the server's.
            run.psk = cipherSpec.sessionResumption;
            if (cipherSpec.sessionResumption)
            {
                CByteArray psk;
                // Extension 41 is pre_shared_key; its presence in the ServerHello is the server's
                // acceptance. Without it, resumption is switched off and the handshake goes on
                // with certificates.
                if (message->GetKind() == Msg::KindServerHello &&
                    static_cast<M::CServerHello*>(message.get())->extensions.Get(41, psk, false))
                    logger.Log(CString("0-RTT: Session resumption"));
                else
                {
                    unsigned short binderLength = 0;
                    cipherSpec.SetSessionResumption(false, binderLength);
                    run.psk = false;
                    logger.Log(CString("0-RTT -> 1-RTT: Server didn't shared key"));
                }
            }
            else
                logger.Log(CString("1-RTT: Full authentication"));
            {
                CEnterScope lock(m_keyLock, "keys");
                // Middlebox compatibility: the server's change_cipher_spec may come or not.
                ok = cipherSpec.ComputeHandshakeKeys(true) && cipherSpec.ReaderCipherSet(true);
            }
            m_tls13CcsAllowed = !m_peerCcsDone;
            run.state = WaitEncryptedExtensions;
            break;

        case WaitEncryptedExtensions:
            if (kind != Msg::KindEncryptedExtensions)
            {
                unexpected();
                break;
            }
            if (logger.At(4))
                logger.LogHex(static_cast<M::CEncryptedExtensions*>(message.get())->extensionBytes);
            // With a PSK the server proves itself through the key and sends no certificate, so its
            // Finished comes next.
            run.state = run.psk ? WaitFinished : WaitCertificateOrRequest;
            break;

        case WaitCertificateOrRequest:
            if (kind == Msg::KindCertificateRequest)
            {
                run.certificateRequested = true;
                clientAuthentication = true;
                run.state = WaitCertificate;
                break;
            }
            // Without a request the Certificate may come at once, so the same message is tested
            // again by the next case. After a request the state is WaitCertificate, where a second
            // request is unexpected.
            [[fallthrough]];
        case WaitCertificate:
            if (kind != Msg::KindCertificate)
            {
                unexpected();
                break;
            }
            if (cipherSpec.peerCertificate.count == 0)
            {
                logger.LogError(CString("Server sent no certificate"));
                run.alert = Msg::AlertDecodeError;
                ok = false;
                break;
            }
            run.state = WaitCertificateVerify;
            break;

        case WaitCertificateVerify:
            if (kind != Msg::KindCertificateVerify)
            {
                unexpected();
                break;
            }
            if (!static_cast<M::CCertificateVerify*>(message.get())->VerifyMessage())
            {
                // Cleared so that a certificate whose key the server did not prove it holds is not
                // left behind as the peer's.
                cipherSpec.peerCertificate.count = 0;
                logger.LogError(CString("Certificate verification failed"));
                run.alert = Msg::AlertDecryptError;
                ok = false;
                break;
            }
            run.state = WaitFinished;
            break;

        case WaitFinished:
        {
            if (!takeFinished())
                break;
            m_tls13CcsAllowed = false;
            {
                CEnterScope lock(m_keyLock, "keys");
                // Must run before the client writes its flight: the TLS 1.3 application secrets
                // cover the transcript up to the server's Finished and no further.
                ok = cipherSpec.ComputeApplicationKeys();
            }
            if (!ok)
            {
                logger.LogError(CString("CChangeCipherSpec"));
                run.alert = Msg::AlertInternalError;
                break;
            }
            if (!run.ccsSent)
            {
                M::CChangeCipherSpec ccs(this);
                ok = WRITE_MSG(ccs, false);
                run.ccsSent = true;
            }
            {
                CEnterScope lock(m_keyLock, "keys");
                // Comes after the ChangeCipherSpec, which travels unencrypted, and before the
                // certificate and Finished, which must go out under the handshake keys.
                ok = ok && cipherSpec.WriterCipherSet(true);
            }
            // The second flight, each message a record, all of it in one send.
            if (ok && run.certificateRequested)
            {
                M::CCertificate certificate(this);
                ok = WRITE_MSG(certificate, false);
                // A request is answered even without a certificate, by an empty Certificate
                // message; CertificateVerify follows only when there is a key to prove.
                if (ok && GetCertificate().count != 0)
                {
                    M::CCertificateVerify verify(this);
                    ok = WRITE_MSG(verify, false);
                }
            }
            if (ok)
            {
                if (logger.At(1))
                    logger.Log(CString("WRAP: CFinished()"));
                M::CFinished own(this, false);
                ok = WRITE_MSG(own, false);
            }
            if (ok)
            {
                CEnterScope lock(m_keyLock, "keys");
                // This secret covers the transcript including the client's own Finished, so it can
                // be computed only after that message is written. Later tickets depend on it.
                ok = cipherSpec.ComputeResumptionMasterSecret();
            }
            if (ok)
            {
                M::CRecordProtocol flush(this);
                ok = flush.Transmit(CByteArray(), true);
            }
            if (ok)
            {
                CEnterScope lock(m_keyLock, "keys");
                // The move to application keys comes last, once the flight written under the
                // handshake keys has been sent.
                ok = cipherSpec.WriterCipherSet(false) && cipherSpec.ReaderCipherSet(false);
            }
            complete = ok;
            break;
        }

        case WaitServerCertificate:
            if (kind != Msg::KindCertificate)
            {
                unexpected();
                break;
            }
            if (cipherSpec.peerCertificate.count == 0)
            {
                logger.LogError(CString("Server sent no certificate"));
                run.alert = Msg::AlertHandshakeFailure;
                ok = false;
                break;
            }
            // ECDHE suites need the server's ephemeral key from a ServerKeyExchange. For the
            // others that message is not due, and one that arrives anyway is refused in
            // WaitRequestOrDone.
            run.state = M::CServerKeyExchange::IsEcdheSuite(cipherSpec.GetCipherSuite())
                            ? WaitServerKeyExchange
                            : WaitRequestOrDone;
            break;

        case WaitServerKeyExchange:
            if (kind != Msg::KindServerKeyExchange)
            {
                unexpected();
                break;
            }
            run.state = WaitRequestOrDone;
            break;

        case WaitRequestOrDone:
            if (kind == Msg::KindCertificateRequest)
            {
                run.certificateRequested = true;
                clientAuthentication = true;
                run.state = WaitServerHelloDone;
                break;
            }
            [[fallthrough]];
        case WaitServerHelloDone:
        {
            if (kind != Msg::KindServerHelloDone)
            {
                unexpected();
                break;
            }
            if (run.storedApplied)
            {
                ClientSessionCache().Remove(m_host);
                if (logger.At(1))
                    logger.Log(CString("ServerHelloDone received, restored session not used"));
                run.storedApplied = false;
            }
            // Decides on the CertificateVerify further down; a client without a certificate still
            // answers the request, but with nothing to sign for.
            const bool ownCertificate = GetCertificate().count != 0;
            if (run.certificateRequested)
            {
                if (!ownCertificate)
                {
                    clientAuthentication = false;
                    if (logger.At(1))
                        LogGlobalLine(CString("Certificate request but not available"));
                }
                M::CCertificate certificate(this);
                ok = WRITE_MSG(certificate, false);
            }
            if (ok)
            {
                M::CClientKeyExchange exchange(this);
                ok = WRITE_MSG(exchange, false);
            }
            // The keys need the secret from the ClientKeyExchange just written. They come before
            // CertificateVerify because in SSL 3.0 its hashes include the master secret.
            ok = ok && cipherSpec.ComputeKeys(true);
            if (ok && run.certificateRequested && ownCertificate)
            {
                M::CCertificateVerify verify(this);
                ok = WRITE_MSG(verify, false);
            }
            if (ok)
            {
                M::CChangeCipherSpec ccs(this);
                ok = WRITE_MSG(ccs, false);
            }
            if (ok)
            {
                CEnterScope lock(m_keyLock, "keys");
                // The ChangeCipherSpec must leave under the old state and the Finished under the
                // new one, so the writer switches exactly between them.
                ok = cipherSpec.ChangeCipherSpec(1) && cipherSpec.WriterCipherSet(false);
            }
            if (ok)
            {
                M::CFinished own(this, false);
                // The flush flag is set only here, so the messages queued since the
                // ServerHelloDone go out together.
                ok = WRITE_MSG(own, true);
            }
            if (!ok)
                run.alert = Msg::AlertInternalError;
            run.state = WaitChangeCipherSpec;
            break;
        }

        case WaitChangeCipherSpec:
            if (kind == Msg::KindSessionTicket && cipherSpec.IsSessionTicketSupported())
            {
                if (logger.At(1))
                    logger.Log(CString("TLS session ticket not used"));
                // The state is unchanged: the ticket is passed over and the ChangeCipherSpec is
                // still due.
                break;
            }
            if (kind != Msg::KindChangeCipherSpec)
            {
                unexpected();
                break;
            }
            {
                CEnterScope lock(m_keyLock, "keys");
                // In a full handshake the keys were computed after the ClientKeyExchange. A
                // resumed one has no key exchange and derives them here from the stored session,
                // before the reader can switch.
                if (run.abbreviated)
                    ok = cipherSpec.ComputeKeys(false) && cipherSpec.ChangeCipherSpec(1);
                ok = ok && cipherSpec.ReaderCipherSet(false);
            }
            if (!ok)
                run.alert = Msg::AlertInternalError;
            run.state = WaitFinished12;
            break;

        case WaitFinished12:
        {
            if (!takeFinished())
                break;
            if (run.abbreviated)
            {
                // In a resumed handshake the client answers only after the server's Finished has
                // verified; in a full one its own Finished has already gone out.
                ok = SendChangeCipherSpecAndFinished();
                if (!ok)
                {
                    run.alert = Msg::AlertInternalError;
                    break;
                }
            }
            // Stored only now, after the server's Finished has verified. An empty session id means
            // the server offers no resumption by id, so there is nothing to store.
            if (storeSessions && cipherSpec.sessionId.count != 0)
            {
                if (logger.At(1))
                    logger.Log(CString("Session stored: %").Arg(m_host));
                StoreSession(ClientSessionCache(), m_host, M::CStoredSession(cipherSpec));
            }
            else if (logger.At(1))
                logger.Log(CString("Restored sessions not supported; Do not store this session"));
            complete = cipherSpec.writerReady;
            ok = complete;
            break;
        }

        case Done:
            unexpected();
            break;
        }
        run.lastKind = kind;
    }

    m_handshaking = false;
    if (ok && complete)
    {
        if (logger.At(1))
            logger.Log(CString("Handshake complete: %").Arg(cipherSpec.GetCipherSuiteName()));
        return scope.Return(true);
    }
    logger.LogError(CString("Handshake failed"));
    // The alert has to go out before CloseSocket, while there is still a connection to carry it.
    if (run.alert > 0)
        SendAlert(run.alert);
    CloseSocket();
    // A session that was offered in a failed handshake is forgotten, so the next attempt starts
    // without it instead of failing on it again.
    if (run.storedApplied)
        ClientSessionCache().Remove(m_host);
    return scope.Return(false);
}
