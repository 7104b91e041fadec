#include "common/web/CSocketServer.h"

#include <chrono>

CSocketServerHandler::CSocketServerHandler(CSocket* socket, unsigned idleTimeOut)
    : socket(socket), lastActivity(NowMs()), idleTimeOut(idleTimeOut), createdAt(NowMs())
{
}

CSocketServerHandler::~CSocketServerHandler()
{
    delete socket;
    socket = nullptr;
}

unsigned long long CSocketServerHandler::NowMs()
{
    return static_cast<unsigned long long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}
