#include "common/base/CSocketClient.h"

#include "common/base/CByteArray.h"
#include "common/base/CSocket.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace
{
const unsigned kMoreBlock = 16384;
// What ReadLine lets pile up in front of the unread bytes before it drops it.
const unsigned kDropReadAt = 1u << 16;
const unsigned kLargestDump = 10239;
const int kReconnectPause = 1000;
const int kRawPause = 100;
// The most raw TLS bytes one pass takes in before it decodes them, well below the ring's bound.
const int kRawBatch = 1 << 20;
const int kOpenWaits = 20;
const int kOpenWaitMs = 500;

std::atomic<bool> g_hexDumps(false);



} // namespace

CString CSocketClient::CClientLogger::GetPrefix()
{
    return CLogger::GetPrefix() + "Client: ";
}

CSocketClient::CSocketClient()
    : CThread(CString("CSocketClient")), m_socket(nullptr), m_port(0), m_tls(false), m_alive(false),
      m_reconnect(false), m_credentials(nullptr), m_idleTimeOut(30), m_logLevel(0), m_pollInterval(0),
      m_tlsVersion(4), m_secretPending(false), m_wakeEvent(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

CSocketClient::CSocketClient(const CString& host, int port, bool tls, CSecureSocketCredentials* credentials,
                             unsigned idleTimeOut, unsigned logLevel, bool startNow, bool reconnect,
                             unsigned pollInterval, int tlsVersion)
    : CThread(CString("CSocketClient")), m_socket(nullptr), m_port(port), m_host(host), m_tls(tls),
      m_alive(false), m_reconnect(reconnect), m_credentials(credentials), m_idleTimeOut(idleTimeOut),
      m_logLevel(logLevel), m_pollInterval(pollInterval), m_tlsVersion(tlsVersion), m_secretPending(false),
      m_wakeEvent(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (startNow)
        StartThread(true);
}

CSocketClient::~CSocketClient()
{
    Close();
    if (m_wakeEvent >= 0)
        close(m_wakeEvent);
}

void CSocketClient::SetHexDumps(bool on)
{
    g_hexDumps = on;
}

bool CSocketClient::GetHexDumps()
{
    return g_hexDumps.load();
}

// ---- the owner's side ----------------------------------------------------------

bool CSocketClient::Open(const CString& host, int port, bool tls, CSecureSocketCredentials* credentials,
                         unsigned idleTimeOut, unsigned logLevel, bool reconnect, unsigned pollInterval,
                         bool wait, int tlsVersion)
{
    CLogger scope("Open", host);
    m_credentials = credentials;
    m_idleTimeOut = idleTimeOut;
    m_logLevel = logLevel;
    m_reconnect = reconnect;
    m_pollInterval = pollInterval;
    m_tlsVersion = tlsVersion;
    if (IsAlive() && host == m_host && port == m_port && tls == m_tls)
        scope.Log("Do not reconnect");
    else
    {
        Close();
        m_host = host;
        m_port = port;
        m_tls = tls;
    }
    bool ok = StartThread(wait);
    if (ok && wait)
    {
        for (int i = 0; i < kOpenWaits && !IsAlive(); ++i)
        {
            // A thread that has ended will bring nothing up any more.
            if (!IsRunning())
                break;
            scope.Log("Waiting that socket is alive...");
            // Woken as soon as the connection comes alive or the thread ends.
            WaitForAlive(kOpenWaitMs);
        }
        // Success means a connection, not merely a thread that keeps trying.
        ok = m_alive;
    }
    return scope.Return(ok);
}

void CSocketClient::Disconnect()
{
    CLogger scope("Disconnect");
    CEnterScope lock(m_clientLock, "Disconnect");
    if (m_socket)
        m_socket->CloseSocket();
}

void CSocketClient::Close()
{
    CLogger scope("Close");
    // Asked first, so that a closed client stays stopped also when its thread ends on its own
    // (the link closed) before the stop below would have reached it.
    RequestStop();
    Disconnect();
    if (IsRunning())
        scope.Log("Trying to stop CSocketClient thread...");
    // Also when the thread was created but has not begun yet: it must not start its body on an
    // object being destroyed.
    Stop();
}

bool CSocketClient::Reconnect()
{
    CLogger scope("Reconnect");
    Close();
    return scope.Return(StartThread(true));
}

bool CSocketClient::IsAlive()
{
    const bool alive = m_alive;
    if (!alive)
        LogGlobalLine("CSocketClient not alive");
    return alive;
}

bool CSocketClient::ReadLine(CString& line, int timeOut)
{
    CByteArray bytes;
    const bool read = ReadLine(bytes, timeOut);
    line = read ? bytes.toString() : CString();
    return read;
}

bool CSocketClient::ReadLine(CByteArray& collected, int timeOut)
{
    collected.count = 0;
    // A line whose end has not come yet stays in the stream for the next call: its first part
    // may arrive well before the rest. Only the owner reads the stream, and the thread only
    // appends to it, so the bytes just read are still there.
    auto keepUnfinished = [&] {
        const unsigned position = receiveStream.GetPosition();
        if (collected.count && position >= collected.count)
            receiveStream.Seek(position - collected.count);
        return false;
    };
    for (;;)
    {
        while (!receiveStream.HasData())
        {
            if (!IsAlive())
                return keepUnfinished();
            const unsigned pause = m_pollInterval;
            if (timeOut >= 0)
            {
                timeOut -= static_cast<int>(pause);
                if (timeOut < 0)
                    return keepUnfinished();
            }
            CThread::SleepMs(pause);
        }
        unsigned char byte = 0;
        if (!receiveStream.ReadByte(byte))
            continue;
        if (byte == 13 || byte == 10)
        {
            receiveStream.ClearIfEmpty();
            if (collected.count)
            {
                // A feed whose blocks never end on a line end never empties the stream.
                receiveStream.DropRead(kDropReadAt);
                return true;
            }
            continue;
        }
        if (collected.count >= kMaxLine)
        {
            LogGlobalError("Line too long, closing connection");
            Disconnect();
            return false;
        }
        collected.Append(byte, 1);
    }
}

bool CSocketClient::WriteLine(const CString& text, bool secret)
{
    bool ok = false;
    if (!secret)
        ok = transmitStream.WriteLine(text);
    else
    {
        // Under the lock, so that the thread takes the flag with the block that holds the line.
        CEnterScope lock(m_secretLock, "WriteLine");
        m_secretPending = true;
        ok = transmitStream.WriteLine(text);
    }
    WakeTransmit();
    return ok;
}

void CSocketClient::WakeTransmit()
{
    if (m_wakeEvent < 0)
        return;
    const unsigned long long one = 1;
    // A full counter is already readable; nothing more to do then.
    const ssize_t written = write(m_wakeEvent, &one, sizeof one);
    (void)written;
}

void CSocketClient::NotifyOwner()
{
    // Taken and left, so that an owner between its test and its wait does not miss this.
    {
        std::lock_guard<std::mutex> hold(m_ownerLock);
    }
    m_ownerCondition.notify_all();
}

template <class F> bool CSocketClient::WaitOwner(int ms, F condition)
{
    std::unique_lock<std::mutex> hold(m_ownerLock);
    // The thread notifies on every change; the slice only bounds a wait on a thread that has
    // ended without a last word.
    const auto slice = std::chrono::milliseconds(50);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    for (;;)
    {
        if (condition())
            return true;
        if (!m_alive)
            return condition();
        const auto now = std::chrono::steady_clock::now();
        if (ms >= 0 && now >= end)
            return false;
        const auto until = ms >= 0 && end - now < slice ? end : now + slice;
        m_ownerCondition.wait_until(hold, until);
    }
}

bool CSocketClient::WaitForReceive(unsigned count, int ms)
{
    return WaitOwner(ms, [&] { return receiveStream.Count() >= count; });
}

bool CSocketClient::WaitForTransmit(int ms)
{
    return WaitOwner(ms, [&] { return !m_sending && !transmitStream.HasData(); });
}

bool CSocketClient::WaitForAlive(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    std::unique_lock<std::mutex> hold(m_ownerLock);
    while (!m_alive && IsRunning())
    {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
            break;
        // The slice catches a thread that ends between the test and the wait.
        const auto slice = now + std::chrono::milliseconds(50);
        m_ownerCondition.wait_until(hold, slice < end ? slice : end);
    }
    return m_alive;
}

CString CSocketClient::GetFailure()
{
    CEnterScope lock(m_clientLock, "GetFailure");
    return m_socket ? m_socket->GetFailure() : CString();
}

CByteArray CSocketClient::GetPeerCertificate()
{
    CEnterScope lock(m_clientLock, "GetPeerCertificate");
    return m_socket ? m_socket->GetPeerCertificate() : CByteArray();
}

bool CSocketClient::StartThread(bool wait)
{
    // Each run of the thread begins with empty streams. They are emptied here rather than by the
    // thread, which may begin later than the owner's first write after a start without waiting.
    if (!IsRunning())
    {
        receiveStream.Clear();
        CEnterScope lock(m_secretLock, "StartThread");
        transmitStream.Clear();
        m_secretPending = false;
    }
    return Start(wait);
}

// ---- the client thread -----------------------------------------------------------

CSocket* CSocketClient::MakeSocket()
{
    if (!m_tls)
        return new CSocket(m_host, m_port, 0);
    const SSecureSocketFactory* factory = CSocket::GetSecureSocketFactory();
    CSocket* socket = factory && factory->client
                          ? factory->client(m_host, m_port, m_credentials, true, m_logLevel, m_tlsVersion)
                          : nullptr;
    if (socket)
        return socket;
    // Never fall back to the clear: a socket without connection and without host stays down.
    LogGlobalError("TLS is not available");
    return new CSocket();
}

void CSocketClient::Dump(const CByteArray& bytes) const
{
    if (CLogger* logger = GetGlobalLogger())
        logger->LogHex(bytes);
}

bool CSocketClient::Deliver(CSocket& socket, const CByteArray& bytes, const char* before, const char* after,
                            unsigned level, bool dumps)
{
    if (level >= 2)
        LogGlobalLine(before + CString::fromUInt(bytes.count) + after);
    if (level >= 3 && dumps)
        Dump(bytes);
    if (static_cast<unsigned long long>(receiveStream.Count()) + bytes.count > kMaxReceive)
    {
        // The owner does not keep up; the peer must not make the program take memory without end.
        LogGlobalError("Receive buffer full, closing connection");
        m_receiveOverflow = true;
        socket.CloseSocket();
        return false;
    }
    receiveStream.WriteBytes(bytes);
    NotifyOwner();
    return true;
}

// One round of moving data. True when it did something, so that the next round follows at once.
bool CSocketClient::Pass(CSocket& socket, bool secure, unsigned& passes, bool& timedOut, CByteArray& work)
{
    const unsigned level = m_logLevel;
    const bool dumps = g_hexDumps.load() && m_dumpsAllowed;
    const unsigned idle = m_idleTimeOut;
    const unsigned interval = m_pollInterval;
    if (idle > 0)
    {
        ++passes;
        if (static_cast<unsigned long long>(passes) * interval / 1000 >= idle)
        {
            if (level >= 1)
                LogGlobalLine("Timeout");
            timedOut = true;
        }
        else
            timedOut = false;
    }

    // A peer that sends without a pause would fill the raw ring: a full batch is decoded at once.
    bool decodeNow = false;
    if (secure)
    {
        int n = socket.RawBytesAvailable();
        if (n > 0)
        {
            long long total = 0;
            bool paused = false;
            while (n > 0)
            {
                if (level >= 1)
                    m_logger.Log("Receiving " + CString::fromInt(n) + " bytes");
                const int r = socket.ReceiveRaw(work, n < kRawBatch ? n : kRawBatch);
                if (r <= 0)
                    break;
                total += r;
                if (!socket.PushRaw(work))
                {
                    m_logger.LogError("Fatal error: FIFO is full?");
                    socket.CloseSocket();
                    break;
                }
                if (total >= kRawBatch)
                {
                    decodeNow = true;
                    break;
                }
                n = socket.RawBytesAvailable();
                // One pause per reading for the rest of a record; pausing after every piece
                // would keep a steady trickle of data here for ever, never decoded.
                if (n == 0 && !paused)
                {
                    paused = true;
                    socket.WaitForInput(kRawPause, GetStopEvent());
                    n = socket.RawBytesAvailable();
                }
            }
            if (total > 0 && level >= 1)
                LogGlobalLine("Received " + CString::fromInt64(total) + " raw bytes.");
            if (!decodeNow)
                return true;
        }
    }
    else
    {
        int m = socket.BytesAvailable();
        if (m > 0 && socket.Receive(work, m))
        {
            long long total = work.count;
            if (!Deliver(socket, work, "Receive data from peer (", " bytes)", level, dumps))
                return true;
            while ((m = socket.BytesAvailable()) != 0)
            {
                if (!socket.Receive(work, m > 0 && static_cast<unsigned>(m) < kMoreBlock ? m : int(kMoreBlock)))
                    break;
                total += work.count;
                if (!Deliver(socket, work, "Received more data from peer (", " bytes)", level, dumps))
                    return true;
            }
            if (level >= 1)
                LogGlobalLine("Received " + CString::fromInt64(total) + " bytes from CSocket");
            passes = 0;
            return true;
        }
    }

    if (transmitStream.HasData())
    {
        m_sending = true;
        CByteArray block;
        bool secret = false;
        {
            CEnterScope lock(m_secretLock, "run");
            transmitStream.ReadAndClear(block, 0);
            secret = m_secretPending;
            m_secretPending = false;
        }
        if (level >= 1)
            LogGlobalLine("Transmit " + CString::fromUInt(block.count) + " bytes...");
        if (level >= 2 && dumps && !secret && block.count <= kLargestDump)
            Dump(block);
        if (!socket.SendBytes(block))
        {
            if (level >= 1)
                LogGlobalLine("Failed to SendBytes");
            socket.CloseSocket();
        }
        // Only now is the stream's content on its way.
        m_sending = false;
        NotifyOwner();
        passes = 0;
        return true;
    }

    if (secure && (decodeNow || socket.RawBytesAvailable() == 0))
    {
        long long total = 0;
        int n = 0;
        while ((n = socket.BytesAvailable()) != 0)
        {
            if (!socket.Receive(work, n))
                break;
            total += work.count;
            if (!Deliver(socket, work, "Decoded ", " bytes", level, dumps))
                return true;
        }
        if (total > 0)
        {
            if (level >= 1)
                LogGlobalLine("Received " + CString::fromInt64(total) + " SSL bytes.");
            return true;
        }
    }
    return false;
}

void CSocketClient::run()
{
    m_alive = false;
    unsigned level = m_logLevel;
    if (level >= 1 && IsGlobalLogOn())
        LogGlobalLine("Connecting to " + m_host + ":" + CString::fromInt(m_port) + " ...");
    {
        CEnterScope lock(m_clientLock, "run");
        m_socket = MakeSocket();
    }
    CSocket::SetLogLevel(level);
    // Only this thread changes the pointer, so it reads it without the lock.
    CSocket& socket = *m_socket;

    while (KeepRunning())
    {
        if (socket.GetStatus())
        {
            socket.SwitchToNonBlocking();
            if (m_logLevel >= 1)
                LogGlobalLine("Connected!");
        }
        else
        {
            WaitForStop(kReconnectPause);
            if (socket.GetStatus())
                socket.SwitchToNonBlocking();
            else
            {
                if (m_alive)
                {
                    LogGlobalLine("Socket not alive");
                    m_alive = false;
                }
                // A stop that came during the pause ends the thread without one more attempt.
                if (m_reconnect && KeepRunning())
                {
                    if (m_logLevel >= 1)
                        LogGlobalLine("Reconnecting...");
                    if (socket.Reconnect() && m_logLevel >= 1)
                        m_logger.Log("Reconnected!");
                    continue;
                }
                if (m_reconnect)
                    continue;
            }
        }

        const bool secure = socket.IsSecure();
        CByteArray work;
        socket.SetTimeOut(static_cast<int>(m_pollInterval.load()));
        bool timedOut = false;
        unsigned passes = 0;
        while (KeepRunning() && socket.GetStatus() && !timedOut)
        {
            if (!m_alive)
            {
                LogGlobalLine("Socket is alive");
                m_receiveOverflow = false;
                m_alive = true;
                NotifyOwner();
            }
            if (Pass(socket, secure, passes, timedOut, work))
                continue;
            // Nothing moved: a peer whose stream has ended has gone, and an idle wait would
            // wake at once for ever.
            if (socket.EndOfStream())
                socket.CloseSocket();
            else
            {
                socket.WaitForInput(static_cast<int>(m_pollInterval.load()), GetStopEvent(), m_wakeEvent);
                unsigned long long pending = 0;
                if (m_wakeEvent >= 0 && read(m_wakeEvent, &pending, sizeof pending) < 0)
                {
                    // Nothing was pending.
                }
            }
        }

        m_alive = false;
        NotifyOwner();
        level = m_logLevel;
        if (level >= 1)
        {
            LogGlobalLine("Connection closed");
            if (!KeepRunning())
                LogGlobalLine("REASON: Thread stop requested");
            if (!socket.GetStatus())
                LogGlobalLine("REASON: Socket disconnected");
            if (timedOut)
                LogGlobalLine("REASON: Connection timeout!");
        }
        socket.CloseSocket();
        if (!m_reconnect)
            break;
    }

    m_alive = false;
    m_sending = false;
    NotifyOwner();
    CEnterScope lock(m_clientLock, "run");
    m_socket->CloseSocket();
    delete m_socket;
    m_socket = nullptr;
}
