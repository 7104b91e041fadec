/*
 * Checks the helpers for secret bytes with a table of hex pairs and single-bit changes. The
 * comparison must tell apart arrays that differ in one bit or only in length, and the wipe must
 * reach past the current count without changing it. The random array comes from a fixed seed, so a
 * failure can be repeated.
 */
#include "common/crypto/SecureMemory.h"

#include "tests/crypto/HashTestKit.h"

using namespace hashkit;

namespace
{
TEST(SecureMemory, ConstantTimeEqualsComparesLengthAndEveryByte)
{
    struct SCase
    {
        const char* a;
        const char* b;
        bool equal;
    };
    const SCase cases[] = {
        {"", "", true},
        {"00", "00", true},
        {"00", "", false},
        {"00112233", "00112233", true},
        {"80112233", "00112233", false}, // first byte
        {"00112233", "00112232", false}, // last byte, lowest bit
        {"00112233", "00102233", false}, // middle
        {"00112233", "001122", false},
        {"001122", "00112233", false},
        {"ffffffff", "00000000", false},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(ConstantTimeEquals(Hex(c.a), Hex(c.b)), c.equal) << c.a << " / " << c.b;

    std::mt19937 rng(1);
    const CByteArray long1 = Bytes(RandomBytes(rng, 4096));
    for (unsigned at : {0u, 1u, 2047u, 4095u})
    {
        CByteArray other = long1;
        other.data[at] ^= 0x01;
        EXPECT_FALSE(ConstantTimeEquals(long1, other)) << at;
        other.data[at] ^= 0x01;
        EXPECT_TRUE(ConstantTimeEquals(long1, other)) << at;
    }
}

TEST(SecureMemory, SecureZeroClearsTheWholeStorage)
{
    CByteArray bytes;
    bytes.Fill(0x5A, 100);
    // Bytes 10 to 99 still hold 0x5A but now lie beyond count, so a wipe that stopped at count
    // would leave 90 of them behind.
    bytes.count = 10;
    SecureZero(bytes);
    EXPECT_EQ(bytes.count, 10u);
    for (unsigned k = 0; k < bytes.capacity; ++k)
        ASSERT_EQ(bytes.data[k], 0) << k;

    unsigned char raw[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    SecureZero(raw, 5);
    EXPECT_EQ(ToHex(raw, 8), "0000000000060708");
    SecureZero(nullptr, 5);
    CByteArray empty;
    SecureZero(empty);
    EXPECT_EQ(empty.count, 0u);
}
} // namespace
