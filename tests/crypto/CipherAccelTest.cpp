// The AES-NI and carry-less multiply path against the portable one: the same
// bytes for AES blocks, GHASH products and GCM over random inputs.
#include "common/crypto/CAeadCipher.h"
#include "common/crypto/CCipherAES.h"
#include "common/crypto/CipherAccel.h"
#include "tests/crypto/CipherTestKit.h"

#include <gtest/gtest.h>

#include <random>

using namespace cipherkit;

namespace
{
// Restores the switch as it was.
struct SAccelGuard
{
    bool saved = CipherAccelEnabled();
    ~SAccelGuard() { SetCipherAccel(saved); }
};

std::string RunWith(bool accel, const std::function<std::string()>& work)
{
    SetCipherAccel(accel);
    return work();
}
} // namespace

TEST(CipherAccelTest, SwitchFollowsTheProcessor)
{
    SAccelGuard guard;
    SetCipherAccel(false);
    EXPECT_FALSE(CipherAccelEnabled());
    SetCipherAccel(true);
    EXPECT_EQ(CipherAccelEnabled(), CipherAccelAvailable());
    if (!CipherAccelAvailable())
        GTEST_SKIP() << "no AES-NI or carry-less multiply on this processor";
}

TEST(CipherAccelTest, BothPathsGiveTheSameBytes)
{
    if (!CipherAccelAvailable())
        GTEST_SKIP() << "no AES-NI or carry-less multiply on this processor";
    SAccelGuard guard;
    std::mt19937 rng(48);
    for (int round = 0; round < 300; ++round)
    {
        const unsigned keyLength = 16 + 8 * (round % 3);
        const CByteArray key = hashkit::Bytes(hashkit::RandomBytes(rng, keyLength));
        const CByteArray iv = hashkit::Bytes(hashkit::RandomBytes(rng, 16));
        const CByteArray text = hashkit::Bytes(hashkit::RandomBytes(rng, rng() % 300));
        const CByteArray aad = hashkit::Bytes(hashkit::RandomBytes(rng, rng() % 40));
        const CByteArray x = hashkit::Bytes(hashkit::RandomBytes(rng, 16));
        const CByteArray y = hashkit::Bytes(hashkit::RandomBytes(rng, 16));
        auto cbc = [&] {
            CCipherAES aes;
            aes.SetKey(key);
            aes.SetIV(iv);
            aes.SetPadding(4);
            const CByteArray sealed = aes.Encrypt(text);
            return ToHex(sealed) + "/" + ToHex(aes.Decrypt(sealed));
        };
        auto gcm = [&] {
            CAeadCipher cipher(new CCipherAES);
            cipher.SetKey(key);
            cipher.SetIV(iv.Left(round % 17));
            cipher.SetAAD(aad);
            return ToHex(cipher.Encrypt(text)) + "/" + ToHex(cipher.GetTag());
        };
        auto product = [&] { return ToHex(GHashMultiply(x, y)) + ToHex(GHash(x, aad, text)); };
        EXPECT_EQ(RunWith(true, cbc), RunWith(false, cbc)) << round;
        EXPECT_EQ(RunWith(true, gcm), RunWith(false, gcm)) << round;
        EXPECT_EQ(RunWith(true, product), RunWith(false, product)) << round;
    }
    SetCipherAccel(true);
    EXPECT_TRUE(GHashSelfTest());
    SetCipherAccel(false);
    EXPECT_TRUE(GHashSelfTest());
}
