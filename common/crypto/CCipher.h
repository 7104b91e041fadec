#pragma once
// The symmetric ciphers' common base. CCipher holds the key, IV (for GCM the
// nonce), additional data and tag of one cipher object; CBlockCipher runs a
// block primitive in CBC with one of the padding modes; CStreamCipher is the
// base of RC4 (CAeadCipher, GCM, is in its own header). Users tell the kinds
// apart with dynamic_cast. Every Encrypt and Decrypt starts afresh from the
// stored key and IV. An object owns its buffers, has no lock and belongs to
// one thread at a time.

#include "common/base/CByteArray.h"

class CCipher
{
public:
    CCipher() {}
    CCipher(const CCipher&) = delete;
    CCipher& operator=(const CCipher&) = delete;
    virtual ~CCipher() {}

    // Block length in bytes (0 for a stream cipher).
    virtual int GetBlockSize() const = 0;
    // Append to out (all callers pass an empty array); false on a refused key.
    virtual bool Encrypt(const CByteArray& in, CByteArray& out) = 0;
    virtual bool Decrypt(const CByteArray& in, CByteArray& out) = 0;

    // The virtual operations into a new array; empty when they fail.
    CByteArray Encrypt(const CByteArray& in);
    CByteArray Decrypt(const CByteArray& in);

    // Store a copy only: whether the key fits is decided when a schedule is built.
    bool SetKey(const CByteArray& key);
    bool SetIV(const CByteArray& iv);
    bool SetAAD(const CByteArray& aad);
    CByteArray GetTag() const { return m_tag; }
    bool GetTag(CByteArray& out) const;

protected:
    CByteArray m_key;
    CByteArray m_iv;
    CByteArray m_aad;
    CByteArray m_tag;
};

// Padding modes of the final block: 0 zero fill, and none at all when the
// text ends on a boundary; 1 spaces; 2 zeros; 3 ANSI X9.23; 4 PKCS #7;
// 5 ISO/IEC 7816-4; 6 TLS CBC. Any other value zero-fills the final piece to
// a whole block (a whole extra block on a boundary) and removes nothing.
class CBlockCipher : public CCipher
{
public:
    explicit CBlockCipher(int blockSize) : m_blockSize(blockSize) {}

    int GetBlockSize() const override { return m_blockSize; }
    // CBC from the stored IV, which never changes: a shorter IV acts
    // zero-extended, a longer one by its first block.
    bool Encrypt(const CByteArray& in, CByteArray& out) override;
    // A short remainder: false after the whole blocks before it are appended.
    // A final block whose padding does not check is appended whole.
    bool Decrypt(const CByteArray& in, CByteArray& out) override;
    using CCipher::Decrypt;
    using CCipher::Encrypt;

    bool SetIV(const CByteArray& iv) { return CCipher::SetIV(iv); }
    // Stored unchecked.
    bool SetPadding(int mode)
    {
        m_padding = mode;
        return true;
    }
    int GetPadding() const { return m_padding; }

    // Pads the final piece (0 to block size - 1 bytes) in place; false (and
    // nothing added) only in mode 0 for an empty piece: no block follows.
    bool AddPadding(CByteArray& block) const;
    // Strips the padding of the final decrypted block in place; false, the
    // block unchanged, when the padding does not check.
    bool RemovePadding(CByteArray& block) const;

    // Builds the schedule for encryption (decrypt false) or decryption; false
    // when the key is refused, the old schedule then kept.
    virtual bool ExpandKey(const CByteArray& key, bool decrypt) = 0;
    // One block (the input's first block) into out, replaced; the direction
    // of the schedule last built.
    virtual bool EncryptBlock(const CByteArray& in, CByteArray& out) = 0;
    virtual bool DecryptBlock(const CByteArray& in, CByteArray& out) = 0;

protected:
    // The block operations over raw memory, so CBC and GCM need no array per
    // block; in and out may be the same.
    virtual void EncryptRaw(const unsigned char* in, unsigned char* out) = 0;
    virtual void DecryptRaw(const unsigned char* in, unsigned char* out) = 0;
    // Independent blocks one after another (counter mode); a cipher may run
    // them side by side.
    virtual void EncryptRawBlocks(const unsigned char* in, unsigned char* out, unsigned blocks);
    // The encryption round keys as 16-byte rows for the processor's AES
    // instructions, with their count of rounds; null where there are none.
    virtual const unsigned char* AccelRoundKeys(int& rounds) const
    {
        rounds = 0;
        return nullptr;
    }

    // EncryptBlock and DecryptBlock over the raw operations: the first block
    // of in (zero-extended when short) into out, which keeps the input's
    // bytes past the block when keepTail is set and is one block otherwise.
    bool RunBlock(const CByteArray& in, CByteArray& out, bool decrypt, bool keepTail);

    friend class CAeadCipher;

    int m_blockSize;
    int m_padding = 0;
};

// The base of stream ciphers: no block, Encrypt and Decrypt left to the cipher.
class CStreamCipher : public CCipher
{
public:
    int GetBlockSize() const override { return 0; }
};
