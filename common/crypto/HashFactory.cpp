#include "common/crypto/HashFactory.h"

#include "common/base/CByteArray.h"
#include "common/base/CString.h"
#include "common/crypto/AlgorithmRegistry.h"
#include "common/crypto/CHashMD5.h"
#include "common/crypto/CHashSHA.h"

namespace
{
// The hash id an id stands for in the factory, 0 when it has none.
unsigned HashOf(unsigned id)
{
    switch (id)
    {
    case 100: case 502: case 507: case 513: case 600:
        return 100;
    case 101: case 501: case 512:
        return 101;
    case 102: case 504: case 509: case 515: case 602:
        return 102;
    case 103: case 505: case 510: case 516: case 603:
        return 103;
    case 104: case 506: case 511: case 517: case 604:
        return 104;
    case 105: case 503: case 508: case 514: case 601:
        return 105;
    case 106: case 500:
        return 106;
    default:
        return 0;
    }
}
} // namespace

CHashBase* CreateHashFunction(unsigned id)
{
    switch (HashOf(id))
    {
    case 100:
        return new CHashSHA1;
    case 101:
        return new CHashMD5;
    case 102:
        return new CHashSHA256;
    case 103:
        return new CHashSHA384;
    case 104:
        return new CHashSHA512;
    case 105:
        return new CHashSHA224;
    case 106:
        return new CHashMD5SHA1;
    default:
        return nullptr;
    }
}

CHashBase* CreateHashFunction(const CString& name)
{
    return CreateHashFunction(unsigned(GetAlgorithmIdByName(name)));
}

unsigned GetHashAlgorithm(unsigned id)
{
    // RSA signature checking compares these ids; the MD5 + SHA-1 signature of
    // TLS 1.0 and 1.1 has no DigestInfo and so no hash id here.
    if (id == 500)
        return 0;
    return HashOf(id);
}

unsigned GetHashAlgorithmBySize(unsigned length)
{
    switch (length)
    {
    case 16:
        return 101;
    case 20:
        return 100;
    case 28:
        return 105;
    case 32:
        return 102;
    case 36:
        return 106;
    case 48:
        return 103;
    case 64:
        return 104;
    default:
        return 0;
    }
}

bool CheckDigestSize(const CByteArray& digest, unsigned id)
{
    // The sizes of the objects CreateHashFunction makes, without making one (a hash object
    // allocates and wipes its input buffer, a few microseconds beside a signature).
    switch (HashOf(id))
    {
    case 100:
        return digest.count == 20;
    case 101:
        return digest.count == 16;
    case 102:
        return digest.count == 32;
    case 103:
        return digest.count == 48;
    case 104:
        return digest.count == 64;
    case 105:
        return digest.count == 28;
    case 106:
        return digest.count == 36;
    default:
        return true;
    }
}
