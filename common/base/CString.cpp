#include "common/base/CString.h"

#include "common/base/CByteArray.h"
#include "common/base/CStream.h"
#include "common/base/CVariant.h"

#include <cstring>

// Storage access in one place: the code-point array's fields.
void CString::SetSize(unsigned int n)
{
    m_chars.count = n;
}

CChar* CString::Resize(unsigned int n)
{
    m_chars.Grow(n);
    m_chars.count = n;
    return m_chars.data;
}

CString CString::Range(unsigned int from, unsigned int to) const
{
    CString s;
    if (to > from)
    {
        CChar* out = s.Resize(to - from);
        const CChar* in = Chars();
        for (unsigned int i = from; i < to; i++)
            *out++ = in[i];
    }
    return s;
}

CString::CString(const CString& other) : m_chars(other.m_chars), m_text(nullptr) {}

CString::CString(const char* utf8) : m_text(nullptr)
{
    if (utf8)
        AppendUtf8(reinterpret_cast<const unsigned char*>(utf8),
                   static_cast<unsigned int>(std::strlen(utf8)));
}

CString::CString(const CByteArray& utf8) : m_text(nullptr)
{
    const unsigned int n = utf8.count;
    if (n == 0)
        return;
    m_chars.Grow(n);
    CChar* out = Chars();
    unsigned int length = 0;
    const unsigned char* pos = utf8.data;
    const unsigned char* end = pos + n;
    CChar c;
    while (c.ReadUtf8(pos, end) && !c.IsNull())
        out[length++] = c;
    SetSize(length);
}

CString::CString(const CChar& c) : m_text(nullptr)
{
    if (!c.IsNull())
        m_chars.Append(c, 1);
}

CString::CString(const CVariant& value) : CString(value.toString()) {}

CString::~CString()
{
    delete[] m_text;
}

CString CString::fromLatin1(const unsigned char* text)
{
    CString s;
    if (text)
    {
        const unsigned int n = static_cast<unsigned int>(std::strlen(reinterpret_cast<const char*>(text)));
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
        CChar* out = s.Resize(n);
        for (unsigned int i = 0; i < n; i++)
            out[i] = CChar(static_cast<unsigned int>(text[i]));
    }
    return s;
}

CString& CString::operator=(const CString& other)
{
    m_chars = other.m_chars;
    return *this;
}

void CString::AppendUtf8(const unsigned char* bytes, unsigned int n)
{
    if (n == 0)
        return;
    const unsigned int base = Size();
    m_chars.Grow(base + n);
    CChar* out = Chars() + base;
    CChar* const first = out;
    const unsigned char* pos = bytes;
    const unsigned char* end = bytes + n;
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
    if (n > 0)
        m_chars.Grow(static_cast<unsigned int>(n));
}

CChar CString::GetAt(int index) const
{
    if (index < 0 || static_cast<unsigned int>(index) >= Size())
        return CChar();
    return Chars()[index];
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
    return m_chars.ElementAt(static_cast<unsigned int>(index));
}

bool CString::IsPrintable() const
{
    const CChar* p = Chars();
    for (unsigned int i = 0, n = Size(); i < n; i++)
        if (p[i].Value() < 0x20)
            return false;
    return true;
}

CString& CString::operator+=(const CString& text)
{
    const unsigned int n = text.Size();
    if (n == 0)
        return *this;
    if (&text == this)
    {
        const CString copy(text);
        return *this += copy;
    }
    const unsigned int base = Size();
    CChar* out = Resize(base + n);
    const CChar* in = text.Chars();
    for (unsigned int i = 0; i < n; i++)
        out[base + i] = in[i];
    return *this;
}

CString& CString::AppendSeparator(const CString& text)
{
    if (IsNotEmpty())
        *this += text;
    return *this;
}

CString& CString::operator+=(const CChar& c)
{
    m_chars.Append(c, 1);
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

bool CString::operator==(const CString& other) const
{
    const unsigned int n = Size();
    if (n != other.Size())
        return false;
    const CChar* a = Chars();
    const CChar* b = other.Chars();
    for (unsigned int i = 0; i < n; i++)
        if (a[i] != b[i])
            return false;
    return true;
}

int CString::CompareNoCase(const CString& other) const
{
    const unsigned int n = Size();
    const unsigned int m = other.Size();
    const unsigned int common = n < m ? n : m;
    const CChar* a = Chars();
    const CChar* b = other.Chars();
    for (unsigned int i = 0; i < common; i++)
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
    const CChar* hay = Chars();
    const CChar* needle = text.Chars();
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
    const CChar* hay = Chars();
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
    const CChar* p = Chars();
    for (unsigned int i = 0, n = Size(); i < n; i++)
        if (p[i] == c)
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
        const CChar stop(static_cast<unsigned int>(static_cast<unsigned char>(stopAt)));
        for (unsigned int i = take; i-- > 0;)
            if (Chars()[i] == stop)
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
    CChar* out = s.Resize(end - static_cast<unsigned int>(start));
    unsigned int length = 0;
    for (unsigned int i = static_cast<unsigned int>(start); i < end; i++)
        if (!Chars()[i].IsNull())
            out[length++] = Chars()[i];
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
    CChar* out = s.Resize(n);
    for (unsigned int i = 0; i < n; i++)
        out[i] = Chars()[n - 1 - i];
    return s;
}

CString CString::toLower() const
{
    CString s;
    toLower(s);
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
    CChar* p = out.Resize(n);
    for (unsigned int i = 0; i < n; i++)
        p[i] = Chars()[i].ToLower();
}

int CString::toUpper(CString& out) const
{
    if (&out == this)
    {
        out = toUpper();
        return out.Length();
    }
    const unsigned int n = Size();
    CChar* p = out.Resize(n);
    for (unsigned int i = 0; i < n; i++)
        p[i] = Chars()[i].ToUpper();
    return out.Length();
}

CString CString::Trim() const
{
    unsigned int first = 0;
    unsigned int last = Size();
    while (first < last && Chars()[first].Value() <= 0x20)
        first++;
    while (last > first && Chars()[last - 1].Value() <= 0x20)
        last--;
    return Range(first, last);
}

CByteArray CString::toByteArray(int encoding) const
{
    CByteArray bytes;
    const unsigned int n = Size();
    const CChar* in = Chars();
    if (n == 0 || encoding < 0 || encoding > 2)
        return bytes;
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
    const CChar* in = Chars();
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
        const unsigned int c = Chars()[i].Value();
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
        const CChar* chars = Chars();
        unsigned int i = 0;
        for (; i < size; i++)
        {
            const unsigned int c = chars[i].Value();
            if (c == 0 || c >= 0x80)
                break;
            shortForm[2 + i] = static_cast<unsigned char>(c);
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
