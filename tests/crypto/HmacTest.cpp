/*
 * Checks CHashBase::Hmac in three ways: against published vectors, against MACs computed by
 * Python, and at the exact edge where a key grows past the block size. Two parameterised fixtures
 * feed the tests, one with pairs of algorithm and vector file, the other with the list from
 * AllAlgorithms. Each test makes one hash object from its parameter and reuses it for its calls,
 * so state left over from one call would show up as a wrong MAC in the next. A refused key must
 * leave both the output array and the stored hash as they were.
 */
#include "common/crypto/CHashBase.h"

#include "tests/crypto/HashTestKit.h"

using namespace hashkit;

namespace
{
class HmacRfcFile : public testing::TestWithParam<SVectorFile>
{
};

// Keys up to the block size give the published MAC; the cases with longer
// keys (which the RFCs hash down first) are refused and touch nothing.
TEST_P(HmacRfcFile, MatchesOrRefusesEveryCase)
{
    const std::vector<SRecord> records = ReadVectors(GetParam().file);
    ASSERT_GE(records.size(), 5u);
    std::unique_ptr<CHashBase> hash(Algorithm(GetParam().algorithm).make());
    unsigned matched = 0, refused = 0;
    for (const SRecord& r : records)
    {
        ASSERT_TRUE(r.Has("Key") && r.Has("Msg") && r.Has("MD"));
        const CByteArray key = Hex(r["Key"]);
        const CByteArray message = Message(r);
        CByteArray out = Text("untouched");
        // The block size itself still counts as a usable key length. With SHA512's block of 128
        // bytes, a 128-byte key has to match, while a 131-byte key goes to the refusal checks
        // below.
        if (key.count <= hash->GetBlockSize())
        {
            EXPECT_TRUE(hash->Hmac(key, message, out)) << r["Key"];
            EXPECT_EQ(ToHex(out), r["MD"]) << r["Key"];
            EXPECT_EQ(ToHex(hash->GetHash()), r["MD"]) << "the object keeps the outer hash";
            ++matched;
            continue;
        }
        // Puts a known, finished hash into the object, so the comparison after the refusal would
        // notice if Hmac had reset it or started the inner hash.
        hash->Compute(Text("state before"));
        const std::string before = ToHex(hash->GetHash());
        EXPECT_FALSE(hash->Hmac(key, message, out)) << r["Key"];
        EXPECT_EQ(ToHex(out), ToHex(Text("untouched")));
        EXPECT_EQ(ToHex(hash->GetHash()), before);
        ++refused;
    }
    // Keeps the test from passing when the loop went down one path only, for example with a vector
    // file that has no long keys.
    EXPECT_GE(matched, 4u);
    EXPECT_GE(refused, 1u);
}

INSTANTIATE_TEST_SUITE_P(Rfc, HmacRfcFile,
                         testing::Values(SVectorFile{"MD5", "HMAC/rfc-2202-md5.txt"},
                                         SVectorFile{"SHA1", "HMAC/rfc-2202-sha1.txt"},
                                         SVectorFile{"SHA224", "HMAC/rfc-4231-sha224.txt"},
                                         SVectorFile{"SHA256", "HMAC/rfc-4231-sha256.txt"},
                                         SVectorFile{"SHA384", "HMAC/rfc-4231-sha384.txt"},
                                         SVectorFile{"SHA512", "HMAC/rfc-4231-sha512.txt"}),
                         VectorName);

class HmacAll : public testing::TestWithParam<SAlgorithm>
{
};

INSTANTIATE_TEST_SUITE_P(All, HmacAll, testing::ValuesIn(AllAlgorithms()), AlgorithmName);

// Random keys from empty to exactly the block size and random messages,
// against Python's hmac module (Debian's python3, OpenSSL's digests).
TEST_P(HmacAll, MatchesPythonWithRandomKeys)
{
    // Maps our names to the digest names that hmac.new accepts. The lookup uses at(), so an
    // algorithm without an entry here throws and fails its test instead of being skipped.
    static const std::map<std::string, std::string> pythonName = {
        {"SHA1", "sha1"},     {"SHA224", "sha224"}, {"SHA256", "sha256"},  {"SHA384", "sha384"},
        {"SHA512", "sha512"}, {"MD5", "md5"},       {"MD5SHA1", "md5-sha1"}};
    std::unique_ptr<CHashBase> hash(GetParam().make());
    const unsigned block = hash->GetBlockSize();
    // The seed depends on the block size alone, so a failing case comes back with the same key and
    // message on the next run.
    std::mt19937 rng(2104 + block);
    std::vector<std::pair<CByteArray, CByteArray>> cases;
    std::string lines;
    for (unsigned k = 0; k < 60; ++k)
    {
        // The first four cases pin the edges: an empty key, a full block, one byte less, and 20
        // bytes, each with an empty message. The rest draw from 0 to block inclusive, hence the
        // modulus block + 1.
        unsigned keyLength = k == 0 ? 0 : k == 1 ? block : k == 2 ? block - 1 : k == 3 ? 20 : rng() % (block + 1);
        const std::vector<unsigned char> key = RandomBytes(rng, keyLength);
        const std::vector<unsigned char> message = RandomBytes(rng, k < 4 ? 0 : rng() % 300);
        cases.emplace_back(Bytes(key), Bytes(message));
        // The letters K and M keep both fields present when their hex is empty. The first case is
        // written as "K M", which split() still cuts into two words, and the script drops the
        // letter with [1:].
        lines += "K" + ToHex(cases.back().first) + " M" + ToHex(cases.back().second) + "\n";
    }
    CTempDir dir;
    const std::string input = dir.Write("cases", std::vector<unsigned char>(lines.begin(), lines.end()));
    const std::string script = "import hmac,sys\n"
                               "for line in open(sys.argv[1]):\n"
                               "    k, m = line.split()\n"
                               "    print(hmac.new(bytes.fromhex(k[1:]), bytes.fromhex(m[1:]), sys.argv[2]).hexdigest())\n";
    const std::string scriptFile = dir.Write("mac_reference.py", std::vector<unsigned char>(script.begin(), script.end()));
    const std::vector<std::string> expected =
        DigestsOf(RunCommand("/usr/bin/python3 " + scriptFile + " " + input + " " + pythonName.at(GetParam().name)));
    // Has to stop the test on a mismatch, because the loop below indexes expected by case number.
    ASSERT_EQ(expected.size(), cases.size()) << "python3 did not give one MAC per case";
    for (size_t k = 0; k < cases.size(); ++k)
    {
        CByteArray out;
        ASSERT_TRUE(hash->Hmac(cases[k].first, cases[k].second, out));
        EXPECT_EQ(ToHex(out), expected[k]) << "key of " << cases[k].first.count << " bytes, message of "
                                           << cases[k].second.count;
    }
}

TEST_P(HmacAll, RefusesAKeyOneByteLongerThanTheBlock)
{
    std::unique_ptr<CHashBase> hash(GetParam().make());
    const unsigned block = hash->GetBlockSize();
    CByteArray key;
    key.Fill(0x0B, block + 1);
    hash->Compute(Text("abc"));
    unsigned char before[64];
    // Passed by pointer to both GetState calls and then used as the length of both dumps, so the
    // two states are compared over the same number of bytes.
    unsigned length = sizeof before;
    std::uint64_t bitsBefore = 0;
    ASSERT_TRUE(hash->GetState(before, &length, &bitsBefore));

    CByteArray out = Text("kept");
    EXPECT_FALSE(hash->Hmac(key, Text("data"), out));
    EXPECT_EQ(ToHex(out), ToHex(Text("kept")));
    unsigned char after[64];
    std::uint64_t bitsAfter = 0;
    ASSERT_TRUE(hash->GetState(after, &length, &bitsAfter));
    EXPECT_EQ(ToHex(after, length), ToHex(before, length));
    EXPECT_EQ(bitsAfter, bitsBefore);

    // Shortens the same key by one byte in place. Success now shows that the length alone caused
    // the refusal and that the refused call left the object usable.
    key.count = block;
    EXPECT_TRUE(hash->Hmac(key, Text("data"), out));
    EXPECT_EQ(out.count, hash->GetDigestSize());
}
} // namespace
