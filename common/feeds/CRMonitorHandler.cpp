#include "common/feeds/CRMonitorHandler.h"

#include "common/base/CLogger.h"
#include "common/base/CSocket.h"

CRMonitorHandler::CRMonitorHandler(CSocket* socket, unsigned idleTimeOut)
    : CSocketServerHandler(socket, idleTimeOut), CThread(CString("CRMonitorHandler"))
{
    Start(true);
}

CRMonitorHandler::~CRMonitorHandler()
{
    // Wakes a send blocked on a client that stopped reading before the thread is joined.
    if (socket)
        socket->CloseSocket();
    Stop();
}

bool CRMonitorHandler::Queue(const CByteArray& bytes)
{
    if (closed.load())
        return false;
    queue.WriteBytes(bytes);
    Touch();
    const unsigned waiting = queue.Count();
    if (waiting <= kMaxWaiting)
        return true;
    closed = true;
    CLogger scope("CRMonitorHandler");
    scope.LogError(CString("Closed client %: % bytes waiting")
                       .Arg(socket ? socket->GetPeerAddress() : CString())
                       .Arg(waiting));
    RequestStop();
    if (socket)
        socket->CloseSocket();
    queue.Clear();
    return false;
}

void CRMonitorHandler::run()
{
    while (KeepRunning())
    {
        if (!socket || !socket->GetStatus())
            return;
        while (queue.HasData() && KeepRunning())
        {
            queue.ReadAndClear(sending, 0);
            // What a failed send did not deliver is gone: the socket is closed then, and the
            // status check above ends the thread.
            socket->SendBytes(sending);
        }
        queue.ClearIfEmpty();
        WaitForStop(100);
    }
}
