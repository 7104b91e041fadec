/*
 * Runs one IPv4 TCP connection or listener. Operations borrow the descriptor through CUse, which
 * counts users, so one thread may close the socket while another waits on it: the descriptor is
 * shut down at once and closed when the last user lets go. Connect and Reconnect open a fresh
 * descriptor for each attempt; a listener goes through Listen and then Accept, which hands out new
 * sockets. Separate receive and send locks keep whole transfers together. A read that finds the
 * stream ended or broken, and a send that falls short, close the socket.
 */
#include "common/base/CSocket.h"

#include "common/base/CLogger.h"
#include "common/base/CStream.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

// Shared by all sockets of the process and used from several threads without a lock, hence atomic.
std::atomic<int> CSocket::s_openSockets(0);
std::atomic<unsigned> CSocket::s_logLevel(0);
std::atomic<const SSecureSocketFactory*> CSocket::s_factory(nullptr);

namespace
{
const int kSendPiece = 4096;
const int kRawRingSize = 4096;
const int kDiscardPiece = 65536;


// 24 characters are enough: the longest value, -9223372036854775808, takes 20 and the terminator
// one more.
CString Number(long long value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%lld", value);
    return CString(text);
}

// The GNU strerror_r returns the text, which need not lie in buffer, so the returned pointer is
// what counts.
CString ErrorText(int error)
{
    char buffer[128];
    return CString(strerror_r(error, buffer, sizeof buffer));
}

unsigned Level()
{
    return CSocket::GetLogLevel();
}

// A signal restarts the wait with the full time. poll ignores a negative descriptor, so passing -1
// makes this a plain sleep of ms milliseconds that returns 0.
int PollOne(int fd, short events, int ms)
{
    pollfd p = {fd, events, 0};
    int r;
    do
        r = poll(&p, 1, ms);
    while (r < 0 && errno == EINTR);
    return r;
}
} // namespace

// Holds the descriptor for the length of one operation.
class CSocket::CUse
{
public:
    // fd is -1 when the socket has no descriptor; nothing is counted then and the destructor
    // releases nothing. The number stays valid for this scope even if the socket is closed or
    // reopened meanwhile.
    explicit CUse(CSocket& socket) : fd(socket.AcquireHandle()), m_socket(socket) {}
    ~CUse()
    {
        if (fd >= 0)
            m_socket.ReleaseHandle();
    }
    CUse(const CUse&) = delete;
    CUse& operator=(const CUse&) = delete;

    const int fd;

private:
    CSocket& m_socket;
};

// ---- construction -----------------------------------------------------------

CSocket::CSocket(int port)
    : m_port(port), m_timeOut(0), m_blocking(true), m_sessionCache(true), m_client(false),
      m_credentials(nullptr), m_raw(kRawRingSize), m_handle(-1), m_users(0), m_connected(false),
      m_listening(false), m_peerAddress(0), m_peerPort(0)
{
    Count();
    CreateSocket();
}

// Takes over a descriptor that is already connected, as Accept gets it; closing this socket closes
// it. It is not a client, so the peer is known by its numeric address and not by a host name.
CSocket::CSocket(int handle, int port)
    : m_port(port), m_timeOut(0), m_blocking(true), m_sessionCache(true), m_client(false),
      m_credentials(nullptr), m_raw(kRawRingSize), m_handle(handle), m_users(0),
      m_connected(handle >= 0), m_listening(false), m_peerAddress(0), m_peerPort(0)
{
    Count();
}

// The constructor cannot return the outcome of Connect; GetFailure tells it. A logLevel of 0
// leaves the process-wide level as it is, any other value changes it for all sockets.
CSocket::CSocket(const CString& host, int port, unsigned logLevel)
    : m_port(port), m_timeOut(0), m_blocking(true), m_sessionCache(true), m_client(true),
      m_credentials(nullptr), m_raw(kRawRingSize), m_handle(-1), m_users(0), m_connected(false),
      m_listening(false), m_peerAddress(0), m_peerPort(0)
{
    if (logLevel)
        SetLogLevel(logLevel);
    Count();
    Connect(host, port);
}

// A client without a descriptor: operations find -1 until Connect creates one.
CSocket::CSocket()
    : m_port(0), m_timeOut(0), m_blocking(true), m_sessionCache(true), m_client(true),
      m_credentials(nullptr), m_raw(kRawRingSize), m_handle(-1), m_users(0), m_connected(false),
      m_listening(false), m_peerAddress(0), m_peerPort(0)
{
    Count();
}

CSocket::~CSocket()
{
    // Has to come before the locks: the shutdown wakes a thread blocked in a transfer, which then
    // leaves and frees the lock this destructor waits for.
    CloseSocket();
    // In the order a reader takes them: the TLS socket's reader answers (alerts, key updates)
    // under its receive lock.
    m_receiveLock.Enter("~CSocket");
    m_sendLock.Enter("~CSocket");
    s_openSockets.fetch_sub(1);
    if (Level() >= 1 && IsGlobalLogOn())
        LogGlobalLine("Disconnected " + GetPeerAddress());
    m_sendLock.Leave();
    m_receiveLock.Leave();
    // Nobody can still hold a descriptor of a socket being destroyed.
    for (unsigned i = 0; i < m_dead.count; ++i)
        close(m_dead.data[i]);
}

// Called by every constructor, to match the decrement in the destructor.
void CSocket::Count()
{
    s_openSockets.fetch_add(1);
}

// ---- descriptor ownership -----------------------------------------------------

int CSocket::AcquireHandle()
{
    CEnterScope lock(m_handleLock, "handle");
    if (m_handle < 0)
        return -1;
    // Counts users of the socket as a whole, not per descriptor, so a retired descriptor may also
    // wait for users of its successor.
    ++m_users;
    return m_handle;
}

void CSocket::ReleaseHandle()
{
    CEnterScope lock(m_handleLock, "handle");
    if (--m_users == 0)
    {
        // Descriptors retired while in use are closed here, when no operation can still be holding
        // their numbers. Closing earlier would let the kernel give the same number to another
        // file, and a thread still using it would read or write there.
        for (unsigned i = 0; i < m_dead.count; ++i)
            close(m_dead.data[i]);
        m_dead.count = 0;
    }
}

// Call with m_handleLock held.
static void Retire(int fd, int users, CArray<int>& dead)
{
    // Shutting down wakes whoever waits on the descriptor; the number stays taken until the
    // last user lets go.
    shutdown(fd, SHUT_RDWR);
    if (users == 0)
        close(fd);
    else
        dead.Append(fd, 1);
}

// Puts a new descriptor in place of the old one under a single lock, so no other thread finds a
// gap between them. fd may be -1 after a failed socket call; the old one is retired all the same.
void CSocket::Adopt(int fd)
{
    CEnterScope lock(m_handleLock, "handle");
    const int old = m_handle;
    m_handle = fd;
    m_connected = false;
    m_listening = false;
    if (old >= 0)
        Retire(old, m_users, m_dead);
}

bool CSocket::CreateSocket()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    Adopt(fd);
    if (fd < 0)
        return false;
    // m_blocking may have been set while there was no descriptor, so the mode is carried over to
    // the new one.
    if (!m_blocking)
    {
        int on = 1;
        ioctl(fd, FIONBIO, &on);
    }
    int on = 1;
    // Keep-alive probes let TCP notice a peer that vanished without closing an idle connection.
    if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0)
    {
        LogGlobalError("couldn't set SO_KEEPALIVE");
        return false;
    }
    return true;
}

void CSocket::CloseSocket()
{
    CLogger scope("CloseSocket");
    if (!Drop())
        scope.Log("Already closed");
}

// The silent part of CloseSocket; false when there was nothing to close.
bool CSocket::Drop()
{
    // The next descriptor starts in blocking mode. A caller that wants to keep the mode has to
    // save it first, as Reconnect does.
    m_blocking = true;
    CEnterScope lock(m_handleLock, "handle");
    const int fd = m_handle;
    if (fd < 0)
        return false;
    m_handle = -1;
    m_connected = false;
    m_listening = false;
    Retire(fd, m_users, m_dead);
    return true;
}

// ---- connecting ----------------------------------------------------------------

CString CSocket::FailureText(int failure)
{
    // Accepts both errno values and kNameNotFound, the same mix that Attempt returns and m_failure
    // holds. Success gives an empty text.
    switch (failure)
    {
    case 0:
        return CString();
    case kNameNotFound:
        return CString("name not found");
    case ECONNREFUSED:
        return CString("connection refused");
    case ENETUNREACH:
    case EHOSTUNREACH:
        return CString("no route to host");
    case ETIMEDOUT:
        return CString("timed out");
    default:
        return ErrorText(failure);
    }
}

CString CSocket::GetFailure() const
{
    return FailureText(m_failure.load());
}

// Makes one try and returns 0, kNameNotFound or an errno value. connectError is set when connect()
// itself refused, statusError when the error showed up after waiting; a time-out sets neither, and
// LogAttempt picks its line by that. The descriptor of a failed try is left for Connect to close.
int CSocket::Attempt(const CString& host, int port, int& connectError, bool& statusError)
{
    m_host = host;
    m_port = port;
    connectError = 0;
    statusError = false;
    CreateSocket();

    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const CByteArray name = host.toByteArray(0);
    std::string text(reinterpret_cast<const char*>(name.data), name.count);
    if (text.empty() || getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0 || !found)
        return kNameNotFound;
    // The first address found is the one tried. The lookup was given no service, so the port has
    // to be filled in here, in network order.
    sockaddr_in address;
    std::memcpy(&address, found->ai_addr, sizeof address);
    freeaddrinfo(found);
    address.sin_port = htons(static_cast<unsigned short>(port));

    // Remains the result when no descriptor could be created.
    int failure = EBADF;
    CUse use(*this);
    // connect() on a blocking socket could hang for minutes with an unreachable peer. The socket
    // is made non-blocking for the attempt, and Select limits a client's wait to one second.
    const bool wasBlocking = m_blocking;
    if (wasBlocking && use.fd >= 0)
        SetMode(false);
    if (use.fd >= 0)
    {
        if (connect(use.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            failure = 0;
        else if (errno == EINPROGRESS || errno == EWOULDBLOCK)
        {
            if (Select(1) <= 0)
                failure = ETIMEDOUT;
            else
            {
                // Writable means that the attempt is finished, not that it succeeded; SO_ERROR
                // holds the result, 0 for a connection.
                int error = 0;
                socklen_t length = sizeof error;
                if (getsockopt(use.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                    error = errno;
                failure = error;
                statusError = error != 0;
            }
        }
        else
        {
            failure = errno;
            connectError = failure;
        }
    }
    // Runs after a failure too, so the caller finds the mode it had. The flag is cleared on the
    // descriptor held here, not on whatever the socket may own by now.
    if (wasBlocking)
    {
        if (use.fd >= 0)
        {
            int off = 0;
            ioctl(use.fd, FIONBIO, &off);
        }
        m_blocking = true;
    }
    if (failure == 0)
    {
        m_connected = true;
        // The time-outs belong to the descriptor, so a new one has to be given them again.
        if (m_blocking && m_timeOut)
            ApplyTimeOut(use.fd, false);
    }
    return failure;
}

void CSocket::LogAttempt(const CString& host, int port, int failure, int connectError, bool statusError)
{
    const CString reason = " (" + FailureText(failure) + ")";
    // At most one of these detailed lines is written; a time-out gives none, and the general line
    // below then reports the failure if the level allows.
    if (failure == kNameNotFound)
        LogGlobalError("Get host " + host + ":" + Number(port) + " by name failed");
    else if (connectError)
        LogGlobalLine("connect() error " + Number(connectError) + " - " + ErrorText(connectError));
    else if (statusError)
        LogGlobalError("CSocket::GetStatus() => false" + reason);
    if (failure == 0)
    {
        if (Level() >= 1 && IsGlobalLogOn())
            LogGlobalLine("Connected to " + host);
    }
    else if (Level() >= 1)
        LogGlobalError("Connection failed: " + host + ":" + Number(port));
}

bool CSocket::Connect(const CString& host, int port)
{
    // A peer that stays unreachable for the same reason is said once, not at every retry; only
    // then is the scope's line held back until the outcome is known.
    const bool mayRepeat = host == m_host && port == m_port && m_loggedFailure != 0 && m_loggedFailure != -1;
    // mayRepeat is worked out before Attempt, which overwrites m_host and m_port. Example: the
    // first refused connection is logged, a second refusal from the same host and port is silent,
    // and a time-out after that is logged again because the reason changed.
    std::unique_ptr<CLogger> scope;
    // Opens the log scope once, whichever of the two calls comes first. The text is built only
    // when logging is on.
    const auto open = [&]
    {
        if (!scope)
            scope.reset(new CLogger("Connect", IsLoggingEnabled() ? host + ":" + Number(port) : CString()));
    };
    if (!mayRepeat)
        open();
    int connectError = 0;
    bool statusError = false;
    const int failure = Attempt(host, port, connectError, statusError);
    m_failure = failure;
    // Has to be compared before m_loggedFailure takes the new value in the next statement.
    const bool repeat = mayRepeat && failure == m_loggedFailure;
    m_loggedFailure = failure;
    if (repeat)
    {
        Drop();
        return false;
    }
    open();
    LogAttempt(host, port, failure, connectError, statusError);
    if (failure == 0)
        return scope->Return(true);
    CloseSocket();
    scope->SetReason(FailureText(failure));
    return scope->Return(false);
}

bool CSocket::Reconnect()
{
    // Both Drop and CloseSocket put the mode back to blocking, so it is remembered first and
    // restored on either outcome of Connect.
    const bool wasBlocking = m_blocking;
    // While the peer stays unreachable for the reason already said, a retry is silent; a change
    // is said by Connect.
    const bool quiet = m_loggedFailure != 0 && m_loggedFailure != -1 && m_host.IsNotEmpty();
    std::unique_ptr<CLogger> scope(quiet ? new CLogger() : new CLogger("Reconnect"));
    if (quiet)
        Drop();
    else
        CloseSocket();
    if (m_host.IsEmpty())
        return scope->Return(false);
    if (Connect(m_host, m_port))
    {
        if (wasBlocking)
            SetBlocking();
        else
            SwitchToNonBlocking();
        // Comes after the mode is restored, because SetTimeOut touches the descriptor only in
        // blocking mode.
        SetTimeOut(m_timeOut);
        return scope->Return(true);
    }
    m_blocking = wasBlocking;
    return scope->Return(false);
}

// Nothing to end on this plain socket; CloseSessionBeforeClose calls it with the send lock held.
void CSocket::CloseSession() {}

void CSocket::CloseSessionBeforeClose()
{
    // Does not wait for a sender that is still busy; the session is then left without an orderly
    // end. The switch to non-blocking mode keeps a peer that takes no data from holding up the
    // close, and that mode stays set afterwards.
    if (!m_sendLock.TryEnter("CloseSessionBeforeClose"))
        return;
    SwitchToNonBlocking();
    CloseSession();
    m_sendLock.Leave();
}

bool CSocket::Listen(int backlog)
{
    CUse use(*this);
    // SO_REUSEADDR lets a restarted server bind its port while old connections still linger in
    // TIME_WAIT. It has effect only if set before bind.
    int on = 1;
    if (use.fd >= 0)
        setsockopt(use.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(m_port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(use.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        LogSocketError("bind", errno);
        CloseSocket();
        return false;
    }
    if (listen(use.fd, backlog) < 0)
    {
        CloseSocket();
        return false;
    }
    // With port 0 the kernel chooses a free port at bind; it is read back so that m_port tells
    // clients where to connect.
    if (m_port == 0)
    {
        socklen_t length = sizeof address;
        if (getsockname(use.fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    // Another thread may have closed or replaced the socket meanwhile. The flag is set only if the
    // descriptor that listens is still the current one.
    CEnterScope lock(m_handleLock, "handle");
    m_listening = m_handle == use.fd;
    return m_listening;
}

// Returns a new socket that the caller has to delete, or nullptr when nothing was accepted or
// encryption was asked for but cannot be had. The peer's address is also kept in the listener,
// where the next accept overwrites it.
CSocket* CSocket::Accept()
{
    CUse use(*this);
    if (use.fd < 0)
        return nullptr;
    sockaddr_in address;
    socklen_t length = sizeof address;
    // Without SOCK_NONBLOCK the new descriptor is blocking on Linux even if the listener is not,
    // which agrees with the mode a new CSocket starts in.
    const int handle = accept4(use.fd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
    if (handle < 0)
        return nullptr;
    m_peerAddress = address.sin_addr.s_addr;
    m_peerPort = ntohs(address.sin_port);
    CSocket* accepted = nullptr;
    if (m_credentials)
    {
        const SSecureSocketFactory* factory = s_factory.load();
        if (!factory || !factory->server)
        {
            // Never serve in the clear what was meant to be encrypted.
            LogGlobalError("TLS is not available");
            close(handle);
            return nullptr;
        }
        accepted = factory->server(handle, m_port, m_credentials, m_sessionCache, s_logLevel.load());
        if (!accepted)
            return nullptr;
    }
    else
        accepted = new CSocket(handle, m_port);
    accepted->m_peerAddress = m_peerAddress;
    accepted->m_peerPort = m_peerPort;
    return accepted;
}

// Positive when ready, 0 when the time ran out, negative on failure or without a descriptor. A
// client waits until it can write, which is also how Attempt learns that a connection is settled;
// a listener waits for somebody to accept. Zero or negative seconds just look, without waiting.
int CSocket::Select(int seconds)
{
    CUse use(*this);
    if (use.fd < 0)
        return -1;
    const int ms = seconds > 0 ? seconds * 1000 : 0;
    if (m_client)
        return PollOne(use.fd, POLLOUT, ms);
    // Only a listener has anything to wait for; any other socket just waits out the time.
    return PollOne(m_listening ? use.fd : -1, POLLIN, ms);
}

bool CSocket::GetStatus()
{
    CUse use(*this);
    if (use.fd < 0)
        return false;
    // Reading SO_ERROR also clears it, so an error is seen by one call only; the socket is closed
    // at once to keep that knowledge.
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(use.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
    {
        LogGlobalError("CSocket::GetStatus() => false");
        CloseSocket();
        return false;
    }
    // A peer that only stopped sending leaves no error either: it may still be waiting for an
    // answer. The end of its stream is found where the connection is read.
    return true;
}

// Tells whether the peer has finished sending and all its bytes have been read. MSG_PEEK leaves a
// waiting byte in place for the next read, and MSG_DONTWAIT keeps a blocking socket from stopping
// here. No data yet, like any other error, gives false.
bool CSocket::EndOfStream()
{
    if (!m_connected)
        return false;
    CUse use(*this);
    if (use.fd < 0)
        return false;
    char byte = 0;
    ssize_t r;
    do
        r = recv(use.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    while (r < 0 && errno == EINTR);
    return r == 0;
}

// Keeps the pointer, not a copy, so the credentials have to outlive the accepts that use them.
// Non-null credentials make Accept go through the secure factory. The log level applies to all
// sockets.
void CSocket::SetServerOptions(CSecureSocketCredentials* credentials, bool sessionCache, unsigned logLevel)
{
    m_credentials = credentials;
    m_sessionCache = sessionCache;
    SetLogLevel(logLevel);
}

// ---- mode and time-out -----------------------------------------------------

void CSocket::ApplyTimeOut(int fd, bool log)
{
    // Zero and negative values become 0, which tells the kernel to wait without limit. 1500 ms
    // becomes 1 s and 500000 microseconds.
    const int ms = m_timeOut > 0 ? m_timeOut : 0;
    timeval value;
    value.tv_sec = ms / 1000;
    value.tv_usec = (ms % 1000) * 1000;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) != 0 && log)
        LogSocketError("setsockopt(SO_RCVTIMEO) failed", errno);
    if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value) != 0 && log)
        LogSocketError("setsockopt(SO_SNDTIMEO) failed", errno);
}

// Returns the earlier value so that a caller can put it back. In non-blocking mode the number is
// just stored: ReceiveBytes uses it as its waiting budget.
int CSocket::SetTimeOut(int ms)
{
    CLogger scope("SetTimeOut");
    if (IsLoggingEnabled())
        scope.Log("Timeout = " + Number(ms));
    const int previous = m_timeOut;
    m_timeOut = ms;
    if (m_blocking)
    {
        CUse use(*this);
        ApplyTimeOut(use.fd, true);
    }
    return previous;
}

// The mode is remembered even without a descriptor, and CreateSocket applies it to the one it
// makes.
void CSocket::SetMode(bool blocking)
{
    CUse use(*this);
    if (use.fd >= 0)
    {
        int on = blocking ? 0 : 1;
        ioctl(use.fd, FIONBIO, &on);
    }
    m_blocking = blocking;
}

void CSocket::SetNonBlocking()
{
    SetMode(false);
}

void CSocket::SetBlocking()
{
    SetMode(true);
}

bool CSocket::SetNoDelay(bool on)
{
    CUse use(*this);
    if (use.fd < 0)
        return false;
    int value = on ? 1 : 0;
    return setsockopt(use.fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) == 0;
}

void CSocket::SwitchToNonBlocking()
{
    if (m_blocking)
        SetNonBlocking();
}

// ---- reading -----------------------------------------------------------------

bool CSocket::isWaiting(int error) const
{
    // In blocking mode EAGAIN is the receive time-out running out, which leaves the connection
    // intact here.
    if (error == EAGAIN || error == EWOULDBLOCK)
        return true;
    // Other errors mean that the connection is lost; they are logged here and the callers then
    // close the socket.
    if (m_blocking && error == EINPROGRESS)
        return true;
    LogGlobalLine("isWaiting: " + Number(error) + " (" + ErrorText(error) + ")");
    return false;
}

void CSocket::LogSocketError(const char* label, int error) const
{
    LogGlobalError(CString(label) + ": (" + Number(error) + ") " + ErrorText(error));
}

int CSocket::BytesAvailable()
{
    CUse use(*this);
    if (use.fd < 0)
        return -1;
    int waiting = 0;
    if (ioctl(use.fd, FIONREAD, &waiting) != 0)
        return -1;
    // A blocking socket with nothing queued reports 1, so that a caller which reads only when
    // bytes are available still reads, and so finds new data, the time-out or the end of the
    // stream.
    if (waiting == 0 && m_blocking)
        return 1;
    return waiting;
}

// The true count, with 0 when nothing is queued, unlike BytesAvailable.
int CSocket::RawBytesPending()
{
    CUse use(*this);
    int waiting = 0;
    if (use.fd < 0 || ioctl(use.fd, FIONREAD, &waiting) != 0)
        return -1;
    return waiting;
}

int CSocket::RawBytesAvailable()
{
    // The qualified name picks this class's version even when the object is of a derived class.
    return CSocket::BytesAvailable();
}

// Tries to fill all n bytes. A smaller count means a time-out or the end of the stream, 0 a
// time-out before the first byte, and -1 that there is no connection or it was closed just now.
int CSocket::ReceiveBytes(char* buffer, int n)
{
    if (n <= 0)
        return 0;
    CEnterScope lock(m_receiveLock, "ReceiveBytes");
    CUse use(*this);
    if (use.fd < 0)
        return -1;
    // Used in non-blocking mode, 10 ms per wait. A time-out of 35 runs 35, 25, 15, 5: three waits,
    // then it gives up; 10 or less does not wait at all. A wait cut short by arriving bytes costs
    // the full 10.
    int budget = m_timeOut;
    int received = 0;
    for (;;)
    {
        // Read once per round, so that the recv flag and the handling of its result agree even if
        // another thread switches the mode in between.
        const bool blocking = m_blocking;
        const ssize_t r = recv(use.fd, buffer + received, n - received, blocking ? 0 : MSG_DONTWAIT);
        if (r > 0)
        {
            received += static_cast<int>(r);
            if (received == n)
                return received;
            continue;
        }
        // recv leaves errno alone when it returns 0, so an old value must not be taken for the
        // reason.
        const int error = r < 0 ? errno : 0;
        if (error == EINTR)
            continue;
        // recv() gives 0 only at the end of the peer's stream. What came before it is returned
        // and the connection stays, so that a peer that only stopped sending still gets its
        // answer; the next read finds the end with nothing before it and closes.
        if (r == 0 && received > 0)
            return received;
        const bool closed = r == 0 || !isWaiting(error);
        if (blocking)
        {
            if (!closed)
            {
                LogGlobalLine("Blocking socket timeout");
                return received;
            }
            if (Level() >= 1 && IsGlobalLogOn())
                LogGlobalLine("Blocking socket reading error, closing blocking socket...");
            CloseSocket();
            return received > 0 ? received : -1;
        }
        if (closed)
        {
            if (Level() >= 1 && IsGlobalLogOn())
                LogGlobalLine("Non-blocking socket reading error, closing blocking socket...");
            CloseSocket();
            return received > 0 ? received : -1;
        }
        if (budget > 10)
        {
            budget -= 10;
            // Wakes as soon as bytes come, never later than the 10 ms step.
            PollOne(use.fd, POLLIN, 10);
            continue;
        }
        if (Level() >= 2 && IsGlobalLogOn())
            LogGlobalLine("Non-blocking socket timeout");
        return received;
    }
}

// Returns what a single recv delivers instead of waiting for all n bytes. 0 means nothing came in
// time and the connection stands; -1 means it has ended or failed and is closed.
int CSocket::ReceiveAvailable(char* buffer, int n)
{
    if (n <= 0)
        return 0;
    CEnterScope lock(m_receiveLock, "ReceiveBytes");
    CUse use(*this);
    if (use.fd < 0)
        return -1;
    for (;;)
    {
        const bool blocking = m_blocking;
        const ssize_t r = recv(use.fd, buffer, n, blocking ? 0 : MSG_DONTWAIT);
        if (r > 0)
            return static_cast<int>(r);
        const int error = r < 0 ? errno : 0;
        if (error == EINTR)
            continue;
        if (r < 0 && isWaiting(error))
        {
            if (blocking)
                LogGlobalLine("Blocking socket timeout");
            return 0;
        }
        if (Level() >= 1 && IsGlobalLogOn())
            LogGlobalLine(blocking ? "Blocking socket reading error, closing blocking socket..."
                                   : "Non-blocking socket reading error, closing blocking socket...");
        CloseSocket();
        return -1;
    }
}

// Throws away what is queued at the moment without waiting for more, in either mode. The receive
// lock keeps it from cutting into another thread's read. The end of the stream is not noticed here
// and is left for the next read.
void CSocket::DiscardData()
{
    CEnterScope lock(m_receiveLock, "DiscardData");
    CUse use(*this);
    if (use.fd < 0)
        return;
    CByteArray scratch;
    for (;;)
    {
        int waiting = 0;
        if (ioctl(use.fd, FIONREAD, &waiting) != 0 || waiting <= 0)
            return;
        // Limits the scratch buffer: 150000 waiting bytes go in pieces of 65536, 65536 and 18928.
        const int piece = waiting < kDiscardPiece ? waiting : kDiscardPiece;
        scratch.Grow(static_cast<unsigned>(piece));
        if (recv(use.fd, scratch.data, piece, MSG_DONTWAIT) <= 0)
            return;
    }
}

void CSocket::Flush()
{
    CByteArray scratch;
    // In blocking mode BytesAvailable gives at least 1 while the descriptor is good, so there the
    // loop ends through a Receive that gets nothing.
    for (int n = BytesAvailable(); n > 0; n = BytesAvailable())
    {
        if (!Receive(scratch, n))
            return;
    }
}

// True with fewer than n bytes as well; out.count tells how many came. False covers a time-out and
// a lost connection alike, and out.count is then not set here.
bool CSocket::Receive(CByteArray& out, int n)
{
    if (n <= 0)
        return false;
    out.Grow(static_cast<unsigned>(n));
    const int r = ReceiveBytes(reinterpret_cast<char*>(out.data), n);
    if (r <= 0)
        return false;
    out.count = static_cast<unsigned>(r);
    return true;
}

// Reads from the descriptor itself even in a derived class. Unlike Receive it keeps a time-out (0)
// apart from a lost connection (-1), and out is empty for both.
int CSocket::ReceiveRaw(CByteArray& out, int n)
{
    out.count = 0;
    if (n <= 0)
        return 0;
    out.Grow(static_cast<unsigned>(n));
    const int r = CSocket::ReceiveBytes(reinterpret_cast<char*>(out.data), n);
    if (r > 0)
        out.count = static_cast<unsigned>(r);
    return r;
}

// Succeeds with whatever one Receive brought, which may be less than n.
bool CSocket::ReceiveToStream(CStream& stream, int n)
{
    CByteArray bytes;
    return Receive(bytes, n) && stream.WriteBytes(bytes);
}

bool CSocket::ReceiveByte(unsigned char& byte)
{
    char c = 0;
    if (ReceiveBytes(&c, 1) != 1)
        return false;
    byte = static_cast<unsigned char>(c);
    return true;
}

bool CSocket::ReadLine(CString& line)
{
    line.Clear();
    for (;;)
    {
        char c = 0;
        // A time-out or the end of the stream also completes a line that has begun, so a last line
        // without LF is not lost. False with an empty line means that nothing came, while an empty
        // line from the peer gives true.
        if (ReceiveBytes(&c, 1) != 1)
            return line.IsNotEmpty();
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte == 10)
            return true;
        // Control characters are dropped, which removes the CR of a CR LF pair and tabs as well:
        // A, tab, B, CR, LF gives AB.
        if (byte < 32)
            continue;
        if (line.Length() >= kMaxLine)
        {
            LogGlobalError("Line too long, closing connection");
            CloseSocket();
            line.Clear();
            return false;
        }
        line += byte;
    }
}

// Appends all of bytes to the ring. A refusal over the size limit comes before anything is copied
// and leaves the ring unchanged.
bool CSocket::PushRaw(const CByteArray& bytes)
{
    const unsigned n = bytes.count;
    const unsigned size = m_raw.storage.count;
    const unsigned held = m_raw.Count();
    // One slot stays free because equal indexes mean an empty ring: 8 slots holding 3 bytes have
    // room for 4.
    const unsigned space = size > held ? size - 1 - held : 0;
    // A peer must not make the ring grow without end.
    if (static_cast<unsigned long long>(held) + n > kMaxRaw)
        return false;
    if (n > space)
    {
        // The held bytes may wrap around the end of the storage, and that order would be wrong
        // with a new size. They are taken out in order and pushed back from index 0.
        CByteArray saved;
        saved.Grow(held);
        unsigned char byte = 0;
        while (m_raw.Pop(byte))
            saved.data[saved.count++] = byte;
        m_raw.storage.Grow(size + n + 1);
        m_raw.storage.count = m_raw.storage.capacity;
        m_raw.readIndex = 0;
        m_raw.writeIndex = 0;
        for (unsigned i = 0; i < saved.count; ++i)
            m_raw.Push(saved.data[i]);
    }
    // In at most two runs of the ring's storage: what is free after the write index, then
    // before the read index (one slot always stays free).
    for (unsigned written = 0; written < n;)
    {
        const unsigned slots = m_raw.storage.count;
        const unsigned read = m_raw.readIndex;
        const unsigned write = m_raw.writeIndex;
        // Example with 8 slots, read 3, write 6 and 4 bytes to add: the first run fills 6 and 7
        // and the write index wraps to 0, the second fills 0 and 1 and stops before the free slot
        // 2. With read at 0 the last slot is the one kept free, or the write index would wrap onto
        // it.
        const unsigned end = read > write ? read - 1 : read == 0 ? slots - 1 : slots;
        unsigned piece = end > write ? end - write : 0;
        if (piece > n - written)
            piece = n - written;
        // Without free room the loop would make no progress and run forever.
        if (piece == 0)
            return false;
        std::memcpy(m_raw.storage.data + write, bytes.data + written, piece);
        m_raw.writeIndex = (write + piece) % slots;
        written += piece;
    }
    return true;
}

// ---- writing -----------------------------------------------------------------

int CSocket::SendBytes(const char* data, int n)
{
    if (n <= 0)
        return 0;
    // Held for the whole message, so that two senders cannot mix their pieces.
    CEnterScope lock(m_sendLock, "SendBytes");
    CUse use(*this);
    int sent = 0;
    // Counts over the whole call and is not reset by progress: 100 pauses of up to 100 ms give a
    // non-blocking send about 10 seconds of waiting in all.
    int pauses = 0;
    while (sent < n && pauses < 100 && use.fd >= 0)
    {
        // 10000 bytes go as 4096, 4096 and 1808, the first two marked with MSG_MORE.
        const int piece = n - sent < kSendPiece ? n - sent : kSendPiece;
        const bool blocking = m_blocking;
        // MSG_NOSIGNAL: a peer that has gone must not end the process with SIGPIPE. MSG_MORE on
        // every piece but the last lets TCP fill its segments across pieces; the last one pushes.
        const int more = sent + piece < n ? MSG_MORE : 0;
        const ssize_t r = send(use.fd, data + sent, piece, MSG_NOSIGNAL | more | (blocking ? 0 : MSG_DONTWAIT));
        if (r > 0)
        {
            sent += static_cast<int>(r);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        // A blocking send has already waited as long as its time-out allows, so an error here is
        // final.
        if (blocking)
            break;
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            break;
        if (!GetStatus())
            break;
        // Wakes as soon as the peer takes data, never later than the 100 ms pause.
        PollOne(use.fd, POLLOUT, 100);
        ++pauses;
    }
    // The peer may have received part of a message and could not tell where the next one starts,
    // so the connection is given up and not reused.
    if (sent != n)
    {
        CLogger scope("SendBytes");
        scope.LogError("CSocket::SendBytes() failed. " + Number(sent) + " bytes of " + Number(n) + " sent");
        CloseSocket();
    }
    return sent;
}

bool CSocket::SendBytes(const CByteArray& bytes)
{
    // Nothing to send counts as success, even without a connection.
    if (bytes.count == 0)
        return true;
    const int n = static_cast<int>(bytes.count);
    return SendBytes(reinterpret_cast<const char*>(bytes.data), n) == n;
}

bool CSocket::WriteLine(const CString& text)
{
    CByteArray bytes = text.toByteArray(0);
    // The line end goes into the same buffer, so text and CR LF are sent under one hold of the
    // send lock and no other thread's data can come between them.
    bytes.Append(13, 1);
    bytes.Append(10, 1);
    const int n = static_cast<int>(bytes.count);
    return SendBytes(reinterpret_cast<const char*>(bytes.data), n) == n;
}

// ---- queries -----------------------------------------------------------------

bool CSocket::IsSecure()
{
    return false;
}

CByteArray CSocket::GetPeerCertificate()
{
    return CByteArray();
}

CString CSocket::GetPeerAddress() const
{
    if (m_client)
        return m_host;
    char text[INET_ADDRSTRLEN] = "";
    in_addr address;
    address.s_addr = m_peerAddress;
    inet_ntop(AF_INET, &address, text, sizeof text);
    return CString(text);
}

// Waits for this socket or either of two further descriptors; poll skips negative ones, so -1
// leaves an entry unused. POLLRDHUP also wakes it when the peer stops sending. Which one became
// ready is not reported, and a signal may end the wait early, so the caller has to check for
// itself.
void CSocket::WaitForInput(int ms, int extra, int extra2)
{
    CUse use(*this);
    pollfd p[3] = {{use.fd, POLLIN | POLLRDHUP, 0}, {extra, POLLIN, 0}, {extra2, POLLIN, 0}};
    poll(p, 3, ms > 0 ? ms : 0);
}

int CSocket::GetOpenSocketCount()
{
    return s_openSockets.load();
}

unsigned CSocket::GetLogLevel()
{
    // Relaxed order is enough because the level is a number on its own; no other data is read on
    // the strength of it.
    return s_logLevel.load(std::memory_order_relaxed);
}

void CSocket::SetLogLevel(unsigned level)
{
    s_logLevel.store(level, std::memory_order_relaxed);
}

// Stores the pointer alone, so the factory has to live as long as sockets may be accepted. The
// default ordering makes its contents, filled in before this call, visible to the thread that
// loads it in Accept.
void CSocket::SetSecureSocketFactory(const SSecureSocketFactory* factory)
{
    s_factory.store(factory);
}

const SSecureSocketFactory* CSocket::GetSecureSocketFactory()
{
    return s_factory.load();
}
