/*
 * Turns an algorithm id into a newly allocated cipher object; the name overload resolves its text
 * through the registry and then uses the same id table.
 */
#include "common/crypto/CipherFactory.h"

#include "common/base/CString.h"
#include "common/crypto/AlgorithmRegistry.h"
#include "common/crypto/CAeadCipher.h"
#include "common/crypto/CCipherAES.h"
#include "common/crypto/CCipherDES.h"
#include "common/crypto/CCipherRC4.h"

CCipher* CreateCipher(unsigned id)
{
    if (id == 201)
        return new CCipherRC4(false);
    if (id == 202)
        return new CCipherDES3;
    if (id == 205 || (id >= 300 && id <= 311))
        return new CCipherAES;
    if (id >= 312 && id <= 314)
        return new CAeadCipher(new CCipherAES);
    return nullptr;
}

CCipher* CreateCipher(const CString& name)
{
    const int id = GetAlgorithmIdByName(name);
    // Zero and negative results stop here, before the cast could turn them into unsigned ids.
    return id > 0 ? CreateCipher(static_cast<unsigned>(id)) : nullptr;
}
