#pragma once
// GCM (authenticated encryption) over a block cipher of 16-byte blocks, and
// GHASH as free functions. The object owns its inner cipher, of which it uses
// only the key schedule and the block operation; every operation recomputes
// the hash subkey and the encrypted pre-counter block from the key and nonce
// (the IV buffer). One thread at a time.

#include "common/crypto/CCipher.h"

class CAeadCipher : public CCipher
{
public:
    // Takes ownership of a new cipher with 16-byte blocks.
    explicit CAeadCipher(CBlockCipher* inner);
    ~CAeadCipher() override;

    int GetBlockSize() const override;
    // Seal: out is cleared, then holds the ciphertext (as long as the text);
    // the tag buffer holds the 16-byte tag, also over empty additional data.
    // False, out empty and the tag kept, when the key is refused.
    bool Encrypt(const CByteArray& in, CByteArray& out) override;
    // Open: the same with the tag computed over the received ciphertext. Tags
    // are not compared here: the caller compares GetTag with the received tag
    // through ConstantTimeEquals and drops the text on a mismatch.
    bool Decrypt(const CByteArray& in, CByteArray& out) override;
    using CCipher::Decrypt;
    using CCipher::Encrypt;

private:
    bool Run(const CByteArray& in, CByteArray& out, bool decrypt);
    // The tag from the hash (16 bytes) and the encrypted pre-counter block;
    // wipes the hash and the counter block (16 bytes).
    bool FinishTag(unsigned char* hash, unsigned char* counter);

    CByteArray m_hashKey;
    CByteArray m_encryptedJ0;
    CBlockCipher* m_inner;
};

// GHASH over A and C, each zero-padded to whole blocks, then the block of
// their bit lengths; 16 bytes. H must hold 16 bytes.
CByteArray GHash(const CByteArray& h, const CByteArray& a, const CByteArray& c);
// X times Y in GCM's field (16-byte operands; shorter ones zero-extended).
CByteArray GHashMultiply(const CByteArray& x, const CByteArray& y);
// Two known answers of GHASH; a failure logs "GHash self test failed" with
// the expected and the computed value to the main logger and gives false.
bool GHashSelfTest();
