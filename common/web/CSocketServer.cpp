#include "common/web/CSocketServer.h"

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
    return static_cast<unsigned long long>(CurrentDateTimeUtc().ToEpochMs());
}
