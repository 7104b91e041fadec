// The competitor registry client of the competitor record. Built into lw_feeds, which links
// the HTTP client and the certificate reader; lw_race stays below them.

#include "common/base/CLogger.h"
#include "common/race/CDriver.h"

void CDriver::SetRegistrySettings(const CString&, const CString&, const CString&) {}

bool CDriver::LoadFromServer()
{
    LogGlobalLine(CString("LoadFromServer: the competitor registry is not available yet"));
    return false;
}

bool CDriver::SaveToServer(CString&)
{
    LogGlobalLine(CString("SaveToServer: the competitor registry is not available yet"));
    return false;
}
