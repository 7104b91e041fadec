// The PKCS #1 encodings against the published vectors of Debian's python3-cryptography-vectors,
// and their limits and edge cases.
#include "common/crypto/CRSAKey.h"

#include "common/crypto/CAsn1Object.h"
#include "common/crypto/CHashSHA.h"
#include "tests/crypto/HashTestKit.h"
#include "tests/crypto/NumberTestKit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// One example of a vector file in the "# Label:" layout: the hex of each field after it.
struct SExample
{
    std::string title;
    std::map<std::string, std::string> fields;
    // at() throws for a field the file did not supply, so a misread label ends the test as a
    // failure instead of comparing empty values.
    CByteArray Bytes(const char* name) const { return hashkit::Hex(fields.at(name)); }
    CLint Number(const char* name) const { return numkit::FromHex(fields.at(name)); }
};

// The key is filled field by field as labels turn up. pInverse is not among them and keeps its
// initial value.
struct SVectorKey
{
    CRSAKey key;
    std::vector<SExample> examples;
};

// Keys and their examples from a file below the vector root. A modulus that differs from the
// last one starts a key; "Exponent" is e the first time within a key and d after that.
std::vector<SVectorKey> ReadKeyVectors(const std::string& relative)
{
    // A "# Label:" line opens a field, the lines below it add hex, and the next blank or # line
    // closes it through finish, which stores the value by its label. A file that cannot be opened
    // records a failure and gives no keys.
    std::vector<SVectorKey> keys;
    const std::string path = hashkit::VectorRoot() + relative;
    std::ifstream in(path);
    if (!in)
    {
        ADD_FAILURE() << "missing vector file " << path << " (install python3-cryptography-vectors)";
        return keys;
    }
    std::string label, hex, title, line;
    // Tells the two "Exponent" fields of a key apart; it has to go back to false with each new
    // modulus, or the next key's e would be stored as d.
    bool haveE = false;
    // Stores the collected field and clears it. Without an open label it does nothing, so several
    // blank or comment lines in a row do no harm.
    auto finish = [&] {
        if (label.empty())
            return;
        const CLint value = numkit::FromHex(hex);
        // The modulus may be repeated within one key, for instance once in the public and once in
        // the private part. Only a new value starts another key.
        if (label == "Modulus" && (keys.empty() || keys.back().key.n != value))
        {
            keys.emplace_back();
            keys.back().key.n = value;
            haveE = false;
        }
        else if (keys.empty())
            ADD_FAILURE() << label << " before any modulus in " << relative;
        else if (label == "Exponent" && haveE)
            keys.back().key.d = value;
        else if (label == "Exponent" || label == "Public exponent")
        {
            keys.back().key.e = value;
            haveE = true;
        }
        else if (label == "Prime 1")
            keys.back().key.p = value;
        else if (label == "Prime 2")
            keys.back().key.q = value;
        else if (label == "Prime exponent 1")
            keys.back().key.dP = value;
        else if (label == "Prime exponent 2")
            keys.back().key.dQ = value;
        else if (label == "Coefficient")
            keys.back().key.qInverse = value;
        else if (label.compare(0, 7, "Message") == 0)
        {
            // A message opens a new example, and fields that follow, such as "Signature", go to
            // that example under their own label. Labels that merely begin with "Message" are all
            // stored as "Message". The hex is kept as text because a number would lose leading
            // zero bytes.
            keys.back().examples.push_back(SExample{title, {{"Message", hex}}});
        }
        else if (!keys.back().examples.empty())
            keys.back().examples.back().fields[label] = hex;
        label.clear();
        hex.clear();
    };
    while (std::getline(in, line))
    {
        // Has to come before the tests below: with a carriage return left on, a blank line would
        // not look empty and a label would not end in a colon.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line.empty() || line[0] == '#')
        {
            finish();
            label.clear();
            hex.clear();
            if (line.size() > 2 && line[0] == '#')
            {
                // The size check above guarantees at least one character here, so back() is valid.
                // "# Prime 1:" becomes "Prime 1".
                const std::string text = line.substr(2);
                if (text.back() == ':')
                    label = text.substr(0, text.size() - 1);
                else if (text.find("Example") != std::string::npos)
                    title = text;
            }
            continue;
        }
        // Text outside a field is ignored. Within one, spaces go and the lines are joined, so "a8
        // b3" followed by "b2 84" is read as a8b3b284.
        if (!label.empty())
            for (char c : line)
                if (c != ' ')
                    hex += c;
    }
    // The last field may end with the file instead of a blank line, and would be lost without this
    // call.
    finish();
    return keys;
}

std::string ToHex(const CByteArray& bytes)
{
    return hashkit::ToHex(bytes);
}

size_t CountExamples(const std::vector<SVectorKey>& keys)
{
    size_t count = 0;
    for (const SVectorKey& k : keys)
        count += k.examples.size();
    return count;
}

// A key of 2048 bits made once for the tests of limits and edge cases.
const CRSAKey& Key2048()
{
    // A static local runs this once, on first use. Generating a key is slow, and the tests that
    // share it get a const reference, so one that needs a changed key has to copy it.
    static const CRSAKey key = [] {
        CRSAKey k;
        k.Generate(2048);
        return k;
    }();
    return key;
}

const CRSAKey& Key1024()
{
    static const CRSAKey key = [] {
        CRSAKey k;
        k.Generate(1024);
        return k;
    }();
    return key;
}

CByteArray RandomBytes(unsigned n)
{
    CByteArray bytes;
    bytes.Random(n, false);
    return bytes;
}

// A hash whose digest is empty: the label hash of OAEP comes out empty.
class CEmptyHash : public CHashSHA1
{
public:
    // Size and both GetHash forms are overridden together, so the code under test sees an empty
    // digest whichever way it asks.
    unsigned GetDigestSize() const override { return 0; }
    bool GetHash(CByteArray& out) const override
    {
        out = CByteArray();
        return true;
    }
    CByteArray GetHash() const override { return CByteArray(); }
};
} // namespace

TEST(CRSAKeyEncodingTest, PrivateDecryptRecoversEveryPublishedV15Message)
{
    const std::vector<SVectorKey> keys = ReadKeyVectors("asymmetric/RSA/pkcs1v15crypt-vectors.txt");
    // The exact counts guard the reader as much as the key: a misread file with no examples would
    // leave the loops below with nothing to check.
    ASSERT_EQ(keys.size(), 15u);
    ASSERT_EQ(CountExamples(keys), 300u);
    for (const SVectorKey& k : keys)
        for (const SExample& x : k.examples)
            EXPECT_EQ(k.key.PrivateDecrypt(x.Number("Encryption")), x.Number("Message")) << x.title;
}

TEST(CRSAKeyEncodingTest, PrivateEncryptOfTheDigestInfoGivesEveryPublishedV15Signature)
{
    const std::vector<SVectorKey> keys = ReadKeyVectors("asymmetric/RSA/pkcs1v15sign-vectors.txt");
    ASSERT_EQ(keys.size(), 15u);
    ASSERT_EQ(CountExamples(keys), 300u);
    CHashSHA1 sha1;
    for (const SVectorKey& k : keys)
        for (const SExample& x : k.examples)
        {
            CAsn1Signature info;
            ASSERT_TRUE(info.Aid().SetAlgorithm(100));
            info.Digest().SetOctets(sha1.Compute(x.Bytes("Message")));
            // The DER encoding of algorithm and digest is the message that v1.5 signing pads.
            const CLint digestInfo(info.toDer(), false);
            const CLint signature = x.Number("Signature");
            // Signature padding is all FF bytes with nothing random, so the result can be compared
            // with the published number itself.
            EXPECT_EQ(k.key.PrivateEncrypt(digestInfo), signature) << x.title;
            EXPECT_EQ(k.key.PublicDecrypt(signature), digestInfo) << x.title;
        }
}

TEST(CRSAKeyEncodingTest, DecryptOaepRecoversEveryPublishedMessage)
{
    const struct
    {
        const char* file;
        // A factory rather than an object, so the table can name different hash classes; the loop
        // below owns what it returns.
        std::function<CHashBase*()> hash;
        size_t keys;
    } files[] = {
        {"asymmetric/RSA/pkcs-1v2-1d2-vec/oaep-vect.txt", [] { return new CHashSHA1; }, 10},
        {"asymmetric/RSA/oaep-custom/oaep-sha256-sha256.txt", [] { return new CHashSHA256; }, 10},
    };
    for (const auto& f : files)
    {
        const std::vector<SVectorKey> keys = ReadKeyVectors(f.file);
        ASSERT_EQ(keys.size(), f.keys) << f.file;
        ASSERT_EQ(CountExamples(keys), 6 * f.keys) << f.file;
        std::unique_ptr<CHashBase> hash(f.hash());
        for (const SVectorKey& k : keys)
            for (const SExample& x : k.examples)
                EXPECT_EQ(ToHex(k.key.DecryptOaep(*hash, CByteArray(), x.Bytes("Encryption"))), ToHex(x.Bytes("Message")))
                    << f.file << " " << x.title;
    }
}

TEST(CRSAKeyEncodingTest, VerifyPssAcceptsEveryPublishedSignatureAndRefusesItsAlterations)
{
    const std::vector<SVectorKey> keys = ReadKeyVectors("asymmetric/RSA/pkcs-1v2-1d2-vec/pss-vect.txt");
    ASSERT_EQ(keys.size(), 10u);
    ASSERT_EQ(CountExamples(keys), 60u);
    CHashSHA1 sha1;
    for (const SVectorKey& k : keys)
        for (const SExample& x : k.examples)
        {
            const CByteArray digest = sha1.Compute(x.Bytes("Message"));
            const CLint signature = x.Number("Signature");
            EXPECT_TRUE(k.key.VerifyPss(digest, signature)) << x.title;
            CByteArray other(digest);
            // Flips one bit in the middle of the 20-byte digest.
            other.data[7] ^= 0x10;
            EXPECT_FALSE(k.key.VerifyPss(other, signature)) << x.title;
            EXPECT_FALSE(k.key.VerifyPss(digest, signature + CLint(1))) << x.title;
        }
}

TEST(CRSAKeyEncodingTest, VerifyPssGivesThePublishedVerdicts)
{
    const std::vector<hashkit::SRecord> records = hashkit::ReadVectors("asymmetric/RSA/FIPS_186-2/SigVerPSS_186-3.rsp");
    // Outlives the loop's turns because the modulus stands in a record of its own and holds for
    // the records after it, until the next one.
    CLint n;
    int checked = 0, passes = 0;
    for (const hashkit::SRecord& r : records)
    {
        if (r.Has("n"))
            n = numkit::FromHex(r["n"]);
        // Must come after the modulus has been taken, or records that hold only n would be skipped
        // with it.
        if (!r.Has("Result"))
            continue;
        CRSAKey key;
        key.n = n;
        key.e = numkit::FromHex(r["e"]);
        std::unique_ptr<CHashBase> hash(hashkit::Algorithm(r["SHAAlg"]).make());
        const CByteArray digest = hash->Compute(hashkit::Hex(r["Msg"]));
        // Just the first letter decides, so any explanation after it in the field does not matter.
        const bool expected = r["Result"][0] == 'P';
        EXPECT_EQ(key.VerifyPss(digest, numkit::FromHex(r["S"])), expected)
            << r.section << " " << r["SHAAlg"] << " " << r["Result"] << " " << r["Msg"].substr(0, 16);
        ++checked;
        passes += expected;
    }
    EXPECT_EQ(checked, 450);
    // The other 375 records must be refused. Without this count, a reader that misread every
    // result as a failure could go unnoticed.
    EXPECT_EQ(passes, 75);
}

TEST(CRSAKeyEncodingTest, Mgf1GivesThePublishedMasksOfAnyLength)
{
    // The worked OAEP example prints each mask beside the value it was made from.
    std::ifstream in(hashkit::VectorRoot() + std::string("asymmetric/RSA/pkcs-1v2-1d2-vec/oaep-int.txt"));
    ASSERT_TRUE(in);
    std::map<std::string, std::string> fields;
    std::string line, label;
    while (std::getline(in, line))
    {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        // The label ends at the first space or colon, so a heading that goes on to say how the
        // value was made, like "# dbMask = ...:", is still filed as "dbMask".
        if (line.size() > 2 && line[0] == '#' && line.back() == ':')
            label = line.substr(2, line.find_first_of(" :", 2) - 2);
        else if (line.empty() || line[0] == '#')
            label.clear();
        else if (!label.empty())
            for (char c : line)
                if (c != ' ')
                    fields[label] += c;
    }
    // Checked before the lookups below, because operator[] would silently create an empty field
    // for a missing name.
    ASSERT_TRUE(fields.count("seed") && fields.count("dbMask") && fields.count("maskedDB") && fields.count("seedMask"))
        << "oaep-int.txt layout";
    const CByteArray seed = hashkit::Hex(fields["seed"]);
    const CByteArray dbMask = hashkit::Hex(fields["dbMask"]);
    ASSERT_EQ(seed.count, 20u);
    ASSERT_EQ(dbMask.count, 107u);
    CHashSHA1 sha1;
    CByteArray out;
    // SHA-1 gives 20 bytes at a time, so 19, 20 and 21 lie around the first block edge and 40 ends
    // on the second. 107 needs six digests, the last cut to 7 bytes.
    for (unsigned length : {0u, 1u, 19u, 20u, 21u, 40u, 107u})
    {
        // Leaves old bytes in the output, so a mask that was appended instead of replacing them
        // would show, also at length 0.
        out.Fill(0xEE, 3);
        EXPECT_TRUE(Mgf1(seed, length, sha1, out));
        // A shorter mask is the beginning of a longer one from the same seed, so one published
        // mask serves every length.
        EXPECT_EQ(ToHex(out), ToHex(dbMask.Left(length))) << length;
    }
    // The opposite direction: the long masked block is now the seed and the mask is 20 bytes.
    EXPECT_TRUE(Mgf1(hashkit::Hex(fields["maskedDB"]), 20, sha1, out));
    EXPECT_EQ(ToHex(out), fields["seedMask"]);
}

TEST(CRSAKeyEncodingTest, Mgf1RefusesAHashWithoutOutput)
{
    // Digests of no bytes could never add up to a mask of ten, so Mgf1 must refuse instead of
    // looping.
    CEmptyHash empty;
    CByteArray out;
    EXPECT_FALSE(Mgf1(RandomBytes(20), 10, empty, out));
    EXPECT_EQ(out.count, 0u);
    // A mask of length zero needs no digest, so even this hash succeeds.
    EXPECT_TRUE(Mgf1(RandomBytes(20), 0, empty, out));
}

TEST(CRSAKeyEncodingTest, MessageLimitsFollowTheKeyAndHashSizes)
{
    const CRSAKey& key = Key2048();
    ASSERT_EQ(key.n.ByteLength(), 256u);
    CHashSHA1 sha1;
    CHashSHA256 sha256;
    // With k = 256 bytes, v1.5 leaves k - 11 = 245. OAEP leaves k - 2h - 2: 214 for h = 20 and 190
    // for h = 32.
    const struct
    {
        const char* scheme;
        unsigned longest;
    } limits[] = {{"v1.5", 245}, {"OAEP SHA-1", 214}, {"OAEP SHA-256", 190}};
    for (const auto& l : limits)
        for (unsigned length : {l.longest, l.longest + 1})
        {
            CByteArray message = RandomBytes(length);
            // The v1.5 message is passed as a number. A leading zero byte would shorten it, and
            // the message meant to be one byte too long could then fit.
            message.data[0] |= 0x80;
            const bool fits = length == l.longest;
            const std::string scheme = l.scheme;
            if (scheme == "v1.5")
            {
                const CLint m(message, false);
                const CLint c = key.PublicEncrypt(m);
                EXPECT_EQ(c.IsZero(), !fits) << scheme << " " << length;
                if (fits)
                {
                    EXPECT_EQ(key.PrivateDecrypt(c), m);
                }
                // Signing keeps the same limit, since its padding also needs eight bytes at least.
                EXPECT_EQ(key.PrivateEncrypt(m).IsZero(), !fits) << length;
            }
            else
            {
                // The two hashes are different classes; the cast gives both branches of the
                // condition the common base type.
                CHashBase& hash = scheme == "OAEP SHA-1" ? static_cast<CHashBase&>(sha1) : sha256;
                const CByteArray c = key.EncryptOaep(hash, CByteArray(), message);
                EXPECT_EQ(c.count, fits ? 256u : 0u) << scheme << " " << length;
                if (fits)
                {
                    EXPECT_EQ(ToHex(key.DecryptOaep(hash, CByteArray(), c)), ToHex(message)) << scheme;
                }
            }
        }
}

TEST(CRSAKeyEncodingTest, V15PaddingHasTheBlockTypesBytes)
{
    const CRSAKey& key = Key1024();
    const CLint m = numkit::FromHex("0102030405");
    const struct
    {
        unsigned char type;
        const char* what;
    } types[] = {{0, "zero"}, {1, "FF"}, {2, "random non-zero"}, {7, "random non-zero"}};
    for (const auto& t : types)
    {
        // The block starts with a zero byte that the number cannot show; writing it at 1024 bits
        // brings it back and makes the byte positions below fixed.
        const CByteArray block = key.PadPkcs1(t.type, m).toByteArray(true, 1024);
        ASSERT_EQ(block.count, 128u);
        EXPECT_EQ(block.data[0], 0);
        EXPECT_EQ(block.data[1], t.type);
        // The separator 00 and the five message bytes. With 00 and the type in front, 128 - 2 - 6
        // = 120 padding bytes remain, at positions 2 to 121.
        EXPECT_EQ(ToHex(block.Right(6)), "000102030405");
        for (unsigned i = 2; i < 122; ++i)
        {
            const unsigned char b = block.data[i];
            // Types other than 0 and 1 get random bytes without zeros, because a zero there would
            // be read as the separator.
            const bool right = t.type == 0 ? b == 0 : t.type == 1 ? b == 0xFF : b != 0;
            ASSERT_TRUE(right) << "block type " << int(t.type) << " wants " << t.what << " padding, byte " << i;
        }
    }
    // Type 0 read as a number is the message itself.
    EXPECT_EQ(key.PadPkcs1(0, m), m);
    EXPECT_EQ(key.UnpadPkcs1(m), m);
    // Random padding differs from one block to the next.
    EXPECT_NE(key.PadPkcs1(2, m), key.PadPkcs1(2, m));
    // Without a modulus there is no block length to pad to, and zero is the answer.
    EXPECT_TRUE(CRSAKey().PadPkcs1(1, m).IsZero());
    // A negative message is refused in the same way.
    EXPECT_TRUE(key.PadPkcs1(1, -m).IsZero());
}

TEST(CRSAKeyEncodingTest, UnpadPkcs1TakesTheBytesBelowTheFirstZeroOfAnyBlock)
{
    const CRSAKey& key = Key1024();
    const struct
    {
        // Each value is hex text: front, then the fill digit as often as needed, then back.
        std::string front;
        char fill; // fills the value to k = 128 bytes; 0 leaves it as it is
        std::string back;
        std::string message;
    } cases[] = {
        {"0001", 'f', "00abcdef", "abcdef"},
        // Neither the block type nor the padding bytes nor their count is looked at.
        {"0005", 'a', "0000abcdef0000", "abcdef0000"},
        {"00021100", 'c', "", std::string(2 * 124, 'c')},
        // The block-type position holds 0: the value as it is.
        {"0000", '7', "", std::string(2 * 126, '7')},
        {"abcdef", 0, "", "abcdef"},
        {"0001ff00", 0, "", "0001ff00"},
        // No zero below the type: nothing.
        {"0001", 'f', "", "0"},
    };
    for (const auto& c : cases)
    {
        // 128 bytes are 256 digits. In the first case, 4 digits in front and 8 behind leave 244
        // fill digits.
        const std::string value = c.fill ? c.front + std::string(256 - c.front.size() - c.back.size(), c.fill) + c.back
                                         : c.front;
        // Both sides go through a number and back, which drops leading zeros. In the second case
        // the rest after the first zero byte is 00abcdef0000, equal to abcdef0000; trailing zeros
        // count, leading ones do not.
        EXPECT_EQ(numkit::Hex(key.UnpadPkcs1(numkit::FromHex(value))), numkit::Hex(numkit::FromHex(c.message)))
            << c.front << " " << c.back;
    }
}

TEST(CRSAKeyEncodingTest, V15MessagesLoseTheirLeadingZeroBytes)
{
    const CRSAKey& key = Key1024();
    CByteArray message = RandomBytes(40);
    message.data[0] = 0;
    message.data[1] = 0;
    // Makes the third byte non-zero, so exactly two bytes are lost and 38 of the 40 come back.
    message.data[2] |= 1;
    const CLint m(message, false);
    // A width of 0 asks for no leading zeros; with a fixed width the lost bytes would seem to have
    // survived.
    EXPECT_EQ(ToHex(key.PrivateDecrypt(key.PublicEncrypt(m)).toByteArray(true, 0)), ToHex(message.Right(38)));
    EXPECT_EQ(ToHex(key.PublicDecrypt(key.PrivateEncrypt(m)).toByteArray(true, 0)), ToHex(message.Right(38)));
}

TEST(CRSAKeyEncodingTest, OaepCiphertextsAreKBytesEvenWithLeadingZeros)
{
    const CRSAKey& key = Key1024();
    CHashSHA256 sha256;
    const CByteArray message = RandomBytes(30);
    // One ciphertext in 256 starts with a zero byte.
    CByteArray c;
    // Every encryption uses a fresh random seed, so repeating it gives new ciphertexts. The limit
    // ends the loop if none starts with zero; by chance alone that happens about three times in a
    // billion runs.
    int tries = 0;
    do
        c = key.EncryptOaep(sha256, CByteArray(), message);
    while (c.count == 128 && c.data[0] != 0 && ++tries < 5000);
    ASSERT_EQ(c.count, 128u);
    ASSERT_EQ(c.data[0], 0) << "no ciphertext below 2^1016 in " << tries << " tries";
    EXPECT_EQ(ToHex(key.DecryptOaep(sha256, CByteArray(), c)), ToHex(message));
    // Without its zero byte the ciphertext is still the same number, and the 127 bytes must
    // decrypt too.
    EXPECT_EQ(ToHex(key.DecryptOaep(sha256, CByteArray(), c.Right(127))), ToHex(message));
}

TEST(CRSAKeyEncodingTest, OaepRefusesEveryAlteredByteAndAnotherLabel)
{
    const CRSAKey& key = Key1024();
    CHashSHA1 sha1;
    const CByteArray label = hashkit::Text("lap times");
    // The message must not be empty: an empty result is how a refusal shows.
    const CByteArray message = RandomBytes(60);
    const CByteArray c = key.EncryptOaep(sha1, label, message);
    ASSERT_EQ(ToHex(key.DecryptOaep(sha1, label, c)), ToHex(message));
    for (unsigned i = 0; i < c.count; ++i)
    {
        CByteArray altered(c);
        // The flipped bit moves along with the byte: bit 0 in byte 0, bit 1 in byte 9, and so on.
        altered.data[i] ^= static_cast<unsigned char>(1u << (i % 8));
        EXPECT_EQ(key.DecryptOaep(sha1, label, altered).count, 0u) << "byte " << i;
    }
    EXPECT_EQ(key.DecryptOaep(sha1, CByteArray(), c).count, 0u);
    // The label enters the block through its hash, so one letter in another case is a different
    // label.
    EXPECT_EQ(key.DecryptOaep(sha1, hashkit::Text("lap timeS"), c).count, 0u);
    CHashSHA256 sha256;
    EXPECT_EQ(key.DecryptOaep(sha256, label, c).count, 0u);
}

TEST(CRSAKeyEncodingTest, BadInputGivesZeroEmptyOrFalse)
{
    const CRSAKey& key = Key2048();
    CHashSHA256 sha256;
    CEmptyHash empty;
    const CByteArray digest = sha256.Compute(hashkit::Text("heat 3"));
    // A ciphertext and a signature that work come first, so each refusal below can be put down to
    // the one thing that was changed.
    const CByteArray c = key.EncryptOaep(sha256, CByteArray(), RandomBytes(16));
    ASSERT_EQ(c.count, 256u);
    const CLint s = key.SignPss(digest, -1);
    ASSERT_TRUE(key.VerifyPss(digest, s));
    const CByteArray sBytes = s.toByteArray(true, 2048);

    // The empty label hash.
    EXPECT_EQ(key.EncryptOaep(empty, CByteArray(), RandomBytes(16)).count, 0u);
    EXPECT_EQ(key.DecryptOaep(empty, CByteArray(), c).count, 0u);
    // Digest lengths that no hash has.
    for (unsigned length : {0u, 1u, 17u, 31u, 33u, 65u})
    {
        EXPECT_TRUE(key.SignPss(RandomBytes(length), -1).IsZero()) << length;
        EXPECT_FALSE(key.VerifyPss(RandomBytes(length), s)) << length;
    }
    // Salts too long for the key, and the longest that fits (emLen = 256).
    EXPECT_TRUE(key.SignPss(digest, 256 - 32 - 1).IsZero());
    // The block must hold salt, digest and two more bytes: 222 + 32 + 2 = 256 just fits, and 223
    // would need 257.
    const CLint longest = key.SignPss(digest, 256 - 32 - 2);
    EXPECT_TRUE(key.VerifyPss(digest, longest));
    // The salt length is not an argument of VerifyPss, so it has to find both the longest salt and
    // none at all in the block.
    EXPECT_TRUE(key.VerifyPss(digest, key.SignPss(digest, 0)));

    // Ciphertexts and signatures a byte short or a byte long.
    const CByteArray forms[] = {c.Left(255), c + RandomBytes(1), hashkit::Hex("01") + c};
    for (const CByteArray& form : forms)
        EXPECT_EQ(key.DecryptOaep(sha256, CByteArray(), form).count, 0u) << form.count;
    // With 01 in front, the number is above 2^2048 and so larger than any 2048-bit modulus.
    const CByteArray signatures[] = {sBytes.Left(255), sBytes + RandomBytes(1), hashkit::Hex("01") + sBytes};
    for (const CByteArray& form : signatures)
    {
        const CLint number(form, false);
        EXPECT_FALSE(key.VerifyPss(digest, number)) << form.count;
        EXPECT_TRUE(key.PublicDecrypt(number).IsZero()) << form.count;
        EXPECT_TRUE(key.PrivateDecrypt(number).IsZero()) << form.count;
    }
    // A signature has to lie below the modulus; n itself is the first value out of range.
    EXPECT_FALSE(key.VerifyPss(digest, key.n));
    EXPECT_FALSE(key.VerifyPss(digest, -s));
    EXPECT_TRUE(key.PublicDecrypt(CLint()).IsZero());

    // A key without its public exponent.
    CRSAKey noE(key);
    // A copy with just e cleared, so that the modulus is still good and the missing exponent alone
    // causes the refusals.
    noE.e = CLint();
    EXPECT_EQ(noE.EncryptOaep(sha256, CByteArray(), RandomBytes(16)).count, 0u);
    EXPECT_TRUE(noE.PublicEncrypt(CLint(5)).IsZero());
    EXPECT_FALSE(noE.VerifyPss(digest, s));

    // No key at all.
    const CRSAKey none;
    // In a key that was never filled, each operation has to return its refusal value instead of
    // computing with a zero modulus.
    EXPECT_TRUE(none.PublicEncrypt(CLint(5)).IsZero());
    EXPECT_TRUE(none.PrivateDecrypt(CLint(5)).IsZero());
    EXPECT_TRUE(none.PublicDecrypt(CLint(5)).IsZero());
    EXPECT_TRUE(none.UnpadPkcs1(CLint(5)).IsZero());
    EXPECT_EQ(none.EncryptOaep(sha256, CByteArray(), RandomBytes(4)).count, 0u);
    EXPECT_EQ(none.DecryptOaep(sha256, CByteArray(), c).count, 0u);
    EXPECT_TRUE(none.SignPss(digest, -1).IsZero());
    EXPECT_FALSE(none.VerifyPss(digest, s));
}

TEST(CRSAKeyEncodingTest, V15DecryptionsRefuseBlocksOfTheOtherKindOrShortPadding)
{
    const CRSAKey& key = Key1024();
    const std::string msg = "5c5c5c5c5c5c5c5c";
    // Eight bytes, the least padding that v1.5 allows; the cases with seven must fail.
    const std::string ff = std::string(2 * 8, 'f');
    const std::string nz = std::string(2 * 8, '3');
    // Blocks written by hand, then the raw operations: the decryption checks alone decide.
    const struct
    {
        // In "01ff00..." and "02333300..." the first zero byte ends the padding after one or two
        // bytes. The long run behind it belongs to the message and cannot make up for that.
        std::string block; // the bytes after 00, up to the message
        bool publicGives;
        bool privateGives;
    } cases[] = {
        {"01" + ff + "00", true, false},
        {"01" + ff + "ffff00", true, false},
        {"01" + std::string(2 * 7, 'f') + "00", false, false},
        {"01" + ff + "fe00", false, false},
        {"01ff00" + ff + "00", false, false},
        {"02" + nz + "00", false, true},
        {"02" + nz + "ff0100", false, true},
        {"02" + std::string(2 * 7, '3') + "00", false, false},
        {"02333300" + nz + "00", false, false},
        {"00" + ff + "00", false, false},
        {"03" + nz + "00", false, false},
    };
    for (const auto& c : cases)
    {
        // The message fills the block; it has no zero byte.
        const std::string message = std::string(2 * 127 - c.block.size() - msg.size(), '5') + msg;
        // In the first case the block part has 20 digits: 254 - 20 - 16 = 218 fives and the 16
        // digits of msg follow, and with the leading 00 that makes 256.
        const std::string hex = "00" + c.block + message;
        ASSERT_EQ(hex.size(), 256u);
        const CLint block = numkit::FromHex(hex);
        const CLint m = numkit::FromHex(message);
        // The leading 00 keeps the block below the 1024-bit modulus, so the raw private operation
        // followed by the public one gives back exactly these bytes for the check to judge.
        EXPECT_EQ(key.PublicDecrypt(key.PrivateOperation(block)), c.publicGives ? m : CLint()) << c.block;
        // The same block the other way round: type 02 is now the one accepted, and 01 is refused.
        EXPECT_EQ(key.PrivateDecrypt(key.PublicOperation(block)), c.privateGives ? m : CLint()) << c.block;
    }
}
