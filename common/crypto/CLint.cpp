/*
 * Arbitrary-precision integer arithmetic on a sign flag and an array of 32-bit words, with 64-bit
 * intermediates carrying from word to word. The signed operators settle the sign and hand the
 * magnitudes to AddMagnitude, SubtractMagnitude, MultiplyWords or DivideWords. Multiplication and
 * division build their result in a local array and swap it in at the end, so the destination may
 * also be an operand. Zero words may sit at the top, which is why sizes are mostly taken through
 * Used or Top, not from the raw count. The free arithmetic operators run the compound form on a
 * copy of the left operand.
 */
#include "common/crypto/CLint.h"

#include "common/base/CByteArray.h"
#include "common/base/CString.h"
#include "common/crypto/CRandom.h"

#include <cstdio>

namespace
{
typedef unsigned long long u64;

// Words of a magnitude once top zero words are ignored.
unsigned int Used(const unsigned int* w, unsigned int n)
{
    while (n > 0 && w[n - 1] == 0)
        --n;
    return n;
}

// Both sides are trimmed first, so {5, 0} and {5} compare equal. With equal lengths the highest
// differing word decides, hence the walk from the top down.
int CompareWords(const unsigned int* a, unsigned int na, const unsigned int* b, unsigned int nb)
{
    na = Used(a, na);
    nb = Used(b, nb);
    if (na != nb)
        return na < nb ? -1 : 1;
    for (unsigned int i = na; i-- > 0;)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return 0;
}

// Shrinking only lowers the count and keeps the buffer. Callers that OR bits into words gained
// here, such as the byte constructor and SetBit, rely on those words reading as zero.
void SetCount(CArray<unsigned int>& w, unsigned int n)
{
    if (n > w.count)
        w.Grow(n);
    w.count = n;
}

// Exchanges count, capacity and buffer together, so no word is copied and either array goes on
// owning exactly one buffer. Swapping just one of the three would leave a count that does not
// belong to its buffer.
void SwapArrays(CArray<unsigned int>& a, CArray<unsigned int>& b)
{
    const unsigned int capacity = a.capacity, count = a.count;
    unsigned int* data = a.data;
    a.capacity = b.capacity;
    a.count = b.count;
    a.data = b.data;
    b.capacity = capacity;
    b.count = count;
    b.data = data;
}

// q = u / v and r = u % v on word arrays: long division one word of quotient per step
// (normalised divisor, two-word trial quotient, at most two corrections). nv >= 1 after
// trimming, u >= v. q and r are replaced; either may be null.
void DivideWords(const unsigned int* u, unsigned int nu, const unsigned int* v, unsigned int nv,
                 CArray<unsigned int>* q, CArray<unsigned int>* r)
{
    // A one-word divisor needs its own path, because the trial quotient further down reads the
    // second-highest divisor word. Example: {5, 1} / 2, that is (2^32 + 5) / 2, takes 1 / 2 = 0
    // rest 1, then (2^32 + 5) / 2 = 0x80000002 rest 1.
    if (nv == 1)
    {
        const u64 d = v[0];
        CArray<unsigned int> quotient;
        SetCount(quotient, nu);
        u64 rest = 0;
        for (unsigned int i = nu; i-- > 0;)
        {
            const u64 cur = (rest << 32) | u[i];
            quotient.data[i] = static_cast<unsigned int>(cur / d);
            rest = cur % d;
        }
        // Stored only after the loop has read all of u, since Divide passes the same array as
        // dividend and as q.
        if (q)
            SwapArrays(*q, quotient);
        if (r)
        {
            SetCount(*r, 0);
            if (rest)
                (*r)[0] = static_cast<unsigned int>(rest);
        }
        return;
    }

    // Shifting both numbers left until the divisor's top bit is set keeps the trial quotient close
    // to the true one. The top word must be non-zero, as __builtin_clz is undefined for 0. A top
    // word of 1 gives a shift of 31.
    const int shift = __builtin_clz(v[nv - 1]);
    CArray<unsigned int> vn, un, quotient;
    SetCount(vn, nv);
    // One word more than the dividend: it takes the bits shifted out at the top and serves as the
    // leading word of the first quotient step.
    SetCount(un, nu + 1);
    SetCount(quotient, nu - nv + 1);
    if (shift)
    {
        for (unsigned int i = nv - 1; i > 0; --i)
            vn.data[i] = (v[i] << shift) | (v[i - 1] >> (32 - shift));
        vn.data[0] = v[0] << shift;
        un.data[nu] = u[nu - 1] >> (32 - shift);
        for (unsigned int i = nu - 1; i > 0; --i)
            un.data[i] = (u[i] << shift) | (u[i - 1] >> (32 - shift));
        un.data[0] = u[0] << shift;
    }
    else
    {
        // A shift of 0 is copied separately, because the other branch would shift a 32-bit word
        // right by 32, which is undefined.
        for (unsigned int i = 0; i < nv; ++i)
            vn.data[i] = v[i];
        for (unsigned int i = 0; i < nu; ++i)
            un.data[i] = u[i];
        un.data[nu] = 0;
    }

    const u64 base = u64(1) << 32;
    const u64 top = vn.data[nv - 1];
    const u64 next = vn.data[nv - 2];
    for (unsigned int j = nu - nv + 1; j-- > 0;)
    {
        const u64 numerator = (u64(un.data[j + nv]) << 32) | un.data[j + nv - 1];
        u64 qhat = numerator / top;
        u64 rhat = numerator % top;
        // Lowers the estimate while the second divisor word shows it to be too large. Testing qhat
        // >= base first keeps qhat * next within 64 bits, and leaving once rhat reaches 2^32 keeps
        // rhat << 32 from losing its top bits.
        while (qhat >= base || qhat * next > ((rhat << 32) | un.data[j + nv - 2]))
        {
            --qhat;
            rhat += top;
            if (rhat >= base)
                break;
        }
        // un[j .. j + nv] -= qhat * vn
        long long borrow = 0;
        u64 carry = 0;
        for (unsigned int i = 0; i < nv; ++i)
        {
            const u64 p = qhat * vn.data[i] + carry;
            carry = p >> 32;
            // The difference lies between -2^32 and 2^32 - 1, so a signed 64-bit value holds it,
            // and a negative one means a borrow from the next word.
            const long long t = (long long)un.data[i + j] - borrow - (long long)(p & 0xFFFFFFFFu);
            un.data[i + j] = static_cast<unsigned int>(t);
            borrow = t < 0 ? 1 : 0;
        }
        const long long t = (long long)un.data[j + nv] - borrow - (long long)carry;
        un.data[j + nv] = static_cast<unsigned int>(t);
        if (t < 0)
        {
            // The trial quotient was one too large: add the divisor back.
            --qhat;
            u64 c = 0;
            for (unsigned int i = 0; i < nv; ++i)
            {
                const u64 s = u64(un.data[i + j]) + vn.data[i] + c;
                un.data[i + j] = static_cast<unsigned int>(s);
                c = s >> 32;
            }
            // The carry out of the add-back cancels the borrow that drove this word negative, so
            // the wrap modulo 2^32 ends on the true remainder.
            un.data[j + nv] += static_cast<unsigned int>(c);
        }
        quotient.data[j] = static_cast<unsigned int>(qhat);
    }
    if (q)
        SwapArrays(*q, quotient);
    if (r)
    {
        // What is left in un is the remainder of the shifted dividend, so it is shifted back down.
        // The quotient needs no such step, as scaling both numbers alike does not change it.
        SetCount(*r, nv);
        if (shift)
        {
            for (unsigned int i = 0; i + 1 < nv; ++i)
                r->data[i] = (un.data[i] >> shift) | (un.data[i + 1] << (32 - shift));
            r->data[nv - 1] = un.data[nv - 1] >> shift;
        }
        else
        {
            for (unsigned int i = 0; i < nv; ++i)
                r->data[i] = un.data[i];
        }
    }
}

char HexDigit(unsigned int v)
{
    return "0123456789abcdef"[v & 15];
}
} // namespace

CLint::CLint() : m_negative(false) {}

CLint::CLint(long long value) : m_negative(value < 0)
{
    // Through unsigned arithmetic, so the most negative value gives 2^63.
    const u64 magnitude = value < 0 ? 0 - static_cast<u64>(value) : static_cast<u64>(value);
    if (magnitude)
    {
        // The array is empty at this point; the store counts on the index operator to extend it.
        // Zero therefore has no words at all.
        m_words[0] = static_cast<unsigned int>(magnitude);
        if (magnitude >> 32)
            m_words[1] = static_cast<unsigned int>(magnitude >> 32);
    }
}

CLint::CLint(const CLint& other) : m_negative(other.m_negative), m_words(other.m_words) {}

// Negative input is inverted byte by byte while the words are filled, then 1 is added to the
// magnitude. FF 7F inverts to 00 80, plus 1 is 0x81, so the value is -129. The sign is set after
// the addition and empty input gives 0.
CLint::CLint(const CByteArray& bytes, bool twosComplement) : m_negative(false)
{
    const unsigned int n = bytes.count;
    if (n == 0)
        return;
    SetCount(m_words, (n + 3) / 4);
    const bool negative = twosComplement && (bytes.data[0] & 0x80);
    for (unsigned int i = 0; i < n; ++i)
    {
        const unsigned int b = negative ? (~bytes.data[i] & 0xFFu) : bytes.data[i];
        const unsigned int k = n - 1 - i;
        // k is the byte's distance from the least significant end: with 5 bytes the first one has
        // k = 4 and lands in the low byte of word 1.
        m_words.data[k / 4] |= b << (8 * (k % 4));
    }
    if (negative)
    {
        AddMagnitude(CLint(1));
        m_negative = true;
    }
}

CLint::~CLint() {}

CLint& CLint::operator=(const CLint& other)
{
    if (this != &other)
    {
        m_negative = other.m_negative;
        m_words = other.m_words;
    }
    return *this;
}

CLint& CLint::operator=(unsigned long long value)
{
    m_negative = false;
    SetCount(m_words, 0);
    if (value)
    {
        m_words[0] = static_cast<unsigned int>(value);
        if (value >> 32)
            m_words[1] = static_cast<unsigned int>(value >> 32);
    }
    return *this;
}

// Each character multiplies the magnitude by ten in place and then goes through the signed
// addition: "12" runs 0, 1, 10, 12. An empty text gives 0.
CLint& CLint::FromDecimal(const CString& text)
{
    m_negative = false;
    SetCount(m_words, 0);
    const int n = text.Length();
    for (int i = 0; i < n; ++i)
    {
        const unsigned int code = text.GetAt(i).Value();
        // A code of 256 or more is taken as '?', which counts as 63 - 48 = 15.
        const int digit = (code < 256 ? int(code) : '?') - '0';
        // Times ten in place, then the digit; a character below '0' subtracts.
        u64 carry = 0;
        const unsigned int used = Top();
        for (unsigned int k = 0; k < used; ++k)
        {
            const u64 p = u64(m_words.data[k]) * 10 + carry;
            m_words.data[k] = static_cast<unsigned int>(p);
            carry = p >> 32;
        }
        // The count is cut to the words in use before the carry is stored, so that the carry
        // becomes the new top word.
        SetCount(m_words, used);
        if (carry)
            m_words[used] = static_cast<unsigned int>(carry);
        *this += CLint(digit);
    }
    return *this;
}

CLint CLint::PowerOfTwo(unsigned int n)
{
    CLint result;
    result.SetBit(n, true);
    return result;
}

// Whole bytes come from one call and the remaining high bits from one draw each. With 13 bits, one
// byte fills bits 0 to 7 and bits 12 down to 8 are drawn singly; nonZeroBytes has no say over
// those. Assigning the bytes also clears the sign flag.
CLint& CLint::Random(unsigned int bits, bool nonZeroBytes)
{
    const unsigned int n = bits / 8;
    CByteArray bytes;
    if (n)
    {
        bytes.Grow(n);
        bytes.count = n;
        CRandom::GetRandom(bytes.data, n, nonZeroBytes);
    }
    *this = CLint(bytes, false);
    for (unsigned int bit = bits; bit-- > n * 8;)
        if (CRandom::GetRandom() & 1)
            SetBit(bit, true);
    return *this;
}

unsigned int CLint::Top() const
{
    return Used(m_words.data, m_words.count);
}

void CLint::Resize(unsigned int n)
{
    SetCount(m_words, n);
}

void CLint::Swap(CLint& other)
{
    const bool negative = m_negative;
    m_negative = other.m_negative;
    other.m_negative = negative;
    SwapArrays(m_words, other.m_words);
}

bool CLint::IsZero() const
{
    return Top() == 0;
}

bool CLint::IsOdd() const
{
    return m_words.count > 0 && (m_words.data[0] & 1);
}

// {0, 1} gives 32 * 1 + (32 - 31) = 33. Zero returns early because __builtin_clz is undefined for
// 0.
unsigned int CLint::BitLength() const
{
    const unsigned int used = Top();
    if (used == 0)
        return 0;
    return 32 * (used - 1) + (32 - __builtin_clz(m_words.data[used - 1]));
}

bool CLint::HighBitSet() const
{
    const unsigned int bits = BitLength();
    return bits != 0 && bits % 8 == 0;
}

bool CLint::TestBit(unsigned int bit) const
{
    const unsigned int k = bit / 32;
    return k < m_words.count && ((m_words.data[k] >> (bit % 32)) & 1);
}

void CLint::SetBit(unsigned int bit, bool value)
{
    const unsigned int k = bit / 32;
    if (k >= m_words.count)
    {
        // A bit past the end already reads as 0, so clearing it must not lengthen the array.
        if (!value)
            return;
        Resize(k + 1);
    }
    if (value)
        m_words.data[k] |= 1u << (bit % 32);
    else
        m_words.data[k] &= ~(1u << (bit % 32));
}

unsigned char CLint::GetByte(unsigned int index) const
{
    const unsigned int k = index / 4;
    if (k >= m_words.count)
        return 0;
    return static_cast<unsigned char>(m_words.data[k] >> (8 * (index % 4)));
}

// Unlike SetBit with false, storing a 0 byte past the end still lengthens the array.
void CLint::SetByte(unsigned int index, unsigned char value)
{
    const unsigned int k = index / 4;
    if (k >= m_words.count)
        Resize(k + 1);
    const unsigned int shift = 8 * (index % 4);
    m_words.data[k] = (m_words.data[k] & ~(0xFFu << shift)) | (unsigned int)value << shift;
}

unsigned int CLint::Normalize()
{
    Resize(Top());
    return m_words.count;
}

// The sign is read through IsNegative, so a zero with its flag set equals a plain zero. For two
// negative values the order of the magnitudes is reversed: -5 against -3 compares 5 with 3, giving
// 1, and returns -1.
int CLint::Compare(const CLint& other, bool useSign) const
{
    const int magnitude = CompareWords(m_words.data, m_words.count, other.m_words.data,
                                       other.m_words.count);
    if (!useSign)
        return magnitude;
    const bool a = IsNegative(), b = other.IsNegative();
    if (a != b)
        return a ? -1 : 1;
    return a ? -magnitude : magnitude;
}

bool CLint::operator==(const CLint& other) const
{
    return IsNegative() == other.IsNegative() && Compare(other, false) == 0;
}

// Adds word by word and then carries on through this value's higher words while a carry remains.
// {0xFFFFFFFF} plus {1} leaves word 0 at 0 and appends a word of 1, which is 2^32.
CLint& CLint::AddMagnitude(const CLint& x)
{
    const unsigned int nx = Used(x.m_words.data, x.m_words.count);
    if (nx > m_words.count)
        Resize(nx);
    // Read x's words through its own array after any growth: x may be this value.
    unsigned int* w = m_words.data;
    const unsigned int* xw = x.m_words.data;
    u64 carry = 0;
    unsigned int i = 0;
    for (; i < nx; ++i)
    {
        const u64 s = u64(w[i]) + xw[i] + carry;
        w[i] = static_cast<unsigned int>(s);
        carry = s >> 32;
    }
    for (; carry && i < m_words.count; ++i)
    {
        const u64 s = u64(w[i]) + carry;
        w[i] = static_cast<unsigned int>(s);
        carry = s >> 32;
    }
    if (carry)
    {
        // The carry out of a sum of two words and a carry is at most 1, so the new top word is
        // exactly 1. The buffer may move here, hence the access through m_words and not w.
        const unsigned int n = m_words.count;
        Resize(n + 1);
        m_words.data[n] = 1;
    }
    return *this;
}

CLint& CLint::SubtractMagnitude(const CLint& x)
{
    unsigned int* w = m_words.data;
    const unsigned int n = m_words.count;
    // Words of x beyond this value's count can be ignored: as |x| is not the larger, they are
    // zero.
    const unsigned int nx = x.m_words.count < n ? x.m_words.count : n;
    const unsigned int* xw = x.m_words.data;
    u64 borrow = 0;
    unsigned int i = 0;
    for (; i < nx; ++i)
    {
        // A difference below zero wraps in 64 bits and so has non-zero high bits, which signal the
        // borrow: 0 - 1 leaves 0xFFFFFFFF in the word and takes 1 from the next.
        const u64 d = u64(w[i]) - xw[i] - borrow;
        w[i] = static_cast<unsigned int>(d);
        borrow = (d >> 32) ? 1 : 0;
    }
    for (; borrow && i < n; ++i)
    {
        const u64 d = u64(w[i]) - borrow;
        w[i] = static_cast<unsigned int>(d);
        borrow = (d >> 32) ? 1 : 0;
    }
    Normalize();
    return *this;
}

void CLint::MultiplyWords(const CArray<unsigned int>& a, const CArray<unsigned int>& b,
                          CArray<unsigned int>& out)
{
    const unsigned int na = Used(a.data, a.count);
    const unsigned int nb = Used(b.data, b.count);
    CArray<unsigned int> product;
    if (na && nb)
    {
        SetCount(product, na + nb);
        unsigned int* p = product.data;
        for (unsigned int k = 0; k < na + nb; ++k)
            p[k] = 0;
        const unsigned int* bw = b.data;
        for (unsigned int i = 0; i < na; ++i)
        {
            const u64 ai = a.data[i];
            u64 carry = 0;
            for (unsigned int j = 0; j < nb; ++j)
            {
                // Cannot overflow: (2^32 - 1)^2 plus two further words of at most 2^32 - 1 is
                // exactly 2^64 - 1.
                const u64 t = ai * bw[j] + p[i + j] + carry;
                p[i + j] = static_cast<unsigned int>(t);
                carry = t >> 32;
            }
            // Stored and not added, because the earlier rows have not reached this word yet.
            p[i + nb] = static_cast<unsigned int>(carry);
        }
        product.count = Used(p, na + nb);
    }
    // With a zero operand the product is still the empty array, so out becomes 0 and loses what it
    // held.
    SwapArrays(out, product);
}

CLint& CLint::MultiplyMagnitude(const CLint& x)
{
    MultiplyWords(m_words, x.m_words, m_words);
    return *this;
}

void CLint::Divide(const CLint& divisor, CLint& remainder)
{
    const unsigned int nu = Top();
    const unsigned int nv = divisor.Top();
    if (nu == 0 || nv == 0)
    {
        Resize(0);
        return;
    }
    // When both results would go to the same object the remainder wins: the quotient is formed
    // here first and then overwritten.
    if (&remainder == this)
    {
        CLint rest;
        Divide(divisor, rest);
        remainder.m_words = rest.m_words;
        return;
    }
    // A dividend smaller than the divisor is its own remainder. The case must be split off, since
    // DivideWords sizes its quotient as nu - nv + 1 and needs u >= v.
    if (CompareWords(m_words.data, nu, divisor.m_words.data, nv) < 0)
    {
        remainder.m_words.Assign(nu, m_words.data);
        Resize(0);
        return;
    }
    DivideWords(m_words.data, nu, divisor.m_words.data, nv, &m_words, &remainder.m_words);
    Normalize();
    remainder.Normalize();
}

void CLint::Remainder(const CLint& divisor, CLint& remainder)
{
    const unsigned int nu = Top();
    const unsigned int nv = divisor.Top();
    if (nu == 0 || nv == 0)
    {
        Resize(0);
        return;
    }
    CArray<unsigned int> rest;
    if (CompareWords(m_words.data, nu, divisor.m_words.data, nv) < 0)
        rest.Assign(nu, m_words.data);
    else
        DivideWords(m_words.data, nu, divisor.m_words.data, nv, nullptr, &rest);
    rest.count = Used(rest.data, rest.count);
    // This value is cleared before the swap, so that when remainder is this same object the result
    // is kept.
    Resize(0);
    SwapArrays(remainder.m_words, rest);
}

// Equal flags add the magnitudes; otherwise the smaller is taken from the larger and the larger
// one's sign stays. 3 + (-5) copies -5, subtracts 3 and swaps in -2. The raw flags serve here
// because a flagged zero comes out right on either path.
CLint& CLint::operator+=(const CLint& x)
{
    if (m_negative == x.m_negative)
        return AddMagnitude(x);
    if (Compare(x, false) >= 0)
        return SubtractMagnitude(x);
    CLint result(x);
    result.SubtractMagnitude(*this);
    Swap(result);
    return *this;
}

// Differing flags add the magnitudes and keep this sign: 3 - (-5) = 8. With equal flags and a
// larger x the difference is formed the other way round and the sign flips: 3 - 5 takes 3 from 5
// and gives -2.
CLint& CLint::operator-=(const CLint& x)
{
    if (m_negative != x.m_negative)
        return AddMagnitude(x);
    if (Compare(x, false) >= 0)
        return SubtractMagnitude(x);
    CLint result(x);
    result.SubtractMagnitude(*this);
    result.m_negative = !m_negative;
    Swap(result);
    return *this;
}

CLint CLint::operator-() const
{
    CLint result(*this);
    result.m_negative = !m_negative;
    return result;
}

CLint& CLint::operator*=(const CLint& x)
{
    m_negative = m_negative != x.m_negative;
    return MultiplyMagnitude(x);
}

// Divide leaves the sign flags alone, so the sign is set afterwards: -7 / 2 has the magnitude 3
// and becomes -3.
CLint& CLint::operator/=(const CLint& x)
{
    const bool negative = m_negative != x.m_negative;
    CLint rest;
    Divide(x, rest);
    m_negative = negative;
    return *this;
}

// The sign flag of this value stays: -7 % 3 is -1 and 7 % -3 is 1. Code that needs a result in [0,
// n) has to add n itself. rest starts empty, which is what makes a zero divisor give 0.
CLint& CLint::operator%=(const CLint& x)
{
    CLint rest;
    Remainder(x, rest);
    SwapArrays(m_words, rest.m_words);
    return *this;
}

CLint& CLint::operator++()
{
    return AddMagnitude(CLint(1));
}

CLint& CLint::operator++(int)
{
    return ++*this;
}

CLint& CLint::operator--()
{
    if (!IsZero())
        SubtractMagnitude(CLint(1));
    return *this;
}

CLint& CLint::operator--(int)
{
    return --*this;
}

// Splits n into whole words and a rest of 0 to 31 bits. Shifting 1 by 35 moves it up one word and
// then by 3 bits, so word 1 holds 8. The branch for a rest of 0 avoids a shift by 32.
CLint& CLint::operator<<=(unsigned int n)
{
    const unsigned int used = Top();
    if (used == 0)
    {
        Resize(0);
        return *this;
    }
    const unsigned int words = n / 32, bits = n % 32;
    CArray<unsigned int> shifted;
    SetCount(shifted, used + words + 1);
    unsigned int* s = shifted.data;
    const unsigned int* w = m_words.data;
    for (unsigned int k = 0; k < words; ++k)
        s[k] = 0;
    if (bits)
    {
        unsigned int carry = 0;
        for (unsigned int k = 0; k < used; ++k)
        {
            s[k + words] = (w[k] << bits) | carry;
            carry = w[k] >> (32 - bits);
        }
        s[used + words] = carry;
    }
    else
    {
        for (unsigned int k = 0; k < used; ++k)
            s[k + words] = w[k];
        s[used + words] = 0;
    }
    shifted.count = Used(s, shifted.count);
    SwapArrays(m_words, shifted);
    return *this;
}

// Works in place from the bottom up, reading at or above the word being written. {0, 6} shifted by
// 33 skips one word and halves 6, which leaves {3}. On a negative value the magnitude is shifted,
// so -3 >> 1 is -1.
CLint& CLint::operator>>=(unsigned int n)
{
    const unsigned int used = Top();
    const unsigned int words = n / 32, bits = n % 32;
    if (used <= words)
    {
        Resize(0);
        return *this;
    }
    unsigned int* w = m_words.data;
    const unsigned int left = used - words;
    if (bits)
    {
        for (unsigned int k = 0; k + 1 < left; ++k)
            w[k] = (w[k + words] >> bits) | (w[k + words + 1] << (32 - bits));
        w[left - 1] = w[used - 1] >> bits;
    }
    else
    {
        for (unsigned int k = 0; k < left; ++k)
            w[k] = w[k + words];
    }
    Resize(Used(w, left));
    return *this;
}

void CLint::ShiftLeftOne()
{
    unsigned int* w = m_words.data;
    const unsigned int n = m_words.count;
    unsigned int carry = 0;
    for (unsigned int k = 0; k < n; ++k)
    {
        const unsigned int next = w[k] >> 31;
        w[k] = (w[k] << 1) | carry;
        carry = next;
    }
    if (carry)
    {
        Resize(n + 1);
        m_words.data[n] = 1;
    }
}

bool CLint::ShiftRightOne()
{
    unsigned int* w = m_words.data;
    const unsigned int n = m_words.count;
    if (n == 0)
        return false;
    const bool out = w[0] & 1;
    for (unsigned int k = 0; k + 1 < n; ++k)
        w[k] = (w[k] >> 1) | (w[k + 1] << 31);
    w[n - 1] >>= 1;
    // Drops at most one top word per call, enough to keep a trimmed value trimmed.
    if (w[n - 1] == 0)
        Resize(n - 1);
    return out;
}

namespace
{
// Applies op to the words of both magnitudes, the shorter one read as if padded with zero words,
// and trims the result. The signs take no part, so the left operand's flag stays.
template <class Op> void CombineWords(CArray<unsigned int>& a, const CArray<unsigned int>& b, Op op)
{
    const unsigned int n = a.count > b.count ? a.count : b.count;
    const unsigned int nb = b.count;
    SetCount(a, n);
    for (unsigned int k = 0; k < n; ++k)
        a.data[k] = op(a.data[k], k < nb ? b.data[k] : 0u);
    a.count = Used(a.data, n);
}
} // namespace

CLint& CLint::operator&=(const CLint& x)
{
    CombineWords(m_words, x.m_words, [](unsigned int p, unsigned int q) { return p & q; });
    return *this;
}

CLint& CLint::operator|=(const CLint& x)
{
    CombineWords(m_words, x.m_words, [](unsigned int p, unsigned int q) { return p | q; });
    return *this;
}

CLint& CLint::operator^=(const CLint& x)
{
    CombineWords(m_words, x.m_words, [](unsigned int p, unsigned int q) { return p ^ q; });
    return *this;
}

// Extended Euclid that tracks just one coefficient. At the top of the loop x0 * this is congruent
// to e and x1 * this to d, modulo m; when d reaches 0, e is the gcd. For 3 modulo 7 the quotients
// 2 and 3 leave x0 = -2, and adding 7 gives 5, with 3 * 5 = 15 = 1 modulo 7.
CLint CLint::ModInverse(const CLint& m) const
{
    CLint x0(0), x1(1), e(m), d(*this);
    while (!d.IsZero())
    {
        const CLint q = e / d;
        CLint t = e - q * d;
        e = d;
        d = t;
        CLint next = x0 - q * x1;
        x0 = x1;
        x1 = next;
    }
    if (x0.IsNegative())
        x0 += m;
    return x0;
}

CByteArray CLint::toByteArray(bool bigEndian, unsigned int minBits) const
{
    CByteArray out;
    toByteArray(out, bigEndian, minBits);
    return out;
}

unsigned int CLint::toByteArray(CByteArray& out, bool bigEndian, unsigned int minBits) const
{
    // Rounded up in 64 bits, so a minBits close to 2^32 does not wrap to a small size; 20 bits
    // give 3 bytes.
    const unsigned int minBytes = static_cast<unsigned int>((u64(minBits) + 7) / 8);
    const unsigned int length = ByteLength();
    const unsigned int n = length > minBytes ? length : minBytes;
    out.count = 0;
    if (n == 0)
        return 0;
    out.Grow(n);
    out.count = n;
    for (unsigned int k = 0; k < n; ++k)
        out.data[bigEndian ? n - 1 - k : k] = k < length ? GetByte(k) : 0;
    return n;
}

CByteArray CLint::toSignedBytes() const
{
    CByteArray out;
    if (IsZero())
    {
        const unsigned char zero = 0;
        return CByteArray(&zero, 1);
    }
    const unsigned int bits = BitLength();
    if (!IsNegative())
    {
        const unsigned int length = ByteLength();
        // A positive value whose top byte has its high bit set would read back as negative, so a
        // 00 goes in front: 128 becomes 00 80, while 127 stays 7F.
        const unsigned int lead = bits % 8 == 0 ? 1 : 0;
        out.Grow(length + lead);
        out.count = length + lead;
        if (lead)
            out.data[0] = 0;
        for (unsigned int k = 0; k < length; ++k)
            out.data[lead + length - 1 - k] = GetByte(k);
        return out;
    }
    // Fewest bytes L with -2^(8L-1) <= value: a magnitude of exactly 2^(8L-1) still fits.
    unsigned int length = (bits + 7) / 8;
    // -128 has 8 bits and equals 2^7, so one byte, 80, is enough. -129 also has 8 bits but needs
    // two: 129 - 1 = 0x0080, inverted to FF 7F.
    if (bits % 8 == 0)
    {
        CLint power = PowerOfTwo(bits - 1);
        if (Compare(power, false) != 0)
            ++length;
    }
    // 2^(8L) - magnitude: invert the bytes of magnitude - 1.
    CLint less(*this);
    less.m_negative = false;
    --less;
    out.Grow(length);
    out.count = length;
    for (unsigned int k = 0; k < length; ++k)
        out.data[length - 1 - k] = static_cast<unsigned char>(~less.GetByte(k));
    return out;
}

CString CLint::toHex(bool bigEndian, unsigned int minBytes) const
{
    CByteArray bytes = toByteArray(bigEndian, 0);
    const unsigned int n = bytes.count;
    const unsigned int total = n > minBytes ? n : minBytes;
    CByteArray text;
    if (total == 0)
        return CString();
    // Two digits per byte. A digit count past what an array can index must not wrap round to a
    // small buffer: it ends as any array grown past its limit does.
    const unsigned long long digits = 2ull * total;
    text.Grow(digits < 0xFFFFFFFFull ? static_cast<unsigned int>(digits + 1) : 0xFFFFFFFFu);
    text.count = static_cast<unsigned int>(digits);
    // Padding stands for high-order zero bytes, so it goes in front for big-endian text and at the
    // end for little-endian.
    const unsigned int pad = total - n;
    for (unsigned int k = 0; k < total; ++k)
    {
        unsigned int b = 0;
        if (bigEndian)
            b = k < pad ? 0 : bytes.data[k - pad];
        else
            b = k < n ? bytes.data[k] : 0;
        text.data[2 * k] = HexDigit(b >> 4);
        text.data[2 * k + 1] = HexDigit(b);
    }
    return CString(text);
}

unsigned long long CLint::toUInt64() const
{
    const u64 low = m_words.count > 0 ? m_words.data[0] : 0;
    const u64 high = m_words.count > 1 ? m_words.data[1] : 0;
    return low | (high << 32);
}

int CLint::toInt() const
{
    // The negation is done on an unsigned value, where wrapping is defined: 5 with the flag set
    // becomes 0xFFFFFFFB, which is -5.
    unsigned int low = toUInt();
    if (m_negative)
        low = 0u - low;
    return static_cast<int>(low);
}

void CLint::Dump(const char* label) const
{
    // Lines of 81 digits, as the byte array's hex dump breaks them.
    const CByteArray bytes = toByteArray(true, 0);
    CByteArray text;
    unsigned int onLine = 0;
    for (unsigned int k = 0; k < bytes.count; ++k)
    {
        text.Append(static_cast<unsigned char>(HexDigit(bytes.data[k] >> 4)), 1);
        text.Append(static_cast<unsigned char>(HexDigit(bytes.data[k])), 1);
        // onLine counts bytes of two digits each, so the newline follows the 81st byte, after 162
        // digits.
        if (++onLine > 80)
        {
            text.Append(static_cast<unsigned char>('\n'), 1);
            onLine = 0;
        }
    }
    // The terminating zero that the %s conversion needs.
    text.Append(static_cast<unsigned char>(0), 1);
    std::printf("%s %s\n", label ? label : "", reinterpret_cast<const char*>(text.data));
}

bool operator<(const CLint& a, const CLint& b)
{
    return a.Compare(b, true) < 0;
}

bool operator<=(const CLint& a, const CLint& b)
{
    return a.Compare(b, true) <= 0;
}

bool operator>(const CLint& a, const CLint& b)
{
    return a.Compare(b, true) > 0;
}

bool operator>=(const CLint& a, const CLint& b)
{
    return a.Compare(b, true) >= 0;
}

CLint operator+(const CLint& a, const CLint& b)
{
    CLint r(a);
    return r += b;
}

CLint operator-(const CLint& a, const CLint& b)
{
    CLint r(a);
    return r -= b;
}

CLint operator*(const CLint& a, const CLint& b)
{
    CLint r(a);
    return r *= b;
}

CLint operator/(const CLint& a, const CLint& b)
{
    // A zero divisor returns a zero with a clear sign flag, without copying a.
    if (b.IsZero())
        return CLint();
    CLint r(a);
    return r /= b;
}

CLint operator%(const CLint& a, const CLint& b)
{
    CLint r(a);
    return r %= b;
}

CLint operator<<(const CLint& a, unsigned int n)
{
    CLint r(a);
    if (a.IsZero())
        return r;
    return r <<= n;
}

CLint operator>>(const CLint& a, unsigned int n)
{
    CLint r(a);
    return r >>= n;
}

CLint operator&(const CLint& a, const CLint& b)
{
    CLint r(a);
    return r &= b;
}

CLint operator|(const CLint& a, const CLint& b)
{
    CLint r(a);
    return r |= b;
}

CLint operator^(const CLint& a, const CLint& b)
{
    CLint r(a);
    return r ^= b;
}
