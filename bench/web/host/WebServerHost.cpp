// Runs the web server over a document root for the load scripts of bench/web: listens on a free
// port of 127.0.0.1's machine, writes the port to a file, cleans the sessions once a second and
// ends when its standard input closes.
#include "common/base/CSocket.h"
#include "common/web/CSocketServer.h"
#include "common/web/CWebServer.h"
#include "common/web/CWebSession.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s document-root port-file\n", argv[0]);
        return 2;
    }
    CWebServer::SetDocumentRoot(CString(argv[1]), true);
    std::unique_ptr<CSocket> listener(new CSocket(0));
    std::unique_ptr<CSocketServer<CWebServer> > server(new CSocketServer<CWebServer>(listener.get(), 20000));
    if (!server->IsRunning())
        return 1;
    // The load generator is one host that opens up to 200 connections.
    server->SetMaxHandlersPerAddress(CSocketServer<CWebServer>::kDefaultMaxHandlers);
    if (FILE* file = std::fopen(argv[2], "w"))
    {
        std::fprintf(file, "%d\n", listener->GetPort());
        std::fclose(file);
    }
    for (;;)
    {
        pollfd in = {0, POLLIN, 0};
        if (poll(&in, 1, 1000) > 0)
        {
            char buffer[256];
            if (read(0, buffer, sizeof buffer) <= 0)
                break;
        }
        CWebSession::CleanOldSessions(5);
    }
    server->RequestStop();
    server.reset();
    return 0;
}
