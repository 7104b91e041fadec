/*
 * Lists the country table's two-letter codes and keeps one default code for the whole process,
 * read and replaced only under its lock.
 */
#include "common/database/Nationality.h"

#include "common/base/CCriticalSection.h"
#include "common/base/CString.h"
#include "common/base/CStringArray.h"
#include "common/crypto/CountryCodes.h"

namespace
{
CCriticalSection& DefaultLock()
{
    static CCriticalSection lock;
    return lock;
}

// Hands out the bare string, so callers must hold DefaultLock while they use it.
CString& DefaultCode()
{
    static CString code;
    return code;
}
} // namespace

CStringArray GetNationalityCodes()
{
    CStringArray codes{unsigned(kCountryCount)};
    for (int i = 0; i < kCountryCount; ++i)
        codes.Append(GetCountryAlpha2(i), 1);
    return codes;
}

CString GetDefaultNationality()
{
    CCriticalSection& lock = DefaultLock();
    lock.Enter("GetDefaultNationality");
    // Copied before the lock is left, so a later change cannot reach the returned code.
    const CString code = DefaultCode();
    lock.Leave();
    return code;
}

void SetDefaultNationality(const CString& code)
{
    CCriticalSection& lock = DefaultLock();
    lock.Enter("SetDefaultNationality");
    DefaultCode() = code;
    lock.Leave();
}
