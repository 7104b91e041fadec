#pragma once
// AES (16-, 24- or 32-byte keys) as a CBC block cipher, table-driven, with
// the equivalent inverse cipher for decryption; where the processor has
// AES-NI the blocks go through it (CipherAccel.h), same bytes. The round keys
// hold the form the last ExpandKey built and are wiped by the destructor.
// One thread at a time.

#include "common/crypto/CCipher.h"

#include <cstdint>

class CCipherAES : public CBlockCipher
{
public:
    CCipherAES() : CBlockCipher(16) {}
    ~CCipherAES() override;

    // Any key length but 16, 24 and 32 is refused and the round keys kept.
    bool ExpandKey(const CByteArray& key, bool decrypt) override;
    // The output is exactly 16 bytes: the first block of the input.
    bool EncryptBlock(const CByteArray& in, CByteArray& out) override;
    bool DecryptBlock(const CByteArray& in, CByteArray& out) override;

protected:
    void EncryptRaw(const unsigned char* in, unsigned char* out) override;
    void DecryptRaw(const unsigned char* in, unsigned char* out) override;
    void EncryptRawBlocks(const unsigned char* in, unsigned char* out, unsigned blocks) override;
    // Only while the instructions are on and the last schedule built encrypts.
    const unsigned char* AccelRoundKeys(int& rounds) const override;

private:
    std::uint32_t m_roundKeys[60] = {};
    int m_rounds = 0;
    bool m_decrypting = false;
    // The same round keys as 16-byte rows, for AES-NI.
    alignas(16) unsigned char m_keyRows[240] = {};
};
