/*
 * Checks the behaviour the hash classes share through CHashBase: the order Init, Update, Final,
 * GetHash, the finished state, and the export and import of the chaining value. Most tests run
 * once per algorithm through a fixture whose Make returns a new object, so a digest from a second
 * object can serve as the expected value. GetHash reads the chaining words at any time, which lets
 * the tests see the state before, during and after a message. Later tests cover resuming, copying
 * and the wiping of memory on destruction.
 */
#include "common/crypto/CHashBase.h"

#include "tests/crypto/HashTestKit.h"

#include <new>

using namespace hashkit;

namespace
{
class CHashBaseAll : public testing::TestWithParam<SAlgorithm>
{
protected:
    // The factory returns a raw pointer; wrapping it here makes the caller its owner and deletes
    // it through the base class.
    std::unique_ptr<CHashBase> Make() const { return std::unique_ptr<CHashBase>(GetParam().make()); }
};

INSTANTIATE_TEST_SUITE_P(All, CHashBaseAll, testing::ValuesIn(AllAlgorithms()), AlgorithmName);

TEST_P(CHashBaseAll, SplitUpdatesGiveTheOneCallDigest)
{
    // A fixed seed gives the same data and the same cuts on each run, so a failure can be
    // repeated.
    std::mt19937 rng(55);
    // 63 is one byte short of a 64-byte block, and 128 fills one block of the larger hashes or two
    // of the smaller.
    for (size_t total : {size_t(0), size_t(1), size_t(63), size_t(128), size_t(1000), size_t(4100), size_t(1 << 20)})
    {
        const std::vector<unsigned char> data = RandomBytes(rng, total);
        const std::string expected = ToHex(Make()->Compute(Bytes(data)));
        std::unique_ptr<CHashBase> hash = Make();
        hash->Init();
        size_t at = 0;
        unsigned pieces = 0;
        while (at < total)
        {
            // Mostly short pieces, now and then an empty one or a long one.
            const unsigned pick = rng() % 10;
            // Pick 0 gives an empty piece, 1 to 7 up to 199 bytes and 8 or 9 up to 8999, enough
            // for many blocks in one call.
            size_t n = pick == 0 ? 0 : pick < 8 ? rng() % 200 : rng() % 9000;
            // The cut keeps the last piece within the data, so the loop ends exactly at total.
            n = std::min(n, total - at);
            hash->Update(n ? CByteArray(&data[at], unsigned(n)) : CByteArray());
            at += n;
            ++pieces;
        }
        // An empty Update just before Final must not disturb the bytes still buffered.
        hash->Update(CByteArray());
        hash->Final();
        EXPECT_EQ(ToHex(hash->GetHash()), expected) << total << " bytes in " << pieces << " pieces";
    }
}

TEST_P(CHashBaseAll, ConstructionDoesNotLoadTheInitialValue)
{
    const CByteArray state = Make()->GetHash();
    ASSERT_EQ(state.count, Make()->GetDigestSize());
    // The state is all zeros after construction, two hex digits a byte. A caller therefore has to
    // call Init before the first Update.
    EXPECT_EQ(ToHex(state), std::string(2 * state.count, '0'));
}

TEST_P(CHashBaseAll, SecondFinalLeavesTheDigest)
{
    std::unique_ptr<CHashBase> hash = Make();
    const std::string digest = ToHex(hash->Compute(Text("abc")));
    // A second Final must not pad and compress again, which would replace the digest.
    hash->Final();
    EXPECT_EQ(ToHex(hash->GetHash()), digest);
    EXPECT_EQ(ToHex(hash->GetHash()), digest);
}

TEST_P(CHashBaseAll, GetHashSetsTheArrayToTheDigestSize)
{
    std::unique_ptr<CHashBase> hash = Make();
    const CByteArray digest = hash->Compute(Text("abc"));
    // The array starts empty, too short or longer than the largest digest of 64 bytes; GetHash
    // must grow or shrink it and leave no 0xEE filler.
    for (unsigned start : {0u, 5u, 100u})
    {
        CByteArray out;
        out.Fill(0xEE, start);
        EXPECT_TRUE(hash->GetHash(out));
        EXPECT_EQ(out.count, hash->GetDigestSize()) << start;
        EXPECT_EQ(ToHex(out), ToHex(digest)) << start;
    }
}

TEST_P(CHashBaseAll, InitThenFinalAfterAMessageGivesTheEmptyDigest)
{
    std::unique_ptr<CHashBase> hash = Make();
    const std::string empty = ToHex(Make()->Compute(CByteArray()));
    // Leaves a used and finished object behind, so Init has to reset the chaining value, the bit
    // count and the finished mark for the empty digest to come out.
    hash->Compute(Text("something else first"));
    hash->Init();
    hash->Final();
    EXPECT_EQ(ToHex(hash->GetHash()), empty);
}

TEST_P(CHashBaseAll, UpdateAfterFinalIsRefusedUntilInit)
{
    std::unique_ptr<CHashBase> hash = Make();
    const std::string digest = ToHex(hash->Compute(Text("abc")));
    // 64 bytes hold the largest state. The length goes in as the buffer's capacity and comes back
    // as the number of bytes written.
    unsigned char before[64];
    unsigned length = sizeof before;
    std::uint64_t bitsBefore = 0;
    ASSERT_TRUE(hash->GetState(before, &length, &bitsBefore));

    hash->Update(Text("more data that must not count"));
    hash->Final();
    EXPECT_EQ(ToHex(hash->GetHash()), digest);
    unsigned char after[64];
    std::uint64_t bitsAfter = 0;
    // length now holds the digest size, which is just enough room for a second export.
    ASSERT_TRUE(hash->GetState(after, &length, &bitsAfter));
    EXPECT_EQ(ToHex(after, length), ToHex(before, length));
    // The refused Update must leave the bit count alone too, not just the digest.
    EXPECT_EQ(bitsAfter, bitsBefore);

    hash->Init();
    hash->Update(Text("abc"));
    hash->Final();
    EXPECT_EQ(ToHex(hash->GetHash()), digest);
}

TEST_P(CHashBaseAll, SetFinishedMakesFinalDoNothing)
{
    std::unique_ptr<CHashBase> hash = Make();
    hash->Init();
    hash->Update(Text("abc"));
    // Three bytes fill no block, so this is still the initial value, and the skipped Final must
    // leave it without padding.
    const std::string chaining = ToHex(hash->GetHash());
    hash->SetFinished();
    hash->Final();
    EXPECT_EQ(ToHex(hash->GetHash()), chaining);
}

TEST_P(CHashBaseAll, GetStateRefusesBadArgumentsAndWritesNothing)
{
    std::unique_ptr<CHashBase> hash = Make();
    hash->Compute(Text("abc"));
    const unsigned size = hash->GetDigestSize();
    // 80 bytes leave room behind the largest state, so a write past the digest size can be seen in
    // the 0xAA filler.
    unsigned char out[80];
    std::memset(out, 0xAA, sizeof out);
    std::uint64_t bits = 12345;

    unsigned length = size - 1;
    EXPECT_FALSE(hash->GetState(out, &length, &bits));
    // On refusal the length keeps the caller's value and does not report the size needed.
    EXPECT_EQ(length, size - 1);
    length = 0;
    EXPECT_FALSE(hash->GetState(out, &length, &bits));
    EXPECT_FALSE(hash->GetState(nullptr, &length, &bits));
    EXPECT_FALSE(hash->GetState(out, nullptr, &bits));
    EXPECT_EQ(bits, 12345u);
    for (unsigned char b : out)
        ASSERT_EQ(b, 0xAA);

    length = sizeof out;
    // The bit count is optional: a null pointer there is accepted, unlike one for the buffer or
    // the length.
    EXPECT_TRUE(hash->GetState(out, &length, nullptr));
    EXPECT_EQ(length, size);
    EXPECT_EQ(out[size], 0xAA);
    EXPECT_TRUE(hash->GetState(out, &length, &bits));
    // "abc" is 3 bytes, or 24 bits; the padding added by Final is not counted.
    EXPECT_EQ(bits, 24u);
}

TEST_P(CHashBaseAll, SetStateRefusesBadArgumentsAndKeepsTheState)
{
    std::unique_ptr<CHashBase> hash = Make();
    const std::string digest = ToHex(hash->Compute(Text("abc")));
    const unsigned size = hash->GetDigestSize();
    unsigned char state[80] = {1, 2, 3};
    EXPECT_FALSE(hash->SetState(nullptr, size, 8));
    // The length must match exactly; a longer state is refused just as a shorter one is.
    EXPECT_FALSE(hash->SetState(state, size - 1, 8));
    EXPECT_FALSE(hash->SetState(state, size + 1, 8));
    EXPECT_FALSE(hash->SetState(state, 0, 8));
    EXPECT_EQ(ToHex(hash->GetHash()), digest);
    std::uint64_t bits = 0;
    unsigned length = sizeof state;
    ASSERT_TRUE(hash->GetState(state, &length, &bits));
    // The count is still the 24 bits of "abc" and not the 8 passed in the refused calls.
    EXPECT_EQ(bits, 24u);
}

// After Init and less than one block nothing has been compressed, so the
// chaining value is the algorithm's published initial value.
TEST_P(CHashBaseAll, GetHashBeforeFinalGivesTheChainingValue)
{
    // MD5 stores its words low byte first, so the same first word reads 01234567 there and
    // 67452301 for SHA1. MD5SHA1 joins the 16 bytes of MD5 and the 20 of SHA1, and SHA224 and
    // SHA384 show just as many words as their digests have.
    static const std::map<std::string, std::string> initial = {
        {"SHA1", "67452301efcdab8998badcfe10325476c3d2e1f0"},
        {"SHA224", "c1059ed8367cd5073070dd17f70e5939ffc00b316858151164f98fa7"},
        {"SHA256", "6a09e667bb67ae853c6ef372a54ff53a510e527f9b05688c1f83d9ab5be0cd19"},
        {"SHA384", "cbbb9d5dc1059ed8629a292a367cd5079159015a3070dd17152fecd8f70e593967332667ffc00b31"
                   "8eb44a8768581511"},
        {"SHA512", "6a09e667f3bcc908bb67ae8584caa73b3c6ef372fe94f82ba54ff53a5f1d36f1510e527fade682d1"
                   "9b05688c2b3e6c1f1f83d9abfb41bd6b5be0cd19137e2179"},
        {"MD5", "0123456789abcdeffedcba9876543210"},
        {"MD5SHA1", "0123456789abcdeffedcba987654321067452301efcdab8998badcfe10325476c3d2e1f0"},
    };
    std::unique_ptr<CHashBase> hash = Make();
    hash->Init();
    hash->Update(Text("less than one block"));
    // A name with no entry makes at() throw, so a newly added algorithm needs its initial value in
    // the table.
    EXPECT_EQ(ToHex(hash->GetHash()), initial.at(GetParam().name));
}

TEST_P(CHashBaseAll, ComputeLeavesTheObjectFinished)
{
    std::unique_ptr<CHashBase> hash = Make();
    const std::string digest = ToHex(hash->Compute(Text("abc")));
    hash->Update(Text("ignored"));
    EXPECT_EQ(ToHex(hash->GetHash()), digest);
}

// Exported at a block boundary and loaded into a fresh object, the state
// goes on with the message (SHA-224 and SHA-384 cannot: see CHashSHATest).
class CHashBaseResumable : public CHashBaseAll
{
};

// The exported state is cut to the digest size: SHA224 gives 28 of its 32 chaining bytes and
// SHA384 48 of 64, too few to go on from.
INSTANTIATE_TEST_SUITE_P(Resumable, CHashBaseResumable,
                         testing::Values(Algorithm("SHA1"), Algorithm("SHA256"), Algorithm("SHA512"),
                                         Algorithm("MD5"), Algorithm("MD5SHA1")),
                         AlgorithmName);

TEST_P(CHashBaseResumable, StateExportedAtABlockBoundaryGoesOnInAFreshObject)
{
    std::mt19937 rng(3);
    std::unique_ptr<CHashBase> first = Make();
    const unsigned block = first->GetBlockSize();
    for (unsigned blocks : {1u, 3u})
    {
        const std::vector<unsigned char> head = RandomBytes(rng, blocks * block);
        const std::vector<unsigned char> tail = RandomBytes(rng, 77);
        std::vector<unsigned char> whole = head;
        whole.insert(whole.end(), tail.begin(), tail.end());

        // The same object serves both rounds, and Init discards the unfinished message of the
        // previous one.
        first->Init();
        first->Update(Bytes(head));
        unsigned char state[64];
        unsigned length = sizeof state;
        std::uint64_t bits = 0;
        ASSERT_TRUE(first->GetState(state, &length, &bits));
        // One block of 64 bytes counts 512 bits. At a block boundary nothing waits in the buffer,
        // so chaining value and count are the whole state.
        EXPECT_EQ(bits, 8u * head.size());

        std::unique_ptr<CHashBase> second = Make();
        second->Init();
        // SetState comes after Init, which would otherwise overwrite the loaded value. The count
        // goes along because the final padding encodes the length of the whole message.
        ASSERT_TRUE(second->SetState(state, length, bits));
        second->Update(Bytes(tail));
        second->Final();
        EXPECT_EQ(ToHex(second->GetHash()), ToHex(Make()->Compute(Bytes(whole)))) << blocks;
    }
}

TEST(CHashBaseSizes, BlockDigestAndIdOfEveryClass)
{
    struct SRow
    {
        const char* name;
        unsigned block, digest, id;
    };
    // The MD5SHA1 digest of 36 bytes is 16 from MD5 plus 20 from SHA1.
    const SRow rows[] = {{"SHA1", 64, 20, 100},   {"SHA224", 64, 28, 105}, {"SHA256", 64, 32, 102},
                         {"SHA384", 128, 48, 103}, {"SHA512", 128, 64, 104}, {"MD5", 64, 16, 101},
                         {"MD5SHA1", 64, 36, 106}};
    for (const SRow& row : rows)
    {
        std::unique_ptr<CHashBase> hash(Algorithm(row.name).make());
        EXPECT_EQ(hash->GetBlockSize(), row.block) << row.name;
        EXPECT_EQ(hash->GetDigestSize(), row.digest) << row.name;
        EXPECT_EQ(hash->GetAlgorithm(), row.id) << row.name;
        EXPECT_EQ(hash->Compute(Text("x")).count, row.digest) << row.name;
    }
}

// A copy taken in mid-message goes on independently of the original.
TEST(CHashBaseCopy, Sha1AndMd5CopiesContinueTheirOwnMessage)
{
    std::mt19937 rng(11);
    const CByteArray head = Bytes(RandomBytes(rng, 100));
    const CByteArray tailA = Bytes(RandomBytes(rng, 30));
    const CByteArray tailB = Bytes(RandomBytes(rng, 90));
    CByteArray wholeA = head;
    wholeA.Append(tailA, 0);
    CByteArray wholeB = head;
    wholeB.Append(tailB, 0);

    CHashSHA1 sha1;
    sha1.Init();
    sha1.Update(head);
    // After 100 bytes one 64-byte block has been compressed and 36 bytes wait in the buffer, so
    // the copy needs its own chaining value and its own buffer.
    CHashSHA1 sha1Copy(sha1);
    CHashMD5 md5;
    md5.Init();
    md5.Update(head);
    CHashMD5 md5Copy(md5);

    // The updates alternate between original and copy, so any buffer shared by the two would mix
    // the tails and spoil both digests.
    sha1.Update(tailA);
    sha1Copy.Update(tailB);
    md5.Update(tailA);
    md5Copy.Update(tailB);
    sha1.Final();
    sha1Copy.Final();
    md5.Final();
    md5Copy.Final();
    EXPECT_EQ(ToHex(sha1.GetHash()), ToHex(CHashSHA1().Compute(wholeA)));
    EXPECT_EQ(ToHex(sha1Copy.GetHash()), ToHex(CHashSHA1().Compute(wholeB)));
    EXPECT_EQ(ToHex(md5.GetHash()), ToHex(CHashMD5().Compute(wholeA)));
    EXPECT_EQ(ToHex(md5Copy.GetHash()), ToHex(CHashMD5().Compute(wholeB)));
}

// The chaining words hold the digest; after destruction no word of it may
// remain in the object's storage.
template <class T> void ExpectNoChainingWordSurvives(const char* name)
{
    // The object is built in a local array so that its bytes can still be examined after the
    // explicit destructor call. alignas is needed because a plain byte array may not meet the
    // alignment of T.
    alignas(T) unsigned char storage[sizeof(T)];
    T* hash = new (storage) T;
    const CByteArray digest = hash->Compute(Text("secret message"));
    hash->~T();
    const std::string raw = ToHex(storage, sizeof storage);
    for (unsigned at = 0; at + 4 <= digest.count; at += 4)
    {
        const std::string be = ToHex(digest.data + at, 4);
        // A little-endian machine keeps each word with its bytes reversed, so both orders are
        // searched. In a reversed 64-bit word the two halves change places, but each half still
        // matches this form.
        const std::string le = be.substr(6, 2) + be.substr(4, 2) + be.substr(2, 2) + be.substr(0, 2);
        for (size_t pos = raw.find(be); pos != std::string::npos; pos = raw.find(be, pos + 1))
            EXPECT_NE(pos % 2, 0u) << name << ": word " << be << " left at byte " << pos / 2;
        for (size_t pos = raw.find(le); pos != std::string::npos; pos = raw.find(le, pos + 1))
            EXPECT_NE(pos % 2, 0u) << name << ": word " << le << " left at byte " << pos / 2;
    }
}

TEST(CHashBaseDestruction, ZeroFillsBlockAndChainingBuffers)
{
    ExpectNoChainingWordSurvives<CHashSHA1>("SHA1");
    ExpectNoChainingWordSurvives<CHashSHA224>("SHA224");
    ExpectNoChainingWordSurvives<CHashSHA256>("SHA256");
    ExpectNoChainingWordSurvives<CHashSHA384>("SHA384");
    ExpectNoChainingWordSurvives<CHashSHA512>("SHA512");
    ExpectNoChainingWordSurvives<CHashMD5>("MD5");
    ExpectNoChainingWordSurvives<CHashMD5SHA1>("MD5SHA1");
}
} // namespace
