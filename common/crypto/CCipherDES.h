#pragma once
// DES and triple DES (EDE, 16- or 24-byte keys) as CBC block ciphers with
// 8-byte blocks. Parity bits are ignored and weak keys accepted. The key
// schedules hold the form the last ExpandKey built and are wiped by the
// destructors. One thread at a time.

#include "common/crypto/CCipher.h"

#include <cstdint>

class CCipherDES : public CBlockCipher
{
public:
    CCipherDES() : CBlockCipher(8) {}
    ~CCipherDES() override;

    // The key must be 8 bytes; decryption runs the subkeys in reverse.
    bool ExpandKey(const CByteArray& key, bool decrypt) override;
    // One and the same operation, the direction given by the schedule: out
    // is a copy of in whose first 8 bytes are transformed.
    bool EncryptBlock(const CByteArray& in, CByteArray& out) override;
    bool DecryptBlock(const CByteArray& in, CByteArray& out) override;

    // The sixteen subkeys of an 8-byte key, two words a round (four 6-bit
    // groups each), in reverse order for decryption.
    static void Schedule(const unsigned char* key, bool decrypt, std::uint32_t* schedule);
    // The initial permutation, sixteen rounds and the final permutation over
    // each schedule in turn (one for DES, three for triple DES).
    static void Transform(const unsigned char* in, unsigned char* out, const std::uint32_t* schedules, int count);

protected:
    void EncryptRaw(const unsigned char* in, unsigned char* out) override;
    void DecryptRaw(const unsigned char* in, unsigned char* out) override { EncryptRaw(in, out); }

private:
    std::uint32_t m_schedule[32] = {};
};

class CCipherDES3 : public CBlockCipher
{
public:
    CCipherDES3() : CBlockCipher(8) {}
    ~CCipherDES3() override;

    // 24 bytes give K1, K2, K3; 16 bytes K1, K2 and K3 = K1; else false.
    // Encryption is E(K3, D(K2, E(K1, P))), decryption its inverse.
    bool ExpandKey(const CByteArray& key, bool decrypt) override;
    bool EncryptBlock(const CByteArray& in, CByteArray& out) override;
    bool DecryptBlock(const CByteArray& in, CByteArray& out) override;

protected:
    void EncryptRaw(const unsigned char* in, unsigned char* out) override;
    void DecryptRaw(const unsigned char* in, unsigned char* out) override { EncryptRaw(in, out); }

private:
    std::uint32_t m_schedule[96] = {};
};
