#pragma once
// The message-digest framework. CHashFunction is the abstract interface;
// CHashBase buffers input in a 4096-byte ring, pads the message and writes the
// digest; CHashBase32 and CHashBase64 hold the block and chaining words of the
// 32-bit and 64-bit algorithms, which add only their initial value and
// compression function. A hash object owns its buffers, has no lock and is
// used by one thread at a time. Construction does not run Init.

#include "common/base/CByteArray.h"

#include <cstdint>

class CHashFunction
{
public:
    virtual ~CHashFunction() {}

    virtual unsigned GetBlockSize() const = 0;
    virtual unsigned GetDigestSize() const = 0;
    // Starts a new message with the algorithm's initial chaining value.
    virtual void Init() = 0;
    // Absorbs data (any length, zero included).
    virtual void Update(const CByteArray& data) = 0;
    // Pads the message and marks the object finished; nothing on a finished object.
    virtual void Final() = 0;
    // Loads a digest-size chaining value and the message length in bits.
    virtual bool SetState(const unsigned char* state, unsigned length, std::uint64_t bitCount) = 0;
    // Writes the digest-size prefix of the chaining value; *length must have room.
    virtual bool GetState(unsigned char* out, unsigned* length, std::uint64_t* bitCount) const = 0;
    // Marks the object finished without padding.
    virtual void SetFinished() = 0;
    // The chaining value as digest-size bytes; does not finalise.
    virtual bool GetHash(CByteArray& out) const = 0;
    virtual unsigned GetAlgorithm() const = 0;
    virtual CByteArray GetHash() const = 0;
};

class CHashBase : public CHashFunction
{
public:
    // Wipes the ring's storage before it is freed.
    ~CHashBase() override;

    CHashBase& operator=(const CHashBase&) = delete;

    unsigned GetBlockSize() const override { return m_blockSize; }
    unsigned GetDigestSize() const override { return m_digestSize; }
    // Refused (nothing changes) on a finished object: Init starts a new message.
    void Update(const CByteArray& data) override;
    void Final() override;
    void SetFinished() override { m_finished = true; }
    bool GetHash(CByteArray& out) const override;
    CByteArray GetHash() const override;

    // Init, Update, Final and the digest; the object stays finished.
    CByteArray Compute(const CByteArray& data);
    // HMAC of data under key with this hash. A key longer than the block is
    // refused: false, with out and the object untouched (such keys are not
    // hashed down). The object is left holding the finished outer hash.
    bool Hmac(const CByteArray& key, const CByteArray& data, CByteArray& out);

protected:
    CHashBase(unsigned blockSize, unsigned digestSize, unsigned stateSize, bool bigEndian);
    CHashBase(const CHashBase& other);

    // Absorbs one Update's data, or in padding mode writes the padding blocks.
    virtual void Process(const CByteArray& data) = 0;
    // The compression function over the block buffer into the chaining value.
    virtual void Transform() = 0;
    // Reads one block of bytes into the block words.
    virtual void LoadBlock(const unsigned char* bytes) = 0;
    // Counts data and compresses every whole block that the ring and data
    // make; what is left stays in the ring.
    void AbsorbBlocks(const CByteArray& data);

    // Clears the ring, counters and marks (the chaining value is the caller's).
    void Reset();
    unsigned Pending() const { return (m_ringWrite - m_ringRead + kRingSize) % kRingSize; }
    // Starts drawing from data: pending ring bytes first, then data.
    void BeginInput(const CByteArray& data);
    // The next n bytes of the byte source (ring, then input, then zeros).
    void DrawBytes(unsigned char* dst, unsigned n);
    // The next n bytes straight from the input when the ring is empty and the
    // input holds them; null otherwise.
    const unsigned char* TakeInput(unsigned n);
    // Keeps the rest of the input in the ring and lets go of it.
    void EndInput();

    static const unsigned kRingSize = 4096;

    unsigned m_blockSize;
    unsigned m_digestSize;
    unsigned m_stateSize;
    unsigned m_ringWrite = 0;
    unsigned m_ringRead = 0;
    CByteArray m_ring;
    const unsigned char* m_input = nullptr; // borrowed during one Process call
    unsigned m_inputPos = 0;
    unsigned m_inputLen = 0;
    std::uint64_t m_bitCount = 0;
    bool m_padding = false;
    bool m_bigEndian;
    bool m_finished = false;
};

// 32-bit words: a 16-word block and up to ten chaining words (digest size / 4
// + 1, so SHA-224 keeps its eighth word). Both are wiped on destruction.
class CHashBase32 : public CHashBase
{
public:
    ~CHashBase32() override;

    bool SetState(const unsigned char* state, unsigned length, std::uint64_t bitCount) override;
    bool GetState(unsigned char* out, unsigned* length, std::uint64_t* bitCount) const override;

protected:
    CHashBase32(unsigned blockSize, unsigned digestSize, unsigned stateSize, bool bigEndian);
    CHashBase32(const CHashBase32& other) = default;

    void Process(const CByteArray& data) override;

    std::uint32_t m_block[16] = {};
    std::uint32_t m_state[10] = {};

    void LoadBlock(const unsigned char* bytes) override;
};

// 64-bit words: a 16-word block and 16 chaining words (the algorithms use 8).
// Both are wiped on destruction.
class CHashBase64 : public CHashBase
{
public:
    ~CHashBase64() override;

    bool SetState(const unsigned char* state, unsigned length, std::uint64_t bitCount) override;
    bool GetState(unsigned char* out, unsigned* length, std::uint64_t* bitCount) const override;

protected:
    CHashBase64(unsigned blockSize, unsigned digestSize, unsigned stateSize, bool bigEndian);
    CHashBase64(const CHashBase64& other) = default;

    void Process(const CByteArray& data) override;

    std::uint64_t m_block[16] = {};
    std::uint64_t m_state[16] = {};

    void LoadBlock(const unsigned char* bytes) override;
};
