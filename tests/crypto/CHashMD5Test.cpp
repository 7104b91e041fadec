/*
 * Holds MD5 to the RFC 1321 digests and to those of command-line tools, then checks the joined MD5
 * and SHA-1 hash against its two halves computed apart. The last two tests pin its state rules: a
 * refused export leaves its arguments alone, and a second Final leaves the digest alone.
 */
#include "common/crypto/CHashMD5.h"

#include "tests/crypto/HashTestKit.h"

using namespace hashkit;

namespace
{
TEST(CHashMD5, GivesTheRfc1321TestSuiteDigests)
{
    const std::vector<SRecord> records = ReadVectors("hashes/MD5/rfc-1321.txt");
    ASSERT_EQ(records.size(), 7u);
    CHashMD5 md5;
    for (const SRecord& r : records)
        EXPECT_EQ(ToHex(md5.Compute(Message(r))), r["MD"]) << "Len = " << r["Len"];
}

TEST(CHashMD5, MatchesMd5sumAtEveryPaddingEdgeAndOnMegabytes)
{
    ExpectToolDigests(Algorithm("MD5"), 1321);
}

TEST(CHashMD5SHA1, MatchesOpensslMd5Sha1)
{
    ExpectToolDigests(Algorithm("MD5SHA1"), 2246);
}

TEST(CHashMD5SHA1, IsTheMd5DigestFollowedByTheSha1Digest)
{
    std::mt19937 rng(4346);
    CHashMD5SHA1 both;
    CHashMD5 md5;
    CHashSHA1 sha1;
    EXPECT_EQ(both.GetDigestSize(), 36u);
    EXPECT_EQ(both.GetBlockSize(), 64u);
    // 55 bytes plus the 0x80 mark and the 8-byte length just fill a 64-byte block; 56 bytes need a
    // second one.
    for (size_t n : {0, 1, 55, 56, 64, 200, 1000})
    {
        const CByteArray data = Bytes(RandomBytes(rng, n));
        EXPECT_EQ(ToHex(both.Compute(data)), ToHex(md5.Compute(data)) + ToHex(sha1.Compute(data))) << n;
    }
}

TEST(CHashMD5SHA1, GetStateWithRoomFor35BytesFailsAndWritesNothing)
{
    CHashMD5SHA1 both;
    both.Compute(Text("abc"));
    unsigned char out[36];
    std::memset(out, 0xAA, sizeof out);
    // The joined state takes 16 + 20 = 36 bytes, so 35 is one too few.
    unsigned length = 35;
    std::uint64_t bits = 99;
    EXPECT_FALSE(both.GetState(out, &length, &bits));
    EXPECT_EQ(length, 35u);
    EXPECT_EQ(bits, 99u);
    for (unsigned char b : out)
        EXPECT_EQ(b, 0xAA);
}

TEST(CHashMD5SHA1, SecondFinalChangesNeitherHalf)
{
    CHashMD5SHA1 both;
    both.Init();
    both.Update(Text("message digest"));
    both.Final();
    const std::string once = ToHex(both.GetHash());
    both.Final();
    EXPECT_EQ(ToHex(both.GetHash()), once);
}
} // namespace
