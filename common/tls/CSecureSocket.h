#pragma once
// The TLS endpoint: a socket whose byte operations carry TLS records, holding the handshake
// state that its messages read and update. The client constructor connects and runs the whole
// handshake before it returns; afterwards every user reads and writes through the ordinary
// socket operations. A failed handshake leaves a closed socket (GetStatus false) and its
// reason in the log. The server constructor only wraps an accepted connection: its handshake
// runs on the first byte operation, on the owner's thread, so that a silent client holds up
// no listener. One thread may read while another writes: records are read under the
// receive lock and written under the send lock. The offline constructor makes a socket without
// a connection, for building and reading messages.

#include "common/base/CArray.h"
#include "common/base/CCriticalSection.h"
#include "common/base/CSocket.h"
#include "common/base/CStream.h"
#include "common/crypto/CKeyPair.h"
#include "common/tls/CSecureSocketMessages.h"

#include <atomic>
#include <memory>

class CSecureSocketCredentials;
namespace X509
{
class CCertificate;
}

class CSecureSocket : public CSocket
{
public:
    // No connection. credentials: not owned, may be null; client: the outgoing side.
    explicit CSecureSocket(CSecureSocketCredentials* credentials = nullptr, bool client = true);
    // Connects to host:port and runs the client handshake at version (5 TLS 1.3 ... 1 SSL 3.0),
    // falling back to a lower version the server answers with; cipherSuite 0 offers every
    // suite. credentials: not owned, may be null (no client certificate). storeSessions: a
    // completed handshake is kept for resuming the next connection to the host. logLevel: not
    // 0 becomes the process-wide TLS log level. nonBlocking: the connection's mode afterwards.
    CSecureSocket(const CString& host, int port, CSecureSocketCredentials* credentials, bool storeSessions,
                  unsigned logLevel, int version, unsigned short cipherSuite, bool nonBlocking);
    // The server side of a connection a listener accepted (handle: owned from then on). Reads
    // and writes nothing yet: the handshake runs on the first ReceiveBytes, SendBytes,
    // BytesAvailable or GetPeerCertificate, within kServerHandshakeDeadline. credentials: not
    // owned; without a certificate and a key the connection is closed at once. storeSessions:
    // completed handshakes up to TLS 1.2 may be resumed by their session id. logLevel: not 0
    // becomes the process-wide TLS log level.
    CSecureSocket(int handle, int port, CSecureSocketCredentials* credentials, bool storeSessions,
                  unsigned logLevel);
    // Closes without an alert; a graceful end is CloseSession first.
    ~CSecureSocket() override;

    // A new connection to the same host and port, and a new handshake.
    bool Reconnect() override;
    // Sends close_notify.
    void CloseSession() override;
    // Decrypted application data: up to n bytes, the bytes already decoded when no further
    // record comes, 0 when none came while the connection stays up, -1 when it is closed and
    // nothing is left.
    int ReceiveBytes(char* buffer, int n) override;
    // As application-data records of at most 16384 bytes each; -1 (connection closed) when a
    // record cannot be written.
    int SendBytes(const char* data, int n) override;
    using CSocket::SendBytes;
    void DiscardData() override;
    bool GetStatus() override;
    // Decoded bytes waiting; decodes the whole records already received, never waits.
    int BytesAvailable() override;
    bool IsSecure() override;
    CByteArray GetPeerCertificate() override;

    CSecureSocketCredentials* GetCredentials() const { return m_credentials; }
    bool IsClient() const { return m_client; }
    CSecureSocketMessages::CCipherSpec& GetCipherSpec() { return cipherSpec; }

    // Opens a TLS 1.3 session ticket this server sealed into the suite, the ticket nonce and
    // the resumption master secret; false when it does not open (SessionTickets.h).
    virtual bool DecryptTicket(const CByteArray& ticket, unsigned short& cipherSuite, CByteArray& nonce,
                               CByteArray& secret);
    // Whether a server's certificates (end entity first) may be trusted for this connection's
    // host and suite; alert: the description a refusal is answered with (0 when trusted):
    // unknown_ca, certificate_expired or bad_certificate. Each refusal is logged with its
    // reason and the certificate concerned.
    virtual bool ValidateServerCertificates(const CArray<CByteArray>& chain, int& alert);
    // The folder whose PEM certificates are trusted besides the system's (empty: none); the
    // program sets it at start from its setting.
    static void SetTrustFolder(const CString& folder);

    // The credentials' key pair, copied once for the connection; an empty holder without
    // credentials.
    const CKeyPair& OwnKey();
    // The handshake state's peer certificate decoded, once per certificate; null when there is none.
    const X509::CCertificate* PeerCertificate();

    // The message helpers of the handshakes. READ_MSG: the next message, owned by the caller,
    // or null (GetReadAlert then tells why). WRITE_MSG: the message as one record, queued
    // (transmit false) or sent with everything queued. SendAlert: a fatal-level alert.
    CSecureSocketMessages::CMessage* READ_MSG();
    bool WRITE_MSG(CSecureSocketMessages::CMessage& message, bool transmit);
    bool SendAlert(int description);
    // One message after the handshake, handled; false when none came or the connection ended.
    bool ProcessRecord();
    // Forgets the client authentication and the peer certificate.
    bool Logout();
    // The certificate and chain of the credentials (DER); empty without credentials.
    CByteArray GetCertificate() const;
    CArray<CByteArray> GetCertificateChain() const;

    // The client handshake: prepares the handshake state for the version and runs it, again at
    // each lower version the server answers with.
    bool ConnectWithFallback(int version, unsigned short cipherSuite);

    // The server handshake on this connection; clientHello: the hello already read (not
    // owned), or null to read it. A failure is answered with one alert and closes the
    // connection.
    bool InitServer(CSecureSocketMessages::CMessage* clientHello);
    // A server's new handshake that asks the client for its certificate (TLS 1.0 to 1.2; false
    // under TLS 1.3, which has no renegotiation).
    bool RequestClientCertificate();
    // Seals a TLS 1.3 session ticket of this server: the suite, the ticket nonce and the
    // resumption master secret.
    bool EncryptTicket(unsigned short cipherSuite, const CByteArray& nonce, const CByteArray& secret,
                       CByteArray& ticket);
    // Drops the server's stored sessions that have expired.
    static void RemoveOldSessions();
    // The longest a server handshake may take, from the first byte operation, in milliseconds.
    static constexpr int kServerHandshakeDeadline = 20000;

    // Why the last READ_MSG gave no message: 0 nothing (more) came, an alert description to
    // answer with, or kReadClosed when the connection is to end without one.
    int GetReadAlert() const { return m_readAlert; }
    static constexpr int kReadClosed = -1;
    // Whether a ClientHello that comes now is read into the handshake state: the first of a
    // server's handshake, or one outside a connection (a socket without keys). Any other one
    // asks for a new handshake on an established connection or comes out of order, and leaves
    // the state as it is.
    bool ReadsClientHello() const { return m_handshaking ? !m_helloTaken : !cipherSpec.readerReady; }
    // False once the running server handshake is past its deadline; the receive time-out never
    // reaches beyond it.
    bool HandshakeTimeLeft();

    // The process-wide TLS log level (0 to 5).
    static void SetTlsLogLevel(unsigned level);
    static unsigned GetTlsLogLevel();

    // The longest a client handshake may take, in milliseconds.
    static constexpr int kHandshakeDeadline = 60000;

    CSecureSocketMessages::CCipherSpec cipherSpec;
    CSecureSocketLogger logger;

    CStream receiveStream;  // decrypted application data not yet read
    CStream transmitStream; // records queued for the next send
    CStream messageStream;  // plaintext of the record being consumed
    bool closing = false;
    int contentType = 0; // of what messageStream holds
    bool storeSessions = false;
    bool clientAuthentication = false;

    // The deadline server handshakes start with from now on, in milliseconds
    // (kServerHandshakeDeadline until set; tests shorten it).
    static void SetServerHandshakeDeadline(int ms);
    static int GetServerHandshakeDeadline();

protected:
    struct SNoHandshake
    {
    };
    // Connects without the handshake: a subclass runs StartClient once it is made, so that its
    // overrides take part.
    CSecureSocket(const CString& host, int port, CSecureSocketCredentials* credentials, bool storeSessions,
                  unsigned logLevel, SNoHandshake);
    void StartClient(int version, unsigned short cipherSuite, bool nonBlocking);
    // On a connected descriptor (owned from then on), without a handshake: for a subclass that
    // drives the record layer itself.
    CSecureSocket(int handle, CSecureSocketCredentials* credentials, bool client, SNoHandshake);

private:
    friend class CSecureSocketMessages::CRecordProtocol;

    void InitMembers(CSecureSocketCredentials* credentials, bool storeSessions, unsigned logLevel);
    bool initClient();
    // The server handshake that the constructor left for the first byte operation, run once on
    // the thread that asks first (the others wait for it); false when it failed.
    bool StartServerHandshake();
    // The message loop of InitServer, and its helpers.
    struct SServerRun;
    bool ServerLoop(SServerRun& run, CSecureSocketMessages::CMessage* clientHello);
    void ServerMessage(SServerRun& run, CSecureSocketMessages::CMessage* message);
    void ServerHello(SServerRun& run, CSecureSocketMessages::CMessage* message);
    void ServerHello12(SServerRun& run, const CSecureSocketMessages::CClientHello& hello);
    void ServerHello13(SServerRun& run);
    bool ValidateClientCertificates(SServerRun& run, CSecureSocketMessages::CMessage* message);
    // The next message of the server handshake, waiting up to its deadline.
    CSecureSocketMessages::CMessage* ReadHandshakeMessage();
    // The process-wide ticket key, made once by the first server socket.
    static void MakeTicketKey();
    // The two TLS 1.3 session tickets after a completed server handshake.
    void SendSessionTickets();
    // Whether the record layer may read a whole record without waiting (what the raw ring
    // holds, with what the connection has ready in non-blocking mode).
    bool RecordReady();
    bool HandleKeyUpdate(CSecureSocketMessages::CMessage* message);
    // Logs the peer's alert; a fatal one or close_notify closes the connection (true).
    bool TakeAlert(CSecureSocketMessages::CAlertMessage* alert);
    // Up to TLS 1.2: change_cipher_spec, the writer on its new keys, and the own Finished, sent
    // with whatever was queued.
    bool SendChangeCipherSpecAndFinished();
    bool UnexpectedMessage();
    // Both record directions through the cipher state, whose work space they share.
    bool Protect(unsigned char type, const CByteArray& plain, CByteArray& out);
    bool Unprotect(unsigned char type, CByteArray& record, CByteArray& out);

    CKeyPair m_ownKey;
    bool m_ownKeyTaken = false;
    CByteArray m_peerDer;
    std::unique_ptr<X509::CCertificate> m_peer;
    CCriticalSection m_keyLock;
    int m_readAlert = 0;
    // Joined handshake bytes of a message that spans records.
    bool m_joining = false;
    // The peer's Finished under TLS 1.3 has not come yet: a change_cipher_spec may still come.
    bool m_tls13CcsAllowed = false;
    bool m_peerCcsDone = false; // one per handshake
    bool m_handshaking = false;
    bool m_helloTaken = false; // the server handshake has its ClientHello
    unsigned short m_cipherSuiteAsked = 0;
    // A server handshake waits for the first byte operation; set only by the constructor.
    std::atomic<bool> m_serverPending{false};
    bool m_serverFailed = false;
    CCriticalSection m_handshakeLock;
    // The end of the running server handshake (steady clock, ms since its epoch); 0 for none.
    long long m_deadline = 0;
    // The record layer refused a plain handshake record under TLS 1.3 protection.
    bool m_unwrapped = false;

    static std::atomic<unsigned> s_tlsLogLevel;
};
