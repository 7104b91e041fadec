// GCM against the published encryption and decryption vector files (every IV
// length), python3-cryptography's AESGCM and modes.GCM over random keys,
// nonces, additional data and texts, and the GHASH known answers; the
// vectors on the portable path and on the processor's instructions.
#include "common/base/CLogger.h"
#include "common/crypto/CAeadCipher.h"
#include "common/crypto/CCipherAES.h"
#include "common/crypto/CipherAccel.h"
#include "common/crypto/SecureMemory.h"
#include "tests/crypto/CipherTestKit.h"

#include <gtest/gtest.h>

using namespace cipherkit;
using hashkit::SVectorFile;

namespace
{
// Sets up a cipher in one statement. Key, nonce and additional data are all in place before a test
// calls Encrypt or Decrypt, and neither call needs them set again.
struct SGcm
{
    CAeadCipher cipher{new CCipherAES};
    SGcm(const CByteArray& key, const CByteArray& nonce, const CByteArray& aad)
    {
        cipher.SetKey(key);
        cipher.SetIV(nonce);
        cipher.SetAAD(aad);
    }
};

// Restores the choice of path as it was.
struct SAccelGuard
{
    // Reads the setting when the guard is declared, so the guard has to stand before the first
    // SetCipherAccel call. The destructor also runs when a failed ASSERT leaves the test early, so
    // later tests start on the path they expect.
    bool saved = CipherAccelEnabled();
    ~SAccelGuard() { SetCipherAccel(saved); }
};

const char* Path()
{
    // Asks the library and not the loop's flag, so a failure message names the path in force after
    // SetCipherAccel.
    return CipherAccelEnabled() ? " (AES-NI)" : " (portable)";
}

// The vector files are large: every record of the first groups of each
// IV length and text length, and a spread of the rest, keep the run short.
bool Chosen(const hashkit::SRecord& r, size_t index)
{
    // Count is the record's own number, while index is its place in the whole file. A record with
    // Count 3 at index 10 is skipped, since 10 % 7 is 3; the same Count at index 14 is taken.
    return std::stoul(r["Count"]) < 3 || index % 7 == 0;
}
} // namespace

class CGcmVectorTest : public testing::TestWithParam<SVectorFile>
{
};

TEST_P(CGcmVectorTest, SealsAndOpensTheChosenRecords)
{
    // The algorithm field of the parameter carries the direction here, and it decides which half
    // of the loop body runs.
    const bool decryptFile = std::string(GetParam().algorithm) == "decrypt";
    const auto records = hashkit::ReadVectors(GetParam().file);
    // Stops on a short or empty read, which would otherwise let the loop pass with little or
    // nothing compared.
    ASSERT_GT(records.size(), 1000u);
    size_t checked = 0, failures = 0;
    SAccelGuard guard;
    // Every chosen record on the portable path and on the processor's (where
    // it has one).
    for (size_t index = 0; index < records.size(); ++index)
    {
        const auto& r = records[index];
        if (!Chosen(r, index))
            continue;
        ++checked;
        // Counted outside the path loop, so a record adds one to each total although it runs
        // twice.
        if (r.Has("FAIL"))
            ++failures;
        for (const bool accel : {false, true})
        {
            SetCipherAccel(accel);
            // Taken after SetCipherAccel, because the label describes the setting at the moment of
            // the call.
            const char* path = Path();
            // A new cipher for each path, so nothing computed in the portable pass can carry over
            // into the accelerated one.
            SGcm gcm(Hex(r["Key"]), Hex(r["IV"]), Hex(r["AAD"]));
            // The record decides how much of the tag is compared: with a 4-byte Tag, only the
            // first 4 bytes of the computed tag count.
            const CByteArray tag = Hex(r["Tag"]);
            CByteArray out;
            if (!decryptFile)
            {
                ASSERT_TRUE(gcm.cipher.Encrypt(Hex(r["PT"]), out));
                EXPECT_EQ(ToHex(out), r["CT"]) << r.section << " " << r["Count"] << path;
                // Short tags are the leading bytes of the full one.
                EXPECT_EQ(ToHex(gcm.cipher.GetTag().Left(tag.count)), ToHex(tag)) << r["Count"] << path;
                continue;
            }
            // Decrypt returns true for FAIL records as well. The result says that the text was
            // processed, not that it is authentic; that answer comes from comparing the tags
            // afterwards.
            ASSERT_TRUE(gcm.cipher.Decrypt(Hex(r["CT"]), out));
            const bool match = ConstantTimeEquals(gcm.cipher.GetTag().Left(tag.count), tag);
            // A record marked FAIL passes only if its tag differs from the computed one. Its
            // output is not compared with anything.
            if (r.Has("FAIL"))
                EXPECT_FALSE(match) << r.section << " " << r["Count"] << path;
            else
            {
                EXPECT_TRUE(match) << r.section << " " << r["Count"] << path;
                EXPECT_EQ(ToHex(out), r["PT"]) << r["Count"] << path;
            }
        }
    }
    // Keeps Chosen honest: a filter that became too narrow would fail here and not pass with few
    // comparisons. The check on failures below does the same for the records that must be refused.
    EXPECT_GT(checked, 1000u);
    if (decryptFile)
        EXPECT_GT(failures, 100u);
}

// The first word of each entry selects the branch in the test, so an entry with the wrong word
// would look for fields of the other direction.
const SVectorFile kGcmFiles[] = {
    {"encrypt", "ciphers/AES/GCM/gcmEncryptExtIV128.rsp"}, {"encrypt", "ciphers/AES/GCM/gcmEncryptExtIV192.rsp"},
    {"encrypt", "ciphers/AES/GCM/gcmEncryptExtIV256.rsp"}, {"decrypt", "ciphers/AES/GCM/gcmDecrypt128.rsp"},
    {"decrypt", "ciphers/AES/GCM/gcmDecrypt192.rsp"},      {"decrypt", "ciphers/AES/GCM/gcmDecrypt256.rsp"},
};

INSTANTIATE_TEST_SUITE_P(Published, CGcmVectorTest, testing::ValuesIn(kGcmFiles), hashkit::VectorName);

// python3-cryptography seals random cases: AESGCM for 8- to 128-byte
// nonces (half of them through modes.GCM), with and without
// additional data and text.
TEST(CAeadCipherTest, MatchesPythonCryptographyOverRandomCases)
{
    // The script runs once and both paths check the same lines. It prints '-' for empty bytes so
    // that a line keeps six fields even without text or additional data. AESGCM returns the
    // ciphertext with the 16-byte tag appended, hence the cut at -16. The text lengths lie on and
    // beside block edges, such as 15, 16, 17 and 127, 128, 129.
    const std::vector<std::string> lines = PythonLines(R"(
import random
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
rng = random.Random(43)
h = lambda b: b.hex() if b else '-'
for n in range(120):
    key = rng.randbytes(rng.choice([16, 24, 32]))
    nonce = rng.randbytes(rng.choice([8, 12, 12, 13, 16, 60, 64, 100, 128]))
    aad = rng.randbytes(rng.choice([0, 0, 1, 16, 20, 70, 300]))
    text = rng.randbytes(rng.choice([0, 0, 1, 15, 16, 17, 33, 64, 100, 127, 128, 129, 1000, 4103]))
    if 8 <= len(nonce) <= 128 and n % 2 == 0:
        sealed = AESGCM(key).encrypt(nonce, text, aad if aad else None)
        ct, tag = sealed[:-16], sealed[-16:]
    else:
        e = Cipher(algorithms.AES(key), modes.GCM(nonce)).encryptor()
        if aad:
            e.authenticate_additional_data(aad)
        ct = e.update(text) + e.finalize()
        tag = e.tag
    print(h(key), h(nonce), h(aad), h(text), h(ct), h(tag))
)");
    // Without this a script that printed nothing would leave the loops below with no work and the
    // test would pass.
    ASSERT_EQ(lines.size(), 120u);
    SAccelGuard guard;
    for (const bool accel : {false, true})
        for (const std::string& line : lines)
        {
            SetCipherAccel(accel);
            const std::vector<std::string> f = Fields(line);
            ASSERT_EQ(f.size(), 6u) << line;
            SGcm gcm(Hex(f[0]), Hex(f[1]), Hex(f[2]));
            EXPECT_EQ(ToHex(gcm.cipher.Encrypt(Hex(f[3]))), f[4]) << line << Path();
            // Read before Decrypt, which puts a newly computed tag in its place.
            EXPECT_EQ(ToHex(gcm.cipher.GetTag()), f[5]) << line << Path();
            CByteArray opened;
            // No SetIV between the two calls: Decrypt has to start again from the nonce given at
            // construction. If it went on from the counter Encrypt had reached, the text would not
            // come back.
            ASSERT_TRUE(gcm.cipher.Decrypt(Hex(f[4]), opened));
            EXPECT_EQ(ToHex(opened), f[3]) << Path();
            EXPECT_TRUE(ConstantTimeEquals(gcm.cipher.GetTag(), Hex(f[5]))) << Path();
        }
}

// A session ticket's shape: AES-256-GCM, 12-byte nonce, no additional data.
// It must still carry a tag, and a flipped bit must change it.
TEST(CAeadCipherTest, SealingWithoutAdditionalDataStillGivesTheTag)
{
    const std::vector<std::string> lines = PythonLines(R"(
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
key = bytes(range(32)); nonce = bytes(range(100, 112)); text = b'ticket state ' * 9
sealed = AESGCM(key).encrypt(nonce, text, None)
print(sealed[:-16].hex(), sealed[-16:].hex())
)");
    ASSERT_EQ(lines.size(), 1u);
    const std::vector<std::string> f = Fields(lines[0]);
    CByteArray key, nonce, text;
    // Builds the same bytes as the script: 00 to 1f for the key, and 100 to 111 (64 to 6f in hex)
    // for the nonce. Append takes a value and a repeat count here.
    for (int k = 0; k < 32; ++k)
        key.Append(static_cast<unsigned char>(k), 1);
    for (int k = 100; k < 112; ++k)
        nonce.Append(static_cast<unsigned char>(k), 1);
    // The phrase has 13 bytes, so nine copies make 117: seven whole blocks and 5 bytes over, which
    // also exercises the partial last block.
    for (int k = 0; k < 9; ++k)
        text.Append(hashkit::Text("ticket state ").data, 13);
    SGcm gcm(key, nonce, CByteArray());
    const CByteArray sealed = gcm.cipher.Encrypt(text);
    EXPECT_EQ(ToHex(sealed), f[0]);
    EXPECT_EQ(ToHex(gcm.cipher.GetTag()), f[1]);

    CByteArray flipped = sealed;
    // Changes a single bit in the first block. Decrypt still returns true below, and only the tag
    // shows the change.
    flipped.data[5] ^= 0x10;
    CByteArray opened;
    ASSERT_TRUE(gcm.cipher.Decrypt(flipped, opened));
    EXPECT_FALSE(ConstantTimeEquals(gcm.cipher.GetTag(), Hex(f[1])));
    // The same cipher then opens the untouched bytes, which shows that the tag is worked out
    // afresh and keeps nothing from the altered text.
    ASSERT_TRUE(gcm.cipher.Decrypt(sealed, opened));
    EXPECT_TRUE(ConstantTimeEquals(gcm.cipher.GetTag(), Hex(f[1])));
    EXPECT_TRUE(opened == text);
}

TEST(CAeadCipherTest, PublishedGcmExamples)
{
    // Test cases 2, 4 and 6 (a 60-byte IV) and 5 (an 8-byte IV) of the GCM
    // submission paper by McGrew and Viega, AES-128.
    const char* key = "feffe9928665731c6d6a8f9467308308";
    const char* text = "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525"
                       "b16aedf5aa0de657ba637b39";
    const char* aad = "feedfacedeadbeeffeedfacedeadbeefabaddad2";
    // The members key, aad and text share their names with the strings above; in the initialisers
    // those names mean the outer strings. A 12-byte nonce is used directly with a counter of 1,
    // while the 8- and 60-byte ones first go through GHASH, so the cases cover both ways to form
    // J0.
    const struct
    {
        const char* key;
        const char* nonce;
        const char* aad;
        const char* text;
        const char* cipher;
        const char* tag;
    } cases[] = {
        {"00000000000000000000000000000000", "000000000000000000000000", "", "00000000000000000000000000000000",
         "0388dace60b6a392f328c2b971b2fe78", "ab6e47d42cec13bdf53a67b21257bddf"},
        {key, "cafebabefacedbaddecaf888", aad, text,
         "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa05"
         "1ba30b396a0aac973d58e091",
         "5bc94fbc3221a5db94fae95ae7121a47"},
        {key, "cafebabefacedbad", aad, text,
         "61353b4c2806934a777ff51fa22a4755699b2a714fcdc6f83766e5f97b6c742373806900e49f24b22b097544d4896b42"
         "4989b5e1ebac0f07c23f4598",
         "3612d2e79e3b0785561be14aaca2fccb"},
        {key,
         "9313225df88406e555909c5aff5269aa6a7a9538534f7da1e4c303d2a318a728c3c0c95156809539fcf0e2429a6b525416aedbf5a0de6a57"
         "a637b39b",
         aad, text,
         "8ce24998625615b603a033aca13fb894be9112a5c3a211a8ba262a3cca7e2ca701e4a9a4fba43c90ccdcb281d48c7c6f"
         "d62875d2aca417034c34aee5",
         "619cc5aefffe0bfa462af43c1699d050"},
    };
    SAccelGuard guard;
    for (const bool accel : {false, true})
        for (const auto& c : cases)
        {
            SetCipherAccel(accel);
            SGcm gcm(Hex(c.key), Hex(c.nonce), Hex(c.aad));
            EXPECT_EQ(ToHex(gcm.cipher.Encrypt(Hex(c.text))), c.cipher) << Path();
            EXPECT_EQ(ToHex(gcm.cipher.GetTag()), c.tag) << Path();
        }
}

TEST(CAeadCipherTest, GhashKnownAnswersAndSelfTest)
{
    // The first ciphertext block of the all-zero example times its hash key, which is the zero
    // block encrypted under the zero key. This is the first GHASH step of that example, before the
    // length block.
    EXPECT_EQ(ToHex(GHashMultiply(Hex("0388dace60b6a392f328c2b971b2fe78"), Hex("66e94bd4ef8a2c3b884cfa59ca342b2e"))),
              "5e2ec746917062882c85b0685353deb7");
    EXPECT_TRUE(GHashSelfTest());
    // GHASH is the tag less the encrypted J0, as python3-cryptography gives both.
    const std::vector<std::string> lines = PythonLines(R"(
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
key = bytes.fromhex('ad7a2bd03eac835a6f620fdcb506b345'); iv = bytes.fromhex('12153524c0895e81b2c28465')
aad = bytes.fromhex('d609b1f056637a0d46df998d88e5222ab2c2846512153524c0895e8108000f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f30313233340001')
tag = AESGCM(key).encrypt(iv, b'', aad)
e = Cipher(algorithms.AES(key), modes.ECB()).encryptor()
h = e.update(bytes(16)); j0 = e.update(iv + bytes([0, 0, 0, 1]))
print(h.hex(), bytes(a ^ b for a, b in zip(tag, j0)).hex(), aad.hex())
)");
    ASSERT_EQ(lines.size(), 1u);
    const std::vector<std::string> f = Fields(lines[0]);
    // The text is empty, so the hash covers the 70 bytes of additional data and the length block.
    // 70 is four blocks and 6 bytes, so the last block is filled up with zeros.
    EXPECT_EQ(ToHex(GHash(Hex(f[0]), Hex(f[2]), CByteArray())), f[1]);
    // Pins the script's own result to a fixed value, so the two sides cannot agree on a wrong one.
    EXPECT_EQ(f[1], "1bda7db505d8a165264986a703a6920d");
}

TEST(CAeadCipherTest, EdgeCases)
{
    const CByteArray key = Hex("000102030405060708090a0b0c0d0e0f");
    // An empty nonce: J0 is the all-zero block, so the encrypted J0 is H.
    SGcm empty(key, CByteArray(), CByteArray());
    const CByteArray sealed = empty.cipher.Encrypt(hashkit::Text("x"));
    EXPECT_EQ(sealed.count, 1u);
    CCipherAES aes;
    aes.ExpandKey(key, false);
    CByteArray h, first;
    // With J0 all zero, this block is both the hash key and the mask on the tag. The next one,
    // counter 1, is the key stream for the first text block.
    aes.EncryptBlock(CByteArray(Hex("00000000000000000000000000000000")), h);
    aes.EncryptBlock(CByteArray(Hex("00000000000000000000000000000001")), first);
    EXPECT_EQ(sealed.data[0], static_cast<unsigned char>('x' ^ first.data[0]));
    EXPECT_EQ(ToHex(empty.cipher.GetTag()),
              [&] {
                  // Rebuilds the tag from its parts: GHASH over the one ciphertext byte, then XOR
                  // with the encrypted J0, which equals h here.
                  CByteArray g = GHash(h, CByteArray(), sealed);
                  g ^= h;
                  return ToHex(g);
              }());

    // Empty text: empty output, the tag over the additional data alone.
    SGcm noText(key, Hex("000000000000000000000000"), hashkit::Text("header"));
    // Starts with old bytes to show that Encrypt empties a used buffer and does not merely leave
    // it alone.
    CByteArray out = hashkit::Text("old");
    ASSERT_TRUE(noText.cipher.Encrypt(CByteArray(), out));
    EXPECT_EQ(out.count, 0u);
    EXPECT_EQ(noText.cipher.GetTag().count, 16u);

    // 17 bytes round trip with the same tag.
    SGcm g17(key, Hex("0102030405060708090a0b0c"), hashkit::Text("a"));
    const CByteArray text = hashkit::Text("seventeen bytes!!");
    const CByteArray c = g17.cipher.Encrypt(text);
    // Kept as a copy, because Decrypt below replaces the cipher's tag and the loop further down
    // still needs this one.
    const CByteArray tag = g17.cipher.GetTag();
    EXPECT_EQ(c.count, 17u);
    EXPECT_TRUE(g17.cipher.Decrypt(c) == text);
    EXPECT_TRUE(ConstantTimeEquals(g17.cipher.GetTag(), tag));

    // A refused key: false, empty output, the tag kept.
    for (unsigned length : {0u, 8u, 15u, 20u, 33u})
    {
        // None of these lengths is 16, 24 or 32. A length of 0 appends nothing and so tests an
        // empty key.
        CByteArray bad;
        bad.Append(static_cast<unsigned char>(1), length);
        g17.cipher.SetKey(bad);
        CByteArray o = hashkit::Text("old");
        EXPECT_FALSE(g17.cipher.Encrypt(text, o)) << length;
        EXPECT_EQ(o.count, 0u);
        EXPECT_FALSE(g17.cipher.Decrypt(c, o));
        // The tag left after a refusal still belongs to the earlier 17-byte text, so a caller must
        // look at the return value before using GetTag.
        EXPECT_TRUE(g17.cipher.GetTag() == tag);
    }

    // A megabyte seals and opens.
    SGcm big(key, Hex("0102030405060708090a0b0c"), CByteArray());
    CByteArray mb;
    // 1048576 bytes are 65536 blocks. The text starts at counter 2 and ends at 65537, so the
    // counter has to carry beyond its low two bytes.
    mb.Append(static_cast<unsigned char>(0x61), 1 << 20);
    const CByteArray sealedMb = big.cipher.Encrypt(mb);
    EXPECT_TRUE(big.cipher.Decrypt(sealedMb) == mb);
}
