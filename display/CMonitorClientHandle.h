#pragma once
// What the display window and its panels know of the data client: a handle that the main window
// owns and keeps pointing at its current client. A restart deletes the client while the window
// lives, so panels ask the handle, never the client. GUI thread only.

#include "common/feeds/CMonitorClient.h"
#include "common/web/CUrl.h"

class CMonitorClientHandle
{
public:
    // client: the main window's own pointer (not owned), read at each call.
    explicit CMonitorClientHandle(CMonitorClient* const& client) : client(client) {}
    // A temporary pointer (nullptr among them) would be gone after the constructor.
    explicit CMonitorClientHandle(CMonitorClient*&&) = delete;
    CMonitorClientHandle(const CMonitorClientHandle&) = delete;
    CMonitorClientHandle& operator=(const CMonitorClientHandle&) = delete;

    // False while no client runs.
    bool isConnected() const { return client && client->isConnected(); }
    bool isKeyRefused() const { return client && client->isKeyRefused(); }
    // An empty URL while no client runs.
    CUrl GetUrl() const { return client ? client->GetUrl() : CUrl(); }

private:
    CMonitorClient* const& client;
};
