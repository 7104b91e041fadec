/*
 * Moves application data through TLS records over a plain socket. Receiving runs from ReceiveBytes
 * or BytesAvailable through ProcessRecord and READ_MSG, which handles one message by its kind and
 * collects decrypted data in receiveStream. Sending runs from SendBytes, the alerts and the key
 * update answer through WRITE_MSG. Both directions share cipherSpec, whose use in Protect,
 * Unprotect and the key switches is guarded by m_keyLock. A read that gives no message leaves its
 * reason in m_readAlert, which ProcessRecord turns into an alert, a silent close or nothing.
 */
#include "common/tls/CSecureSocket.h"

#include "common/base/CLogger.h"
#include "common/base/CString.h"
#include "common/crypto/CSecureSocketCredentials.h"
#include "common/crypto/X509Certificate.h"
#include "common/tls/HandshakeMessages.h"
#include "common/tls/RecordProtocol.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
typedef CSecureSocketMessages M;

// The receive ring of a secure socket holds a whole record at the start.
const unsigned kRingSlots = 16384;
} // namespace

std::atomic<unsigned> CSecureSocket::s_tlsLogLevel(0);

void CSecureSocket::SetTlsLogLevel(unsigned level)
{
    // Levels above 5 are cut to 5, so 9 is stored as 5.
    s_tlsLogLevel = level > 5 ? 5 : level;
}

unsigned CSecureSocket::GetTlsLogLevel()
{
    return s_tlsLogLevel.load();
}

CSecureSocket::CSecureSocket(CSecureSocketCredentials* credentials, bool client)
    : CSocket(), logger(&cipherSpec)
{
    // This constructor does not go through InitMembers: the receive ring gets no slots here, and
    // no log level is copied into cipherSpec or logger.
    m_credentials = credentials;
    m_client = client;
}

CSecureSocket::CSecureSocket(const CString& host, int port, CSecureSocketCredentials* credentials,
                             bool sessions, unsigned logLevel, int version, unsigned short cipherSuite,
                             bool nonBlocking)
    : CSocket(host, port, logLevel), logger(&cipherSpec)
{
    InitMembers(credentials, sessions, logLevel);
    // The handshake runs inside this constructor, where virtual calls still resolve to this class.
    // A subclass whose overrides must take part uses the SNoHandshake constructor and calls
    // StartClient itself.
    StartClient(version, cipherSuite, nonBlocking);
}

CSecureSocket::CSecureSocket(const CString& host, int port, CSecureSocketCredentials* credentials,
                             bool sessions, unsigned logLevel, SNoHandshake)
    : CSocket(host, port, logLevel), logger(&cipherSpec)
{
    InitMembers(credentials, sessions, logLevel);
}

CSecureSocket::CSecureSocket(int handle, CSecureSocketCredentials* credentials, bool client, SNoHandshake)
    : CSocket(handle, 0), logger(&cipherSpec)
{
    InitMembers(credentials, false, 0);
    // Has to follow InitMembers, which sets m_client to true.
    m_client = client;
}

void CSecureSocket::InitMembers(CSecureSocketCredentials* credentials, bool sessions, unsigned logLevel)
{
    m_client = true;
    m_credentials = credentials;
    storeSessions = sessions;
    m_raw.storage.Grow(kRingSlots);
    // The count is the ring's size, not its fill: RecordReady wraps its indexes modulo this value.
    m_raw.storage.count = kRingSlots;
    m_raw.Clear();
    receiveStream.SetThreadOwned(false);
    // Level 0 leaves the process-wide level alone. The two lines below then copy whatever level is
    // in force, already cut to its range, into this socket.
    if (logLevel != 0)
        SetTlsLogLevel(logLevel);
    cipherSpec.SetLogLevel(GetTlsLogLevel());
    logger.logLevel = GetTlsLogLevel();
}

void CSecureSocket::StartClient(int version, unsigned short cipherSuite, bool nonBlocking)
{
    // The handshake runs in blocking mode; the mode the caller asked for is set after it, and just
    // for a connection that is still up.
    SetBlocking();
    if (CSocket::GetStatus())
        ConnectWithFallback(version, cipherSuite);
    if (nonBlocking && CSocket::GetStatus())
        SwitchToNonBlocking();
}

CSecureSocket::~CSecureSocket()
{
    // Set before the socket closes, so that a CloseSession or SendAlert from here on sends nothing
    // and the receive loops stop.
    closing = true;
    CloseSocket();
    logger.cipherState = nullptr;
}

const CKeyPair& CSecureSocket::OwnKey()
{
    // The flag is set even without credentials, so the key pair is fetched at most once and later
    // calls return the same holder, empty or not.
    if (!m_ownKeyTaken && m_credentials)
        m_ownKey = m_credentials->GetKeyPair();
    m_ownKeyTaken = true;
    return m_ownKey;
}

const X509::CCertificate* CSecureSocket::PeerCertificate()
{
    if (cipherSpec.peerCertificate.count == 0)
        return nullptr;
    // The decoded certificate is kept until the DER bytes differ. A call after such a change
    // destroys the old object, so a pointer returned earlier must not be held across a new
    // handshake.
    if (!m_peer || m_peerDer != cipherSpec.peerCertificate)
    {
        m_peerDer = cipherSpec.peerCertificate;
        m_peer.reset(new X509::CCertificate(m_peerDer));
    }
    return m_peer.get();
}

// ---- the socket operations ----

bool CSecureSocket::Reconnect()
{
    CLogger scope("Reconnect");
    if (!m_client)
        return scope.Return(false); // an accepted connection has nowhere to go back to
    // Noted before SetBlocking changes it, so that the connection gets its former mode back after
    // the handshake.
    const bool wasNonBlocking = !IsBlocking();
    SetBlocking();
    if (!CSocket::Reconnect())
        return scope.Return(false);
    SetBlocking();
    // Bytes left from the old connection would otherwise be taken for the start of the new one's
    // records, or be sent on it. receiveStream is not cleared here, so data decoded earlier stays
    // readable.
    m_raw.Clear();
    messageStream.Clear();
    transmitStream.Clear();
    // Starts from the version the cipher state holds now, not from one remembered from the
    // constructor.
    if (!CSocket::GetStatus() || !ConnectWithFallback(cipherSpec.version.value, m_cipherSuiteAsked))
        return scope.Return(false);
    if (wasNonBlocking)
        SwitchToNonBlocking();
    return scope.Return(true);
}

void CSecureSocket::CloseSession()
{
    // A connection whose handshake never ran ends without a word.
    if (m_serverPending.load() || m_serverFailed)
        return;
    // The close of a connection in order is a warning in every version: a fatal alert
    // invalidates the session (RFC 5246 section 7.2), and TLS 1.3 peers such as GnuTLS take a
    // fatal close_notify for an abnormal end.
    if (closing || !CSocket::GetStatus())
        return;
    M::CAlertMessage alert(this, 1, M::CMessage::AlertCloseNotify);
    WRITE_MSG(alert, true);
}

int CSecureSocket::ReceiveBytes(char* buffer, int n)
{
    if (n <= 0)
        return 0;
    if (!StartServerHandshake())
        return -1;
    CEnterScope lock(m_receiveLock, "ReceiveBytes");
    // With nothing decoded yet, the loop goes to ProcessRecord without asking RecordReady, and may
    // wait there. Once some bytes are there, it goes on just while a whole record is ready: for n
    // = 100 with 30 bytes decoded and no record ready, the call returns 30.
    while (receiveStream.Count() < unsigned(n) && !closing)
    {
        // Bytes already decoded are not held back waiting for a record that may not come.
        if (receiveStream.Count() != 0 && !RecordReady())
            break;
        if (!ProcessRecord())
            break;
    }
    const unsigned have = receiveStream.Count();
    // Decoded bytes are handed out even after the connection has closed; -1 comes once they are
    // used up.
    if (have == 0)
        return CSocket::GetStatus() && !closing ? 0 : -1;
    const unsigned take = have < unsigned(n) ? have : unsigned(n);
    receiveStream.ReadBytes(buffer, take);
    receiveStream.DropRead(0);
    return int(take);
}

int CSecureSocket::SendBytes(const char* data, int n)
{
    if (n < 0)
        return -1;
    if (n == 0)
        return 0;
    if (!StartServerHandshake())
        return -1;
    // Held over all pieces, so the data of two concurrent calls does not interleave, and a
    // KeyUpdate answer, which takes the same lock, cannot fall between two pieces.
    CEnterScope lock(m_sendLock, "SendBytes");
    for (int offset = 0; offset < n;)
    {
        // With pieces of at most 16384 bytes, n = 40000 goes out as 16384, 16384 and 7232.
        const int piece = n - offset < int(M::CRecordProtocol::kMaxPlaintext)
                              ? n - offset
                              : int(M::CRecordProtocol::kMaxPlaintext);
        M::CApplicationData message(this, CByteArray(data + offset, unsigned(piece)),
                                    M::CMessage::ContentApplicationData);
        if (closing || !WRITE_MSG(message, true))
        {
            // Earlier pieces may already have been sent; the -1 does not tell the caller how many.
            CloseSocket();
            return -1;
        }
        offset += piece;
    }
    return n;
}

void CSecureSocket::DiscardData()
{
    receiveStream.Clear();
    messageStream.Clear();
    m_raw.Clear();
    CSocket::DiscardData();
}

bool CSecureSocket::GetStatus()
{
    return !closing && CSocket::GetStatus();
}

bool CSecureSocket::RecordReady()
{
    // Plaintext left from the current record can be consumed without touching the connection.
    if (messageStream.Count() != 0)
        return true;
    unsigned have = m_raw.Count();
    int pending = RawBytesPending();
    if (pending < 0)
        pending = 0;
    if (have < 5)
    {
        // The header decides: it comes into the ring (a few bytes), the body stays with the
        // connection until the record is read.
        if (have + unsigned(pending) < 5)
            return false;
        CByteArray header;
        if (ReceiveRaw(header, int(5 - have)) != int(5 - have) || !PushRaw(header))
            return false;
        // The bytes just moved into the ring must not be counted twice: with 2 in the ring and 10
        // pending, 3 are moved, leaving have = 5 and pending = 7.
        pending -= int(5 - have);
        have = 5;
    }
    const unsigned size = m_raw.storage.count;
    const unsigned char* ring = m_raw.storage.data;
    const unsigned at = m_raw.readIndex;
    // Bytes 3 and 4 of the record header hold the body length, high byte first. Each index wraps
    // by itself, as the header may straddle the ring's end: from readIndex 16382 of 16384 slots
    // they are at 1 and 2. A length of 256 then needs 261 bytes in all.
    const unsigned length = unsigned(ring[(at + 3) % size]) << 8 | ring[(at + 4) % size];
    return have + unsigned(pending) >= 5 + length;
}

int CSecureSocket::BytesAvailable()
{
    if (!StartServerHandshake())
        return -1;
    {
        CEnterScope lock(m_receiveLock, "ReceiveBytes");
        // Records that carry no application data, such as a ticket, are consumed on the way; the
        // loop stops at the first one that yields bytes.
        while (receiveStream.Count() == 0 && !closing && RecordReady())
        {
            if (!ProcessRecord())
                break;
        }
    }
    const unsigned have = receiveStream.Count();
    if (have != 0)
        return int(have);
    return GetStatus() ? 0 : -1;
}

bool CSecureSocket::IsSecure()
{
    return GetStatus();
}

CByteArray CSecureSocket::GetPeerCertificate()
{
    if (!StartServerHandshake())
        return CByteArray();
    return cipherSpec.peerCertificate;
}

// ---- the message helpers ----

bool CSecureSocket::Protect(unsigned char type, const CByteArray& plain, CByteArray& out)
{
    // HandleKeyUpdate changes keys under the same lock, so a record is protected wholly under the
    // old keys or wholly under the new ones.
    CEnterScope lock(m_keyLock, "keys");
    return cipherSpec.EncryptRecord(type, plain, out);
}

bool CSecureSocket::Unprotect(unsigned char type, CByteArray& record, CByteArray& out)
{
    CEnterScope lock(m_keyLock, "keys");
    return cipherSpec.DecryptRecord(type, record, out);
}

CSecureSocketMessages::CMessage* CSecureSocket::READ_MSG()
{
    M::CRecordProtocol record(this);
    M::CMessage* message = record.Read();
    if (message && logger.At(1) && !closing)
        logger.Log(CString("READ_MSG: %").Arg(CString(message->GetKindName())));
    return message;
}

bool CSecureSocket::WRITE_MSG(CSecureSocketMessages::CMessage& message, bool transmit)
{
    if (logger.At(1))
        logger.Log(CString("WRITE_MSG: %, transmit=%")
                       .Arg(CString(message.GetKindName()))
                       .Arg(CString(transmit ? "YES" : "NO")));
    M::CRecordProtocol record(this);
    const bool ok = record.SendMessage(&message, transmit);
    if (!ok)
        logger.LogError(CString("WRITE FAILED!"));
    return ok;
}

bool CSecureSocket::SendAlert(int description)
{
    if (closing)
        return false;
    if (!CSocket::GetStatus())
        return false;
    M::CAlertMessage alert(this, 2, description);
    return WRITE_MSG(alert, true);
}

bool CSecureSocket::TakeAlert(CSecureSocketMessages::CAlertMessage* alert)
{
    if (logger.At(1))
        logger.Log(CString("Alert: Level=%, Description=%, %")
                       .Arg(alert->level)
                       .Arg(alert->description)
                       .Arg(CString(M::GetAlertName(alert->description))));
    // Level 2 closes whatever the description, and close_notify closes at either level. A level 1
    // alert with description 100 returns false, and ProcessRecord carries on.
    if (alert->level != 2 && alert->description != M::CMessage::AlertCloseNotify)
        return false;
    CloseSocket();
    return true;
}

bool CSecureSocket::SendChangeCipherSpecAndFinished()
{
    // The order matters: change_cipher_spec is written under the old keys, then the writer
    // switches, and the Finished goes out under the new ones. The second write transmits, which
    // also sends the queued first record.
    M::CChangeCipherSpec ccs(this);
    if (!WRITE_MSG(ccs, false))
        return false;
    {
        CEnterScope lock(m_keyLock, "keys");
        if (!cipherSpec.WriterCipherSet(false))
            return false;
    }
    M::CFinished own(this, false);
    return WRITE_MSG(own, true);
}

bool CSecureSocket::UnexpectedMessage()
{
    // The alert goes first because SendAlert sends nothing on a closed socket. DiscardData also
    // drops decoded bytes not yet read. The constant false lets callers return this call directly.
    SendAlert(M::CMessage::AlertUnexpectedMessage);
    DiscardData();
    CloseSocket();
    return false;
}

bool CSecureSocket::HandleKeyUpdate(CSecureSocketMessages::CMessage* message)
{
    // The cast is unchecked and relies on the caller having tested for KindKeyUpdate.
    M::CKeyUpdate* update = static_cast<M::CKeyUpdate*>(message);
    if (logger.At(1))
        logger.Log(CString("KeyUpdate received, update requested: %").Arg(int(update->requestUpdate)));
    {
        // This lock is released before the send lock is taken below. A sender holds the send lock
        // when it needs the key lock in Protect, so waiting for them in the opposite order could
        // deadlock.
        CEnterScope lock(m_keyLock, "keys");
        // The peer's direction, hence !m_client; the secret advances before the reader takes its
        // new cipher.
        if (!cipherSpec.UpdateApplicationTrafficSecret(!m_client) || !cipherSpec.ReaderCipherSet(false))
        {
            logger.LogError(CString("Reader key update failed"));
            CloseSocket();
            return false;
        }
    }
    if (update->requestUpdate != M::CKeyUpdate::UpdateRequested)
        return true;
    // Our answer leaves under the old keys; every record after it uses the new ones.
    CEnterScope sending(m_sendLock, "SendBytes");
    // The send lock stays held to the end of the method, so no SendBytes record can slip in
    // between this answer and the writer's key switch. The answer requests nothing, or the two
    // sides would keep answering each other.
    M::CKeyUpdate answer(this, M::CKeyUpdate::UpdateNotRequested);
    if (!WRITE_MSG(answer, true))
    {
        CloseSocket();
        return false;
    }
    CEnterScope lock(m_keyLock, "keys");
    if (!cipherSpec.UpdateApplicationTrafficSecret(m_client) || !cipherSpec.WriterCipherSet(false))
    {
        logger.LogError(CString("Writer key update failed"));
        CloseSocket();
        return false;
    }
    return true;
}

// True means a message was handled, not that data arrived: callers check receiveStream and loop.
bool CSecureSocket::ProcessRecord()
{
    M::CMessage* message = READ_MSG();
    if (!message)
    {
        // A value of 50 is sent as decode_error and the connection closes; kReadClosed closes it
        // without an alert; 0 leaves it up, since nothing came.
        if (m_readAlert > 0)
        {
            SendAlert(m_readAlert);
            DiscardData();
            CloseSocket();
        }
        else if (m_readAlert == kReadClosed)
            CloseSocket();
        return false;
    }
    // Frees the message on each return path below; the handlers just borrow it.
    std::unique_ptr<M::CMessage> owned(message);
    const bool tls13 = cipherSpec.version.value == 5;
    switch (message->GetKind())
    {
    case M::CMessage::KindAlert:
        // A warning is logged and passed over.
        return !TakeAlert(static_cast<M::CAlertMessage*>(message));
    case M::CMessage::KindHelloRequest:
    {
        if (tls13)
            return UnexpectedMessage();
        // A new handshake inside this connection is refused: a warning no_renegotiation, and
        // the connection goes on.
        logger.Log(CString("Renegotiation refused"));
        M::CAlertMessage refusal(this, 1, M::CMessage::AlertNoRenegotiation);
        // The result is not checked here: a failed refusal still counts as a handled message.
        WRITE_MSG(refusal, true);
        return true;
    }
    case M::CMessage::KindClientHello:
    {
        if (logger.At(1))
            logger.Log(CString("-------- REQUEST RENEGOTIATION BY CLIENT --------"));
        // A client has no use for a ClientHello, and TLS 1.3 has no renegotiation, so both end the
        // connection. A server up to TLS 1.2 refuses and carries on.
        if (m_client || tls13)
            return UnexpectedMessage();
        // A new handshake inside this connection is refused: a warning no_renegotiation, and the
        // connection goes on.
        logger.Log(CString("Renegotiation refused"));
        M::CAlertMessage refusal(this, 1, M::CMessage::AlertNoRenegotiation);
        WRITE_MSG(refusal, true);
        return true;
    }
    case M::CMessage::KindSessionTicket:
        if (tls13)
            return true; // reading it filed the ticket
        logger.LogError(CString("Unexpected sessionTicket received?"));
        return UnexpectedMessage();
    case M::CMessage::KindKeyUpdate:
        if (tls13)
            return HandleKeyUpdate(message);
        return UnexpectedMessage();
    case M::CMessage::KindApplicationData:
    {
        M::CApplicationData* data = static_cast<M::CApplicationData*>(message);
        if (logger.At(1) && tls13)
            logger.Log(CString("Move % application data bytes to receiveStream").Arg(data->data.count));
        // An empty record adds nothing but still returns true, so the receive loop goes on to the
        // next one.
        if (data->data.count)
            receiveStream.WriteBytes(data->data);
        return true;
    }
    default:
        logger.LogError(CString("Unexpected message received?"));
        return UnexpectedMessage();
    }
}

bool CSecureSocket::Logout()
{
    CLogger scope("Logout");
    // The keys and the connection stay as they are; PeerCertificate gives null from now on, until
    // the handshake state holds a certificate again.
    clientAuthentication = false;
    cipherSpec.peerCertificate.count = 0;
    return scope.Return(true);
}

CByteArray CSecureSocket::GetCertificate() const
{
    return m_credentials ? m_credentials->GetCertificate() : CByteArray();
}

CArray<CByteArray> CSecureSocket::GetCertificateChain() const
{
    CArray<CByteArray> chain;
    if (m_credentials)
        m_credentials->GetCertificateList(chain);
    return chain;
}
