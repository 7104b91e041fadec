/*
 * Runs the SHA-1 and SHA-2 hashes through published message files, through the chained Monte Carlo
 * files and against command-line digests, making each hash by name and reusing one object for a
 * whole file. The parameterised suites share their test bodies, so a new file or algorithm is one
 * more row in a list. A last test pins that the exported state of the two truncated hashes can't
 * carry a message on.
 */
#include "common/crypto/CHashSHA.h"

#include "tests/crypto/HashTestKit.h"

using namespace hashkit;

namespace
{
class CavpMessageFile : public testing::TestWithParam<SVectorFile>
{
};

// Byte-oriented ShortMsg and LongMsg files: every record's digest.
TEST_P(CavpMessageFile, GivesEveryPublishedDigest)
{
    const std::vector<SRecord> records = ReadVectors(GetParam().file);
    // An empty or cut-off file must fail here, as the loop below would pass with nothing to
    // compare.
    ASSERT_GT(records.size(), 10u);
    std::unique_ptr<CHashBase> hash(Algorithm(GetParam().algorithm).make());
    unsigned checked = 0;
    for (const SRecord& r : records)
    {
        // Records that lack a length or a digest aren't messages; the count at the end makes sure
        // that the skipping didn't take nearly everything.
        if (!r.Has("Len") || !r.Has("MD"))
            continue;
        const CByteArray message = Message(r);
        EXPECT_EQ(ToHex(hash->Compute(message)), r["MD"]) << GetParam().file << ", Len = " << r["Len"];
        ++checked;
    }
    EXPECT_GT(checked, 10u);
}

INSTANTIATE_TEST_SUITE_P(
    Sha, CavpMessageFile,
    testing::Values(SVectorFile{"SHA1", "hashes/SHA1/SHA1ShortMsg.rsp"},
                    SVectorFile{"SHA1", "hashes/SHA1/SHA1LongMsg.rsp"},
                    SVectorFile{"SHA224", "hashes/SHA2/SHA224ShortMsg.rsp"},
                    SVectorFile{"SHA224", "hashes/SHA2/SHA224LongMsg.rsp"},
                    SVectorFile{"SHA256", "hashes/SHA2/SHA256ShortMsg.rsp"},
                    SVectorFile{"SHA256", "hashes/SHA2/SHA256LongMsg.rsp"},
                    SVectorFile{"SHA384", "hashes/SHA2/SHA384ShortMsg.rsp"},
                    SVectorFile{"SHA384", "hashes/SHA2/SHA384LongMsg.rsp"},
                    SVectorFile{"SHA512", "hashes/SHA2/SHA512ShortMsg.rsp"},
                    SVectorFile{"SHA512", "hashes/SHA2/SHA512LongMsg.rsp"}),
    VectorName);

class CavpMonteFile : public testing::TestWithParam<SVectorFile>
{
};

// The Monte Carlo chain: from the seed, each of 1000 steps hashes the three
// digests before it; the last digest is checkpoint j and the next seed.
TEST_P(CavpMonteFile, FollowsTheChainToEveryCheckpoint)
{
    const std::vector<SRecord> records = ReadVectors(GetParam().file);
    ASSERT_GT(records.size(), 10u);
    ASSERT_TRUE(records[0].Has("Seed"));
    std::unique_ptr<CHashBase> hash(Algorithm(GetParam().algorithm).make());
    CByteArray seed = Hex(records[0]["Seed"]);
    unsigned checked = 0;
    for (size_t j = 1; j < records.size(); ++j)
    {
        ASSERT_TRUE(records[j].Has("COUNT") && records[j].Has("MD"));
        // With all three slots holding the seed, the first message is the seed three times over:
        // 60 bytes for SHA-1's 20-byte digest.
        CByteArray md[3] = {seed, seed, seed};
        // Counting from 3 to 1002 gives the 1000 steps; the three slots are a sliding window, so
        // no full list of digests is kept.
        for (int i = 3; i < 1003; ++i)
        {
            CByteArray message = md[0];
            message.Append(md[1], 0);
            message.Append(md[2], 0);
            // The message is joined before this shift because the shift overwrites md[0], the
            // oldest digest.
            md[0] = md[1];
            md[1] = md[2];
            md[2] = hash->Compute(message);
        }
        seed = md[2];
        // Stops at the first mismatch, since a wrong digest is the seed of the next round and
        // would spoil each later checkpoint.
        ASSERT_EQ(ToHex(seed), records[j]["MD"]) << GetParam().file << ", COUNT = " << records[j]["COUNT"];
        ++checked;
    }
    EXPECT_EQ(checked, 100u);
}

INSTANTIATE_TEST_SUITE_P(Sha, CavpMonteFile,
                         testing::Values(SVectorFile{"SHA1", "hashes/SHA1/SHA1Monte.rsp"},
                                         SVectorFile{"SHA224", "hashes/SHA2/SHA224Monte.rsp"},
                                         SVectorFile{"SHA256", "hashes/SHA2/SHA256Monte.rsp"},
                                         SVectorFile{"SHA384", "hashes/SHA2/SHA384Monte.rsp"},
                                         SVectorFile{"SHA512", "hashes/SHA2/SHA512Monte.rsp"}),
                         VectorName);

class ShaAgainstCoreutils : public testing::TestWithParam<SAlgorithm>
{
};

TEST_P(ShaAgainstCoreutils, MatchesAtEveryPaddingEdgeAndOnMegabytes)
{
    ExpectToolDigests(GetParam(), 20261217);
}

INSTANTIATE_TEST_SUITE_P(Sha, ShaAgainstCoreutils,
                         testing::Values(Algorithm("SHA1"), Algorithm("SHA224"), Algorithm("SHA256"),
                                         Algorithm("SHA384"), Algorithm("SHA512")),
                         AlgorithmName);

// SHA-224 and SHA-384 export only the digest-size prefix of their eight
// chaining words, which is not enough to go on with the message.
TEST(CHashSHATruncated, StateExportDoesNotResumeSha224OrSha384)
{
    for (const char* name : {"SHA224", "SHA384"})
    {
        std::unique_ptr<CHashBase> first(Algorithm(name).make());
        std::unique_ptr<CHashBase> second(Algorithm(name).make());
        std::mt19937 rng(7);
        // Exactly one block (64 bytes for SHA-224, 128 for SHA-384) leaves no partly filled block
        // behind, so the chaining words and the bit count are what the second object needs.
        const CByteArray head = Bytes(RandomBytes(rng, first->GetBlockSize()));
        const CByteArray tail = Bytes(RandomBytes(rng, 50));
        CByteArray whole = head;
        whole.Append(tail, 0);
        first->Init();
        first->Update(head);
        unsigned char state[64];
        // Goes in as the room in state and comes back as the bytes written; 64 would hold eight
        // 64-bit words, so the buffer isn't what cuts the export short.
        unsigned length = sizeof state;
        std::uint64_t bits = 0;
        ASSERT_TRUE(first->GetState(state, &length, &bits));
        second->Init();
        // The short state is accepted without an error; what shows the loss is the digest at the
        // end.
        ASSERT_TRUE(second->SetState(state, length, bits));
        second->Update(tail);
        second->Final();
        EXPECT_NE(ToHex(second->GetHash()), ToHex(first->Compute(whole))) << name;
    }
}
} // namespace
