#include "common/base/CStream.h"

#include "common/base/CString.h"
#include "common/base/CStringArray.h"
#include "common/base/CVariant.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace
{
class CLockScope
{
public:
    // skip: the stream belongs to one thread, which needs no lock against itself.
    CLockScope(CCriticalSection& lock, bool skip, const char* label) : m_lock(skip ? nullptr : &lock)
    {
        if (m_lock)
            m_lock->Enter(label);
    }
    ~CLockScope()
    {
        if (m_lock)
            m_lock->Leave();
    }
    CLockScope(const CLockScope&) = delete;
    CLockScope& operator=(const CLockScope&) = delete;

private:
    CCriticalSection* m_lock; // null when skipped
};

unsigned Unread(const CByteArray& b, unsigned position)
{
    return position < b.count ? b.count - position : 0;
}

// Grows the array so that n more bytes fit; false (logged) when the count
// would leave 32 bits.
bool MakeRoom(CByteArray& b, unsigned n)
{
    const std::uint64_t total = std::uint64_t(b.count) + n;
    if (total > UINT32_MAX)
    {
        LogGlobalError("CStream: buffer would exceed 4 GB, write refused");
        return false;
    }
    if (b.capacity < total)
        b.Grow(unsigned(total));
    return true;
}

bool AppendZeros(CByteArray& b, unsigned n)
{
    if (n == 0)
        return true;
    if (!MakeRoom(b, n))
        return false;
    std::memset(b.data + b.count, 0, n);
    b.count += n;
    return true;
}

void AppendTo(CByteArray& out, const unsigned char* bytes, unsigned n)
{
    if (n == 0)
        return;
    if (out.capacity < std::uint64_t(out.count) + n)
        out.Grow(out.count + n);
    std::memcpy(out.data + out.count, bytes, n);
    out.count += n;
}

bool IsLineEnd(unsigned char c)
{
    return c == 10 || c == 13;
}

std::uint64_t LowBits(unsigned n)
{
    return n >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << n) - 1;
}

enum class LengthStatus
{
    ok,
    truncated,
    outOfRange
};
} // namespace

CStream::CStream() : m_buffer(&m_own) {}

CStream::CStream(CByteArray* outside, int byteOrder) : m_mode(byteOrder), m_buffer(outside ? outside : &m_own)
{
    if (!outside)
        LogGlobalError("CStream: constructed over a null array, using its own");
}

CStream::CStream(const CByteArray& bytes, int byteOrder) : m_mode(byteOrder), m_buffer(&m_own), m_own(bytes) {}

CStream::CStream(const CVariant& value, int byteOrder)
    : m_mode(byteOrder), m_buffer(&m_own), m_own(value.toByteArray())
{
}

CStream::CStream(const CStream& other) : m_mode(other.m_mode), m_buffer(&m_own), m_cr(other.m_cr), m_lf(other.m_lf)
{
    CLockScope lock(other.m_lock, other.m_threadOwned, "CStream");
    m_own = *other.m_buffer;
}

CStream::~CStream() = default;

CStream& CStream::operator=(const CStream& other)
{
    if (this == &other)
        return *this;
    CLockScope lock(m_lock, m_threadOwned, "operator=");
    CLockScope otherLock(other.m_lock, other.m_threadOwned, "operator=");
    m_position = other.m_position;
    *m_buffer = *other.m_buffer;
    return *this;
}

void CStream::SetStream(const CByteArray& bytes)
{
    CLockScope lock(m_lock, m_threadOwned, "SetStream");
    m_position = 0;
    ResetBits();
    *m_buffer = bytes;
}

CByteArray CStream::toByteArray() const
{
    CLockScope lock(m_lock, m_threadOwned, "toByteArray");
    return *m_buffer;
}

CString CStream::toString() const
{
    CLockScope lock(m_lock, m_threadOwned, "toString");
    return m_buffer->toString();
}

void CStream::Reserve(unsigned n)
{
    CLockScope lock(m_lock, m_threadOwned, "Reserve");
    if (m_buffer->capacity < n)
        m_buffer->Grow(n);
}

// ---- position and size ----------------------------------------------------

bool CStream::AtEnd() const
{
    CLockScope lock(m_lock, m_threadOwned, "AtEnd");
    return m_position >= m_buffer->count && m_readBits == 0;
}

unsigned CStream::Count() const
{
    CLockScope lock(m_lock, m_threadOwned, "Count");
    return Unread(*m_buffer, m_position);
}

unsigned CStream::BufferCount() const
{
    CLockScope lock(m_lock, m_threadOwned, "BufferCount");
    return m_buffer->count;
}

unsigned CStream::GetPosition() const
{
    CLockScope lock(m_lock, m_threadOwned, "GetPosition");
    return m_position;
}

bool CStream::Seek(unsigned n)
{
    CLockScope lock(m_lock, m_threadOwned, "Seek");
    if (n > m_buffer->count)
        return false;
    m_position = n;
    return true;
}

bool CStream::Skip(unsigned n)
{
    CLockScope lock(m_lock, m_threadOwned, "Seek");
    const std::uint64_t target = std::uint64_t(m_position) + n;
    if (target > m_buffer->count)
        return false;
    m_position = unsigned(target);
    return true;
}

void CStream::Clear()
{
    CLockScope lock(m_lock, m_threadOwned, "Clear");
    m_buffer->count = 0;
    m_position = 0;
    ResetBits();
}

void CStream::ClearIfEmpty()
{
    CLockScope lock(m_lock, m_threadOwned, "ClearIfEmpty");
    if (m_position >= m_buffer->count && m_readBits == 0)
    {
        m_buffer->count = 0;
        m_position = 0;
    }
}

void CStream::DropRead(unsigned atLeast)
{
    CLockScope lock(m_lock, m_threadOwned, "DropRead");
    CByteArray& b = *m_buffer;
    if (m_readBits != 0 || m_position < atLeast || m_position > b.count)
        return;
    const unsigned left = b.count - m_position;
    if (m_position < left)
        return;
    // An empty stream may have no storage at all.
    if (left)
        memmove(b.data, b.data + m_position, left);
    b.count = left;
    m_position = 0;
}

// ---- reading bytes --------------------------------------------------------

bool CStream::ReadByteLocked(unsigned char& out)
{
    CByteArray& b = *m_buffer;
    if (m_position < b.count)
    {
        out = b.data[m_position++];
        return true;
    }
    out = 0;
    if (m_readBits == 0)
        return false;
    // A bit decoder running past the last byte reads zero bits.
    if (!AppendZeros(b, 1))
        return false;
    m_position = b.count;
    return true;
}

unsigned char CStream::ReadByte()
{
    unsigned char out;
    CLockScope lock(m_lock, m_threadOwned, "ReadByte");
    ReadByteLocked(out);
    return out;
}

bool CStream::ReadByte(unsigned char& out)
{
    CLockScope lock(m_lock, m_threadOwned, "ReadByte");
    return ReadByteLocked(out);
}

CByteArray CStream::ReadBytes(unsigned n)
{
    CByteArray result;
    CLockScope lock(m_lock, m_threadOwned, "ReadBytes");
    const CByteArray& b = *m_buffer;
    const unsigned want = n ? n : b.count;
    const unsigned available = Unread(b, m_position);
    const unsigned take = want < available ? want : available;
    AppendTo(result, b.data + m_position, take);
    m_position += take;
    return result;
}

bool CStream::ReadBytes(void* dst, unsigned n)
{
    if (n == 0)
        return true;
    CLockScope lock(m_lock, m_threadOwned, "ReadBytes");
    if (Unread(*m_buffer, m_position) < n || !dst)
        return false;
    std::memcpy(dst, m_buffer->data + m_position, n);
    m_position += n;
    return true;
}

bool CStream::ReadBytes(CByteArray& out, unsigned n)
{
    CLockScope lock(m_lock, m_threadOwned, "ReadBytes");
    const CByteArray& b = *m_buffer;
    const unsigned available = Unread(b, m_position);
    const unsigned want = n ? n : available;
    const unsigned take = want < available ? want : available;
    if (&out == m_buffer)
    {
        // Reading a stream into its own buffer: copy out first.
        CByteArray part(b.data + m_position, take);
        m_position += take;
        out = part;
        return take == want;
    }
    out.count = 0;
    AppendTo(out, b.data + m_position, take);
    m_position += take;
    return take == want;
}

bool CStream::ReadAndClear(CByteArray& out, unsigned n)
{
    CLockScope lock(m_lock, m_threadOwned, "ReadAndClear");
    CByteArray& b = *m_buffer;
    const unsigned available = Unread(b, m_position);
    const unsigned want = n ? n : available;
    const unsigned take = want < available ? want : available;
    ResetBits();
    if (&out == m_buffer)
    {
        CByteArray part(b.data + m_position, take);
        b.count = 0;
        m_position = 0;
        out = part;
        return take == want;
    }
    out.count = 0;
    AppendTo(out, b.data + m_position, take);
    b.count = 0;
    m_position = 0;
    return take == want;
}

bool CStream::PeekByte(unsigned char& out) const
{
    CLockScope lock(m_lock, m_threadOwned, "PeekByte");
    if (Unread(*m_buffer, m_position) < 2)
        return false;
    out = m_buffer->data[m_position];
    return true;
}

bool CStream::PeekLastRead(unsigned char& out) const
{
    CLockScope lock(m_lock, m_threadOwned, "PeekLastRead");
    if (m_position == 0 || m_position > m_buffer->count)
        return false;
    out = m_buffer->data[m_position - 1];
    return true;
}

bool CStream::PeekLastWritten(unsigned char& out) const
{
    CLockScope lock(m_lock, m_threadOwned, "PeekLastWritten");
    if (m_buffer->count == 0)
        return false;
    out = m_buffer->data[m_buffer->count - 1];
    return true;
}

// ---- reading words --------------------------------------------------------

// Takes up to n bytes (whatever is there); the caller holds the lock.
unsigned CStream::ReadWordBytes(unsigned char* bytes, unsigned n)
{
    const unsigned available = Unread(*m_buffer, m_position);
    const unsigned take = n < available ? n : available;
    if (take)
        std::memcpy(bytes, m_buffer->data + m_position, take);
    m_position += take;
    return take;
}

unsigned long long CStream::Assemble(const unsigned char* bytes, unsigned n) const
{
    unsigned long long value = 0;
    if (m_mode == 1)
    {
        for (unsigned i = n; i > 0; --i)
            value = (value << 8) | bytes[i - 1];
    }
    else
    {
        for (unsigned i = 0; i < n; ++i)
            value = (value << 8) | bytes[i];
    }
    return value;
}

unsigned short CStream::ReadWord16()
{
    unsigned char bytes[2];
    CLockScope lock(m_lock, m_threadOwned, "ReadBytes");
    return (unsigned short)Assemble(bytes, ReadWordBytes(bytes, 2));
}

unsigned CStream::ReadWord24()
{
    unsigned char bytes[3];
    CLockScope lock(m_lock, m_threadOwned, "ReadBytes");
    return unsigned(Assemble(bytes, ReadWordBytes(bytes, 3)));
}

unsigned CStream::ReadWord32()
{
    unsigned value;
    return ReadWord32(value) ? value : 0;
}

unsigned long long CStream::ReadWord64()
{
    unsigned long long value;
    return ReadWord64(value) ? value : 0;
}

// A whole word of n bytes at the read position, assembled in the stream's byte order; false
// (nothing read) when fewer bytes are left. The caller holds the lock or owns the stream.
template <unsigned n> bool CStream::ReadWhole(unsigned long long& out)
{
    const CByteArray& b = *m_buffer;
    if (m_position >= b.count || b.count - m_position < n)
        return false;
    const unsigned char* p = b.data + m_position;
    unsigned long long value = 0;
    if (m_mode == 1)
    {
        for (unsigned i = n; i > 0; --i)
            value = (value << 8) | p[i - 1];
    }
    else
    {
        for (unsigned i = 0; i < n; ++i)
            value = (value << 8) | p[i];
    }
    m_position += n;
    out = value;
    return true;
}

bool CStream::ReadWord16(unsigned short& out)
{
    unsigned char bytes[2];
    out = 0;
    CLockScope lock(m_lock, m_threadOwned, "ReadWord16");
    unsigned long long value;
    if (ReadWhole<2>(value))
    {
        out = (unsigned short)value;
        return true;
    }
    // Whatever is left is consumed all the same.
    ReadWordBytes(bytes, 2);
    return false;
}

bool CStream::ReadWord32(unsigned& out)
{
    unsigned char bytes[4];
    out = 0;
    CLockScope lock(m_lock, m_threadOwned, "ReadWord32");
    unsigned long long value;
    if (ReadWhole<4>(value))
    {
        out = unsigned(value);
        return true;
    }
    ReadWordBytes(bytes, 4);
    return false;
}

bool CStream::ReadWord64(unsigned long long& out)
{
    unsigned char bytes[8];
    out = 0;
    CLockScope lock(m_lock, m_threadOwned, "ReadWord64");
    if (ReadWhole<8>(out))
        return true;
    out = 0;
    ReadWordBytes(bytes, 8);
    return false;
}

bool CStream::ReadWord16(short& out)
{
    unsigned short value;
    if (!ReadWord16(value))
        return false;
    out = short(value);
    return true;
}

bool CStream::ReadWord32(int& out)
{
    unsigned value;
    if (!ReadWord32(value))
        return false;
    out = int(value);
    return true;
}

bool CStream::ReadWord64(long long& out)
{
    unsigned long long value;
    if (!ReadWord64(value))
        return false;
    out = (long long)value;
    return true;
}

int CStream::ReadInt16()
{
    return short(ReadWord16());
}

int CStream::ReadInt32()
{
    return int(ReadWord32());
}

double CStream::ReadDouble()
{
    unsigned long long bits;
    if (!ReadWord64(bits))
        return 0.0;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// ---- writing --------------------------------------------------------------

// Appends n bytes; the caller holds the lock (or owns the stream alone).
// The bytes may lie inside the buffer itself.
bool CStream::AppendRaw(const unsigned char* bytes, unsigned n)
{
    if (n == 0)
        return true;
    CByteArray& b = *m_buffer;
    const auto at = reinterpret_cast<std::uintptr_t>(bytes);
    const auto begin = reinterpret_cast<std::uintptr_t>(b.data);
    if (b.data && at >= begin && at < begin + b.capacity)
    {
        const CByteArray copy(bytes, n);
        return AppendRaw(copy.data, n);
    }
    if (!MakeRoom(b, n))
        return false;
    std::memcpy(b.data + b.count, bytes, n);
    b.count += n;
    return true;
}

bool CStream::WriteByte(unsigned char value)
{
    CLockScope lock(m_lock, m_threadOwned, "WriteByte");
    return AppendRaw(&value, 1);
}

bool CStream::AppendByte(unsigned char value)
{
    return AppendRaw(&value, 1);
}

bool CStream::WriteBytes(const CByteArray& bytes, unsigned n)
{
    CLockScope lock(m_lock, m_threadOwned, "WriteBytes");
    const unsigned want = n ? n : bytes.count;
    const unsigned have = want < bytes.count ? want : bytes.count;
    if (!AppendRaw(bytes.data, have))
        return false;
    return AppendZeros(*m_buffer, want - have);
}

bool CStream::WriteBytes(const char* bytes, unsigned n)
{
    if (n == 0)
        return true;
    if (!bytes)
    {
        LogGlobalError("CStream::WriteBytes: null source");
        return false;
    }
    CLockScope lock(m_lock, m_threadOwned, "WriteBytes");
    return AppendRaw(reinterpret_cast<const unsigned char*>(bytes), n);
}

bool CStream::WriteBytes(const CStream& other)
{
    CLockScope lock(m_lock, m_threadOwned, "WriteBytes");
    CLockScope otherLock(other.m_lock, other.m_threadOwned, "WriteBytes");
    return AppendRaw(other.m_buffer->data, other.m_buffer->count);
}

// The bytes go straight into the buffer: a word is written at every step of every record.
bool CStream::WriteWord(unsigned long long value, unsigned n, const char* label)
{
    CLockScope lock(m_lock, m_threadOwned, label);
    CByteArray& b = *m_buffer;
    if (b.capacity - b.count < n && !MakeRoom(b, n))
        return false;
    unsigned char* const at = b.data + b.count;
    if (m_mode == 1)
    {
        for (unsigned i = 0; i < n; ++i)
            at[i] = (unsigned char)(value >> (8 * i));
    }
    else
    {
        for (unsigned i = 0; i < n; ++i)
            at[i] = (unsigned char)(value >> (8 * (n - 1 - i)));
    }
    b.count += n;
    return true;
}

bool CStream::WriteWord16(unsigned value)
{
    return WriteWord(value, 2, "WriteWord16");
}

bool CStream::WriteWord24(unsigned value)
{
    return WriteWord(value, 3, "WriteWord24");
}

bool CStream::WriteWord32(unsigned value)
{
    return WriteWord(value, 4, "WriteWord32");
}

bool CStream::WriteWord64(unsigned long long value)
{
    return WriteWord(value, 8, "WriteWord64");
}

// ---- bits -----------------------------------------------------------------

void CStream::ResetBits()
{
    m_writeBits = 0;
    m_readBits = 0;
    m_readBitBuffer = 0;
}

bool CStream::ReadBits(unsigned& out, unsigned char n)
{
    out = 0;
    if (n == 0)
        return true;
    if (n > 32)
    {
        LogGlobalError("CStream::ReadBits: more than 32 bits asked for");
        return false;
    }
    std::uint64_t value = m_mode == 1 || m_readBits ? m_readBitBuffer : 0;
    unsigned have = m_readBits;
    while (have < n)
    {
        unsigned char byte;
        if (!ReadByte(byte))
        {
            out = unsigned(value & LowBits(n));
            return false;
        }
        if (m_mode == 1)
            value |= std::uint64_t(byte) << have;
        else
            value = (value << 8) | byte;
        have += 8;
        // Counted as pending at once, so that further bytes of this call read
        // past the end of the data come back as zeros.
        m_readBits = (unsigned char)have;
    }
    const unsigned left = have - n;
    m_readBits = (unsigned char)left;
    if (m_mode == 1)
    {
        m_readBitBuffer = (unsigned char)(value >> n);
        out = unsigned(value & LowBits(n));
    }
    else
    {
        m_readBitBuffer = (unsigned char)(value & LowBits(left));
        out = unsigned((value >> left) & LowBits(n));
    }
    return true;
}

bool CStream::ReadBits8(unsigned char& out, unsigned char n)
{
    out = 0;
    if (n > 8)
        return false;
    unsigned value;
    const bool ok = ReadBits(value, n);
    out = (unsigned char)value;
    return ok;
}

unsigned CStream::ReadBitsValue(unsigned char n)
{
    unsigned value;
    return ReadBits(value, n) ? value : 0;
}

bool CStream::WriteBits(unsigned value, unsigned char n)
{
    if (n == 0)
        return true;
    if (n > 32)
    {
        LogGlobalError("CStream::WriteBits: more than 32 bits given");
        return false;
    }
    CByteArray& b = *m_buffer;
    const unsigned used = m_writeBits;
    unsigned partial = 0;
    if (used != 0 && b.count != 0)
        partial = b.data[--b.count];
    const std::uint64_t bits = value & LowBits(n);
    const unsigned total = n + used;
    const unsigned bytes = (total + 7) / 8;
    unsigned char out[5];
    if (m_mode == 1)
    {
        const std::uint64_t window = partial | (bits << used);
        for (unsigned i = 0; i < bytes; ++i)
            out[i] = (unsigned char)(window >> (8 * i));
    }
    else
    {
        std::uint64_t window = used ? (std::uint64_t(partial >> (8 - used)) << n) | bits : bits;
        window <<= 8 * bytes - total;
        for (unsigned i = 0; i < bytes; ++i)
            out[i] = (unsigned char)(window >> (8 * (bytes - 1 - i)));
    }
    m_writeBits = (unsigned char)(total % 8);
    return AppendRaw(out, bytes);
}

void CStream::ResetBitState()
{
    ResetBits();
}

void CStream::GetReadBitState(unsigned char& bits, unsigned char& count) const
{
    bits = m_readBitBuffer;
    count = m_readBits;
}

void CStream::SetReadBitState(unsigned char bits, unsigned char count)
{
    // The reader never holds more than one byte of bits.
    m_readBitBuffer = bits;
    m_readBits = count > 8 ? 8 : count;
}

void CStream::SetWriteBitState(unsigned char used, unsigned char lastByte)
{
    m_writeBits = used;
    if (m_buffer->count)
        m_buffer->data[m_buffer->count - 1] = lastByte;
}

void CStream::BufferCount(unsigned& count, unsigned char& used, unsigned char& lastByte) const
{
    {
        CLockScope lock(m_lock, m_threadOwned, "BufferCount");
        count = m_buffer->count;
        lastByte = count ? m_buffer->data[count - 1] : 0;
    }
    used = m_writeBits;
}

bool CStream::RestoreWriteState(unsigned count, unsigned char used, unsigned char lastByte)
{
    CByteArray& b = *m_buffer;
    if (count <= b.count)
        b.count = count;
    else if (!AppendZeros(b, count - b.count))
        return false;
    m_writeBits = used;
    if (b.count)
        b.data[b.count - 1] = lastByte;
    return true;
}

// ---- text and lines -------------------------------------------------------

bool CStream::Write(const CString& text)
{
    return WriteBytes(text.toByteArray(0));
}

bool CStream::WriteLine(const CString& text)
{
    CByteArray line = text.toByteArray(0);
    if (m_cr)
        line.Append(13, 1);
    if (m_lf)
        line.Append(10, 1);
    return WriteBytes(line);
}

void CStream::SetLineEnd(bool cr, bool lf)
{
    m_cr = cr;
    m_lf = lf;
}

bool CStream::ReadLine(CByteArray& line, bool)
{
    CByteArray found;
    bool ok = false;
    {
        CLockScope lock(m_lock, m_threadOwned, "ReadLine");
        const CByteArray& b = *m_buffer;
        const unsigned start = m_position;
        unsigned p = start;
        while (p < b.count && !IsLineEnd(b.data[p]))
            ++p;
        AppendTo(found, b.data + start, p - start);
        if (p < b.count)
        {
            const unsigned char end = b.data[p++];
            // The other half of a CR LF or LF CR pair, but only when a byte
            // follows it.
            if (b.count - p >= 2 && IsLineEnd(b.data[p]) && b.data[p] != end)
                ++p;
            ok = true;
        }
        else
        {
            ok = found.count > 0;
        }
        m_position = p;
    }
    line = found;
    return ok;
}

bool CStream::ReadLine(CString& text, bool)
{
    CByteArray line;
    if (!ReadLine(line))
        return false;
    line.toString(text);
    return true;
}

CString CStream::ReadLine(bool)
{
    CByteArray line;
    if (!ReadLine(line))
        return CString();
    return line.toString();
}

bool CStream::ReadLineBackwards(CString& text)
{
    CByteArray found;
    {
        CLockScope lock(m_lock, m_threadOwned, "ReadLineBackwards");
        const CByteArray& b = *m_buffer;
        unsigned p = m_position;
        if (p == 0 || p > b.count)
            return false;
        if (IsLineEnd(b.data[p - 1]))
        {
            const unsigned char end = b.data[--p];
            if (p > 0 && IsLineEnd(b.data[p - 1]) && b.data[p - 1] != end)
                --p;
        }
        const unsigned stop = p;
        while (p > 0 && !IsLineEnd(b.data[p - 1]))
            --p;
        AppendTo(found, b.data + p, stop - p);
        m_position = p;
    }
    text = CString(found);
    return true;
}

// ---- lengths --------------------------------------------------------------

bool CStream::WriteLength(unsigned long long n)
{
    unsigned char bytes[9];
    unsigned size = 0;
    if (n < 128)
    {
        bytes[size++] = (unsigned char)n;
    }
    else
    {
        unsigned k = 0;
        for (unsigned long long rest = n; rest; rest >>= 8)
            ++k;
        bytes[size++] = (unsigned char)(0x80 + k);
        for (unsigned i = k; i > 0; --i)
            bytes[size++] = (unsigned char)(n >> (8 * (i - 1)));
    }
    CLockScope lock(m_lock, m_threadOwned, "WriteBytes");
    return AppendRaw(bytes, size);
}

namespace
{
// Parses the length at the stream's read position; leading zero bytes are
// allowed, values of 2^31 and more are not.
LengthStatus ParseLength(CStream& in, unsigned long long& length)
{
    length = 0;
    unsigned char first;
    if (!in.ReadByte(first))
        return LengthStatus::truncated;
    if (first < 0x80)
    {
        length = first;
        return LengthStatus::ok;
    }
    const unsigned k = first & 0x7F;
    if (k == 0)
        return LengthStatus::ok;
    const CByteArray bytes = in.ReadBytes(k);
    if (bytes.count < k)
        return LengthStatus::truncated;
    unsigned long long value = 0;
    for (unsigned i = 0; i < k; ++i)
    {
        value = (value << 8) | bytes.data[i];
        if (value > 0x7FFFFFFF)
            return LengthStatus::outOfRange;
    }
    length = value;
    return LengthStatus::ok;
}
} // namespace

long long CStream::ReadLength()
{
    unsigned long long length;
    CLockScope lock(m_lock, m_threadOwned, "ReadLength");
    const LengthStatus status = ParseLength(*this, length);
    if (status == LengthStatus::outOfRange)
    {
        LogGlobalError("ReadLength: length of 2^31 or more refused");
        return 0;
    }
    return status == LengthStatus::ok ? (long long)length : 0;
}

bool CStream::ReadLength(unsigned long long& length, unsigned long long limit)
{
    CLockScope lock(m_lock, m_threadOwned, "ReadLength");
    if (ParseLength(*this, length) != LengthStatus::ok || length > limit)
    {
        length = 0;
        return false;
    }
    return true;
}

// ---- counted arrays -------------------------------------------------------

namespace
{
bool RefuseCount(unsigned count, unsigned max)
{
    if (count <= max)
        return false;
    char line[64];
    std::snprintf(line, sizeof line, "ReadArray: Buffer too long; %u>%u", count, max);
    LogGlobalError(line);
    return true;
}

// The 16-bit counts hold at most 65535 elements; more would corrupt the record.
unsigned Clamp16(unsigned count)
{
    if (count <= 0xFFFF)
        return count;
    LogGlobalError("WriteArray: more than 65535 elements, the rest is not written");
    return 0xFFFF;
}
} // namespace

bool CStream::WriteArray(const CByteArray& bytes)
{
    CLockScope lock(m_lock, m_threadOwned, "WriteArray");
    return WriteWord32(bytes.count) && WriteBytes(bytes);
}

bool CStream::WriteArray(const CArray<unsigned long long>& values)
{
    if (values.count > (UINT32_MAX - 4) / 8)
    {
        LogGlobalError("WriteArray: array too large for one buffer");
        return false;
    }
    CByteArray form;
    form.Grow(4 + 8 * values.count);
    CStream out(&form, m_mode);
    out.WriteWord32(values.count);
    for (unsigned i = 0; i < values.count; ++i)
        out.WriteWord64(values.data[i]);
    return WriteBytes(form);
}

bool CStream::WriteArray(const CArray<unsigned>& values)
{
    const unsigned n = Clamp16(values.count);
    CByteArray form;
    form.Grow(2 + 4 * n);
    CStream out(&form, m_mode);
    out.WriteWord16(n);
    for (unsigned i = 0; i < n; ++i)
        out.WriteWord32(values.data[i]);
    return WriteBytes(form) && n == values.count;
}

bool CStream::WriteArray(const CArray<CArray<unsigned long long> >& arrays)
{
    const unsigned n = Clamp16(arrays.count);
    CLockScope lock(m_lock, m_threadOwned, "WriteArray");
    bool ok = WriteWord16(n);
    for (unsigned i = 0; i < n; ++i)
        ok = WriteArray(arrays.data[i]) && ok;
    return ok && n == arrays.count;
}

bool CStream::ReadArray(CByteArray& bytes, unsigned max)
{
    bytes.count = 0;
    unsigned n;
    if (!ReadWord32(n))
        return true;
    if (RefuseCount(n, max))
        return false;
    if (n == 0)
        return true;
    return ReadBytes(bytes, n);
}

bool CStream::ReadArray(CArray<unsigned long long>& values, unsigned max)
{
    values.count = 0;
    unsigned n;
    if (!ReadWord32(n))
        return true;
    if (RefuseCount(n, max))
        return false;
    if (n == 0)
        return true;
    // Compares bytes with elements: cheap, and bounds what is allocated.
    const unsigned available = Count();
    if (available < n)
        return false;
    const unsigned fit = available / 8;
    values.Grow(n < fit ? n : fit);
    for (unsigned i = 0; i < n; ++i)
    {
        unsigned long long value;
        if (!ReadWord64(value))
            return false;
        values.Append(value, 1);
    }
    return true;
}

bool CStream::ReadArray(CArray<unsigned>& values, unsigned max)
{
    values.count = 0;
    const unsigned n = ReadWord16();
    if (RefuseCount(n, max))
        return false;
    for (unsigned i = 0; i < n; ++i)
    {
        unsigned value;
        if (!ReadWord32(value))
            return false;
        values.Append(value, 1);
    }
    return true;
}

bool CStream::ReadArray(CArray<CArray<unsigned long long> >& arrays, unsigned max)
{
    arrays.count = 0;
    const unsigned n = ReadWord16();
    if (RefuseCount(n, max))
        return false;
    for (unsigned i = 0; i < n; ++i)
    {
        // An inner array whose count is missing would read as an empty array and pass: the
        // outer count promised it, so the record is cut short.
        if (Count() < 4)
            return false;
        CArray<unsigned long long> inner;
        const bool ok = ReadArray(inner, 0xFFFF);
        arrays.Append(inner, 1);
        if (!ok)
            return false;
    }
    return true;
}

bool CStream::WriteArray(const CStringArray& strings)
{
    // One lock for the whole list, as for the nested arrays.
    CLockScope lock(m_lock, m_threadOwned, "WriteArray");
    return strings.WriteTo(*this);
}

bool CStream::ReadArray(CStringArray& strings)
{
    return strings.ReadFrom(*this);
}
