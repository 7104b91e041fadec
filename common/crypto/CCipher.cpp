#include "common/crypto/CCipher.h"

#include "common/crypto/SecureMemory.h"

#include <cstring>

namespace
{
const int kMaxBlock = 16;

// The first chaining value: the IV's first block, zero-extended.
void FirstChain(const CByteArray& iv, unsigned blockSize, unsigned char* chain)
{
    std::memset(chain, 0, blockSize);
    if (iv.count > 0)
        std::memcpy(chain, iv.data, iv.count < blockSize ? iv.count : blockSize);
}

// 0xFF when a <= b, else 0, without a branch (a and b below 2^16).
unsigned char MaskLessEqual(unsigned a, unsigned b)
{
    return static_cast<unsigned char>(((b - a) >> 16 & 1) - 1);
}
} // namespace

CByteArray CCipher::Encrypt(const CByteArray& in)
{
    CByteArray out;
    if (!Encrypt(in, out))
        return CByteArray();
    return out;
}

CByteArray CCipher::Decrypt(const CByteArray& in)
{
    CByteArray out;
    if (!Decrypt(in, out))
        return CByteArray();
    return out;
}

bool CCipher::SetKey(const CByteArray& key)
{
    m_key = key;
    return true;
}

bool CCipher::SetIV(const CByteArray& iv)
{
    m_iv = iv;
    return true;
}

bool CCipher::SetAAD(const CByteArray& aad)
{
    m_aad = aad;
    return true;
}

bool CCipher::GetTag(CByteArray& out) const
{
    out = m_tag;
    return true;
}

// ---------------------------------------------------------------- padding

bool CBlockCipher::AddPadding(CByteArray& block) const
{
    const unsigned size = static_cast<unsigned>(m_blockSize);
    if (block.count >= size)
        return true;
    const unsigned q = size - block.count;
    switch (m_padding)
    {
    case 0:
        if (block.count == 0)
            return false;
        block.Append(static_cast<unsigned char>(0), q);
        return true;
    case 1:
        block.Append(static_cast<unsigned char>(0x20), q);
        return true;
    case 2:
        block.Append(static_cast<unsigned char>(0), q);
        return true;
    case 3:
        block.Append(static_cast<unsigned char>(0), q - 1);
        block.Append(static_cast<unsigned char>(q), 1);
        return true;
    case 4:
        block.Append(static_cast<unsigned char>(q), q);
        return true;
    case 5:
        block.Append(static_cast<unsigned char>(0x80), 1);
        block.Append(static_cast<unsigned char>(0), q - 1);
        return true;
    case 6:
        block.Append(static_cast<unsigned char>(q - 1), q);
        return true;
    default:
        return true;
    }
}

bool CBlockCipher::RemovePadding(CByteArray& block) const
{
    if (block.count == 0)
        return true;
    const unsigned size = static_cast<unsigned>(m_blockSize);
    const unsigned last = block.data[block.count - 1];
    switch (m_padding)
    {
    case 1:
    case 2:
    {
        const unsigned char pad = m_padding == 1 ? 0x20 : 0;
        while (block.count > 0 && block.data[block.count - 1] == pad)
            --block.count;
        return true;
    }
    case 3:
    case 4:
        if (last > size || last > block.count)
            return false;
        block.count -= last;
        return true;
    case 5:
    {
        unsigned n = block.count;
        while (n > 0 && block.data[n - 1] == 0)
            --n;
        if (n == 0 || block.data[n - 1] != 0x80)
            return false;
        block.count = n - 1;
        return true;
    }
    case 6:
    {
        // Every pad byte must hold the last byte's value. The bytes are
        // checked without a branch on them, so the time does not tell a
        // peer how much of a forged padding was right.
        const unsigned n = block.count;
        const unsigned limit = size < n ? size : n;
        unsigned char good = MaskLessEqual(last + 1, limit);
        unsigned char diff = 0;
        for (unsigned k = 0; k < limit; ++k)
        {
            // Byte n - 1 - k is a pad byte when k <= last.
            const unsigned char inPad = MaskLessEqual(k, last);
            diff |= static_cast<unsigned char>(inPad & (block.data[n - 1 - k] ^ last));
        }
        good &= MaskLessEqual(diff, 0);
        block.count = n - ((last + 1) & good);
        return good != 0;
    }
    default:
        return true;
    }
}

// ---------------------------------------------------------------- CBC

bool CBlockCipher::RunBlock(const CByteArray& in, CByteArray& out, bool decrypt, bool keepTail)
{
    const unsigned size = static_cast<unsigned>(m_blockSize);
    unsigned char block[kMaxBlock] = {};
    if (in.count > 0)
        std::memcpy(block, in.data, in.count < size ? in.count : size);
    if (decrypt)
        DecryptRaw(block, block);
    else
        EncryptRaw(block, block);
    if (keepTail && in.count > size && &in != &out)
    {
        out = in;
        std::memcpy(out.data, block, size);
    }
    else if (keepTail && in.count > size)
        std::memcpy(out.data, block, size);
    else
    {
        out.count = 0;
        out.Append(block, size);
    }
    SecureZero(block, sizeof block);
    return true;
}

void CBlockCipher::EncryptRawBlocks(const unsigned char* in, unsigned char* out, unsigned blocks)
{
    const unsigned size = static_cast<unsigned>(m_blockSize);
    for (unsigned b = 0; b < blocks; ++b)
        EncryptRaw(in + b * size, out + b * size);
}

bool CBlockCipher::Encrypt(const CByteArray& input, CByteArray& out)
{
    if (m_blockSize <= 0 || m_blockSize > kMaxBlock || !ExpandKey(m_key, false))
        return false;
    // Encrypting an array into itself works on a copy of the text.
    CByteArray copy;
    const CByteArray& in = &input == &out ? (copy = input) : input;
    const unsigned size = static_cast<unsigned>(m_blockSize);
    unsigned char chain[kMaxBlock];
    FirstChain(m_iv, size, chain);

    const unsigned whole = in.count / size;
    const unsigned start = out.count;
    out.Grow(start + (whole + 1) * size);
    unsigned char* dst = out.data + start;
    const unsigned char* src = in.data;
    for (unsigned b = 0; b < whole; ++b, src += size, dst += size)
    {
        for (unsigned k = 0; k < size; ++k)
            chain[k] ^= src[k];
        EncryptRaw(chain, chain);
        std::memcpy(dst, chain, size);
    }
    out.count = start + whole * size;

    CByteArray last(src, in.count - whole * size);
    if (AddPadding(last))
    {
        if (last.count < size)
            last.Append(static_cast<unsigned char>(0), size - last.count);
        for (unsigned k = 0; k < size; ++k)
            chain[k] ^= last.data[k];
        EncryptRaw(chain, chain);
        out.Append(chain, size);
    }
    SecureZero(last);
    SecureZero(chain, sizeof chain);
    return true;
}

bool CBlockCipher::Decrypt(const CByteArray& input, CByteArray& out)
{
    if (m_blockSize <= 0 || m_blockSize > kMaxBlock || !ExpandKey(m_key, true))
        return false;
    CByteArray copy;
    const CByteArray& in = &input == &out ? (copy = input) : input;
    const unsigned size = static_cast<unsigned>(m_blockSize);
    unsigned char chain[kMaxBlock];
    unsigned char next[kMaxBlock];
    FirstChain(m_iv, size, chain);

    const unsigned whole = in.count / size;
    const unsigned start = out.count;
    out.Grow(start + whole * size);
    unsigned char* dst = out.data + start;
    const unsigned char* src = in.data;
    for (unsigned b = 0; b < whole; ++b, src += size, dst += size)
    {
        std::memcpy(next, src, size);
        DecryptRaw(src, dst);
        for (unsigned k = 0; k < size; ++k)
            dst[k] ^= chain[k];
        std::memcpy(chain, next, size);
    }
    out.count = start + whole * size;
    SecureZero(chain, sizeof chain);
    if (whole * size != in.count)
        return false;
    if (whole > 0)
    {
        CByteArray last(out.data + out.count - size, size);
        // Not acted on: a final block whose padding fails stays whole, and a
        // TLS record then fails its MAC.
        RemovePadding(last);
        out.count -= size;
        out.Append(last.data, last.count);
        SecureZero(last);
    }
    return true;
}
