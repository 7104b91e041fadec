#pragma once
// The system's one TCP endpoint (IPv4): a client connection, a listening socket, or a connection
// a listener accepted. Owns its descriptor and the raw receive ring the TLS socket decodes from.
// One thread may read while another writes; CloseSocket may come from any thread and wakes a
// blocked read or write. Input and output are virtual so that the TLS socket can wrap them.

#include "common/base/CByteArray.h"
#include "common/base/CCriticalSection.h"
#include "common/base/CFifo.h"
#include "common/base/CString.h"

#include <atomic>

class CSecureSocketCredentials;
class CStream;
class CSocket;

// The TLS layer sits above this library; it registers how its sockets are made.
struct SSecureSocketFactory
{
    // A client socket that connects and completes its handshake at once.
    CSocket* (*client)(const CString& host, int port, CSecureSocketCredentials* credentials,
                       bool sessionCache, unsigned logLevel, int versionCode);
    // The server side of a connection the listener accepted.
    CSocket* (*server)(int handle, int port, CSecureSocketCredentials* credentials, bool sessionCache,
                       unsigned logLevel);
};

class CSocket
{
public:
    // Listening socket on the local port; bound by Listen.
    explicit CSocket(int port);
    // Wraps a descriptor that accept() returned.
    CSocket(int handle, int port);
    // Client socket that connects at once; GetStatus tells the outcome. A non-zero log level
    // becomes the process-wide socket log level.
    CSocket(const CString& host, int port, unsigned logLevel);
    // Client socket without a connection.
    CSocket();
    virtual ~CSocket();

    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;

    // A connection gets one second to complete.
    bool Connect(const CString& host, int port);
    virtual bool Reconnect();
    // Nothing here; the TLS socket sends its closing alert. Call before CloseSocket.
    virtual void CloseSession();
    // CloseSession on a connection another thread uses, just before CloseSocket: skipped while
    // that thread writes, and not held up by a peer that reads nothing (the socket turns
    // non-blocking, so the notice waits at most the few seconds of SendBytes' pauses).
    void CloseSessionBeforeClose();
    // Up to n bytes within the time-out. Returns the count stored, or -1 after a read error or
    // when the peer's stream had ended before any byte came (the socket is then closed). Bytes
    // that came before the end are returned with the connection still open, so that a peer that
    // only shut down its sending side can still be answered.
    virtual int ReceiveBytes(char* buffer, int n);
    // The plain socket's one receive of what has come, up to n bytes: waits (in blocking mode up
    // to the time-out) for the first byte only. Returns the count, 0 at the time-out (or, when
    // non-blocking, with nothing waiting), -1 at the end of the peer's stream or after an error
    // (the socket is then closed).
    int ReceiveAvailable(char* buffer, int n);
    // In pieces of at most 4096 bytes; a shortfall closes the socket. Returns the count sent.
    virtual int SendBytes(const char* data, int n);
    virtual void DiscardData();
    // A descriptor without pending socket error; closes the socket otherwise. A peer that
    // closed in order leaves no error: reads find the end of its stream.
    virtual bool GetStatus();
    // Bytes waiting, -1 when the query fails. In blocking mode 0 is reported as 1, so that the
    // caller goes on to a read that waits up to the time-out.
    virtual int BytesAvailable();
    virtual bool IsSecure();
    virtual CByteArray GetPeerCertificate();

    // Binds every local address on the stored port (port 0 takes a free one, stored then).
    bool Listen(int backlog);
    // The next pending connection, owned by the caller; null when accept() fails.
    CSocket* Accept();
    // Waits until a listener has a pending connection, or a client can write. Above 0 ready,
    // 0 time-out, below 0 error.
    int Select(int seconds);
    void CloseSocket();
    // credentials: not owned.
    void SetServerOptions(CSecureSocketCredentials* credentials, bool sessionCache, unsigned logLevel);

    // Milliseconds: the descriptor's receive and send time-out in blocking mode (0 = none), the
    // polling budget of ReceiveBytes in non-blocking mode. Returns the previous value.
    int SetTimeOut(int ms);
    int GetTimeOut() const { return m_timeOut; }
    void SetNonBlocking();
    void SetBlocking();
    void SwitchToNonBlocking();
    // Sends small writes at once instead of holding them until earlier data is acknowledged:
    // for servers whose answers leave in more than one send.
    bool SetNoDelay(bool on);
    bool IsBlocking() const { return m_blocking.load(); }

    // The plain socket's count, also on a TLS socket.
    int RawBytesAvailable();
    // out holds what came; false when nothing did (out is then unchanged).
    bool Receive(CByteArray& out, int n);
    // The plain socket's ReceiveBytes, also on a TLS socket.
    int ReceiveRaw(CByteArray& out, int n);
    // Appends what came to the stream.
    bool ReceiveToStream(CStream& stream, int n);
    bool ReceiveByte(unsigned char& byte);
    // Up to LF; bytes below 32 are dropped, the others taken as characters 0-255. False when
    // nothing came. A line over the limit closes the connection.
    bool ReadLine(CString& line);
    void Flush();
    // Into the raw ring, which grows when the bytes do not fit (up to a limit).
    bool PushRaw(const CByteArray& bytes);
    bool SendBytes(const CByteArray& bytes);
    // UTF-8 and CR LF.
    bool WriteLine(const CString& text);

    // Why the last connect failed: "connection refused", "no route to host", "timed out", "name
    // not found", or the system's text for another error; empty after a connect that succeeded
    // and before any. Any thread.
    CString GetFailure() const;
    CString GetHost() const { return m_host; }
    int GetPort() const { return m_port; }
    // A client's host as given; the peer's dotted address for the others.
    CString GetPeerAddress() const;

    static int GetOpenSocketCount();
    static unsigned GetLogLevel();
    static void SetLogLevel(unsigned level);
    // factory: not owned, lives as long as the process.
    static void SetSecureSocketFactory(const SSecureSocketFactory* factory);
    static const SSecureSocketFactory* GetSecureSocketFactory();

    // Longest line ReadLine collects, and the most bytes the raw ring holds.
    static constexpr int kMaxLine = 1 << 16;
    static constexpr unsigned kMaxRaw = 4u << 20;

protected:
    CString m_host;
    int m_port;
    int m_timeOut;
    std::atomic<bool> m_blocking;
    bool m_sessionCache;
    bool m_client;
    CSecureSocketCredentials* m_credentials; // not owned
    CCriticalSection m_receiveLock;
    CCriticalSection m_sendLock;
    // Encrypted record bytes for the TLS socket; the plain socket never reads it.
    CFifo<unsigned char> m_raw;
    // What the connection holds unread now, in either mode; -1 when the query fails.
    int RawBytesPending();

private:
    friend class CSocketClient;
    friend class CWebServer;
    class CUse;

    void Count();
    bool CreateSocket();
    // Closes without a line; false when there was nothing to close.
    bool Drop();
    // One connect without a line: 0, an errno code or kNameNotFound. connectError: the code when
    // connect() itself refused at once (0 otherwise); statusError: the socket's own error said it.
    int Attempt(const CString& host, int port, int& connectError, bool& statusError);
    void LogAttempt(const CString& host, int port, int failure, int connectError, bool statusError);
    static CString FailureText(int failure);
    static constexpr int kNameNotFound = -2;
    void LogSocketError(const char* label, int error) const;
    bool isWaiting(int error) const;
    void SetMode(bool blocking);
    void ApplyTimeOut(int fd, bool log);
    // The descriptor for one operation, -1 when there is none. A close during the operation
    // shuts the descriptor down at once and closes it when the last user has released it, so
    // that a number is never reused under a reader or writer.
    int AcquireHandle();
    void ReleaseHandle();
    void Adopt(int fd);
    // Waits up to ms for input, or for an extra descriptor (a thread's stop event, a wake-up
    // event; -1 for none) to turn readable. For the connection thread's idle pauses.
    void WaitForInput(int ms, int extra, int extra2 = -1);
    // The peer has finished sending and everything it sent has been read: a receive that would
    // give zero bytes. Reads nothing and leaves the connection as it is.
    bool EndOfStream();

    CCriticalSection m_handleLock;
    int m_handle;       // under m_handleLock
    int m_users;        // operations holding the descriptor, under m_handleLock
    CArray<int> m_dead; // shut down, closed once m_users is 0
    std::atomic<bool> m_connected;
    std::atomic<bool> m_listening;
    unsigned m_peerAddress; // IPv4 in network order
    unsigned short m_peerPort;
    std::atomic<int> m_failure{0};
    int m_loggedFailure = -1; // the outcome the last Connect said; -1 before any

    static std::atomic<int> s_openSockets;
    static std::atomic<unsigned> s_logLevel;
    static std::atomic<const SSecureSocketFactory*> s_factory;
};
