#pragma once
// The generic TCP server: one thread accepts connections on a listening socket and hands each
// to a new handler of type T, which runs on a thread of its own; the same thread reaps handlers
// whose thread has ended or that have been idle too long. Protocol-neutral: the web server and
// the RMonitor feed are built on it.
//
// T derives from CSocketServerHandler and CThread, has a constructor (accepted socket, idle
// time-out) that starts its thread, a virtual destructor that stops and joins it, and a static
// Refuse(CSocket*) that answers a connection over the handler cap or over the cap of its peer
// address (and must not wait long). Before refusing one over its address's cap, the server
// closes that address's connection idle longest to make room.
// The server owns its handlers, not the listener (its owner deletes it after the server).
// The handler array is guarded by the server's lock; handlers never take it.

#include "common/base/CArray.h"
#include "common/base/CCriticalSection.h"
#include "common/base/CDateTime.h"
#include "common/base/CLogger.h"
#include "common/base/CSocket.h"
#include "common/base/CString.h"
#include "common/base/CThread.h"

#include <atomic>

class CSocketServerHandler
{
public:
    CSocketServerHandler(CSocket* socket, unsigned idleTimeOut);
    virtual ~CSocketServerHandler();
    CSocketServerHandler(const CSocketServerHandler&) = delete;
    CSocketServerHandler& operator=(const CSocketServerHandler&) = delete;

    // Milliseconds on a steady clock: setting the wall clock neither ages nor rejuvenates a
    // connection.
    static unsigned long long NowMs();
    // The handler did work for its peer.
    void Touch() { lastActivity = NowMs(); }

    CSocket* socket; // owned: deleting the handler closes it
    std::atomic<unsigned long long> lastActivity;
    // Milliseconds; 0: never removed for idleness.
    std::atomic<unsigned> idleTimeOut;

private:
    template <class T> friend class CSocketServer;
    // Kept by the server: whether it has seen the thread run, when the handler was made, and
    // whether it was told to stop for idleness.
    bool seenRunning = false;
    bool retired = false;
    unsigned long long createdAt;
    // The peer's address as the accept loop saw it, for the cap per address.
    CString peerAddress;
};

// Enters on construction, leaves on every way out.
class CServerLockScope
{
public:
    CServerLockScope(CCriticalSection& lock, const char* label) : m_lock(lock) { m_lock.Enter(label); }
    ~CServerLockScope() { m_lock.Leave(); }
    CServerLockScope(const CServerLockScope&) = delete;
    CServerLockScope& operator=(const CServerLockScope&) = delete;

private:
    CCriticalSection& m_lock;
};

template <class T> class CSocketServer : public CThread
{
public:
    // Open connections at most, unless SetMaxHandlers says otherwise.
    static constexpr unsigned kDefaultMaxHandlers = 1000;
    // Open connections from one peer address at most, unless SetMaxHandlersPerAddress says
    // otherwise: room for a display PC with several display programs and a browser's
    // connections beside them, while one host holds a small part of the server.
    static constexpr unsigned kDefaultMaxHandlersPerAddress = 64;
    // How long the refusal of a connection over the cap may write.
    static constexpr int kRefusalTimeOutMs = 200;

    // Connections the kernel queues until the accept loop takes them: a burst of clients waits
    // there instead of having its SYNs dropped and retried.
    static constexpr int kListenBacklog = 128;

    // listener: not owned. Listens with kListenBacklog and starts the accept thread; IsRunning
    // is false afterwards when the listener could not listen.
    CSocketServer(CSocket* listener, unsigned idleTimeOut)
        : CThread(CString("CSocketServer")), listener(listener), idleTimeOut(idleTimeOut),
          maxHandlers(kDefaultMaxHandlers), maxHandlersPerAddress(kDefaultMaxHandlersPerAddress)
    {
        CLogger scope("CSocketServer");
        if (listener && listener->Listen(kListenBacklog))
            Start(true);
        else
            scope.LogError(CString("Faild to start listener?"));
    }

    ~CSocketServer() override
    {
        CleanupAll();
        if (listener)
            listener->CloseSocket();
        Stop();
    }

    unsigned Count()
    {
        CServerLockScope hold(lock, "Count");
        return handlers.count;
    }

    void SetMaxHandlers(unsigned n) { maxHandlers = n; }
    unsigned GetMaxHandlers() const { return maxHandlers; }
    void SetMaxHandlersPerAddress(unsigned n) { maxHandlersPerAddress = n; }
    unsigned GetMaxHandlersPerAddress() const { return maxHandlersPerAddress; }

    // Open connections from the address.
    unsigned CountFrom(const CString& address)
    {
        CServerLockScope hold(lock, "CountFrom");
        return CountFromLocked(address);
    }

    // Deletes the handlers whose thread has ended. One whose idle time-out has passed is told
    // to stop and its socket is shut down; it is deleted on a later pass, once its thread has
    // ended, so that the accept loop never waits for a thread busy in a page or a fetch.
    void Cleanup()
    {
        CArray<T*> ended;
        {
            CServerLockScope hold(lock, "Cleanup");
            for (unsigned i = 0; i < closing.count;)
            {
                T* handler = closing.data[i];
                if (handler->IsRunning())
                {
                    ++i;
                    continue;
                }
                closing.data[i] = closing.data[closing.count - 1];
                --closing.count;
                ended.Append(handler, 1);
            }
            const unsigned long long now = CSocketServerHandler::NowMs();
            for (unsigned i = 0; i < handlers.count;)
            {
                T* handler = handlers.data[i];
                CSocketServerHandler& base = *handler;
                const unsigned timeOut = base.idleTimeOut;
                // The handler may have been touched after the clock was read above.
                const unsigned long long last = base.lastActivity.load();
                if (!base.retired && timeOut != 0 && now > last && now - last > timeOut)
                    Retire(*handler);
                bool remove;
                if (handler->IsRunning())
                {
                    base.seenRunning = true;
                    remove = false;
                }
                else
                {
                    // A thread that was started but has not begun yet is not a finished one: it
                    // gets a second to begin.
                    remove = base.seenRunning || now - base.createdAt > kStartGraceMs;
                }
                if (!remove)
                {
                    ++i;
                    continue;
                }
                RemoveAt(i);
                ended.Append(handler, 1);
            }
        }
        // Their threads have ended: deleting them joins nothing that could still be busy.
        for (unsigned i = 0; i < ended.count; ++i)
            Delete(ended.data[i]);
    }

    void CleanupAll()
    {
        CServerLockScope hold(lock, "CleanupAll");
        while (handlers.count)
        {
            T* handler = handlers.data[0];
            RemoveAt(0);
            delete handler;
        }
        while (closing.count)
            delete closing.data[--closing.count];
    }

    // The handlers in order of acceptance; walked under the lock (label "CSocketServer").
    CArray<T*> handlers;
    CCriticalSection lock;
    CSocket* listener; // not owned
    unsigned idleTimeOut;

protected:
    void run() override
    {
        LogGlobalLine(CString("RUN SERVER IN"));
        while (KeepRunning() && listener->GetStatus())
        {
            Cleanup();
            const int ready = listener->Select(1);
            if (ready < 0)
            {
                LogGlobalError(CString("Listener select failed; Close server ..."));
                break;
            }
            if (ready == 0)
                continue;
            CSocket* accepted = listener->Accept();
            if (!accepted)
            {
                WaitForStop(100);
                continue;
            }
            if (!accepted->GetStatus())
            {
                delete accepted;
                WaitForStop(100);
                continue;
            }
            bool refused = false;
            {
                CServerLockScope hold(lock, "run");
                const CString address = accepted->GetPeerAddress();
                unsigned fromAddress = 0;
                // The handlers still ending count too: the cap bounds the threads.
                if (handlers.count + closing.count >= maxHandlers)
                {
                    LogGlobalLine(CString("Refused connection from %, Open connections = %")
                                      .Arg(address)
                                      .Arg(handlers.count));
                    refused = true;
                }
                // At its share the address's own connection idle longest makes room, so that
                // clients which open connections and send nothing cannot keep the address's
                // other clients out; no address ever pushes out another's.
                else if ((fromAddress = CountFromLocked(address)) >= maxHandlersPerAddress &&
                         !MakeRoomLocked(address))
                {
                    LogGlobalLine(CString("Refused connection from %, Open connections from it = %")
                                      .Arg(address)
                                      .Arg(fromAddress));
                    refused = true;
                }
                if (refused)
                {
                    accepted->SetTimeOut(kRefusalTimeOutMs);
                    T::Refuse(accepted);
                    delete accepted;
                }
                else
                {
                    LogGlobalLine(CString("New connection from %, Open connections = %")
                                      .Arg(address)
                                      .Arg(handlers.count + 1));
                    T* handler = new T(accepted, idleTimeOut);
                    CSocketServerHandler& base = *handler;
                    base.createdAt = CSocketServerHandler::NowMs();
                    base.peerAddress = address;
                    handlers.Append(handler, 1);
                }
            }
            // The pause paces the threads that connections start; a refusal starts none, and
            // pausing after it would let one host's refused connections hold up everyone's.
            if (refused)
                continue;
            WaitForStop(100);
        }
        CleanupAll();
        LogGlobalLine(CString("RUN SERVER OUT"));
    }

private:
    static constexpr unsigned long long kStartGraceMs = 1000;
    // A connection that did something for its peer this recently is never closed to make
    // room: a browser's burst of new connections does not push out its own page loads.
    static constexpr unsigned long long kMinIdleToMakeRoomMs = 5000;

    // Closes the address's handler that has done nothing for its peer for the longest time (at
    // least kMinIdleToMakeRoomMs) and moves it to closing; false when there is none.
    bool MakeRoomLocked(const CString& address)
    {
        const unsigned long long now = CSocketServerHandler::NowMs();
        int idlest = -1;
        unsigned long long idlestSince = 0;
        for (unsigned i = 0; i < handlers.count; ++i)
        {
            const CSocketServerHandler& base = *handlers.data[i];
            if (base.retired || base.peerAddress != address)
                continue;
            const unsigned long long last = base.lastActivity.load();
            if (now < last || now - last < kMinIdleToMakeRoomMs)
                continue;
            if (idlest < 0 || last < idlestSince)
            {
                idlest = int(i);
                idlestSince = last;
            }
        }
        if (idlest < 0)
            return false;
        T* handler = handlers.data[idlest];
        LogGlobalLine(CString("Closed idle connection from % (% ms) to make room").Arg(address).Arg(now - idlestSince));
        Retire(*handler);
        RemoveAt(unsigned(idlest));
        closing.Append(handler, 1);
        return true;
    }

    unsigned CountFromLocked(const CString& address) const
    {
        unsigned n = 0;
        for (unsigned i = 0; i < handlers.count; ++i)
            if (static_cast<const CSocketServerHandler&>(*handlers.data[i]).peerAddress == address)
                ++n;
        return n;
    }

    void RemoveAt(unsigned index)
    {
        for (unsigned k = index; k + 1 < handlers.count; ++k)
            handlers.data[k] = handlers.data[k + 1];
        --handlers.count;
    }

    // Asks the handler's thread to stop and wakes it from a read or write on its socket. An
    // idle connection gets its close notice first (a TLS socket's closing alert).
    static void Retire(T& handler)
    {
        CSocketServerHandler& base = handler;
        base.retired = true;
        handler.RequestStop();
        if (base.socket)
        {
            base.socket->CloseSessionBeforeClose();
            base.socket->CloseSocket();
        }
    }

    void Delete(T* handler)
    {
        CSocket* socket = static_cast<CSocketServerHandler&>(*handler).socket;
        LogGlobalLine(CString("Connection closed from %").Arg(socket ? socket->GetPeerAddress() : CString()));
        delete handler;
    }

    unsigned maxHandlers;
    std::atomic<unsigned> maxHandlersPerAddress;
    // Handlers closed to make room, deleted once their threads have ended; under the lock.
    CArray<T*> closing;
};
