#include "common/base/Checksum.h"
#include "common/base/CByteArray.h"
#include "common/base/CString.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

CByteArray Bytes(const char* text)
{
    CByteArray a;
    a = text;
    return a;
}

CByteArray Bytes(std::initializer_list<unsigned char> bytes)
{
    return CByteArray(bytes.begin(), static_cast<unsigned int>(bytes.size()));
}

// Textbook bitwise CRC by the parameters of the published catalogue model,
// independent of the code under test.
unsigned int ModelCrc(const std::vector<unsigned char>& data, int width, unsigned int poly, unsigned int init,
                      bool reflect, unsigned int xorOut)
{
    auto mirror = [](unsigned int v, int bits)
    {
        unsigned int r = 0;
        for (int i = 0; i < bits; i++)
            if (v & (1u << i))
                r |= 1u << (bits - 1 - i);
        return r;
    };
    const unsigned int top = 1u << (width - 1);
    const unsigned int mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    unsigned int reg = init;
    for (unsigned char byte : data)
    {
        const unsigned int in = reflect ? mirror(byte, 8) : byte;
        reg ^= in << (width - 8);
        for (int bit = 0; bit < 8; bit++)
            reg = (reg & top) ? ((reg << 1) ^ poly) & mask : (reg << 1) & mask;
    }
    if (reflect)
        reg = mirror(reg, width);
    return (reg ^ xorOut) & mask;
}

std::vector<unsigned char> RandomBytes(std::mt19937& rng, size_t n)
{
    std::vector<unsigned char> v(n);
    for (auto& b : v)
        b = static_cast<unsigned char>(rng());
    return v;
}

struct CheckValues
{
    const char* name;
    CByteArray data;
    unsigned int mcrf4xx, ccitt, sum8, adler32, crc32;
};

} // namespace

TEST(Checksum, MeetsCheckValuesForWholeArrayAndExplicitCount)
{
    const CheckValues cases[] = {
        {"digits", Bytes("123456789"), 0x6F91, 0xA69D, 0x23, 0x091E01DE, 0xCBF43926},
        {"empty", CByteArray(), 0xFFFF, 0xFFFF, 0, 1, 0},
        {"letter A", Bytes({0x41}), 0x5C0A, 0xE1B1, 0xBF, 0x00420042, 0xD3D99E8B},
        {"zero byte", Bytes({0x00}), 0x0F87, 0xE1F0, 0, 0x00010001, 0xD202EF8D},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (unsigned int n : {0u, c.data.count})
        {
            EXPECT_EQ(CalcCrc16Mcrf4xx(c.data, n), c.mcrf4xx);
            EXPECT_EQ(CalcCrc16Ccitt(c.data, n), c.ccitt);
            EXPECT_EQ(CalcChecksum8(c.data, n), static_cast<int>(c.sum8));
            EXPECT_EQ(CalcAdler32(c.data, n), c.adler32);
            EXPECT_EQ(CalcCrc32(c.data, n), c.crc32);
        }
    }
}

// The CCITT sum of longer buffers, taken eight bytes a step, against the register shifted
// one bit at a time; every length up to 300 covers every remainder of the step.
TEST(Checksum, Crc16CcittOfLongBuffersMatchesTheBitwiseRegister)
{
    std::mt19937 rng(72);
    for (size_t n = 0; n <= 300; ++n)
    {
        const std::vector<unsigned char> bytes = RandomBytes(rng, n);
        unsigned int crc = 0xFFFF;
        for (unsigned char b : bytes)
            for (int bit = 7; bit >= 0; bit--)
            {
                const bool top = (crc & 0x8000) != 0;
                crc = ((crc << 1) | ((b >> bit) & 1)) & 0xFFFF;
                if (top)
                    crc ^= 0x1021;
            }
        CByteArray data;
        for (unsigned char b : bytes)
            data.Append(b, 1);
        ASSERT_EQ(CalcCrc16Ccitt(data), crc) << n;
    }
}

TEST(Checksum, CoversOnlyTheFirstNBytes)
{
    const CByteArray nine = Bytes("123456789");
    const CByteArray seven = Bytes("1234567");
    EXPECT_EQ(CalcCrc16Ccitt(nine, 7), CalcCrc16Ccitt(seven));
    EXPECT_EQ(CalcCrc16Mcrf4xx(nine, 7), CalcCrc16Mcrf4xx(seven));
    EXPECT_EQ(CalcChecksum8(nine, 7), CalcChecksum8(seven));
    EXPECT_EQ(CalcAdler32(nine, 7), CalcAdler32(seven));
    EXPECT_EQ(CalcCrc32(nine, 7), CalcCrc32(seven));
}

TEST(Checksum, CountsBytesPastTheEndAsZerosWithoutTouchingTheArray)
{
    const CByteArray short3 = Bytes({1, 2, 3});
    const CByteArray padded = Bytes({1, 2, 3, 0, 0});
    EXPECT_EQ(CalcCrc16Mcrf4xx(short3, 5), CalcCrc16Mcrf4xx(padded));
    EXPECT_EQ(CalcCrc16Ccitt(short3, 5), CalcCrc16Ccitt(padded));
    EXPECT_EQ(CalcChecksum8(short3, 5), CalcChecksum8(padded));
    EXPECT_EQ(CalcAdler32(short3, 5), CalcAdler32(padded));
    EXPECT_EQ(CalcCrc32(short3, 5), CalcCrc32(padded));
    EXPECT_EQ(short3.count, 3u);
}

TEST(Checksum, Crc32AndAdler32MatchZlibOnRandomBuffers)
{
    std::mt19937 rng(20240601);
    // Lengths around the 8-byte steps and Adler's 5552-byte blocks.
    std::vector<size_t> lengths = {1, 7, 8, 9, 15, 16, 17, 63, 5551, 5552, 5553, 11104, 65536, 1000003};
    for (int i = 0; i < 40; i++)
        lengths.push_back(rng() % 4096);
    for (size_t n : lengths)
    {
        SCOPED_TRACE(n);
        const auto v = RandomBytes(rng, n);
        const CByteArray a(v.data(), static_cast<unsigned int>(n));
        EXPECT_EQ(CalcCrc32(a), crc32(0L, v.data(), static_cast<uInt>(n)));
        EXPECT_EQ(CalcAdler32(a), adler32(1L, v.data(), static_cast<uInt>(n)));
    }
    // Adler's sums at their largest: long runs of 0xFF.
    const std::vector<unsigned char> ff(200000, 0xFF);
    const CByteArray a(ff.data(), static_cast<unsigned int>(ff.size()));
    EXPECT_EQ(CalcAdler32(a), adler32(1L, ff.data(), static_cast<uInt>(ff.size())));
}

TEST(Checksum, Crc16Mcrf4xxMatchesThePublishedModelOnRandomBuffers)
{
    std::mt19937 rng(7);
    const std::vector<unsigned char> digits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    ASSERT_EQ(ModelCrc(digits, 16, 0x1021, 0xFFFF, true, 0), 0x6F91u); // the model itself
    for (int i = 0; i < 50; i++)
    {
        const auto v = RandomBytes(rng, rng() % 300);
        const CByteArray a(v.data(), static_cast<unsigned int>(v.size()));
        EXPECT_EQ(CalcCrc16Mcrf4xx(a), ModelCrc(v, 16, 0x1021, 0xFFFF, true, 0));
    }
}

// Our CRC shifts each byte in at the low end of the register, so over a buffer M of n >= 2
// bytes it is (init * x^8n + M) mod P, while Python's crc_hqx gives the textbook
// (start * x^8k + A * x^16) mod P over the k bytes of A. With A all but the last two bytes and
// start = crc_hqx(init as two bytes, 0) = init * x^16 mod P, the two agree once the last two
// bytes are added back in. Python draws the buffers and answers "hex crc" per line.
const char* const kCrcHqxScript =
    "import binascii, random\n"
    "r = random.Random(12)\n"
    "start = binascii.crc_hqx(bytes([0xFF, 0xFF]), 0)\n"
    "for i in range(3000):\n"
    "    m = bytes(r.getrandbits(8) for _ in range(2 + r.randrange(600)))\n"
    "    crc = binascii.crc_hqx(m[:-2], start) ^ int.from_bytes(m[-2:], 'big')\n"
    "    print(m.hex(), crc)\n"
    "m = b'123456789'\n"
    "print(m.hex(), binascii.crc_hqx(m[:-2], start) ^ int.from_bytes(m[-2:], 'big'))\n";

TEST(Checksum, Crc16CcittMatchesPythonsCrcHqxOnRandomBuffers)
{
    char path[] = "/tmp/lw_crc_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* script = fdopen(fd, "w");
    ASSERT_NE(script, nullptr);
    std::fputs(kCrcHqxScript, script);
    std::fclose(script);
    std::string output;
    if (FILE* pipe = popen((std::string("/usr/bin/python3 ") + path).c_str(), "r"))
    {
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        pclose(pipe);
    }
    std::remove(path);

    std::istringstream lines(output);
    std::string hex;
    unsigned int expected = 0;
    int checked = 0, failed = 0;
    while (lines >> hex >> expected)
    {
        CByteArray data;
        data.SetHex(CString(hex.c_str()));
        ASSERT_EQ(data.count * 2, hex.size());
        if (CalcCrc16Ccitt(data) != expected && ++failed <= 5)
            ADD_FAILURE() << hex << " python " << expected << " ours " << CalcCrc16Ccitt(data);
        ++checked;
    }
    ASSERT_EQ(checked, 3001) << "/usr/bin/python3 did not run";
    EXPECT_EQ(failed, 0);
    // The last line is the check value, so the reference itself is right.
    EXPECT_EQ(expected, 0xA69Du);
}

TEST(Checksum, Checksum8MakesTheBytesSumToZero)
{
    std::mt19937 rng(3);
    for (int i = 0; i < 50; i++)
    {
        const auto v = RandomBytes(rng, rng() % 100);
        const CByteArray a(v.data(), static_cast<unsigned int>(v.size()));
        unsigned int sum = static_cast<unsigned int>(CalcChecksum8(a));
        for (unsigned char b : v)
            sum += b;
        EXPECT_EQ(sum & 0xFF, 0u);
        EXPECT_LE(CalcChecksum8(a), 255);
        EXPECT_GE(CalcChecksum8(a), 0);
    }
}

TEST(Checksum, Crc32TableBuildIsSafeOnConcurrentFirstUse)
{
    // ctest runs each test in its own process, so these are the first calls.
    const CByteArray digits = Bytes("123456789");
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; t++)
        threads.emplace_back(
            [&]
            {
                if (CalcCrc32(digits) != 0xCBF43926u)
                    wrong++;
            });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}
