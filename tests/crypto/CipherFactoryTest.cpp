// The cipher factory by id, short name and dotted OID.
#include "common/base/CString.h"
#include "common/crypto/CAeadCipher.h"
#include "common/crypto/CCipherAES.h"
#include "common/crypto/CCipherDES.h"
#include "common/crypto/CCipherRC4.h"
#include "common/crypto/CipherFactory.h"
#include "tests/crypto/CipherTestKit.h"

#include <gtest/gtest.h>

#include <memory>

using namespace cipherkit;

TEST(CipherFactoryTest, IdsGiveTheirKinds)
{
    for (unsigned id = 0; id < 2000; ++id)
    {
        std::unique_ptr<CCipher> cipher(CreateCipher(id));
        if (id == 201)
            EXPECT_NE(dynamic_cast<CCipherRC4*>(cipher.get()), nullptr);
        else if (id == 202)
            EXPECT_NE(dynamic_cast<CCipherDES3*>(cipher.get()), nullptr);
        else if (id == 205 || (id >= 300 && id <= 311))
            EXPECT_NE(dynamic_cast<CCipherAES*>(cipher.get()), nullptr) << id;
        else if (id >= 312 && id <= 314)
            EXPECT_NE(dynamic_cast<CAeadCipher*>(cipher.get()), nullptr) << id;
        else
            EXPECT_EQ(cipher, nullptr) << id;
    }
}

TEST(CipherFactoryTest, NamesAndOids)
{
    const struct
    {
        const char* name;
        int blockSize; // -1: null
    } cases[] = {
        {"aes", 16},   {"AES", -1},
        {"des", 8},    {"rc4", 0},
        {"rc2", -1},   {"sha256", -1},
        {"", -1},      {"2.16.840.1.101.3.4.1.46", 16},
        {"2.16.840.1.101.3.4.1.2", 16}, {"1.2.840.113549.3.7", 8},
    };
    for (const auto& c : cases)
    {
        std::unique_ptr<CCipher> cipher(CreateCipher(CString(c.name)));
        if (c.blockSize < 0)
            EXPECT_EQ(cipher, nullptr) << c.name;
        else
        {
            ASSERT_NE(cipher, nullptr) << c.name;
            EXPECT_EQ(cipher->GetBlockSize(), c.blockSize) << c.name;
        }
    }
    std::unique_ptr<CCipher> gcm(CreateCipher(CString("2.16.840.1.101.3.4.1.46")));
    EXPECT_NE(dynamic_cast<CAeadCipher*>(gcm.get()), nullptr);
    std::unique_ptr<CCipher> des(CreateCipher(CString("des")));
    EXPECT_NE(dynamic_cast<CCipherDES3*>(des.get()), nullptr);
}

TEST(CipherFactoryTest, DefaultsAreZeroIvModeZeroAndRc4PerCall)
{
    // Id 300 names ECB, yet the object chains.
    std::unique_ptr<CCipher> aes(CreateCipher(300));
    aes->SetKey(Hex("000102030405060708090a0b0c0d0e0f"));
    CByteArray text;
    text.Append(static_cast<unsigned char>(7), 32);
    const CByteArray sealed = aes->Encrypt(text);
    ASSERT_EQ(sealed.count, 32u);
    EXPECT_NE(ToHex(sealed.Left(16)), ToHex(sealed.Right(16)));
    EXPECT_EQ(Raw(sealed), OpensslEnc("aes-128-cbc", "000102030405060708090a0b0c0d0e0f",
                                      "00000000000000000000000000000000",
                                      std::vector<unsigned char>(text.data, text.data + text.count), true));
    // The key decides the length whatever the id says.
    aes->SetKey(Hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"));
    EXPECT_EQ(aes->Encrypt(text).count, 32u);

    std::unique_ptr<CCipher> rc4(CreateCipher(201));
    rc4->SetKey(hashkit::Text("Key"));
    EXPECT_EQ(ToHex(rc4->Encrypt(hashkit::Text("Plaintext"))), "bbf316e8d940af0ad3");
    EXPECT_EQ(ToHex(rc4->Encrypt(hashkit::Text("Plaintext"))), "bbf316e8d940af0ad3");
}
