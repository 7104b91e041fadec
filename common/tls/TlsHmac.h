#pragma once
// HMAC (RFC 2104) for the TLS derivations: the key is padded once and the
// caller's hash object is reused for every block, so a long expansion makes
// no hash object and no buffer per block. Where the hash gives out its whole
// chaining value (MD5, SHA-1, SHA-256, SHA-512) the states after the two pad
// blocks are kept, saving two compressions per HMAC. Keys longer than the
// hash's block are first hashed, as RFC 2104 section 2 defines.

#include "common/base/CByteArray.h"

class CHashBase;

class CTlsHmac
{
public:
    CTlsHmac() : m_hash(nullptr) {}
    ~CTlsHmac();
    CTlsHmac(const CTlsHmac&) = delete;
    CTlsHmac& operator=(const CTlsHmac&) = delete;

    // hash: not owned, lives as long as this object is used.
    bool SetKey(CHashBase* hash, const CByteArray& key);
    // HMAC over the concatenation of the given parts (null parts are skipped).
    bool Compute(const CByteArray& a, const CByteArray* b, const CByteArray* c, CByteArray& out);

private:
    CHashBase* m_hash;
    CByteArray m_inner;
    CByteArray m_outer;
    CByteArray m_digest;
    bool m_cached = false;
    unsigned m_stateLength = 0;
    unsigned long long m_padBits = 0;
    unsigned char m_innerState[64];
    unsigned char m_outerState[64];
};
