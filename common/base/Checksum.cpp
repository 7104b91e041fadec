#include "common/base/Checksum.h"

#include "common/base/CByteArray.h"

namespace
{

// The bytes actually held and the number of zero bytes that follow them.
struct Span
{
    const unsigned char* data;
    unsigned int held;
    unsigned int zeros;
};

Span Cover(const CByteArray& data, unsigned int n)
{
    const unsigned int count = data.count;
    if (n == 0 || n == count)
        return {data.data, count, 0};
    if (n < count)
        return {data.data, n, 0};
    return {data.data, count, n - count};
}

// Slicing by eight for the CCITT register: entry[0] is the classic byte table, entry[k]
// advances a byte that lies k positions further back.
struct Crc16CcittTable
{
    unsigned short entry[8][256];
    Crc16CcittTable()
    {
        for (unsigned int i = 0; i < 256; i++)
        {
            unsigned int crc = i << 8;
            for (int bit = 0; bit < 8; bit++)
                crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
            entry[0][i] = static_cast<unsigned short>(crc);
        }
        for (unsigned int i = 0; i < 256; i++)
            for (int k = 1; k < 8; k++)
                entry[k][i] = static_cast<unsigned short>(
                    ((entry[k - 1][i] << 8) ^ entry[0][entry[k - 1][i] >> 8]) & 0xFFFF);
    }
};

// Slicing by eight: table[0] is the classic byte table, table[k] advances a
// byte that lies k positions further back.
struct Crc32Table
{
    unsigned int entry[8][256];
    Crc32Table()
    {
        for (unsigned int i = 0; i < 256; i++)
        {
            unsigned int crc = i;
            for (int bit = 0; bit < 8; bit++)
                crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
            entry[0][i] = crc;
        }
        for (unsigned int i = 0; i < 256; i++)
            for (int k = 1; k < 8; k++)
                entry[k][i] = (entry[k - 1][i] >> 8) ^ entry[0][entry[k - 1][i] & 0xFF];
    }
};

const Crc32Table& Crc32Tables()
{
    static const Crc32Table table; // built once, thread-safe
    return table;
}

} // namespace

unsigned short CalcCrc16Mcrf4xx(const CByteArray& data, unsigned int n)
{
    const Span s = Cover(data, n);
    unsigned int crc = 0xFFFF;
    auto feed = [&crc](unsigned int byte)
    {
        crc ^= byte;
        for (int bit = 0; bit < 8; bit++)
            crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
    };
    for (unsigned int i = 0; i < s.held; i++)
        feed(s.data[i]);
    for (unsigned int i = 0; i < s.zeros; i++)
        feed(0);
    return static_cast<unsigned short>(crc);
}

unsigned short CalcCrc16Ccitt(const CByteArray& data, unsigned int n)
{
    static const Crc16CcittTable table;
    const unsigned short (*const t)[256] = table.entry;
    const Span s = Cover(data, n);
    if (s.zeros == 0 && s.held >= 2)
    {
        // This form shifts each byte in below the register. It equals the form that shifts
        // each byte in above the register, started from 0x1D0F instead of 0xFFFF, over all
        // but the last two bytes, with those two added at the end; that form takes eight
        // bytes a step.
        const unsigned char* p = s.data;
        const unsigned int body = s.held - 2;
        unsigned int crc = 0x1D0F;
        unsigned int i = 0;
        for (; i + 8 <= body; i += 8)
        {
            const unsigned int x = crc ^ ((static_cast<unsigned int>(p[i]) << 8) | p[i + 1]);
            crc = t[7][x >> 8] ^ t[6][x & 0xFF] ^ t[5][p[i + 2]] ^ t[4][p[i + 3]] ^ t[3][p[i + 4]] ^
                  t[2][p[i + 5]] ^ t[1][p[i + 6]] ^ t[0][p[i + 7]];
        }
        for (; i < body; i++)
            crc = ((crc << 8) ^ t[0][((crc >> 8) ^ p[i]) & 0xFF]) & 0xFFFF;
        return static_cast<unsigned short>(crc ^ ((static_cast<unsigned int>(p[body]) << 8) | p[body + 1]));
    }
    unsigned int crc = 0xFFFF;
    for (unsigned int i = 0; i < s.held; i++)
        crc = ((crc << 8) ^ s.data[i] ^ t[0][crc >> 8]) & 0xFFFF;
    for (unsigned int i = 0; i < s.zeros; i++)
        crc = ((crc << 8) ^ t[0][crc >> 8]) & 0xFFFF;
    return static_cast<unsigned short>(crc);
}

int CalcChecksum8(const CByteArray& data, unsigned int n)
{
    const Span s = Cover(data, n); // zero bytes add nothing to the sum
    unsigned int sum = 0;
    for (unsigned int i = 0; i < s.held; i++)
        sum += s.data[i];
    return static_cast<int>((0u - sum) & 0xFF);
}

unsigned int CalcAdler32(const CByteArray& data, unsigned int n)
{
    const Span s = Cover(data, n);
    // 5552 bytes is the longest run whose sums cannot overflow 32 bits.
    const unsigned int mod = 65521;
    unsigned int a = 1, b = 0;
    unsigned int i = 0;
    while (i < s.held)
    {
        const unsigned int stop = (s.held - i > 5552) ? i + 5552 : s.held;
        for (; i < stop; i++)
        {
            a += s.data[i];
            b += a;
        }
        a %= mod;
        b %= mod;
    }
    for (unsigned int z = 0; z < s.zeros; z++)
        b = (b + a) % mod;
    return (b << 16) | a;
}

unsigned int CalcCrc32(const CByteArray& data, unsigned int n)
{
    const Crc32Table& t = Crc32Tables();
    const Span s = Cover(data, n);
    unsigned int crc = 0xFFFFFFFFu;
    const unsigned char* p = s.data;
    unsigned int left = s.held;
    while (left >= 8)
    {
        const unsigned int lo = crc ^ (p[0] | p[1] << 8 | p[2] << 16 | static_cast<unsigned int>(p[3]) << 24);
        crc = t.entry[7][lo & 0xFF] ^ t.entry[6][(lo >> 8) & 0xFF] ^ t.entry[5][(lo >> 16) & 0xFF] ^
              t.entry[4][lo >> 24] ^ t.entry[3][p[4]] ^ t.entry[2][p[5]] ^ t.entry[1][p[6]] ^
              t.entry[0][p[7]];
        p += 8;
        left -= 8;
    }
    while (left-- > 0)
        crc = t.entry[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    for (unsigned int z = 0; z < s.zeros; z++)
        crc = t.entry[0][crc & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}
