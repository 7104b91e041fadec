// DES and triple DES against the published CBC vector files (the known-answer
// files through single DES too) and openssl enc over random keys and texts.
#include "common/crypto/CCipherDES.h"
#include "tests/crypto/CipherTestKit.h"

#include <gtest/gtest.h>

#include <random>

using namespace cipherkit;
using hashkit::SVectorFile;

// Checks CCipherDES and CCipherDES3 against recorded answers and against openssl. The
// parameterised test reads the records of one vector file, builds one or more keys from each, sets
// key and IV on a new cipher object and compares the result as hex. The tests after it pin down
// ignored key bits, refused key lengths, direct block calls and randomly drawn keys with padding.
// Key and IV live in the cipher object, so a new object per key keeps cases from influencing each
// other.
class CDesVectorTest : public testing::TestWithParam<SVectorFile>
{
};

TEST_P(CDesVectorTest, EncryptsAndDecryptsEveryRecord)
{
    const auto records = hashkit::ReadVectors(GetParam().file);
    ASSERT_GT(records.size(), 0u);
    for (const auto& r : records)
    {
        // The section decides the direction: under [DECRYPT] the ciphertext is the input and the
        // plaintext the answer, otherwise the reverse.
        const bool decrypt = r.section == "[DECRYPT]";
        const CByteArray in = Hex(decrypt ? r["CIPHERTEXT"] : r["PLAINTEXT"]);
        const std::string expected = decrypt ? r["PLAINTEXT"] : r["CIPHERTEXT"];
        std::vector<CByteArray> keys;
        // A record with KEYs holds one DES key. Triple DES encrypts, decrypts and encrypts again,
        // so with equal keys the first two steps cancel and single DES remains. The same answer
        // therefore checks the 8-byte, 24-byte and 16-byte key forms.
        if (r.Has("KEYs"))
        {
            const CByteArray k = Hex(r["KEYs"]);
            CCipherDES des;
            des.SetKey(k);
            des.SetIV(Hex(r["IV"]));
            EXPECT_EQ(ToHex(decrypt ? des.Decrypt(in) : des.Encrypt(in)), expected) << "DES " << r["COUNT"];
            keys.push_back(k + k + k);
            keys.push_back(k + k);
        }
        else
        {
            const CByteArray k1 = Hex(r["KEY1"]), k2 = Hex(r["KEY2"]), k3 = Hex(r["KEY3"]);
            keys.push_back(k1 + k2 + k3);
            // A 16-byte key reuses its first half as the third key, so the short form matches the
            // record just when k1 equals k3.
            if (k1 == k3)
                keys.push_back(k1 + k2);
        }
        for (const CByteArray& key : keys)
        {
            CCipherDES3 des3;
            des3.SetKey(key);
            des3.SetIV(Hex(r["IV"]));
            EXPECT_EQ(ToHex(decrypt ? des3.Decrypt(in) : des3.Encrypt(in)), expected)
                << r.section << " " << r["COUNT"] << " key of " << key.count;
        }
    }
}

const SVectorFile kDesFiles[] = {
    {"des", "ciphers/3DES/CBC/TCBCvarkey.rsp"},  {"des", "ciphers/3DES/CBC/TCBCvartext.rsp"},
    {"des", "ciphers/3DES/CBC/TCBCpermop.rsp"},  {"des", "ciphers/3DES/CBC/TCBCsubtab.rsp"},
    {"des", "ciphers/3DES/CBC/TCBCinvperm.rsp"}, {"des3", "ciphers/3DES/CBC/TCBCMMT2.rsp"},
    {"des3", "ciphers/3DES/CBC/TCBCMMT3.rsp"},
};

INSTANTIATE_TEST_SUITE_P(Published, CDesVectorTest, testing::ValuesIn(kDesFiles), hashkit::VectorName);

TEST(CCipherDESTest, ParityBitsAreIgnored)
{
    const CByteArray text = Hex("0123456789abcdef");
    CCipherDES a, b;
    a.SetKey(Hex("133457799bbcdff1"));
    // 0x13 and 0x12 differ in bit 0, which DES leaves out of the key schedule. No IV is set, so
    // the first block must be chained with zeros to give this answer.
    b.SetKey(Hex("123456789abcdef0")); // only lowest bits differ
    EXPECT_EQ(ToHex(a.Encrypt(text)), "85e813540f0ab405");
    EXPECT_EQ(ToHex(b.Encrypt(text)), "85e813540f0ab405");
}

TEST(CCipherDESTest, TextKeyRoundTripsAnAllOnesBlock)
{
    CCipherDES des;
    des.SetKey(hashkit::Text("password"));
    const CByteArray ones = Hex("ffffffffffffffff");
    const CByteArray sealed = des.Encrypt(ones);
    // Eight bytes in and eight out: the default padding mode adds nothing to a whole block.
    EXPECT_EQ(sealed.count, 8u);
    EXPECT_EQ(ToHex(des.Decrypt(sealed)), "ffffffffffffffff");
}

TEST(CCipherDESTest, BlockOperationsKeepTheInputPastTheBlock)
{
    CCipherDES des;
    // EncryptBlock is called without Encrypt, so the key has to be expanded by hand first.
    ASSERT_TRUE(des.ExpandKey(Hex("133457799bbcdff1"), false));
    CByteArray out;
    EXPECT_TRUE(des.EncryptBlock(Hex("0123456789abcdef0102"), out));
    EXPECT_EQ(ToHex(out), "85e813540f0ab4050102");
    EXPECT_FALSE(des.ExpandKey(Hex("133457799bbcdf"), false));
    EXPECT_FALSE(des.ExpandKey(Hex("133457799bbcdff101"), false));
    CCipherDES3 des3;
    // Twenty bytes lie between the two accepted triple DES lengths, 16 and 24.
    EXPECT_FALSE(des3.ExpandKey(Hex("0102030405060708090a0b0c0d0e0f1011121314"), false));
}

TEST(CCipherDESTest, CbcMatchesOpensslOverRandomKeysAndLengths)
{
    std::mt19937 rng(41);
    const struct
    {
        const char* name;
        unsigned keyLength;
    } ciphers[] = {{"des-ede3-cbc", 24}, {"des-ede-cbc", 16}, {"des-cbc", 8}};
    for (const auto& c : ciphers)
        for (int round = 0; round < 6; ++round)
        {
            const CByteArray key = hashkit::Bytes(hashkit::RandomBytes(rng, c.keyLength));
            const CByteArray iv = hashkit::Bytes(hashkit::RandomBytes(rng, 8));
            // Lengths run from 0 to 99, so empty texts, whole blocks and partial blocks can all
            // come up.
            const std::vector<unsigned char> text = hashkit::RandomBytes(rng, rng() % 100);
            // The cast gives both branches of the conditional one pointer type; the two classes
            // are otherwise unrelated to the operator.
            std::unique_ptr<CBlockCipher> cipher(c.keyLength == 8 ? static_cast<CBlockCipher*>(new CCipherDES)
                                                                  : new CCipherDES3);
            cipher->SetKey(key);
            cipher->SetIV(iv);
            // Mode 4 is the padding openssl enc applies by default, so both sides must pad alike.
            cipher->SetPadding(4);
            const std::string reference = OpensslEnc(c.name, ToHex(key), ToHex(iv), text, false);
            EXPECT_EQ(Raw(cipher->Encrypt(hashkit::Bytes(text))), reference) << c.name << " " << text.size();
            EXPECT_EQ(ToHex(cipher->Decrypt(CByteArray(reference.data(), unsigned(reference.size())))),
                      ToHex(hashkit::Bytes(text)));
        }
}
