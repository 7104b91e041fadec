#pragma once
// Keeps one outgoing TCP (or TLS) connection up on a thread of its own and turns it into two byte
// streams: what arrives is appended to receiveStream, what the owner appends to transmitStream
// is sent. The owner's thread opens, closes and reads; the client thread moves the bytes. The
// streams carry their own locks; the client lock guards the socket itself.

#include "common/base/CArray.h"
#include "common/base/CCriticalSection.h"
#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/base/CString.h"
#include "common/base/CThread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

class CByteArray;
class CSecureSocketCredentials;
class CSocket;

class CSocketClient : public CThread
{
public:
    // Lines of the client carry the usual prefix followed by "Client: ".
    class CClientLogger : public CLogger
    {
    public:
        CString GetPrefix() override;
    };

    // One connection a client keeps besides its own, named by its peer. Nothing fills the list
    // yet; it exists for clients that serve several peers.
    struct Connection
    {
        CString peer;
    };

    CSocketClient();
    // credentials: not owned. With startNow the thread starts at once (and is waited for).
    CSocketClient(const CString& host, int port, bool tls, CSecureSocketCredentials* credentials,
                  unsigned idleTimeOut, unsigned logLevel, bool startNow, bool reconnect,
                  unsigned pollInterval, int tlsVersion);
    ~CSocketClient() override;

    // Keeps an alive connection to the same host, port and TLS choice; otherwise closes and starts
    // the thread anew. idleTimeOut in seconds (0: none), pollInterval in milliseconds. With wait,
    // waits up to 10 s for the connection and reports success only once it is up; without, the
    // result says whether the thread started.
    bool Open(const CString& host, int port, bool tls, CSecureSocketCredentials* credentials,
              unsigned idleTimeOut, unsigned logLevel, bool reconnect, unsigned pollInterval, bool wait,
              int tlsVersion);
    // Ends the connection and the thread. Never from the client thread itself.
    void Close();
    // Closes the current socket; the thread notices and ends or reconnects.
    void Disconnect();
    bool Reconnect();
    bool IsAlive();
    // The next non-empty line, without its CR or LF, decoded as UTF-8. timeOut in milliseconds
    // counts only the waiting for data; negative waits for ever. The start of a line that has
    // not ended when the wait runs out stays in receiveStream for the next call.
    bool ReadLine(CString& line, int timeOut);
    // The same line as its bytes, for a feed whose text is not UTF-8.
    bool ReadLine(CByteArray& line, int timeOut);
    // Appends the text and the stream's line end to transmitStream. A secret line (a password,
    // a key) never appears in a hex dump.
    bool WriteLine(const CString& text, bool secret = false);
    // Has the thread send what transmitStream holds now rather than at its next poll. WriteLine
    // does it; an owner that appends to transmitStream itself calls it after.
    void WakeTransmit();
    // Waits up to ms (negative: for ever) until receiveStream holds at least count unread bytes
    // or the connection is down; true when the bytes are there.
    bool WaitForReceive(unsigned count, int ms);
    // Waits up to ms until the thread has taken everything from transmitStream or the
    // connection is down; true when the stream is empty.
    bool WaitForTransmit(int ms);
    // Waits up to ms until the connection is up; gives up early once the thread has ended.
    bool WaitForAlive(int ms);
    CByteArray GetPeerCertificate();
    // Why the last connect failed (CSocket::GetFailure); empty once connected.
    CString GetFailure();
    int GetPort() const { return m_port; }
    void SetLogLevel(unsigned level) { m_logLevel = level; }
    unsigned GetLogLevel() const { return m_logLevel; }

    // Hex dumps of the data moved, at log levels 2 and 3: a debugging aid, off by default.
    static void SetHexDumps(bool on);
    static bool GetHexDumps();
    // Keeps this client's data out of the hex dumps whatever SetHexDumps says: for a
    // connection whose requests carry a password.
    void SetDumpsAllowed(bool allowed) { m_dumpsAllowed = allowed; }

    // Most unread bytes receiveStream may hold, and the longest line ReadLine collects; past
    // them the connection is closed.
    static constexpr unsigned kMaxReceive = 64u << 20;
    static constexpr unsigned kMaxLine = 1u << 16;
    // The last connection was closed by this side because receiveStream reached kMaxReceive:
    // what it holds is not all the peer sent. Cleared when a connection comes up.
    bool ReceiveOverflowed() const { return m_receiveOverflow; }

    CStream receiveStream;
    CStream transmitStream;

protected:
    void run() override;

    // Guards the socket pointer; derived clients hold it while they look at the socket.
    CCriticalSection m_clientLock;
    CSocket* m_socket; // owned; created and deleted by the thread
    CClientLogger m_logger;
    CArray<Connection> m_connections;

private:
    // Empties both streams unless the thread is running, then starts it.
    bool StartThread(bool wait);
    CSocket* MakeSocket();
    // Logs a received block as the log level asks ("<before><count><after>" from 2, its
    // dump from 3) and appends it to receiveStream; false (connection closed) when that
    // would pass the bound.
    bool Deliver(CSocket& socket, const CByteArray& bytes, const char* before, const char* after,
                 unsigned level, bool dumps);
    void Dump(const CByteArray& bytes) const;
    // Wakes the owner's waits for bytes, for an empty transmit stream or for the end.
    void NotifyOwner();
    template <class F> bool WaitOwner(int ms, F condition);
    bool Pass(CSocket& socket, bool secure, unsigned& passes, bool& timedOut, CByteArray& work);

    int m_port;
    CString m_host;
    bool m_tls;
    std::atomic<bool> m_alive;
    std::atomic<bool> m_receiveOverflow{false};
    std::atomic<bool> m_reconnect;
    std::atomic<CSecureSocketCredentials*> m_credentials; // not owned
    std::atomic<unsigned> m_idleTimeOut;
    std::atomic<unsigned> m_logLevel;
    std::atomic<unsigned> m_pollInterval;
    std::atomic<int> m_tlsVersion;
    std::atomic<bool> m_dumpsAllowed{true};
    // Set with the bytes of a secret line, taken with the block that holds them.
    CCriticalSection m_secretLock;
    bool m_secretPending;
    // Readable while the owner has appended bytes the thread has not taken yet.
    int m_wakeEvent;
    // Set while the thread sends a block it has taken from transmitStream.
    std::atomic<bool> m_sending{false};
    std::mutex m_ownerLock;
    std::condition_variable m_ownerCondition;
};
