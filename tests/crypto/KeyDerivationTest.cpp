// PBKDF2 against RFC 6070, Python's hashlib.pbkdf2_hmac and openssl kdf;
// the PKCS #12 derivation against openssl kdf PKCS12KDF.
#include "common/crypto/KeyDerivation.h"
#include "tests/crypto/CipherTestKit.h"

#include <gtest/gtest.h>

#include <random>

using namespace cipherkit;

namespace
{
// The vector file writes a NUL byte as "\0".
CByteArray Unescape(const std::string& text)
{
    std::string bytes;
    // Only a backslash followed by the digit 0 is replaced; other backslashes stay. The 10
    // characters of "pass\0word" become 9 bytes.
    for (size_t k = 0; k < text.size(); ++k)
        if (text[k] == '\\' && k + 1 < text.size() && text[k + 1] == '0')
        {
            bytes += '\0';
            ++k;
        }
        else
            bytes += text[k];
    return hashkit::Text(bytes);
}

// Gives the key in hex, or "false" on failure, which cannot be mistaken for hex or for the empty
// string of a zero-length key. The salt is taken by value because DeriveKeyPbkdf2 fills in an
// empty one.
std::string Pbkdf2(unsigned id, const CByteArray& password, CByteArray salt, unsigned iterations, unsigned length)
{
    CByteArray out;
    if (!DeriveKeyPbkdf2(id, password, salt, iterations, length, out))
        return "false";
    return ToHex(out);
}

unsigned HashId(const std::string& name)
{
    if (name == "sha1")
        return 100;
    if (name == "md5")
        return 101;
    if (name == "sha256")
        return 102;
    if (name == "sha384")
        return 103;
    if (name == "sha512")
        return 104;
    // Names not listed above also end here, so a new hash in the Python list needs its own branch.
    return 105; // sha224
}
} // namespace

TEST(KeyDerivationTest, Pbkdf2Rfc6070)
{
    const auto records = hashkit::ReadVectors("KDF/rfc-6070-PBKDF2-SHA1.txt");
    ASSERT_EQ(records.size(), 6u);
    for (const auto& r : records)
    {
        const unsigned iterations = unsigned(std::stoul(r["ITERATIONS"]));
        // The record of 2^24 iterations would take most of a minute under
        // the sanitizers; the Python comparison below covers long counts.
        if (iterations > 100000)
            continue;
        EXPECT_EQ(Pbkdf2(100, Unescape(r["PASSWORD"]), Unescape(r["SALT"]), iterations,
                         unsigned(std::stoul(r["LENGTH"]))),
                  r["DERIVED_KEY"])
            << r["COUNT"];
    }
}

TEST(KeyDerivationTest, Pbkdf2MatchesHashlibOverRandomCases)
{
    // The seed keeps the cases repeatable, and n % 6 gives each hash 25 of them. Passwords stop at
    // the block size because longer ones are refused, and "-" stands for an empty password so that
    // each line still splits into six fields.
    const std::vector<std::string> lines = PythonLines(R"(
import hashlib, random
rng = random.Random(44)
for n in range(150):
    name = ['sha1', 'sha224', 'sha256', 'sha384', 'sha512', 'md5'][n % 6]
    block = 128 if name in ('sha384', 'sha512') else 64
    password = rng.randbytes(rng.choice([0, 1, 8, 20, block - 1, block]))
    salt = rng.randbytes(rng.randint(1, 40))
    iterations = rng.choice([1, 2, 3, 10, 100, 1000, 2048, 4096])
    length = rng.choice([1, 15, 16, 20, 31, 32, 33, 48, 64, 65, 100, 200])
    dk = hashlib.pbkdf2_hmac(name, password, salt, iterations, length)
    print(name, password.hex() or '-', salt.hex(), iterations, length, dk.hex())
)");
    ASSERT_EQ(lines.size(), 150u);
    for (const std::string& line : lines)
    {
        const std::vector<std::string> f = Fields(line);
        ASSERT_EQ(f.size(), 6u);
        EXPECT_EQ(Pbkdf2(HashId(f[0]), Hex(f[1]), Hex(f[2]), unsigned(std::stoul(f[3])), unsigned(std::stoul(f[4]))),
                  f[5])
            << line;
    }
}

TEST(KeyDerivationTest, Pbkdf2MatchesOpensslKdf)
{
    std::mt19937 rng(45);
    const char* digests[] = {"SHA1", "SHA224", "SHA256", "SHA384", "SHA512"};
    // Paired with digests by index, so both arrays must change together; SHA224 has id 105 and
    // breaks the numeric order.
    const unsigned ids[] = {100, 105, 102, 103, 104};
    for (int d = 0; d < 5; ++d)
        for (int round = 0; round < 3; ++round)
        {
            // 1 to 64 bytes fit the smallest block among these hashes. The salt below has at least
            // one byte, since an empty one would be replaced by random bytes that openssl does not
            // know.
            const CByteArray password = hashkit::Bytes(hashkit::RandomBytes(rng, 1 + rng() % 64));
            const CByteArray salt = hashkit::Bytes(hashkit::RandomBytes(rng, 1 + rng() % 32));
            const unsigned iterations = 1 + rng() % 3000;
            const unsigned length = 1 + rng() % 90;
            const std::string reference = KdfHex(hashkit::RunCommand(
                "openssl kdf -keylen " + std::to_string(length) + " -kdfopt digest:" + digests[d] +
                " -kdfopt hexpass:" + ToHex(password) + " -kdfopt hexsalt:" + ToHex(salt) +
                " -kdfopt iter:" + std::to_string(iterations) + " PBKDF2"));
            EXPECT_EQ(Pbkdf2(ids[d], password, salt, iterations, length), reference) << digests[d];
        }
}

TEST(KeyDerivationTest, Pbkdf2EdgeCases)
{
    const CByteArray password = hashkit::Text("secret");
    // An empty salt is filled with 8 random bytes, and the same salt gives
    // the same key again.
    CByteArray salt, first, second;
    ASSERT_TRUE(DeriveKeyPbkdf2(102, password, salt, 2048, 16, first));
    EXPECT_EQ(salt.count, 8u);
    EXPECT_EQ(first.count, 16u);
    CByteArray kept = salt;
    ASSERT_TRUE(DeriveKeyPbkdf2(102, password, kept, 2048, 16, second));
    EXPECT_EQ(ToHex(first), ToHex(second));
    // A longer request extends the shorter one: the first 32 hex digits are the same 16 bytes.
    EXPECT_EQ(Pbkdf2(102, password, salt, 2048, 32).substr(0, 32), ToHex(first));
    // The salt was made at random during this run, so the expected key has to be computed now.
    const std::vector<std::string> lines = PythonLines("import hashlib\nprint(hashlib.pbkdf2_hmac('sha256', b'secret', bytes.fromhex('" +
                                                       ToHex(salt) + "'), 2048, 16).hex())\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(ToHex(first), lines[0]);

    const CByteArray s = hashkit::Text("salt");
    // A length of zero succeeds with an empty key, even with zero iterations; from one byte on,
    // zero iterations are refused.
    EXPECT_EQ(Pbkdf2(102, password, s, 1000, 0), "");
    EXPECT_EQ(Pbkdf2(102, password, s, 0, 0), "");
    EXPECT_EQ(Pbkdf2(102, password, s, 0, 1), "false");
    EXPECT_EQ(Pbkdf2(102, password, s, 0, 32), "false");
    EXPECT_EQ(Pbkdf2(999, password, s, 1, 32), "false");
    EXPECT_EQ(Pbkdf2(0, password, s, 1, 32), "false");
    EXPECT_EQ(Pbkdf2(100, password, s, 1, 0xFFFFFFFFu), "false");
    // Rounding up to whole 32-byte blocks adds 31, and 0xFFFFFFE1 + 31 is 2^32, which wraps to 0
    // in 32 bits. This is the smallest length where that happens.
    EXPECT_EQ(Pbkdf2(102, password, s, 1, 0xFFFFFFFFu - 30), "false");
    CByteArray longPassword;
    // One byte more than SHA-256's 64-byte block. HMAC itself would hash such a password first,
    // but this function refuses it.
    longPassword.Append(static_cast<unsigned char>('p'), 65);
    EXPECT_EQ(Pbkdf2(102, longPassword, s, 10, 32), "false");
    EXPECT_EQ(Pbkdf2(102, longPassword, s, 1, 32), "false");
    EXPECT_NE(Pbkdf2(104, longPassword, s, 10, 32), "false"); // SHA-512's block is 128
    // out is emptied first.
    CByteArray out = hashkit::Text("old");
    CByteArray s2 = s;
    // Appending to the old text would give 3 + 20 = 23 bytes instead of 20.
    ASSERT_TRUE(DeriveKeyPbkdf2(100, password, s2, 1, 20, out));
    EXPECT_EQ(out.count, 20u);
}

TEST(KeyDerivationTest, Pkcs12MatchesOpensslKdf)
{
    std::mt19937 rng(46);
    for (int round = 0; round < 15; ++round)
    {
        // Ids 1, 2 and 3 take turns, five rounds each; the PKCS #12 scheme mixes the id into the
        // hash input, so one password yields separate outputs.
        const unsigned char id = static_cast<unsigned char>(1 + round % 3);
        // Lengths up to 80, and up to 70 for the salt, cross SHA-1's 64-byte block, so inputs that
        // fill more than one block are covered too.
        const CByteArray password = hashkit::Bytes(hashkit::RandomBytes(rng, 1 + rng() % 80));
        const CByteArray salt = hashkit::Bytes(hashkit::RandomBytes(rng, 1 + rng() % 70));
        const unsigned iterations = 1 + rng() % 5;
        const unsigned length = 1 + rng() % 130;
        const std::string reference = KdfHex(hashkit::RunCommand(
            "openssl kdf -keylen " + std::to_string(length) + " -kdfopt digest:SHA1 -kdfopt hexpass:" +
            ToHex(password) + " -kdfopt hexsalt:" + ToHex(salt) + " -kdfopt iter:" + std::to_string(iterations) +
            " -kdfopt id:" + std::to_string(id) + " PKCS12KDF"));
        CByteArray out;
        ASSERT_TRUE(DeriveKeyPkcs12(id, password, salt, iterations, length, out));
        EXPECT_EQ(ToHex(out), reference) << int(id) << " " << length;
        // Zero iterations must act like one, unlike in PBKDF2, where zero is refused. Rounds with
        // another count have no matching reference and skip this.
        if (iterations == 1)
        {
            CByteArray zero;
            ASSERT_TRUE(DeriveKeyPkcs12(id, password, salt, 0, length, zero));
            EXPECT_EQ(ToHex(zero), reference);
        }
    }
}

TEST(KeyDerivationTest, Pkcs12IdsDifferAndLeadingZeroBytesStay)
{
    const CByteArray password = hashkit::Text("pw");
    const CByteArray salt = hashkit::Text("NaCl");
    CByteArray a, b, c;
    ASSERT_TRUE(DeriveKeyPkcs12(1, password, salt, 10, 24, a));
    ASSERT_TRUE(DeriveKeyPkcs12(2, password, salt, 10, 24, b));
    ASSERT_TRUE(DeriveKeyPkcs12(3, password, salt, 10, 24, c));
    EXPECT_NE(ToHex(a), ToHex(b));
    EXPECT_NE(ToHex(b), ToHex(c));
    EXPECT_NE(ToHex(a), ToHex(c));

    // A salt block whose sum with B + 1 starts with a zero byte, found in
    // Python; the second output block depends on that block keeping 64 bytes.
    const std::vector<std::string> lines = PythonLines(R"(
import hashlib, random
rng = random.Random(47)
D = bytes([1]) * 64
while True:
    S = rng.randbytes(64)
    A = hashlib.sha1(D + S + (b'pw' * 32)).digest()
    B = (A * 4)[:64]
    total = (int.from_bytes(S, 'big') + int.from_bytes(B, 'big') + 1) % 2 ** 512
    if total < 2 ** 504:
        print(S.hex())
        break
)");
    ASSERT_EQ(lines.size(), 1u);
    // 60 bytes are three SHA-1 outputs of 20. The first does not use the sum yet, so at least two
    // are needed to see a lost zero byte.
    const std::string reference = KdfHex(hashkit::RunCommand(
        "openssl kdf -keylen 60 -kdfopt digest:SHA1 -kdfopt hexpass:" + ToHex(password) + " -kdfopt hexsalt:" +
        lines[0] + " -kdfopt iter:1 -kdfopt id:1 PKCS12KDF"));
    CByteArray out;
    ASSERT_TRUE(DeriveKeyPkcs12(1, password, Hex(lines[0]), 1, 60, out));
    EXPECT_EQ(ToHex(out), reference);

    CByteArray none;
    // Here a length of zero is an error, whereas DeriveKeyPbkdf2 accepts it.
    EXPECT_FALSE(DeriveKeyPkcs12(1, password, salt, 1, 0, none));
}
