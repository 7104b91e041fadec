/*
 * Drives block hashes: it cuts a message of any length into blocks, pads the end and turns
 * chaining words into digest bytes. Update passes data to Process, which through AbsorbBlocks
 * loads and transforms each whole block and leaves the rest in the ring. Final sends the marker
 * byte down the same path with m_padding set, which makes Process build the closing blocks
 * instead. A message runs Init, any number of Update calls, Final, then GetHash; the derived
 * algorithm supplies Init and Transform.
 */
#include "common/crypto/CHashBase.h"

#include "common/crypto/SecureMemory.h"

#include <cstring>

CHashBase::CHashBase(unsigned blockSize, unsigned digestSize, unsigned stateSize, bool bigEndian)
    : m_blockSize(blockSize), m_digestSize(digestSize), m_stateSize(stateSize), m_bigEndian(bigEndian)
{
    // The ring gets its full size here because DrawBytes and EndInput index it directly, modulo
    // kRingSize.
    m_ring.Append((unsigned char)0, kRingSize);
}

// m_input is not copied and starts null, since it points into a caller's array only while Process
// runs.
CHashBase::CHashBase(const CHashBase& other)
    : CHashFunction(other), m_blockSize(other.m_blockSize), m_digestSize(other.m_digestSize),
      m_stateSize(other.m_stateSize), m_ringWrite(other.m_ringWrite), m_ringRead(other.m_ringRead),
      m_ring(other.m_ring), m_inputPos(other.m_inputPos), m_inputLen(other.m_inputLen),
      m_bitCount(other.m_bitCount), m_padding(other.m_padding), m_bigEndian(other.m_bigEndian),
      m_finished(other.m_finished)
{
}

CHashBase::~CHashBase()
{
    // The ring may still hold message bytes (key material inside an HMAC).
    SecureZero(m_ring);
}

void CHashBase::Reset()
{
    m_ringWrite = 0;
    m_ringRead = 0;
    m_inputPos = 0;
    m_bitCount = 0;
    // If this stayed set after Final, the next message's first Update would be treated as padding
    // instead of being absorbed.
    m_padding = false;
    m_finished = false;
}

void CHashBase::Update(const CByteArray& data)
{
    // A finished message has had its padding; more data would give no
    // defined digest, so it waits for Init.
    if (m_finished)
        return;
    Process(data);
}

void CHashBase::Final()
{
    if (m_finished)
        return;
    static const unsigned char kMarkerByte = 0x80;
    static const CByteArray kMarker(&kMarkerByte, 1);
    // The order matters: m_padding has to be set before Update so that Process pads, and
    // m_finished after it, because Update ignores data on a finished object. The marker skips
    // AbsorbBlocks and so is not counted in the message length.
    m_padding = true;
    Update(kMarker);
    m_finished = true;
}

// Sizes out to exactly the digest, cutting a longer array. Before Final the result covers whole
// blocks only, not the bytes waiting in the ring.
bool CHashBase::GetHash(CByteArray& out) const
{
    if (out.count < m_digestSize)
        out.Append((unsigned char)0, m_digestSize - out.count);
    else
        out.count = m_digestSize;
    unsigned length = out.count;
    return GetState(out.data, &length, nullptr);
}

CByteArray CHashBase::GetHash() const
{
    CByteArray out;
    if (!GetHash(out))
        return CByteArray();
    return out;
}

CByteArray CHashBase::Compute(const CByteArray& data)
{
    Init();
    Update(data);
    Final();
    return GetHash();
}

bool CHashBase::Hmac(const CByteArray& key, const CByteArray& data, CByteArray& out)
{
    const unsigned block = GetBlockSize();
    if (key.count > block)
        return false;
    CByteArray inner;
    inner.Append((unsigned char)0x36, block);
    CByteArray outer;
    outer.Append((unsigned char)0x5C, block);
    // A short key acts as if filled up with zeros: with a 64-byte block and a 20-byte key, bytes
    // 20 to 63 keep the plain pad value.
    for (unsigned k = 0; k < key.count; ++k)
    {
        inner.data[k] ^= key.data[k];
        outer.data[k] ^= key.data[k];
    }
    Init();
    Update(inner);
    Update(data);
    Final();
    CByteArray innerDigest;
    // The inner digest must be taken before the next Init, which replaces the chaining value.
    GetHash(innerDigest);
    Init();
    Update(outer);
    Update(innerDigest);
    Final();
    const bool ok = GetHash(out);
    SecureZero(inner);
    SecureZero(outer);
    SecureZero(innerDigest);
    return ok;
}

// Keeps only a pointer, so data must stay alive and unchanged until m_input is set back to null.
void CHashBase::BeginInput(const CByteArray& data)
{
    m_input = data.data;
    m_inputPos = 0;
    m_inputLen = data.count;
}

void CHashBase::DrawBytes(unsigned char* dst, unsigned n)
{
    for (unsigned k = 0; k < n; ++k)
    {
        if (m_ringRead != m_ringWrite)
        {
            dst[k] = m_ring.data[m_ringRead];
            m_ringRead = (m_ringRead + 1) % kRingSize;
        }
        else
        {
            // Past the end of the input the source gives zeros.
            dst[k] = m_inputPos < m_inputLen ? m_input[m_inputPos] : 0;
            // Counts on past m_inputLen while zeros are handed out, which is why TakeInput
            // compares the two before it subtracts them.
            ++m_inputPos;
        }
    }
}

const unsigned char* CHashBase::TakeInput(unsigned n)
{
    // Bytes in the ring are older than the input and must be hashed first, so a direct block is
    // refused while there are some.
    if (m_ringRead != m_ringWrite || m_inputPos > m_inputLen || m_inputLen - m_inputPos < n)
        return nullptr;
    const unsigned char* bytes = m_input + m_inputPos;
    m_inputPos += n;
    return bytes;
}

void CHashBase::EndInput()
{
    // One slot stays free because equal read and write positions mean an empty ring. After
    // AbsorbBlocks less than one block is left over, so the rest fits.
    while (m_inputPos < m_inputLen && Pending() < kRingSize - 1)
    {
        m_ring.data[m_ringWrite] = m_input[m_inputPos++];
        m_ringWrite = (m_ringWrite + 1) % kRingSize;
    }
    m_input = nullptr;
}

void CHashBase::AbsorbBlocks(const CByteArray& data)
{
    unsigned char bytes[128];
    m_finished = false;
    m_bitCount += 8ull * data.count;
    // The sum is taken in 64 bits so that it cannot wrap. With 64-byte blocks, 10 pending bytes
    // and 150 new ones make two blocks: the first joins 10 ring bytes to 54 of input, the second
    // is read in place, and 32 bytes go to the ring.
    const std::uint64_t blocks = (std::uint64_t(Pending()) + data.count) / m_blockSize;
    BeginInput(data);
    for (std::uint64_t b = 0; b < blocks; ++b)
    {
        if (const unsigned char* direct = TakeInput(m_blockSize))
        {
            LoadBlock(direct);
        }
        else
        {
            DrawBytes(bytes, m_blockSize);
            LoadBlock(bytes);
            SecureZero(bytes, sizeof bytes);
        }
        Transform();
    }
    EndInput();
}

// ---------------------------------------------------------------- 32-bit words

CHashBase32::CHashBase32(unsigned blockSize, unsigned digestSize, unsigned stateSize, bool bigEndian)
    : CHashBase(blockSize, digestSize, stateSize, bigEndian)
{
}

CHashBase32::~CHashBase32()
{
    SecureZero(m_block, sizeof m_block);
    SecureZero(m_state, sizeof m_state);
}

void CHashBase32::LoadBlock(const unsigned char* p)
{
    if (m_bigEndian)
    {
        // Bytes 01 02 03 04 become 0x01020304 here and 0x04030201 in the other branch. The casts
        // keep the shift by 24 out of signed int.
        for (unsigned k = 0; k < 16; ++k, p += 4)
            m_block[k] = std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    }
    else
    {
        for (unsigned k = 0; k < 16; ++k, p += 4)
            m_block[k] = std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    }
}

void CHashBase32::Process(const CByteArray& data)
{
    unsigned char bytes[64];
    if (m_padding)
    {
        // Pending bytes, the 0x80 marker, zeros; a block whose length field
        // is taken goes out first and a block of zeros carries the length.
        BeginInput(data);
        DrawBytes(bytes, 64);
        LoadBlock(bytes);
        SecureZero(bytes, sizeof bytes);
        // Fewer than 64 bytes are pending, and the marker follows them directly. With 55 it is
        // byte 55 and the length still fits; with 56 it falls in word 14, makes it nonzero and
        // forces a second block.
        if (m_block[14] != 0 || m_block[15] != 0)
        {
            Transform();
            std::memset(m_block, 0, sizeof m_block);
        }
        const std::uint32_t high = std::uint32_t(m_bitCount >> 32);
        const std::uint32_t low = std::uint32_t(m_bitCount);
        m_block[14] = m_bigEndian ? high : low;
        m_block[15] = m_bigEndian ? low : high;
        Transform();
        m_input = nullptr;
        return;
    }
    AbsorbBlocks(data);
}

bool CHashBase32::GetState(unsigned char* out, unsigned* length, std::uint64_t* bitCount) const
{
    if (!out || !length || *length < m_digestSize)
        return false;
    if (bitCount)
        *bitCount = m_bitCount;
    *length = m_digestSize;
    for (unsigned k = 0; k < m_digestSize; ++k)
    {
        // For k = 5 the byte comes from word 1, shifted by 16 in big-endian order and by 8 in
        // little-endian order.
        const unsigned shift = m_bigEndian ? 24 - 8 * (k % 4) : 8 * (k % 4);
        out[k] = (unsigned char)(m_state[k / 4] >> shift);
    }
    return true;
}

bool CHashBase32::SetState(const unsigned char* state, unsigned length, std::uint64_t bitCount)
{
    if (!state || length != m_digestSize)
        return false;
    // Counting goes on from bitCount, so the length in the padding includes the blocks behind the
    // loaded state. Ring contents, the finished mark and chaining words beyond the digest size
    // stay as they are.
    m_bitCount = bitCount;
    for (unsigned w = 0; w < m_digestSize / 4; ++w)
    {
        const unsigned char* p = state + 4 * w;
        m_state[w] = m_bigEndian
                         ? std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]
                         : std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    }
    return true;
}

// ---------------------------------------------------------------- 64-bit words

CHashBase64::CHashBase64(unsigned blockSize, unsigned digestSize, unsigned stateSize, bool bigEndian)
    : CHashBase(blockSize, digestSize, stateSize, bigEndian)
{
}

CHashBase64::~CHashBase64()
{
    SecureZero(m_block, sizeof m_block);
    SecureZero(m_state, sizeof m_state);
}

void CHashBase64::LoadBlock(const unsigned char* p)
{
    for (unsigned k = 0; k < 16; ++k, p += 8)
    {
        std::uint64_t word = 0;
        if (m_bigEndian)
            for (unsigned i = 0; i < 8; ++i)
                word = word << 8 | p[i];
        else
            for (unsigned i = 8; i-- > 0;)
                word = word << 8 | p[i];
        m_block[k] = word;
    }
}

void CHashBase64::Process(const CByteArray& data)
{
    unsigned char bytes[128];
    if (m_padding)
    {
        BeginInput(data);
        DrawBytes(bytes, 128);
        LoadBlock(bytes);
        SecureZero(bytes, sizeof bytes);
        // The length field is 16 bytes here, so 111 pending bytes still close in one block while
        // 112 put the marker in word 14 and need two.
        if (m_block[14] != 0 || m_block[15] != 0)
        {
            Transform();
            std::memset(m_block, 0, sizeof m_block);
        }
        // The upper half of the 128-bit length field stays zero.
        m_block[15] = m_bitCount;
        Transform();
        m_input = nullptr;
        return;
    }
    AbsorbBlocks(data);
}

bool CHashBase64::GetState(unsigned char* out, unsigned* length, std::uint64_t* bitCount) const
{
    if (!out || !length || *length < m_digestSize)
        return false;
    if (bitCount)
        *bitCount = m_bitCount;
    *length = m_digestSize;
    for (unsigned k = 0; k < m_digestSize; ++k)
    {
        // For k = 9 the byte comes from word 1, shifted by 48 or, in little-endian order, by 8.
        const unsigned shift = m_bigEndian ? 56 - 8 * (k % 8) : 8 * (k % 8);
        out[k] = (unsigned char)(m_state[k / 8] >> shift);
    }
    return true;
}

bool CHashBase64::SetState(const unsigned char* state, unsigned length, std::uint64_t bitCount)
{
    if (!state || length != m_digestSize)
        return false;
    m_bitCount = bitCount;
    for (unsigned w = 0; w < m_digestSize / 8; ++w)
    {
        std::uint64_t word = 0;
        const unsigned char* p = state + 8 * w;
        if (m_bigEndian)
            for (unsigned i = 0; i < 8; ++i)
                word = word << 8 | p[i];
        else
            for (unsigned i = 8; i-- > 0;)
                word = word << 8 | p[i];
        m_state[w] = word;
    }
    return true;
}
