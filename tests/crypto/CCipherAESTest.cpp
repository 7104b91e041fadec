// AES against the FIPS 197 examples, the published KAT and MMT vector files
// (block by block and in CBC) and openssl enc over random keys, IVs and texts.
#include "common/crypto/CCipherAES.h"
#include "common/crypto/CipherAccel.h"
#include "tests/crypto/CipherTestKit.h"

#include <gtest/gtest.h>

#include <random>

using namespace cipherkit;
using hashkit::SVectorFile;

TEST(CCipherAESTest, Fips197ExamplesBothWays)
{
    const char* plain = "00112233445566778899aabbccddeeff";
    const struct
    {
        const char* key;
        const char* cipher;
    } cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (const auto& c : cases)
    {
        CCipherAES aes;
        EXPECT_EQ(BlockByBlock(aes, Hex(c.key), Hex(plain), false), c.cipher);
        // The same object takes the key again for the other direction, so the decryption schedule
        // must fully replace the encryption one.
        EXPECT_EQ(BlockByBlock(aes, Hex(c.key), Hex(c.cipher), true), plain);
        CByteArray out;
        // The round keys are in the decryption form after the line above, so the output is not the
        // cipher text of the example. Only success and the block length are checked.
        EXPECT_TRUE(aes.EncryptBlock(Hex(plain), out)); // still the decryption form
        EXPECT_EQ(out.count, 16u);
    }
}

TEST(CCipherAESTest, RefusedKeyKeepsTheRoundKeys)
{
    CCipherAES aes;
    ASSERT_TRUE(aes.ExpandKey(Hex("000102030405060708090a0b0c0d0e0f"), false));
    // 20 bytes, between the valid lengths 16 and 24. The empty key below is refused in the same
    // way.
    EXPECT_FALSE(aes.ExpandKey(CByteArray(Hex("0001020304050607080900010203040506070809")), false));
    EXPECT_FALSE(aes.ExpandKey(CByteArray(), true));
    CByteArray out;
    aes.EncryptBlock(Hex("00112233445566778899aabbccddeeff"), out);
    // The known answer for the first key, which proves that neither refused call touched the round
    // keys.
    EXPECT_EQ(ToHex(out), "69c4e0d86a7b0430d8cdb78070b4c55a");
    // SetKey reports nothing here; the refusal appears at Encrypt, which returns false and does
    // not go on with the earlier key.
    aes.SetKey(Hex("0001020304050607080900010203040506070809"));
    EXPECT_FALSE(aes.Encrypt(Hex("00112233445566778899aabbccddeeff"), out));
}

class CAesVectorTest : public testing::TestWithParam<SVectorFile>
{
};

// ECB files through the block operations, CBC files through CBC mode 0.
// Both through the tables and, where the processor has it, AES-NI.
TEST_P(CAesVectorTest, EncryptsAndDecryptsEveryRecord)
{
    // The label of the parameter picks the interface to test: single blocks for ecb, the chained
    // mode with an IV for cbc.
    const bool cbc = std::string(GetParam().algorithm) == "cbc";
    const auto records = hashkit::ReadVectors(GetParam().file);
    ASSERT_GT(records.size(), 0u);
    // Put back by hand on the last line, so nothing in between may leave the test early. The loop
    // uses EXPECT, which carries on after a failure, for that reason too.
    const bool saved = CipherAccelEnabled();
    for (bool accel : {false, true})
    for (const auto& r : records)
    {
        // Set before the cipher is created, so the key setup and the data both run under the
        // chosen path.
        SetCipherAccel(accel);
        // Each record keeps the heading it stood under, and that heading swaps which field is the
        // input and which the expected output.
        const bool decrypt = r.section == "[DECRYPT]";
        const CByteArray key = Hex(r["KEY"]);
        const CByteArray in = Hex(decrypt ? r["CIPHERTEXT"] : r["PLAINTEXT"]);
        const std::string expected = decrypt ? r["PLAINTEXT"] : r["CIPHERTEXT"];
        CCipherAES aes;
        if (!cbc)
        {
            EXPECT_EQ(BlockByBlock(aes, key, in, decrypt), expected) << r["COUNT"];
            continue;
        }
        // SetPadding is not called. The output must equal the record's whole blocks, so a new
        // cipher has to start without adding any padding.
        aes.SetKey(key);
        aes.SetIV(Hex(r["IV"]));
        EXPECT_EQ(ToHex(decrypt ? aes.Decrypt(in) : aes.Encrypt(in)), expected) << r.section << r["COUNT"];
    }
    SetCipherAccel(saved);
}

// The first word must be ecb or cbc to suit the file, since it decides whether the record's IV is
// used.
const SVectorFile kAesFiles[] = {
    {"ecb", "ciphers/AES/ECB/ECBGFSbox128.rsp"}, {"ecb", "ciphers/AES/ECB/ECBGFSbox192.rsp"},
    {"ecb", "ciphers/AES/ECB/ECBGFSbox256.rsp"}, {"ecb", "ciphers/AES/ECB/ECBKeySbox128.rsp"},
    {"ecb", "ciphers/AES/ECB/ECBKeySbox192.rsp"}, {"ecb", "ciphers/AES/ECB/ECBKeySbox256.rsp"},
    {"ecb", "ciphers/AES/ECB/ECBVarKey128.rsp"}, {"ecb", "ciphers/AES/ECB/ECBVarKey192.rsp"},
    {"ecb", "ciphers/AES/ECB/ECBVarKey256.rsp"}, {"ecb", "ciphers/AES/ECB/ECBVarTxt128.rsp"},
    {"ecb", "ciphers/AES/ECB/ECBVarTxt192.rsp"}, {"ecb", "ciphers/AES/ECB/ECBVarTxt256.rsp"},
    {"ecb", "ciphers/AES/ECB/ECBMMT128.rsp"},    {"ecb", "ciphers/AES/ECB/ECBMMT192.rsp"},
    {"ecb", "ciphers/AES/ECB/ECBMMT256.rsp"},    {"cbc", "ciphers/AES/CBC/CBCGFSbox128.rsp"},
    {"cbc", "ciphers/AES/CBC/CBCGFSbox192.rsp"}, {"cbc", "ciphers/AES/CBC/CBCGFSbox256.rsp"},
    {"cbc", "ciphers/AES/CBC/CBCKeySbox128.rsp"}, {"cbc", "ciphers/AES/CBC/CBCKeySbox192.rsp"},
    {"cbc", "ciphers/AES/CBC/CBCKeySbox256.rsp"}, {"cbc", "ciphers/AES/CBC/CBCVarKey128.rsp"},
    {"cbc", "ciphers/AES/CBC/CBCVarKey192.rsp"}, {"cbc", "ciphers/AES/CBC/CBCVarKey256.rsp"},
    {"cbc", "ciphers/AES/CBC/CBCVarTxt128.rsp"}, {"cbc", "ciphers/AES/CBC/CBCVarTxt192.rsp"},
    {"cbc", "ciphers/AES/CBC/CBCVarTxt256.rsp"}, {"cbc", "ciphers/AES/CBC/CBCMMT128.rsp"},
    {"cbc", "ciphers/AES/CBC/CBCMMT192.rsp"},    {"cbc", "ciphers/AES/CBC/CBCMMT256.rsp"},
};

INSTANTIATE_TEST_SUITE_P(Published, CAesVectorTest, testing::ValuesIn(kAesFiles), hashkit::VectorName);

TEST(CCipherAESTest, CbcMatchesOpensslOverRandomKeysIvsAndLengths)
{
    // Seeded with a constant, so keys, IVs and texts are the same on each run. Adding or moving a
    // draw changes all the cases after it.
    std::mt19937 rng(40);
    for (unsigned keyLength : {16u, 24u, 32u})
    {
        const std::string name = "aes-" + std::to_string(keyLength * 8) + "-cbc";
        for (int round = 0; round < 8; ++round)
        {
            const CByteArray key = hashkit::Bytes(hashkit::RandomBytes(rng, keyLength));
            const CByteArray iv = hashkit::Bytes(hashkit::RandomBytes(rng, 16));
            // Gives 0 to 199 bytes, so that empty, partial and whole-block texts can all occur.
            const unsigned length = rng() % 200;
            const std::vector<unsigned char> text = hashkit::RandomBytes(rng, length);
            CCipherAES aes;
            aes.SetKey(key);
            aes.SetIV(iv);
            // Mode 4 has to match the default padding of openssl enc, PKCS#7, which always adds 1
            // to 16 bytes: a 32-byte text becomes 48.
            aes.SetPadding(4);
            const std::string padded = OpensslEnc(name, ToHex(key), ToHex(iv), text, false);
            EXPECT_EQ(Raw(aes.Encrypt(hashkit::Bytes(text))), padded) << name << " " << length;
            // Decrypts what openssl produced, with no new SetIV, so the call must begin from the
            // IV first given and not from the last block encrypted.
            EXPECT_EQ(ToHex(aes.Decrypt(CByteArray(padded.data(), unsigned(padded.size())))),
                      ToHex(hashkit::Bytes(text)));
            // Whole blocks without padding: mode 0 against -nopad, both ways.
            const std::vector<unsigned char> whole(text.begin(), text.begin() + length / 16 * 16);
            // Changes the padding on the same cipher while key and IV stay. The text was cut to
            // whole blocks first, 47 bytes to 32 for instance, because this mode fills nothing up.
            aes.SetPadding(0);
            const std::string nopad = OpensslEnc(name, ToHex(key), ToHex(iv), whole, true);
            EXPECT_EQ(Raw(aes.Encrypt(hashkit::Bytes(whole))), nopad) << name << " " << whole.size();
            // Random text serves as the ciphertext here. Without padding any whole blocks decrypt
            // to something, so both sides must give the same bytes; the last argument turns
            // openssl to decryption.
            EXPECT_EQ(Raw(aes.Decrypt(hashkit::Bytes(whole))),
                      OpensslEnc(name, ToHex(key), ToHex(iv), whole, true, true));
        }
    }
}
