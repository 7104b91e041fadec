// RC4 against the key streams of RFC 6229 and openssl enc, per call and
// continuous.
#include "common/crypto/CCipherRC4.h"
#include "tests/crypto/CipherTestKit.h"

#include <gtest/gtest.h>

#include <random>

using namespace cipherkit;
using hashkit::SVectorFile;

// Compares CCipherRC4 with published key streams, with openssl and with fixed short texts. The
// constructor flag selects the behaviour under test: with false each call starts the key stream
// afresh, with true the position carries over from call to call. The vector test reaches each
// offset both ways, once by running through the stream in an earlier call and once inside a single
// long call. The last tests cover repeated calls, a key set in mid-stream, a missing key and an
// empty text.
class CRc4VectorTest : public testing::TestWithParam<SVectorFile>
{
};

// Each record gives 16 bytes of key stream at an offset; a continuous object
// reaches it by running through the stream before it.
TEST_P(CRc4VectorTest, KeyStreamAtEveryOffset)
{
    const auto records = hashkit::ReadVectors(GetParam().file);
    ASSERT_GT(records.size(), 0u);
    for (const auto& r : records)
    {
        const unsigned offset = unsigned(std::stoul(r["OFFSET"]));
        CCipherRC4 rc4(true);
        rc4.SetKey(Hex(r["KEY"]));
        CByteArray skip;
        // The cast selects the value-and-count form of Append; a literal 0 could also be taken for
        // a null pointer.
        skip.Append(static_cast<unsigned char>(0), offset);
        CByteArray out;
        // The output of this call is thrown away. Its purpose is to move the key stream forward by
        // offset bytes, so that the next call starts at the recorded place.
        ASSERT_TRUE(rc4.Encrypt(skip, out));
        EXPECT_EQ(ToHex(rc4.Encrypt(Hex(r["PLAINTEXT"]))), r["CIPHERTEXT"]) << r["KEY"] << " at " << offset;

        CCipherRC4 once(false);
        once.SetKey(Hex(r["KEY"]));
        // A per-call object keeps no position, so skipped bytes and plaintext go into one call and
        // the last 16 bytes are compared.
        CByteArray all = skip + Hex(r["PLAINTEXT"]);
        EXPECT_EQ(ToHex(once.Encrypt(all).Right(16)), r["CIPHERTEXT"]);
    }
}

const SVectorFile kRc4Files[] = {
    {"rc4", "ciphers/ARC4/rfc-6229-40.txt"},  {"rc4", "ciphers/ARC4/rfc-6229-56.txt"},
    {"rc4", "ciphers/ARC4/rfc-6229-64.txt"},  {"rc4", "ciphers/ARC4/rfc-6229-80.txt"},
    {"rc4", "ciphers/ARC4/rfc-6229-128.txt"}, {"rc4", "ciphers/ARC4/rfc-6229-192.txt"},
    {"rc4", "ciphers/ARC4/rfc-6229-256.txt"},
};

INSTANTIATE_TEST_SUITE_P(Published, CRc4VectorTest, testing::ValuesIn(kRc4Files), hashkit::VectorName);

TEST(CCipherRC4Test, MatchesOpensslOverRandomKeysAndLengths)
{
    std::mt19937 rng(42);
    for (int round = 0; round < 10; ++round)
    {
        const CByteArray key = hashkit::Bytes(hashkit::RandomBytes(rng, 16));
        const std::vector<unsigned char> text = hashkit::RandomBytes(rng, rng() % 3000);
        CCipherRC4 rc4(false);
        rc4.SetKey(key);
        // RC4 takes no IV, hence the empty string, and adds no padding, so the lengths must agree
        // too.
        EXPECT_EQ(Raw(rc4.Encrypt(hashkit::Bytes(text))), OpensslEnc("rc4", ToHex(key), "", text, false))
            << text.size();
    }
}

TEST(CCipherRC4Test, PerCallRestartsAndContinuousCarriesOn)
{
    const CByteArray key = hashkit::Text("Key");
    const CByteArray text = hashkit::Text("Plaintext");
    CCipherRC4 once(false);
    once.SetKey(key);
    const CByteArray first = once.Encrypt(text);
    EXPECT_EQ(ToHex(first), "bbf316e8d940af0ad3");
    EXPECT_EQ(ToHex(once.Encrypt(text)), ToHex(first));
    // Decryption is the same XOR with the key stream, so it works here because the stream restarts
    // for this call as well.
    EXPECT_EQ(ToHex(once.Decrypt(first)), ToHex(text));

    CCipherRC4 running(true);
    running.SetKey(key);
    const CByteArray a = running.Encrypt(text);
    const CByteArray b = running.Encrypt(text);
    EXPECT_EQ(ToHex(a), ToHex(first));
    // The second call uses key stream bytes 9 to 17 instead of 0 to 8, so the same text encrypts
    // differently.
    EXPECT_NE(ToHex(b), ToHex(a));
    running.SetKey(hashkit::Text("Other")); // no effect once the stream runs
    const CByteArray c = running.Encrypt(text);
    CCipherRC4 fresh(true);
    fresh.SetKey(key);
    // One run over all 27 bytes under the first key restores three copies of the text. Had the key
    // "Other" been taken up, the last nine bytes would come out wrong.
    EXPECT_EQ(ToHex(fresh.Decrypt(a + b + c)), ToHex(text + text + text));
}

TEST(CCipherRC4Test, EmptyKeyFailsAndEmptyTextGivesNothing)
{
    CCipherRC4 rc4(false);
    CByteArray out = hashkit::Text("kept");
    EXPECT_FALSE(rc4.Encrypt(hashkit::Text("x"), out));
    // A call that fails for want of a key leaves the caller's output as it was.
    EXPECT_EQ(ToHex(out), ToHex(hashkit::Text("kept")));
    rc4.SetKey(hashkit::Text("k"));
    EXPECT_TRUE(rc4.Encrypt(CByteArray(), out));
    // A successful call on an empty text clears the old contents of out.
    EXPECT_EQ(out.count, 0u);
}
