#include "common/base/CString.h"

#include "common/base/CByteArray.h"
#include "common/base/CStream.h"
#include "common/base/CVariant.h"

#include <cstdlib>
#include <cstring>

namespace
{
// The array's growth: (n + 1) * 1.2 slots, truncated.
unsigned int CapacityFor(unsigned int n)
{
    const unsigned long long slots = static_cast<unsigned long long>(static_cast<double>(n + 1ull) * 1.2);
    if (n == 0xFFFFFFFFu || slots > 0xFFFFFFFFull)
    {
        LogGlobalError("FATAL MEMORY ALLOCATION ERROR!");
        std::abort();
    }
    return static_cast<unsigned int>(slots);
}

unsigned int Sum(unsigned int a, unsigned int b)
{
    const unsigned long long s = static_cast<unsigned long long>(a) + b;
    if (s > 0xFFFFFFFFull)
    {
        LogGlobalError("FATAL MEMORY ALLOCATION ERROR!");
        std::abort();
    }
    return static_cast<unsigned int>(s);
}

bool AllLatin1(const CChar* codes, unsigned int n)
{
    unsigned int any = 0;
    for (unsigned int i = 0; i < n; i++)
        any |= codes[i].Value();
    return any <= 0xFF;
}
} // namespace

// Storage access in one place: the inline bytes or the heap buffer.
CChar* CString::Heap(unsigned int n)
{
    if (!IsLocal())
    {
        if (m_count >= n)
            return m_heap;
        if (n < m_capacity)
        {
            for (unsigned int k = m_count; k < n; k++)
                m_heap[k] = CChar();
            return m_heap;
        }
    }
    const unsigned int capacity = CapacityFor(n > m_count ? n : m_count);
    CChar* const storage = new CChar[capacity];
    if (IsLocal())
    {
        for (unsigned int k = 0; k < m_count; k++)
            storage[k] = CChar(static_cast<unsigned int>(m_local[k]));
    }
    else
    {
        std::memcpy(storage, m_heap, m_count * sizeof(CChar));
        delete[] m_heap;
    }
    m_heap = storage;
    m_capacity = capacity;
    return storage;
}

CChar* CString::Resize(unsigned int n)
{
    CChar* const out = Heap(n);
    m_count = n;
    return out;
}

void CString::SetCodes(const CChar* codes, unsigned int n)
{
    if (IsLocal() && n <= kLocal && AllLatin1(codes, n))
    {
        for (unsigned int i = 0; i < n; i++)
            m_local[i] = static_cast<unsigned char>(codes[i].Value());
        m_count = n;
        return;
    }
    CChar* const out = Resize(n);
    if (n)
        std::memcpy(out, codes, n * sizeof(CChar));
}

void CString::AppendCodes(const CChar* codes, unsigned int n)
{
    if (n == 0)
        return;
    const unsigned int base = m_count;
    const unsigned int total = Sum(base, n);
    if (IsLocal() && total <= kLocal && AllLatin1(codes, n))
    {
        for (unsigned int i = 0; i < n; i++)
            m_local[base + i] = static_cast<unsigned char>(codes[i].Value());
        m_count = total;
        return;
    }
    CChar* const out = Resize(total);
    std::memcpy(out + base, codes, n * sizeof(CChar));
}

void CString::CopyHeap(const CString& other)
{
    // A fresh string: a short Latin-1 text goes inline, a long one gets the array's copy
    // (capacity by the growth rule, null past the text).
    const unsigned int n = other.m_count;
    if (n <= kLocal && AllLatin1(other.m_heap, n))
    {
        for (unsigned int i = 0; i < n; i++)
            m_local[i] = static_cast<unsigned char>(other.m_heap[i].Value());
        return;
    }
    const unsigned int capacity = CapacityFor(n);
    CChar* const storage = new CChar[capacity];
    std::memcpy(storage, other.m_heap, n * sizeof(CChar));
    m_heap = storage;
    m_capacity = capacity;
}

void CString::AssignSlow(const CString& other)
{
    if (&other == this)
        return;
    const unsigned int n = other.m_count;
    if (other.IsLocal())
    {
        // This string has a heap buffer, and keeps it.
        CChar* const out = Heap(n);
        for (unsigned int i = 0; i < n; i++)
            out[i] = CChar(static_cast<unsigned int>(other.m_local[i]));
        m_count = n;
        return;
    }
    if (IsLocal())
    {
        SetCodes(other.m_heap, n);
        return;
    }
    if (n >= m_capacity)
    {
        // The old text is overwritten anyway: a new buffer without copying it first.
        const unsigned int capacity = CapacityFor(n);
        CChar* const storage = new CChar[capacity];
        delete[] m_heap;
        m_heap = storage;
        m_capacity = capacity;
    }
    std::memcpy(m_heap, other.m_heap, n * sizeof(CChar));
    m_count = n;
}

CString CString::Range(unsigned int from, unsigned int to) const
{
    CString s;
    if (to > from)
    {
        if (IsLocal())
        {
            std::memcpy(s.m_local, m_local + from, to - from);
            s.m_count = to - from;
        }
        else
            s.SetCodes(m_heap + from, to - from);
    }
    return s;
}

CString::CString(const char* utf8)
{
    if (utf8)
        AppendUtf8(reinterpret_cast<const unsigned char*>(utf8),
                   static_cast<unsigned int>(std::strlen(utf8)));
}

CString::CString(const CByteArray& utf8)
{
    const unsigned int n = utf8.count;
    if (n == 0)
        return;
    const unsigned char* pos = utf8.data;
    const unsigned char* end = pos + n;
    CChar c;
    if (n <= 2 * kLocal)
    {
        // At most as many code points as bytes: decoded on the stack, then kept in either form.
        CChar codes[2 * kLocal];
        unsigned int length = 0;
        while (c.ReadUtf8(pos, end) && !c.IsNull())
            codes[length++] = c;
        SetCodes(codes, length);
        return;
    }
    CChar* out = Heap(n);
    unsigned int length = 0;
    while (c.ReadUtf8(pos, end) && !c.IsNull())
        out[length++] = c;
    SetSize(length);
}

CString::CString(const CChar& c)
{
    if (!c.IsNull())
        *this += c;
}

CString::CString(const CVariant& value) : CString(value.toString()) {}

CString CString::fromLatin1(const unsigned char* text)
{
    CString s;
    if (text)
    {
        const unsigned int n = static_cast<unsigned int>(std::strlen(reinterpret_cast<const char*>(text)));
        if (n <= kLocal)
        {
            std::memcpy(s.m_local, text, n);
            s.m_count = n;
            return s;
        }
        CChar* out = s.Resize(n);
        for (unsigned int i = 0; i < n; i++)
            out[i] = CChar(static_cast<unsigned int>(text[i]));
    }
    return s;
}

CString CString::fromUtf16(const unsigned short* text)
{
    CString s;
    if (text)
    {
        unsigned int n = 0;
        while (text[n])
            n++;
        if (n <= kLocal)
        {
            CChar codes[kLocal];
            for (unsigned int i = 0; i < n; i++)
                codes[i] = CChar(static_cast<unsigned int>(text[i]));
            s.SetCodes(codes, n);
            return s;
        }
        CChar* out = s.Resize(n);
        for (unsigned int i = 0; i < n; i++)
            out[i] = CChar(static_cast<unsigned int>(text[i]));
    }
    return s;
}

void CString::AppendUtf8(const unsigned char* bytes, unsigned int n)
{
    if (n == 0)
        return;
    const unsigned char* pos = bytes;
    const unsigned char* end = bytes + n;
    const unsigned int base = Size();
    if (IsLocal() && n <= 2 * kLocal)
    {
        // At most as many code points as bytes: decoded on the stack, then kept in either form.
        CChar codes[2 * kLocal];
        unsigned int length = 0;
        while (pos < end)
        {
            while (pos < end && *pos < 0x80)
                codes[length++] = CChar(static_cast<unsigned int>(*pos++));
            CChar c;
            if (c.ReadUtf8(pos, end))
                codes[length++] = c;
        }
        AppendCodes(codes, length);
        return;
    }
    Heap(Sum(base, n));
    CChar* out = m_heap + base;
    CChar* const first = out;
    while (pos < end)
    {
        // Runs of ASCII need no decoding.
        while (pos < end && *pos < 0x80)
            *out++ = CChar(static_cast<unsigned int>(*pos++));
        CChar c;
        if (c.ReadUtf8(pos, end))
            *out++ = c;
    }
    SetSize(base + static_cast<unsigned int>(out - first));
}

void CString::Reserve(int n)
{
    if (n > 0 && (!IsLocal() || static_cast<unsigned int>(n) > kLocal))
        Heap(static_cast<unsigned int>(n));
}

CChar& CString::operator[](int index)
{
    if (index < 0)
    {
        // No slot before the text: hand out a scratch character so that a
        // caller's bad index neither crashes nor changes the string.
        LogGlobalError("CString::operator[] called with a negative index");
        thread_local CChar scratch;
        scratch.Clear();
        return scratch;
    }
    // The caller may store any code point: the text moves to the heap form. Past the end, as an
    // array's ElementAt, the slots up to the index (and the one after it) become null code points.
    const unsigned int i = static_cast<unsigned int>(index);
    if (i >= m_count)
    {
        Heap(Sum(i, 2));
        m_count = i + 1;
    }
    else if (IsLocal())
        Heap(m_count);
    return m_heap[i];
}

bool CString::IsPrintable() const
{
    if (IsLocal())
    {
        for (unsigned int i = 0; i < m_count; i++)
            if (m_local[i] < 0x20)
                return false;
        return true;
    }
    for (unsigned int i = 0; i < m_count; i++)
        if (m_heap[i].Value() < 0x20)
            return false;
    return true;
}

CString& CString::AppendSlow(const CString& text)
{
    const unsigned int n = text.Size();
    if (n == 0)
        return *this;
    if (&text == this)
    {
        const CString copy(text);
        return *this += copy;
    }
    if (text.IsLocal())
    {
        const unsigned int base = m_count;
        if (IsLocal() && base + n <= kLocal)
        {
            std::memcpy(m_local + base, text.m_local, n);
            m_count = base + n;
            return *this;
        }
        CChar* out = Resize(Sum(base, n)) + base;
        for (unsigned int i = 0; i < n; i++)
            out[i] = CChar(static_cast<unsigned int>(text.m_local[i]));
        return *this;
    }
    AppendCodes(text.m_heap, n);
    return *this;
}

CString& CString::AppendSlow(CChar c)
{
    // As the array's append: a full buffer grows, a buffer with a free slot stays.
    if (IsLocal() || m_capacity < Sum(m_count, 1))
        Heap(Sum(m_count, 1));
    m_heap[m_count++] = c;
    return *this;
}

CString& CString::AppendSeparator(const CString& text)
{
    if (IsNotEmpty())
        *this += text;
    return *this;
}

CString& CString::operator+=(unsigned int code)
{
    return *this += CChar(code);
}

CString& CString::operator+=(unsigned char byte)
{
    return *this += CChar(static_cast<unsigned int>(byte));
}

CString operator+(const CString& left, const CString& right)
{
    CString s;
    s.Reserve(left.Length() + right.Length());
    s += left;
    s += right;
    return s;
}

CString operator+(const char* left, const CString& right)
{
    CString s(left);
    s += right;
    return s;
}

bool CString::EqualSlow(const CString& other) const
{
    // The lengths are equal.
    const unsigned int n = m_count;
    if (!IsLocal() && !other.IsLocal())
        return n == 0 || std::memcmp(m_heap, other.m_heap, n * sizeof(CChar)) == 0;
    const CString& local = IsLocal() ? *this : other;
    const CString& heap = IsLocal() ? other : *this;
    if (local.IsLocal() && heap.IsLocal())
        return std::memcmp(m_local, other.m_local, n) == 0;
    for (unsigned int i = 0; i < n; i++)
        if (heap.m_heap[i].Value() != local.m_local[i])
            return false;
    return true;
}

int CString::CompareNoCaseFrom(const CString& other, unsigned int from) const
{
    const unsigned int n = Size();
    const unsigned int m = other.Size();
    const unsigned int common = n < m ? n : m;
    if (IsLocal() && other.IsLocal())
    {
        for (unsigned int i = from; i < common; i++)
        {
            const unsigned char x = LowerByte(m_local[i]);
            const unsigned char y = LowerByte(other.m_local[i]);
            if (x != y)
                return x < y ? -1 : 1;
        }
        return n < m ? -1 : n > m ? 1 : 0;
    }
    const CReader ra(*this);
    const CReader rb(other);
    const CChar* a = ra.chars;
    const CChar* b = rb.chars;
    unsigned int i = from;
    // Skip the exactly equal run two code points at a time; from its end on, compare lowered.
    while (i + 2 <= common)
    {
        unsigned long long x;
        unsigned long long y;
        std::memcpy(&x, a + i, sizeof x);
        std::memcpy(&y, b + i, sizeof y);
        if (x != y)
            break;
        i += 2;
    }
    for (; i < common; i++)
    {
        const unsigned int x = a[i].ToLower().Value();
        const unsigned int y = b[i].ToLower().Value();
        if (x != y)
            return x < y ? -1 : 1;
    }
    return n < m ? -1 : n > m ? 1 : 0;
}

int CString::Find(const CString& text, int start) const
{
    if (start < 0)
        start = 0;
    const unsigned long long n = Size();
    const unsigned long long m = text.Size();
    if (static_cast<unsigned long long>(start) + m > n)
        return -1;
    if (IsLocal() && text.IsLocal())
    {
        for (unsigned long long i = static_cast<unsigned long long>(start); i + m <= n; i++)
            if (std::memcmp(m_local + i, text.m_local, m) == 0)
                return static_cast<int>(i);
        return -1;
    }
    const CReader rh(*this);
    const CReader rn(text);
    const CChar* hay = rh.chars;
    const CChar* needle = rn.chars;
    for (unsigned long long i = static_cast<unsigned long long>(start); i + m <= n; i++)
    {
        unsigned long long k = 0;
        while (k < m && hay[i + k] == needle[k])
            k++;
        if (k == m)
            return static_cast<int>(i);
    }
    return -1;
}

int CString::Find(const char* text) const
{
    // An ASCII text is compared with the code points as it stands, without decoding it first.
    const unsigned char* needle = reinterpret_cast<const unsigned char*>(text ? text : "");
    unsigned long long m = 0;
    for (; needle[m]; m++)
        if (needle[m] >= 0x80)
            return Find(CString(text), 0);
    const unsigned long long n = Size();
    if (m > n)
        return -1;
    if (IsLocal())
    {
        for (unsigned long long i = 0; i + m <= n; i++)
            if (std::memcmp(m_local + i, needle, m) == 0)
                return static_cast<int>(i);
        return -1;
    }
    const CChar* hay = m_heap;
    for (unsigned long long i = 0; i + m <= n; i++)
    {
        unsigned long long k = 0;
        while (k < m && hay[i + k].Value() == needle[k])
            k++;
        if (k == m)
            return static_cast<int>(i);
    }
    return -1;
}

int CString::Find(const CChar& c) const
{
    const unsigned int code = c.Value();
    if (IsLocal())
    {
        if (code > 0xFF)
            return -1;
        const void* at = std::memchr(m_local, static_cast<int>(code), m_count);
        return at ? static_cast<int>(static_cast<const unsigned char*>(at) - m_local) : -1;
    }
    const CChar* p = m_heap;
    for (unsigned int i = 0, n = Size(); i < n; i++)
        if (p[i].Value() == code)
            return static_cast<int>(i);
    return -1;
}

int CString::Find(char c) const
{
    return Find(CChar(static_cast<unsigned int>(static_cast<unsigned char>(c))));
}

CString CString::After(const CString& separator) const
{
    const int at = Find(separator, 0);
    if (at < 0)
        return CString();
    return Mid(at + separator.Length());
}

CString CString::Left(int n, char stopAt) const
{
    if (n < 0)
        return CString();
    unsigned int take = static_cast<unsigned int>(n) < Size() ? static_cast<unsigned int>(n) : Size();
    if (stopAt != 0)
    {
        const unsigned int stop = static_cast<unsigned char>(stopAt);
        for (unsigned int i = take; i-- > 0;)
            if (GetAt(static_cast<int>(i)).Value() == stop)
            {
                take = i;
                break;
            }
    }
    return Range(0, take);
}

CString CString::Right(int n) const
{
    if (n < 0 || static_cast<unsigned int>(n) >= Size())
        return *this;
    return Mid(Length() - n);
}

CString CString::Mid(int start) const
{
    if (start < 0)
        return *this;
    return Range(static_cast<unsigned int>(start), Size());
}

CString CString::Mid(int start, int count) const
{
    if (start < 0 || static_cast<unsigned int>(start) >= Size())
        return CString();
    unsigned int end = Size();
    if (count >= 0 && static_cast<unsigned int>(count) < end - static_cast<unsigned int>(start))
        end = static_cast<unsigned int>(start) + static_cast<unsigned int>(count);
    CString s;
    unsigned int length = 0;
    if (IsLocal())
    {
        for (unsigned int i = static_cast<unsigned int>(start); i < end; i++)
            if (m_local[i] != 0)
                s.m_local[length++] = m_local[i];
        s.m_count = length;
        return s;
    }
    const unsigned int span = end - static_cast<unsigned int>(start);
    if (span <= kLocal)
    {
        CChar codes[kLocal];
        for (unsigned int i = static_cast<unsigned int>(start); i < end; i++)
            if (!m_heap[i].IsNull())
                codes[length++] = m_heap[i];
        s.SetCodes(codes, length);
        return s;
    }
    CChar* out = s.Resize(span);
    for (unsigned int i = static_cast<unsigned int>(start); i < end; i++)
        if (!m_heap[i].IsNull())
            out[length++] = m_heap[i];
    s.SetSize(length);
    return s;
}

CString CString::Insert(int index, const CString& text) const
{
    if (index < 0)
        return *this;
    CString s = Left(index);
    s += text;
    s += Mid(index);
    return s;
}

CString CString::Remove(int index, int count) const
{
    if (index < 0 || count <= 0)
        return *this;
    CString s = Left(index);
    const long long from = static_cast<long long>(index) + count;
    if (from < Length())
        s += Mid(static_cast<int>(from));
    return s;
}

CString CString::Elide(int length, const CString& suffix) const
{
    CString s = Left(length);
    if (length < 0 || static_cast<unsigned int>(length) < Size())
        s += suffix;
    return s;
}

CString CString::Reverse() const
{
    const unsigned int n = Size();
    CString s;
    if (IsLocal())
    {
        for (unsigned int i = 0; i < n; i++)
            s.m_local[i] = m_local[n - 1 - i];
        s.m_count = n;
        return s;
    }
    CChar* out = s.Resize(n);
    for (unsigned int i = 0; i < n; i++)
        out[i] = m_heap[n - 1 - i];
    return s;
}

CString CString::toLower() const
{
    CString s;
    toLower(s);
    return s;
}

CString CString::Folded() const
{
    const unsigned int n = Size();
    CString s;
    for (unsigned int i = 0; i < n; i++)
        s += GetAt(static_cast<int>(i)).Folded();
    return s;
}

CString CString::toUpper() const
{
    CString s;
    toUpper(s);
    return s;
}

void CString::toLower(CString& out) const
{
    if (&out == this)
    {
        out = toLower();
        return;
    }
    const unsigned int n = Size();
    if (IsLocal() && out.IsLocal())
    {
        for (unsigned int i = 0; i < n; i++)
            out.m_local[i] = LowerByte(m_local[i]);
        out.m_count = n;
        return;
    }
    const CReader in(*this);
    if (n <= kLocal && out.IsLocal())
    {
        CChar codes[kLocal];
        for (unsigned int i = 0; i < n; i++)
            codes[i] = in.chars[i].ToLower();
        out.SetCodes(codes, n);
        return;
    }
    CChar* p = out.Resize(n);
    for (unsigned int i = 0; i < n; i++)
        p[i] = in.chars[i].ToLower();
}

int CString::toUpper(CString& out) const
{
    if (&out == this)
    {
        out = toUpper();
        return out.Length();
    }
    const unsigned int n = Size();
    if (IsLocal() && out.IsLocal())
    {
        for (unsigned int i = 0; i < n; i++)
        {
            const unsigned char b = m_local[i];
            out.m_local[i] = ((b >= 'a' && b <= 'z') || b >= 224) ? static_cast<unsigned char>(b & ~0x20u) : b;
        }
        out.m_count = n;
        return out.Length();
    }
    const CReader in(*this);
    if (n <= kLocal && out.IsLocal())
    {
        CChar codes[kLocal];
        for (unsigned int i = 0; i < n; i++)
            codes[i] = in.chars[i].ToUpper();
        out.SetCodes(codes, n);
        return out.Length();
    }
    CChar* p = out.Resize(n);
    for (unsigned int i = 0; i < n; i++)
        p[i] = in.chars[i].ToUpper();
    return out.Length();
}

CString CString::Trim() const
{
    unsigned int first = 0;
    unsigned int last = Size();
    while (first < last && GetAt(static_cast<int>(first)).Value() <= 0x20)
        first++;
    while (last > first && GetAt(static_cast<int>(last - 1)).Value() <= 0x20)
        last--;
    return Range(first, last);
}

CByteArray CString::toByteArray(int encoding) const
{
    CByteArray bytes;
    const unsigned int n = Size();
    if (n == 0 || encoding < 0 || encoding > 2)
        return bytes;
    if (IsLocal())
    {
        // Latin-1 bytes: one UTF-8 byte below 0x80, two from there.
        bytes.Grow(encoding == 0 ? 2 * n : n);
        unsigned char* out = bytes.data;
        for (unsigned int i = 0; i < n; i++)
        {
            const unsigned char b = m_local[i];
            if (encoding == 0)
            {
                if (b < 0x80)
                    *out++ = b;
                else
                {
                    *out++ = static_cast<unsigned char>(0xC0 | (b >> 6));
                    *out++ = static_cast<unsigned char>(0x80 | (b & 0x3F));
                }
            }
            else if (encoding == 1 || (b >= 0x20 && b != '?'))
                *out++ = b;
        }
        bytes.count = static_cast<unsigned int>(out - bytes.data);
        return bytes;
    }
    const CChar* in = m_heap;
    if (encoding == 0)
    {
        unsigned int total = 0;
        for (unsigned int i = 0; i < n; i++)
            total += static_cast<unsigned int>(in[i].Utf8Length());
        bytes.Grow(total);
        unsigned char* out = bytes.data;
        for (unsigned int i = 0; i < n; i++)
            out += in[i].WriteUtf8(out);
        bytes.count = total;
        return bytes;
    }
    bytes.Grow(n);
    unsigned char* out = bytes.data;
    unsigned int length = 0;
    for (unsigned int i = 0; i < n; i++)
    {
        const unsigned char b = in[i].ToLatin1();
        if (encoding == 1 || (b >= 0x20 && b != '?'))
            out[length++] = b;
    }
    bytes.count = length;
    return bytes;
}

void CString::AppendUtf8To(CByteArray& out, bool dropControls, bool keepTab) const
{
    const unsigned int n = Size();
    if (IsLocal())
    {
        unsigned int total = n;
        for (unsigned int i = 0; i < n; i++)
            total += m_local[i] >> 7;
        if (total == 0)
            return;
        if (out.capacity - out.count < total)
            out.Grow(out.count + total);
        unsigned char* to = out.data + out.count;
        for (unsigned int i = 0; i < n; i++)
        {
            const unsigned char b = m_local[i];
            if (dropControls && b < 0x20 && !(keepTab && b == '\t'))
                continue;
            if (b < 0x80)
                *to++ = b;
            else
            {
                *to++ = static_cast<unsigned char>(0xC0 | (b >> 6));
                *to++ = static_cast<unsigned char>(0x80 | (b & 0x3F));
            }
        }
        out.count = static_cast<unsigned int>(to - out.data);
        return;
    }
    const CChar* in = m_heap;
    unsigned int total = 0;
    for (unsigned int i = 0; i < n; i++)
        total += static_cast<unsigned int>(in[i].Utf8Length());
    if (total == 0)
        return;
    if (out.capacity - out.count < total)
        out.Grow(out.count + total);
    unsigned char* to = out.data + out.count;
    for (unsigned int i = 0; i < n; i++)
    {
        const unsigned int code = in[i].Value();
        if (dropControls && code < 0x20 && !(keepTab && code == '\t'))
            continue;
        to += in[i].WriteUtf8(to);
    }
    out.count = static_cast<unsigned int>(to - out.data);
}

const char* CString::c_str(int encoding) const
{
    delete[] m_text;
    m_text = nullptr;
    if (IsLocal() && encoding == 0)
    {
        // Straight from the inline bytes, without the temporary array.
        const unsigned int n = m_count;
        unsigned int total = n;
        for (unsigned int i = 0; i < n; i++)
            total += m_local[i] >> 7;
        m_text = new char[total + 1];
        unsigned char* out = reinterpret_cast<unsigned char*>(m_text);
        for (unsigned int i = 0; i < n; i++)
        {
            const unsigned char b = m_local[i];
            if (b < 0x80)
                *out++ = b;
            else
            {
                *out++ = static_cast<unsigned char>(0xC0 | (b >> 6));
                *out++ = static_cast<unsigned char>(0x80 | (b & 0x3F));
            }
        }
        *out = 0;
        return m_text;
    }
    const CByteArray bytes = toByteArray(encoding);
    const unsigned int n = bytes.count;
    m_text = new char[n + 1];
    if (n > 0)
        std::memcpy(m_text, bytes.data, n);
    m_text[n] = 0;
    return m_text;
}

CString CString::DecodeUtf8() const
{
    const unsigned int n = Size();
    CByteArray bytes;
    bytes.Grow(n);
    for (unsigned int i = 0; i < n; i++)
    {
        const unsigned int c = GetAt(static_cast<int>(i)).Value();
        if (c > 255)
            return *this;
        bytes.data[i] = static_cast<unsigned char>(c);
    }
    bytes.count = n;
    return bytes.toString();
}

bool CString::WriteTo(CStream& out) const
{
    // Short ASCII texts, empty ones included, go out in one piece without the two temporary
    // arrays below: their UTF-8 bytes are their code points.
    const unsigned int size = Size();
    if (size <= 255)
    {
        unsigned char shortForm[2 + 255];
        unsigned int i = 0;
        if (IsLocal())
        {
            for (; i < size; i++)
            {
                const unsigned char c = m_local[i];
                if (c == 0 || c >= 0x80)
                    break;
                shortForm[2 + i] = c;
            }
        }
        else
        {
            const CChar* chars = m_heap;
            for (; i < size; i++)
            {
                const unsigned int c = chars[i].Value();
                if (c == 0 || c >= 0x80)
                    break;
                shortForm[2 + i] = static_cast<unsigned char>(c);
            }
        }
        if (i == size)
        {
            const bool littleEndian = out.GetByteOrder() == 1;
            shortForm[0] = static_cast<unsigned char>(littleEndian ? size : 0);
            shortForm[1] = static_cast<unsigned char>(littleEndian ? 0 : size);
            return out.WriteBytes(reinterpret_cast<const char*>(shortForm), size + 2);
        }
    }
    const CByteArray bytes = toByteArray(0);
    unsigned n = bytes.count;
    bool whole = true;
    if (n > 0xFFFF)
    {
        // Cut before a continuation byte, so the stored text stays valid UTF-8.
        n = 0xFFFF;
        while (n > 0 && (bytes.data[n] & 0xC0) == 0x80)
            --n;
        LogGlobalError("CString::WriteTo: text longer than 65535 bytes cut");
        whole = false;
    }
    CByteArray form;
    form.Grow(n + 2);
    form.count = 2;
    if (out.GetByteOrder() == 1)
    {
        form.data[0] = static_cast<unsigned char>(n);
        form.data[1] = static_cast<unsigned char>(n >> 8);
    }
    else
    {
        form.data[0] = static_cast<unsigned char>(n >> 8);
        form.data[1] = static_cast<unsigned char>(n);
    }
    if (n)
        std::memcpy(form.data + 2, bytes.data, n);
    form.count = n + 2;
    return out.WriteBytes(form) && whole;
}

bool CString::ReadFrom(CStream& in)
{
    const unsigned n = in.ReadWord16();
    if (in.Count() < n)
        return false;
    if (n == 0)
    {
        Clear();
        return true;
    }
    *this = CString(in.ReadBytes(n));
    return true;
}
