#pragma once
// One RMonitor client: the feed thread appends records to its queue, its own thread writes them
// to the socket, so a slow client only ever holds up itself. The accept thread creates and
// deletes it; the queue has its own lock. A client that lets more than kMaxWaiting bytes pile
// up is closed rather than growing without end.

#include "common/base/CByteArray.h"
#include "common/base/CStream.h"
#include "common/base/CThread.h"
#include "common/web/CSocketServer.h"

#include <atomic>

class CSocket;

class CRMonitorHandler : public CSocketServerHandler, public CThread
{
public:
    static constexpr unsigned kMaxWaiting = 1u << 20;

    // socket: owned. Starts the sender thread and returns once it runs.
    CRMonitorHandler(CSocket* socket, unsigned idleTimeOut);
    ~CRMonitorHandler() override;

    // The feed has nothing to tell a client over the cap: the connection is just closed.
    static void Refuse(CSocket*) {}

    // Appends the bytes and marks the client active. With more than kMaxWaiting bytes then
    // waiting the client is closed (logged with its address), its queue emptied, and false
    // returned; later calls do nothing and return false. Called under the server's lock.
    bool Queue(const CByteArray& bytes);
    // Bytes not yet taken by the sender thread.
    unsigned Waiting() const { return queue.Count(); }
    bool IsClosed() const { return closed.load(); }

protected:
    void run() override;

private:
    CStream queue;
    CByteArray sending; // the sender thread's batch
    std::atomic<bool> closed{false};
};
