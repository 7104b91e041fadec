#pragma once
// The RC4 stream cipher. A continuous object runs one key stream over all its
// calls (set up from the key on first use); otherwise every call starts over
// from the key. Encrypt and Decrypt are the same XOR. The state is not wiped.
// One thread at a time.

#include "common/crypto/CCipher.h"

class CCipherRC4 : public CStreamCipher
{
public:
    explicit CCipherRC4(bool continuous) : m_continuous(continuous) {}

    // False, out untouched, when the key schedule must run on an empty key.
    bool Encrypt(const CByteArray& in, CByteArray& out) override { return Crypt(in, out); }
    bool Decrypt(const CByteArray& in, CByteArray& out) override { return Crypt(in, out); }
    using CCipher::Decrypt;
    using CCipher::Encrypt;

    // Clears out, then the input XOR the key stream.
    bool Crypt(const CByteArray& in, CByteArray& out);

private:
    bool m_initialised = false;
    bool m_continuous;
    unsigned char m_state[256] = {};
    unsigned char m_i = 0;
    unsigned char m_j = 0;
};
