#include "common/tls/MessageStandIns.h"

#include "common/base/CLogger.h"
#include "common/base/CString.h"

#include <mutex>

void LogStandInRead(const char* kindName, bool& logged)
{
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    if (logged)
        return;
    logged = true;
    if (CLogger* logger = GetGlobalLogger())
        logger->Log(CString("Not available yet: % fields").Arg(CString(kindName)));
}

CSecureSocketMessages::CClientHello::CClientHello(CSecureSocket* socket, CHandshakeProtocol* source,
                                                  bool newHandshake)
    : CHandshakeStandIn(socket)
{
    if (newHandshake && spec)
        spec->ClearHandshakeHash();
    if (source)
        body = source->body;
}
