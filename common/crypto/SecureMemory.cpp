#include "common/crypto/SecureMemory.h"

#include "common/base/CByteArray.h"

void SecureZero(void* p, unsigned n)
{
    // Stores through a volatile pointer are observable behaviour, so they
    // survive dead-store elimination before a free.
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(p);
    if (!bytes)
        return;
    for (unsigned k = 0; k < n; ++k)
        bytes[k] = 0;
}

void SecureZero(CByteArray& bytes)
{
    SecureZero(bytes.data, bytes.capacity);
}

bool ConstantTimeEquals(const CByteArray& a, const CByteArray& b)
{
    if (a.count != b.count)
        return false;
    const volatile unsigned char* x = a.data;
    const volatile unsigned char* y = b.data;
    unsigned diff = 0;
    for (unsigned k = 0; k < a.count; ++k)
        diff |= unsigned(x[k] ^ y[k]);
    return diff == 0;
}
