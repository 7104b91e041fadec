// Record protection: the cipher and MAC objects of a suite, the keys of each direction, the
// record MACs and AEAD additional data, and the sealing and opening of one record.
//
// A received CBC record is checked without a branch or a memory access that depends on its
// padding or on which check failed: the padding is checked over a fixed window, the MAC is
// computed over the same number of hash blocks whatever the padding length, the received MAC
// is taken out by a rotation over a fixed window, and padding, MAC and length give one result.

#include "common/base/CLogger.h"
#include "common/crypto/CAeadCipher.h"
#include "common/crypto/CCipher.h"
#include "common/crypto/CCipherAES.h"
#include "common/crypto/CCipherDES.h"
#include "common/crypto/CCipherRC4.h"
#include "common/crypto/CHashBase.h"
#include "common/crypto/HashFactory.h"
#include "common/crypto/SecureMemory.h"
#include "common/tls/CSecureSocketMessages.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace
{
typedef CSecureSocketMessages M;

const unsigned kTagLength = 16;
const unsigned kExplicitNonceLength = 8;
// Padding mode of a reader's CBC cipher: removes nothing, the record check does it.
const int kNoPaddingRemoval = 7;
// The longest TLS padding: 255 bytes and the length byte.
const unsigned kMaxPadding = 256;

// ---- Masks: all ones or zero, without a branch (operands below 2^31) ----

inline unsigned MaskLess(unsigned a, unsigned b)
{
    return 0u - ((a - b) >> 31);
}

inline unsigned MaskEqual(unsigned a, unsigned b)
{
    const unsigned d = a ^ b;
    return 0u - (((d | (0u - d)) >> 31) ^ 1u);
}

// ---- Suites ----

struct SSuite
{
    unsigned code;
    unsigned hashId;
    int cipher; // 0 RC4, 1 3DES, 2 AES-CBC, 3 AES-GCM
};

const SSuite kSuites[] = {
    {0x0004, 101, 0}, {0x0005, 100, 0}, {0x000A, 100, 1}, {0x002F, 100, 2}, {0xC009, 100, 2},
    {0x0035, 100, 2}, {0xC00A, 100, 2}, {0x003C, 102, 2}, {0xC023, 102, 2}, {0xC027, 102, 2},
    {0x003D, 102, 2}, {0xC024, 103, 2}, {0xC028, 103, 2}, {0x009C, 102, 3}, {0xC02B, 102, 3},
    {0xC02F, 102, 3}, {0x1301, 102, 3}, {0x009D, 103, 3}, {0xC02C, 103, 3}, {0xC030, 103, 3},
    {0x1302, 103, 3},
};

const SSuite* FindSuite(unsigned code)
{
    for (const SSuite& s : kSuites)
        if (s.code == code)
            return &s;
    return nullptr;
}

// Appends n bytes with one copy, and without the fill of the slots that growth within the
// array's storage makes: records are up to 16 KiB and every one goes through here.
void AppendBytes(CByteArray& out, const unsigned char* bytes, unsigned n)
{
    if (n == 0)
        return;
    const unsigned at = out.count;
    if (out.capacity < at + n)
        out.Grow(at + n);
    std::memcpy(out.data + at, bytes, n);
    out.count = at + n;
}

void AppendBytes(CByteArray& out, const CByteArray& bytes)
{
    AppendBytes(out, bytes.data, bytes.count);
}

// The protocol version's two wire bytes (TLS 1.3 records say 3,3).
void AppendWireVersion(CByteArray& out, unsigned version)
{
    out.Append((unsigned char)3, 1);
    out.Append((unsigned char)(version >= 4 ? 3 : version - 1), 1);
}

void AppendNumber(CByteArray& out, std::uint64_t value, unsigned bytes)
{
    for (unsigned k = bytes; k-- > 0;)
        out.Append((unsigned char)(value >> (8 * k)), 1);
}

// TLS 1.3: the static IV XOR the sequence number, big-endian and left-padded to the IV length.
void PerRecordNonce(const CByteArray& iv, std::uint64_t sequence, CByteArray& nonce)
{
    nonce = iv;
    for (unsigned k = 0; k < 8 && k < nonce.count; ++k)
        nonce.data[nonce.count - 1 - k] ^= (unsigned char)(sequence >> (8 * k));
}

// The bytes a MAC hashes ahead of the data: for HMAC the key XOR ipad (or opad) over one
// block; for SSL 3.0 the key followed by its pad.
bool MacPrefix(bool ssl3, CHashBase* hash, const CByteArray& key, const CByteArray* sslPad,
               unsigned char hmacPad, CByteArray& out)
{
    out.count = 0;
    if (ssl3)
    {
        if (!sslPad)
            return false;
        out.Append(key, 0);
        out.Append(*sslPad, 0);
        return true;
    }
    const unsigned block = hash->GetBlockSize();
    if (key.count > block)
        return false;
    out.Append(hmacPad, block);
    for (unsigned k = 0; k < key.count; ++k)
        out.data[k] ^= key.data[k];
    return true;
}

// The MAC of a received CBC record whose data length is secret. input holds the inner prefix
// (the key's pad), the header with the secret length in it, then the record's whole plaintext;
// the data are the `length` bytes after the first prefixLength bytes, length lying between
// maxLength - 255 and maxLength. It is hashed block by block over the same blocks for every
// length, and the state after the block that ends the real message is kept by mask.
bool ConstantTimeMac(bool ssl3, CHashBase* hash, const CByteArray& key, const CByteArray* sslPad2,
                     CByteArray& input, unsigned prefixLength, unsigned length, unsigned maxLength,
                     CByteArray& block, CByteArray& outerPrefix, CByteArray& mac)
{
    const unsigned blockSize = hash->GetBlockSize();
    const unsigned digestSize = hash->GetDigestSize();
    if ((blockSize != 64 && blockSize != 128) || digestSize > 64)
        return false;
    const unsigned shift = blockSize == 64 ? 6 : 7;
    const unsigned lengthField = blockSize == 64 ? 8 : 16;
    const bool bigEndian = hash->GetAlgorithm() != 101;
    const unsigned minLength = maxLength > kMaxPadding - 1 ? maxLength - (kMaxPadding - 1) : 0;
    const unsigned real = prefixLength + length;
    const std::uint64_t bits = std::uint64_t(real) * 8;
    const unsigned firstBlock = (prefixLength + minLength) >> shift;
    const unsigned lastBlock = (prefixLength + maxLength + lengthField) >> shift;
    const unsigned finalBlock = (real + lengthField) >> shift;

    hash->Init();
    const unsigned whole = input.count;
    input.count = firstBlock << shift;
    hash->Update(input);
    input.count = whole;

    unsigned char inner[64] = {};
    unsigned char state[64];
    block.count = 0;
    block.Append((unsigned char)0, blockSize);
    for (unsigned b = firstBlock; b <= lastBlock; ++b)
    {
        const unsigned isFinal = MaskEqual(b, finalBlock);
        for (unsigned j = 0; j < blockSize; ++j)
        {
            const unsigned q = (b << shift) + j;
            unsigned byte = q < whole ? input.data[q] : 0;
            byte = (byte & MaskLess(q, real)) | (0x80 & MaskEqual(q, real));
            if (j >= blockSize - lengthField)
            {
                const unsigned k = j - (blockSize - lengthField);
                unsigned lengthByte = 0;
                if (bigEndian && k >= lengthField - 8)
                    lengthByte = unsigned(bits >> (8 * (lengthField - 1 - k))) & 0xFF;
                else if (!bigEndian && k < 8)
                    lengthByte = unsigned(bits >> (8 * k)) & 0xFF;
                byte |= lengthByte & isFinal;
            }
            block.data[j] = (unsigned char)byte;
        }
        hash->Update(block);
        unsigned n = sizeof state;
        if (!hash->GetState(state, &n, nullptr) || n != digestSize)
            return false;
        for (unsigned k = 0; k < digestSize; ++k)
            inner[k] |= (unsigned char)(state[k] & isFinal);
    }
    SecureZero(state, sizeof state);
    SecureZero(block);

    if (!MacPrefix(ssl3, hash, key, sslPad2, 0x5C, outerPrefix))
        return false;
    hash->Init();
    hash->Update(outerPrefix);
    block.count = 0;
    block.Append(inner, digestSize);
    hash->Update(block);
    hash->Final();
    SecureZero(inner, sizeof inner);
    SecureZero(outerPrefix);
    SecureZero(block);
    return hash->GetHash(mac);
}

// The macLength bytes at data + offset, offset secret between first and first + window - 1:
// every byte of the window is read, and the bytes are rotated into place by masks.
void ConstantTimeCopyMac(const unsigned char* data, unsigned first, unsigned window, unsigned offset,
                         unsigned macLength, unsigned char* out)
{
    unsigned char rotated[64] = {};
    unsigned char moved[64];
    unsigned rotation = 0;
    unsigned slot = 0;
    for (unsigned j = first; j < first + window + macLength - 1; ++j)
    {
        const unsigned inMac = ~MaskLess(j, offset) & MaskLess(j, offset + macLength);
        rotated[slot] |= (unsigned char)(data[j] & inMac);
        rotation |= slot & MaskEqual(j, offset);
        if (++slot == macLength)
            slot = 0;
    }
    // Rotate left by `rotation` (below macLength) one power of two at a time.
    for (unsigned bit = 0; (1u << bit) < macLength; ++bit)
    {
        const unsigned step = 1u << bit;
        const unsigned char take = (unsigned char)(0u - ((rotation >> bit) & 1u));
        for (unsigned k = 0; k < macLength; ++k)
            moved[k] = rotated[(k + step) % macLength];
        for (unsigned k = 0; k < macLength; ++k)
            rotated[k] = (unsigned char)((moved[k] & take) | (rotated[k] & ~take));
    }
    std::memcpy(out, rotated, macLength);
    SecureZero(rotated, sizeof rotated);
    SecureZero(moved, sizeof moved);
}

// The MAC key, cipher key and IV of one side (the client's or the server's): the record keys up
// to TLS 1.2, under TLS 1.3 the handshake or application key and IV (no MAC key).
void SideKeys(const M::CKeyset& k, bool clientSide, unsigned version, bool handshakeKeys, CByteArray& macKey,
              CByteArray& key, CByteArray& iv)
{
    if (version <= 4)
    {
        macKey = clientSide ? k.clientMacKey : k.serverMacKey;
        key = clientSide ? k.clientCipherKey : k.serverCipherKey;
        iv = clientSide ? k.clientKeyIV : k.serverKeyIV;
        return;
    }
    macKey.count = 0;
    if (handshakeKeys)
    {
        key = clientSide ? k.clientHandshakeKey : k.serverHandshakeKey;
        iv = clientSide ? k.clientHandshakeIV : k.serverHandshakeIV;
    }
    else
    {
        key = clientSide ? k.clientApplicationKey : k.serverApplicationKey;
        iv = clientSide ? k.clientApplicationIV : k.serverApplicationIV;
    }
}
} // namespace

// ---- Cipher objects and keys ----

bool CSecureSocketMessages::CKeyset::CreateCipherObjects(unsigned suite, CHashBase*& hash, CCipher*& cipher)
{
    hash = nullptr;
    cipher = nullptr;
    const SSuite* s = FindSuite(suite);
    if (!s)
    {
        logger.LogError(CString("Failed to create ciphersuite: %").Arg(int(suite)));
        return false;
    }
    hash = CreateHashFunction(s->hashId);
    switch (s->cipher)
    {
    case 0:
        cipher = new CCipherRC4(true);
        break;
    case 1:
    {
        CCipherDES3* des = new CCipherDES3();
        des->SetPadding(6);
        cipher = des;
        break;
    }
    case 2:
    {
        CCipherAES* aes = new CCipherAES();
        aes->SetPadding(6);
        cipher = aes;
        break;
    }
    default:
        cipher = new CAeadCipher(new CCipherAES());
        break;
    }
    return hash && cipher;
}

bool CSecureSocketMessages::CKeyset::WriterCipherSet(unsigned version, bool handshakeKeys)
{
    if (logger.At(4))
        logger.Log(CString("WriterCipherSet()"));
    writerReady = false;
    delete writerHash;
    delete writerCipher;
    writerHash = nullptr;
    writerCipher = nullptr;
    writerSequenceNumber = 0;
    m_writerHmacHash = nullptr;
    writerReady = CreateCipherObjects(unsigned(cipherSuite), writerHash, writerCipher);
    if (!writerReady)
        return false;
    if (version == 5 && logger.At(4))
        logger.Log(CString(handshakeKeys ? "- Using handshake key" : "- Using application key"));
    if (version >= 1 && version <= 5)
        SideKeys(*this, role == 1, version, handshakeKeys, writerMacKey, writerKey, writerIV);
    else
        writerReady = false;
    return writerReady;
}

bool CSecureSocketMessages::CKeyset::ReaderCipherSet(unsigned version, bool handshakeKeys)
{
    readerReady = false;
    delete readerHash;
    delete readerCipher;
    readerHash = nullptr;
    readerCipher = nullptr;
    readerSequenceNumber = 0;
    if (version == 0 || version > 5)
    {
        logger.LogError(CString("Undefined protocol version?"));
        return false;
    }
    // The reader takes the peer's keys.
    SideKeys(*this, role != 1, version, handshakeKeys, readerMacKey, readerKey, readerIV);
    if (version <= 4)
    {
        readerReady = CreateCipherObjects(unsigned(cipherSuite), readerHash, readerCipher);
        if (CBlockCipher* block = dynamic_cast<CBlockCipher*>(readerCipher))
            block->SetPadding(kNoPaddingRemoval);
    }
    else
    {
        readerCipher = new CAeadCipher(new CCipherAES());
        readerReady = true;
    }
    if (logger.At(4))
        logger.Log(CString("ReaderCipherSet()"));
    return readerReady;
}

bool CSecureSocketMessages::CCipherSpec::WriterCipherSet(bool handshakeKeys)
{
    if (logger.At(5))
        logger.Log(
            CString(handshakeKeys ? "WriterCipherSet:handshakeKeys" : "WriterCipherSet:applicationKeys"));
    return CKeyset::WriterCipherSet(unsigned(version.value), handshakeKeys);
}

bool CSecureSocketMessages::CCipherSpec::ReaderCipherSet(bool handshakeKeys)
{
    if (logger.At(5))
        logger.Log(
            CString(handshakeKeys ? "ReaderCipherSet:handshakeKeys" : "ReaderCipherSet:applicationKeys"));
    return CKeyset::ReaderCipherSet(unsigned(version.value), handshakeKeys);
}

void CSecureSocketMessages::CKeyset::SetWriterIV(const CByteArray& iv)
{
    writerIV = iv;
    ++writerSequenceNumber;
    if (logger.At(5))
    {
        CLogger scope("SetWriterIV");
        logger.Log(
            CString("writerSequenceNumber = %").Arg(CString(std::to_string(writerSequenceNumber).c_str())));
    }
}

void CSecureSocketMessages::CKeyset::SetReaderIV(const CByteArray& iv)
{
    readerIV = iv;
    ++readerSequenceNumber;
    if (logger.At(5))
    {
        CLogger scope("SetReaderIV");
        logger.Log(
            CString("readerSequenceNumber = %").Arg(CString(std::to_string(readerSequenceNumber).c_str())));
    }
}

void CSecureSocketMessages::CKeyset::ClearWork()
{
    CByteArray* buffers[] = {&m_work,  &m_sealed, &m_macInput, &m_block, &m_mac,     &m_received,
                             &m_nonce, &m_header, &m_pad,      &m_tag,   &m_innerMac};
    for (CByteArray* b : buffers)
    {
        SecureZero(*b);
        b->count = 0;
    }
    SecureZero(m_writerHmacKey);
    m_writerHmacKey.count = 0;
    m_writerHmacHash = nullptr;
}

// ---- MAC and additional data ----

bool CSecureSocketMessages::CCipherSpec::ComputeMac(bool reader, unsigned char contentType,
                                                    const CByteArray& data, CByteArray& mac)
{
    mac.count = 0;
    CHashBase* hash = reader ? readerHash : writerHash;
    const CByteArray& key = reader ? readerMacKey : writerMacKey;
    const std::uint64_t sequence = reader ? readerSequenceNumber : writerSequenceNumber;
    if (!hash)
        return false;
    const unsigned v = unsigned(version.value);
    m_header.count = 0;
    AppendNumber(m_header, sequence, 8);
    m_header.Append(contentType, 1);
    if (v == 1)
    {
        AppendNumber(m_header, data.count, 2);
        const CByteArray* pad1 = GetPad1(hash);
        const CByteArray* pad2 = GetPad2(hash);
        hash->Init();
        hash->Update(key);
        hash->Update(*pad1);
        hash->Update(m_header);
        hash->Update(data);
        hash->Final();
        hash->GetHash(m_innerMac);
        hash->Init();
        hash->Update(key);
        hash->Update(*pad2);
        hash->Update(m_innerMac);
        hash->Final();
        hash->GetHash(mac);
        SecureZero(m_innerMac);
    }
    else if (v >= 2 && v <= 4)
    {
        AppendWireVersion(m_header, v);
        AppendNumber(m_header, data.count, 2);
        CTlsHmac local;
        CTlsHmac* hmac = &local;
        if (!reader)
        {
            // The writer keeps its pad states from record to record.
            if (m_writerHmacHash != hash || !(m_writerHmacKey == key))
            {
                m_writerHmacHash = nullptr;
                if (!m_writerHmac.SetKey(hash, key))
                    return false;
                m_writerHmacHash = hash;
                m_writerHmacKey = key;
            }
            hmac = &m_writerHmac;
        }
        else if (!local.SetKey(hash, key))
            return false;
        if (!hmac->Compute(m_header, &data, nullptr, mac))
            return false;
    }
    if (logger.At(5))
    {
        CLogger scope("ComputeMac");
        logger.Log(CString("sequenceNumber = %").Arg(CString(std::to_string(sequence).c_str())));
        logger.Log(CString("Mac:"));
        logger.LogHex(mac);
    }
    return mac.count != 0;
}

void CSecureSocketMessages::CCipherSpec::GetAdditionalData(bool reader, unsigned char contentType, int length,
                                                           CByteArray& out)
{
    out.count = 0;
    if (version.value == 5)
    {
        out.Append((unsigned char)0x17, 1);
        out.Append((unsigned char)0x03, 1);
        out.Append((unsigned char)0x03, 1);
        AppendNumber(out, unsigned(length + int(kTagLength)) & 0xFFFF, 2);
        return;
    }
    std::uint64_t& sequence = reader ? readerSequenceNumber : writerSequenceNumber;
    AppendNumber(out, sequence, 8);
    out.Append(contentType, 1);
    AppendWireVersion(out, unsigned(version.value));
    AppendNumber(out, unsigned(length) & 0xFFFF, 2);
    ++sequence;
}

// ---- One record through a cipher ----

bool CSecureSocketMessages::CKeyset::Encrypt(unsigned version, const CByteArray& in, CByteArray& out)
{
    out.count = 0;
    if (!writerCipher)
        return false;
    if (CBlockCipher* block = dynamic_cast<CBlockCipher*>(writerCipher))
    {
        block->SetKey(writerKey);
        block->SetIV(writerIV);
        block->SetPadding(6);
        if (!block->Encrypt(in, out))
            out.count = 0;
    }
    else if (CAeadCipher* aead = dynamic_cast<CAeadCipher*>(writerCipher))
    {
        aead->SetKey(writerKey);
        aead->SetAAD(writerAdditionalData);
        if (version == 5)
        {
            PerRecordNonce(writerIV, writerSequenceNumber, m_nonce);
            ++writerSequenceNumber;
            aead->SetIV(m_nonce);
            if (aead->Encrypt(in, out) && aead->GetTag(m_tag))
                AppendBytes(out, m_tag);
            else
                out.count = 0;
        }
        else
        {
            m_block.Random(kExplicitNonceLength, false);
            m_nonce = writerIV;
            AppendBytes(m_nonce, m_block);
            aead->SetIV(m_nonce);
            if (aead->Encrypt(in, m_sealed) && aead->GetTag(m_tag))
            {
                AppendBytes(out, m_block);
                AppendBytes(out, m_sealed);
                AppendBytes(out, m_tag);
            }
        }
        SecureZero(m_nonce);
    }
    else
    {
        writerCipher->SetKey(writerKey);
        if (!writerCipher->Encrypt(in, out))
            out.count = 0;
    }
    if (logger.At(5))
    {
        CLogger scope("Encrypt");
        logger.Log(CString("cipher:"));
        logger.LogHex(out);
    }
    return out.count != 0;
}

bool CSecureSocketMessages::CKeyset::Decrypt(unsigned version, CByteArray& in, CByteArray& out)
{
    out.count = 0;
    if (!readerCipher)
        return false;
    if (logger.At(5))
    {
        CLogger scope("Decrypt");
        logger.Log(CString("cipher:"));
        logger.LogHex(in);
    }
    if (CBlockCipher* block = dynamic_cast<CBlockCipher*>(readerCipher))
    {
        block->SetKey(readerKey);
        block->SetIV(readerIV);
        block->SetPadding(kNoPaddingRemoval);
        if (!block->Decrypt(in, out))
        {
            SecureZero(out);
            out.count = 0;
        }
        return out.count != 0;
    }
    CAeadCipher* aead = dynamic_cast<CAeadCipher*>(readerCipher);
    if (!aead)
    {
        readerCipher->SetKey(readerKey);
        if (!readerCipher->Decrypt(in, out))
            out.count = 0;
        return out.count != 0;
    }

    const unsigned head = version == 5 ? 0 : kExplicitNonceLength;
    if (in.count < head + kTagLength)
        return false;
    m_received.count = 0;
    AppendBytes(m_received, in.data + in.count - kTagLength, kTagLength);
    bool opened;
    aead->SetKey(readerKey);
    aead->SetAAD(readerAdditionalData);
    if (version == 5)
    {
        PerRecordNonce(readerIV, readerSequenceNumber, m_nonce);
        ++readerSequenceNumber;
        aead->SetIV(m_nonce);
        // The ciphertext is the record without its tag.
        const unsigned whole = in.count;
        in.count = whole - kTagLength;
        opened = aead->Decrypt(in, out);
        in.count = whole;
    }
    else
    {
        m_nonce = readerIV;
        AppendBytes(m_nonce, in.data, kExplicitNonceLength);
        aead->SetIV(m_nonce);
        m_sealed.count = 0;
        AppendBytes(m_sealed, in.data + head, in.count - head - kTagLength);
        opened = aead->Decrypt(m_sealed, out);
    }
    SecureZero(m_nonce);
    if (!opened)
    {
        logger.LogError(CString("Decrypt failed"));
        out.count = 0;
        return false;
    }
    aead->GetTag(m_tag);
    if (!ConstantTimeEquals(m_tag, m_received))
    {
        SecureZero(out);
        out.count = 0;
        LogGlobalLine(CString("AeadCipher; Invalid authentication tag?"));
        LogGlobalLine(CString("Challenge=%").Arg(CString(m_received.toHex())));
        return false;
    }
    return out.count != 0;
}

// ---- The record layer's entry points ----

bool CSecureSocketMessages::CCipherSpec::EncryptRecord(unsigned char contentType, const CByteArray& plain,
                                                       CByteArray& out)
{
    out.count = 0;
    if (!writerReady)
        return false;
    const unsigned v = unsigned(version.value);
    if (writerMacKey.count == 0)
    {
        GetAdditionalData(false, contentType, int(plain.count), writerAdditionalData);
        return Encrypt(v, plain, out);
    }
    if (v < 1 || v > 4)
        return false;
    const unsigned ivLength = writerIV.count;
    if (!ComputeMac(false, contentType, plain, m_mac))
        return false;
    m_work.count = 0;
    if (v >= 3 && ivLength)
    {
        // A random first block: the explicit IV that the peer decrypts and drops.
        m_block.Random(ivLength, false);
        AppendBytes(m_work, m_block);
    }
    AppendBytes(m_work, plain);
    AppendBytes(m_work, m_mac);
    const bool sealed = Encrypt(v, m_work, out);
    SecureZero(m_mac);
    if (!sealed)
        return false;
    CByteArray next;
    if (v == 4 && ivLength)
        next = m_block;
    else if (ivLength && out.count >= ivLength)
        next = CByteArray(out.data + out.count - ivLength, ivLength);
    SecureZero(m_block);
    SetWriterIV(next);
    return true;
}

bool CSecureSocketMessages::CCipherSpec::DecryptRecord(unsigned char contentType, CByteArray& record,
                                                       CByteArray& out)
{
    out.count = 0;
    if (!readerReady)
        return false;
    const unsigned v = unsigned(version.value);
    if (readerMacKey.count == 0)
    {
        // AES-GCM: the tag (and before TLS 1.3 the explicit nonce) are not plaintext.
        const unsigned overhead = v == 5 ? kTagLength : kExplicitNonceLength + kTagLength;
        if (record.count < overhead || !readerCipher)
            return false;
        GetAdditionalData(true, contentType, int(record.count - overhead), readerAdditionalData);
        return Decrypt(v, record, out);
    }
    if (!readerHash)
    {
        if (logger.At(1))
            logger.Log(CString("ComputeMac failed"));
        return false;
    }
    if (v < 1 || v > 4)
    {
        logger.LogError(CString("Invalid protocol version"));
        return false;
    }
    const unsigned macLength = readerHash->GetDigestSize();
    CBlockCipher* block = dynamic_cast<CBlockCipher*>(readerCipher);
    if (!block)
    {
        // RC4: the MAC follows the data, whose length the record gives.
        if (!Decrypt(v, record, m_work) || m_work.count < macLength)
        {
            if (logger.At(1))
                logger.Log(CString("Mac verification error"));
            return false;
        }
        const unsigned length = m_work.count - macLength;
        const CByteArray received(m_work.data + length, macLength);
        m_work.count = length;
        const bool computed = ComputeMac(true, contentType, m_work, m_mac);
        const bool valid = computed && ConstantTimeEquals(m_mac, received);
        SecureZero(m_mac);
        if (!valid)
        {
            SecureZero(m_work);
            if (logger.At(1))
                logger.Log(CString(computed ? "Mac verification error" : "ComputeMac failed"));
            return false;
        }
        out.count = 0;
        AppendBytes(out, m_work);
        SetReaderIV(CByteArray());
        return true;
    }

    // CBC. Lengths of the record are public: a record that cannot hold an explicit IV (from
    // TLS 1.1), a MAC and a padding byte fails at once, with the same result as a bad one.
    const unsigned blockSize = unsigned(block->GetBlockSize());
    const unsigned ivLength = readerIV.count;
    const unsigned explicitIv = v >= 3 ? ivLength : 0;
    const unsigned minimum = explicitIv + ((macLength + 1 + blockSize - 1) / blockSize) * blockSize;
    bool valid = record.count >= minimum && record.count % blockSize == 0 && blockSize > 0;
    if (valid)
        valid = Decrypt(v, record, m_work) && m_work.count == record.count;
    unsigned length = 0;
    if (valid)
    {
        const unsigned char* plain = m_work.data + explicitIv;
        const unsigned n = m_work.count - explicitIv;
        const unsigned padding = plain[n - 1];
        // padding + 1 + MAC within the data; TLS: every padding byte holds the length;
        // SSL 3.0: less than a block, the bytes not defined.
        unsigned good = MaskLess(padding + macLength, n);
        if (v == 1)
            good &= MaskLess(padding, blockSize);
        else
        {
            unsigned diff = 0;
            const unsigned window = n < kMaxPadding ? n : kMaxPadding;
            for (unsigned i = 0; i < window; ++i)
                diff |= MaskLess(i, padding + 1) & (plain[n - 1 - i] ^ padding);
            good &= MaskEqual(diff, 0);
        }
        // A bad padding counts as none, so the MAC below runs over the same blocks.
        const unsigned maxLength = n - 1 - macLength;
        length = maxLength - (padding & good);

        const CByteArray* sslPad1 = v == 1 ? GetPad1(readerHash) : nullptr;
        const CByteArray* sslPad2 = v == 1 ? GetPad2(readerHash) : nullptr;
        bool computed = MacPrefix(v == 1, readerHash, readerMacKey, sslPad1, 0x36, m_macInput);
        AppendNumber(m_macInput, readerSequenceNumber, 8);
        m_macInput.Append(contentType, 1);
        if (v != 1)
            AppendWireVersion(m_macInput, v);
        m_macInput.Append((unsigned char)(length >> 8), 1);
        m_macInput.Append((unsigned char)length, 1);
        const unsigned headed = m_macInput.count;
        AppendBytes(m_macInput, plain, n);
        computed = computed && ConstantTimeMac(v == 1, readerHash, readerMacKey, sslPad2, m_macInput, headed,
                                               length, maxLength, m_block, m_pad, m_mac);
        unsigned char received[64];
        const unsigned first = maxLength > kMaxPadding - 1 ? maxLength - (kMaxPadding - 1) : 0;
        ConstantTimeCopyMac(plain, first, maxLength - first + 1, length, macLength, received);
        m_received.count = 0;
        m_received.Append(received, macLength);
        SecureZero(received, sizeof received);
        const bool macMatches = ConstantTimeEquals(m_mac, m_received);
        valid = computed && (good & (macMatches ? ~0u : 0u)) != 0;
        // The key's pad block is the secret part of the MAC input.
        SecureZero(m_macInput.data, headed);
        SecureZero(m_mac);
        SecureZero(m_received);
    }
    if (!valid)
    {
        SecureZero(m_work);
        m_work.count = 0;
        if (logger.At(1))
            logger.Log(CString("Mac verification error"));
        return false;
    }
    // The next chaining value: the last ciphertext block for SSL 3.0 and TLS 1.0, the
    // decrypted explicit-IV block from TLS 1.1 on.
    const CByteArray next = v >= 3 ? CByteArray(m_work.data, ivLength)
                                   : CByteArray(record.data + record.count - ivLength, ivLength);
    out.count = 0;
    AppendBytes(out, m_work.data + explicitIv, length);
    m_work.count = 0;
    SetReaderIV(next);
    return true;
}
