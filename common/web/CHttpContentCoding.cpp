// Content coding of HTTP bodies. In this build bodies travel as they are: a received coded
// body is kept as it came, and responses are never coded.

#include "common/web/CHttpProtocol.h"

bool CHttpProtocol::DecodeContent(CLogger&, CByteArray&)
{
    return true;
}

bool CHttpProtocol::EncodeContent(CLogger&, const CByteArray&, CByteArray&)
{
    return false;
}

void CHttpProtocol::PruneGzipCache()
{
}
