// Number texts, "%" placeholders, printf-style formatting and padding.

#include "common/base/CString.h"
#include "common/base/CVariant.h"

#include "common/crypto/CRandom.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <locale.h>

namespace
{
// Number texts are the same whatever locale the program set ("2.50", never "2,50"): they are
// stored, sent and read back. The C library formats under the "C" locale for the calling
// thread only while one call runs, so other threads and the program's own locale are left be.
class CNumericC
{
public:
    CNumericC() : m_previous(nullptr)
    {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        if (c)
            m_previous = uselocale(c);
    }
    ~CNumericC()
    {
        if (m_previous)
            uselocale(m_previous);
    }
    CNumericC(const CNumericC&) = delete;
    CNumericC& operator=(const CNumericC&) = delete;

private:
    locale_t m_previous;
};

// Digits of the magnitude, with a sign in front when asked for.
CString DecimalText(unsigned long long magnitude, bool negative)
{
    unsigned char digits[24];
    unsigned char* p = digits + sizeof digits;
    *--p = 0;
    do
    {
        *--p = static_cast<unsigned char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        *--p = '-';
    return CString::fromLatin1(p);
}

bool IsDigit(const CChar& c, unsigned int& digit)
{
    const unsigned int v = c.Value();
    if (v < '0' || v > '9')
        return false;
    digit = v - '0';
    return true;
}
} // namespace

long long CString::toInt64() const
{
    const int n = Length();
    if (n == 0)
        return 0;
    int i = 0;
    const bool negative = GetAt(0).Value() == '-';
    if (negative)
        i = 1;
    unsigned long long value = 0;
    for (; i < n; i++)
    {
        const CChar c = GetAt(i);
        unsigned int digit;
        if (IsDigit(c, digit))
            value = value * 10 + digit;
        else if (c.Value() == '.')
            break;
        else
            return 0;
    }
    // Unsigned arithmetic, so that overflow wraps instead of being undefined.
    if (negative)
        value = 0 - value;
    return static_cast<long long>(value);
}

int CString::toInt() const
{
    return static_cast<int>(static_cast<unsigned int>(static_cast<unsigned long long>(toInt64())));
}

unsigned long long CString::toUInt64() const
{
    const int n = Length();
    int i = 0;
    if (n > 0 && GetAt(0).Value() == '-')
        i = 1; // the sign is skipped, not applied
    unsigned long long value = 0;
    for (; i < n; i++)
    {
        unsigned int digit;
        if (!IsDigit(GetAt(i), digit))
            return 0;
        value = value * 10 + digit;
    }
    return value;
}

unsigned int CString::toUInt() const
{
    return static_cast<unsigned int>(toUInt64());
}

double CString::toDouble() const
{
    enum
    {
        sign,
        integer,
        fraction
    } state = sign;
    bool negative = false;
    double whole = 0;
    double part = 0;
    double divisor = 1;
    for (int i = 0, n = Length(); i < n; i++)
    {
        const unsigned int c = GetAt(i).Value();
        if (c == ' ')
            continue;
        if (state == sign)
        {
            state = integer;
            if (c == '-')
            {
                negative = true;
                continue;
            }
        }
        unsigned int digit;
        const bool isDigit = IsDigit(CChar(c), digit);
        if (state == integer)
        {
            if (isDigit)
                whole = whole * 10 + digit;
            else if (c == '.' || c == ',')
                state = fraction;
            else
                return 0;
        }
        else
        {
            if (!isDigit)
                return 0;
            part = part * 10 + digit;
            divisor *= 10;
        }
    }
    const double value = whole + part / divisor;
    return negative ? -value : value;
}

unsigned long long CString::ParseUInt64(const char* text)
{
    unsigned long long value = 0;
    if (!text)
        return 0;
    for (; *text; text++)
        if (*text >= '0' && *text <= '9')
            value = value * 10 + static_cast<unsigned int>(*text - '0');
    return value;
}

CString CString::fromInt(int value)
{
    return fromInt64(value);
}

CString CString::fromInt64(long long value)
{
    const unsigned long long bits = static_cast<unsigned long long>(value);
    return value < 0 ? DecimalText(0 - bits, true) : DecimalText(bits, false);
}

CString CString::fromUInt(unsigned int value)
{
    return DecimalText(value, false);
}

CString CString::fromUInt64(unsigned long long value)
{
    return DecimalText(value, false);
}

CString& CString::operator=(int value)
{
    return *this = fromInt64(value);
}

CString& CString::operator=(long long value)
{
    return *this = fromInt64(value);
}

CString& CString::operator=(unsigned int value)
{
    return *this = fromUInt64(value);
}

CString& CString::operator=(unsigned long long value)
{
    return *this = fromUInt64(value);
}

CString CString::fromDouble(double value, int decimals)
{
    // No caller passes these; they get the C library's words rather than a
    // conversion whose result the language leaves undefined.
    if (std::isnan(value))
        return CString("nan");
    if (std::isinf(value))
        return CString(value < 0 ? "-inf" : "inf");

    CString text;
    if (value < 0)
    {
        text += CChar(static_cast<unsigned int>('-'));
        value = -value;
    }
    double rest;
    if (value >= 18446744073709551616.0)
    {
        // Beyond 64 bits a double holds no fraction; its digits come whole.
        char digits[320];
        CNumericC numeric;
        std::snprintf(digits, sizeof digits, "%.0f", value);
        text += CString(digits);
        rest = 0;
    }
    else
    {
        const unsigned long long whole = static_cast<unsigned long long>(value);
        text += DecimalText(whole, false);
        rest = value - static_cast<double>(whole);
    }
    if (decimals > 0)
    {
        text.Reserve(text.Length() + 1 + decimals);
        text += CChar(static_cast<unsigned int>('.'));
        for (int i = 0; i < decimals; i++)
        {
            // Truncation, digit by digit: no rounding anywhere.
            const double product = rest * 10;
            int digit = static_cast<int>(product);
            if (digit < 0)
                digit = 0;
            else if (digit > 9)
                digit = 9;
            text += CChar(static_cast<unsigned int>('0' + digit));
            rest = product - digit;
        }
    }
    return text;
}

CString CString::Format(const char* format, ...)
{
    if (!format)
        return CString();
    char buffer[1024];
    va_list args;
    va_start(args, format);
    int written;
    {
        CNumericC numeric;
        written = std::vsnprintf(buffer, sizeof buffer, format, args);
    }
    va_end(args);
    if (written < 0)
    {
        LogGlobalError("CString::Format: the format could not be applied");
        return CString();
    }
    if (static_cast<unsigned int>(written) >= sizeof buffer)
        LogGlobalError("CString::Format: text cut at 1023 bytes");
    return CString(buffer);
}

CString CString::Arg(const CString& text) const
{
    const int at = Find(CChar(static_cast<unsigned int>('%')));
    if (at < 0)
        return *this;
    // The three runs straight into the result, without temporary pieces.
    const unsigned int before = static_cast<unsigned int>(at);
    const unsigned int after = Size() - before - 1;
    const unsigned int inserted = text.Size();
    const unsigned int total = before + inserted + after;
    CString result;
    if (IsLocal() && text.IsLocal() && total <= kLocal)
    {
        std::memcpy(result.m_local, m_local, before);
        std::memcpy(result.m_local + before, text.m_local, inserted);
        std::memcpy(result.m_local + before + inserted, m_local + before + 1, after);
        result.m_count = total;
        return result;
    }
    const CReader in(*this);
    const CReader insert(text);
    CChar scratch[kLocal];
    CChar* out = total <= kLocal ? scratch : result.Resize(total);
    if (before)
        std::memcpy(out, in.chars, before * sizeof(CChar));
    if (inserted)
        std::memcpy(out + before, insert.chars, inserted * sizeof(CChar));
    if (after)
        std::memcpy(out + before + inserted, in.chars + before + 1, after * sizeof(CChar));
    if (out == scratch)
        result.SetCodes(scratch, total);
    return result;
}

CString CString::Arg(int value) const
{
    return Arg(fromInt64(value));
}

CString CString::Arg(unsigned int value) const
{
    return Arg(fromUInt64(value));
}

CString CString::Arg(long long value) const
{
    return Arg(fromInt64(value));
}

CString CString::Arg(unsigned long long value) const
{
    return Arg(fromUInt64(value));
}

CString CString::Arg(double value, int decimals) const
{
    return Arg(fromDouble(value, decimals));
}

namespace
{
CString ArgValues(const CString& text, const CVariant* const* values, int n)
{
    CString result(text);
    for (int i = 0; i < n && result.Find('%') >= 0; ++i)
        result = result.Arg(values[i]->toString());
    return result;
}
} // namespace

CString CString::Arg(const CVariant& a, const CVariant& b) const
{
    const CVariant* const values[] = {&a, &b};
    return ArgValues(*this, values, 2);
}

CString CString::Arg(const CVariant& a, const CVariant& b, const CVariant& c) const
{
    const CVariant* const values[] = {&a, &b, &c};
    return ArgValues(*this, values, 3);
}

CString CString::Arg(const CVariant& a, const CVariant& b, const CVariant& c, const CVariant& d) const
{
    const CVariant* const values[] = {&a, &b, &c, &d};
    return ArgValues(*this, values, 4);
}

CString CString::Arg(const CVariant& a, const CVariant& b, const CVariant& c, const CVariant& d,
                     const CVariant& e) const
{
    const CVariant* const values[] = {&a, &b, &c, &d, &e};
    return ArgValues(*this, values, 5);
}

CString CString::Arg(const CVariant& a, const CVariant& b, const CVariant& c, const CVariant& d,
                     const CVariant& e, const CVariant& f) const
{
    const CVariant* const values[] = {&a, &b, &c, &d, &e, &f};
    return ArgValues(*this, values, 6);
}

CString CString::Arg(const CVariant& a, const CVariant& b, const CVariant& c, const CVariant& d,
                     const CVariant& e, const CVariant& f, const CVariant& g) const
{
    const CVariant* const values[] = {&a, &b, &c, &d, &e, &f, &g};
    return ArgValues(*this, values, 7);
}

CString CString::Arg(const CVariant& a, const CVariant& b, const CVariant& c, const CVariant& d,
                     const CVariant& e, const CVariant& f, const CVariant& g, const CVariant& h) const
{
    const CVariant* const values[] = {&a, &b, &c, &d, &e, &f, &g, &h};
    return ArgValues(*this, values, 8);
}

CString CString::Repeat(const CChar& c, int n)
{
    CString text;
    if (n <= 0 || c.IsNull())
        return text;
    text.Reserve(n);
    for (int i = 0; i < n; i++)
        text += c;
    return text;
}

CString CString::PadLeft(const CChar& fill, int width) const
{
    const int length = Length();
    if (width <= length)
        return *this;
    CString text = Repeat(fill, width - length);
    text += *this;
    return text;
}

CString CString::PadRight(const CChar& fill, int width) const
{
    const int length = Length();
    if (width <= length)
        return *this;
    CString text(*this);
    text += Repeat(fill, width - length);
    return text;
}

CString CString::Center(const CChar& fill, int width) const
{
    const int length = Length();
    if (width <= length)
        return *this;
    const int before = (width - length) / 2;
    CString text = Repeat(fill, before);
    text += *this;
    text += Repeat(fill, width - length - before);
    return text;
}

CString& CString::Random(int length, bool digitsOnly)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    Clear();
    if (length <= 0)
        return *this;
    Reserve(length);
    // The pool's bytes are taken a run at a time, under one hold of its lock each.
    unsigned char bytes[64];
    for (int i = 0; i < length; i += int(sizeof bytes))
    {
        const unsigned n = unsigned(std::min<int>(length - i, int(sizeof bytes)));
        CRandom::GetRandom(bytes, n, false);
        for (unsigned k = 0; k < n; ++k)
        {
            // The plain remainder: the first letters come up slightly more often.
            const unsigned int byte = bytes[k];
            const char c = digitsOnly ? static_cast<char>('0' + byte % 10) : alphabet[byte % 62];
            *this += CChar(static_cast<unsigned int>(c));
        }
    }
    return *this;
}
