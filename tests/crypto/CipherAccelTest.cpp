// The AES-NI and carry-less multiply path against the portable one: the same
// bytes for AES blocks, GHASH products and GCM over random inputs, and the
// one-pass GCM body from misaligned buffers, in place, and across the wrap
// of the 32-bit counter.
#include "common/crypto/CAeadCipher.h"
#include "common/crypto/CCipherAES.h"
#include "common/crypto/CipherAccel.h"
#include "tests/crypto/CipherTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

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

// The round key rows the one-pass GCM body takes.
class CExposedAES : public CCipherAES
{
public:
    using CCipherAES::AccelRoundKeys;
};

std::uint64_t Big64(const unsigned char* p)
{
    std::uint64_t x = 0;
    for (int k = 0; k < 8; ++k)
        x = x << 8 | p[k];
    return x;
}

// AccelGcm under a key with its hash subkey, from buffers placed where a
// case asks; the text and the additional data are copied in at the offsets.
struct SAccelGcm
{
    CExposedAES aes;
    std::uint64_t hHi = 0, hLo = 0;
    int rounds = 0;
    const unsigned char* rows = nullptr;

    explicit SAccelGcm(const CByteArray& key)
    {
        aes.ExpandKey(key, false);
        CByteArray h;
        aes.EncryptBlock(CByteArray(std::string(16, '\0').data(), 16), h);
        hHi = Big64(h.data);
        hLo = Big64(h.data + 8);
        rows = aes.AccelRoundKeys(rounds);
    }

    // The output bytes and the GHASH (not yet masked) as hex, "/" between.
    std::string Run(const unsigned char* counter, const CByteArray& aad, unsigned aadOffset, const CByteArray& in,
                    unsigned inOffset, unsigned outOffset, bool inPlace, bool decrypt)
    {
        std::vector<unsigned char> aadBuffer(aad.count + 16), inBuffer(in.count + 16), outBuffer(in.count + 16);
        if (aad.count)
            std::memcpy(aadBuffer.data() + aadOffset, aad.data, aad.count);
        if (in.count)
            std::memcpy(inBuffer.data() + inOffset, in.data, in.count);
        unsigned char* out = inPlace ? inBuffer.data() + inOffset : outBuffer.data() + outOffset;
        unsigned char hash[16];
        AccelGcm(rows, rounds, hHi, hLo, counter, aad.count ? aadBuffer.data() + aadOffset : nullptr, aad.count,
                 in.count ? inBuffer.data() + inOffset : nullptr, in.count ? out : nullptr, in.count, decrypt, hash);
        return ToHex(out, in.count) + "/" + ToHex(hash, 16);
    }
};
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
        // Every fourth text long enough for the eight-block passes.
        const CByteArray text = hashkit::Bytes(hashkit::RandomBytes(rng, rng() % (round % 4 == 0 ? 3000 : 300)));
        const CByteArray aad = hashkit::Bytes(hashkit::RandomBytes(rng, rng() % (round % 5 == 0 ? 400 : 40)));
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
            const CByteArray sealed = cipher.Encrypt(text);
            const std::string sealTag = ToHex(cipher.GetTag());
            const CByteArray opened = cipher.Decrypt(sealed);
            return ToHex(sealed) + "/" + sealTag + "/" + ToHex(opened) + "/" + ToHex(cipher.GetTag());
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

// Seals and opens through the one-pass body straight from buffers at every
// alignment, apart and in place, against the portable GCM of the same case.
TEST(CipherAccelTest, GcmBodyMatchesThePortableCipherAtAnyAlignment)
{
    if (!CipherAccelAvailable())
        GTEST_SKIP() << "no AES-NI or carry-less multiply on this processor";
    SAccelGuard guard;
    std::mt19937 rng(153);
    const unsigned kLongest[] = {40, 300, 4200};
    for (int round = 0; round < 400; ++round)
    {
        const CByteArray key = hashkit::Bytes(hashkit::RandomBytes(rng, 16 + 8 * (round % 3)));
        const CByteArray nonce = hashkit::Bytes(hashkit::RandomBytes(rng, 12));
        const CByteArray aad = hashkit::Bytes(hashkit::RandomBytes(rng, rng() % (round % 7 == 0 ? 300 : 30)));
        const CByteArray text = hashkit::Bytes(hashkit::RandomBytes(rng, rng() % kLongest[round % 3]));
        const unsigned aadOffset = rng() % 16, inOffset = rng() % 16, outOffset = rng() % 16;
        const bool inPlace = round % 4 == 0;

        SetCipherAccel(false);
        CAeadCipher portable(new CCipherAES);
        portable.SetKey(key);
        portable.SetIV(nonce);
        portable.SetAAD(aad);
        const CByteArray sealed = portable.Encrypt(text);
        const CByteArray tag = portable.GetTag();

        SetCipherAccel(true);
        SAccelGcm accel(key);
        ASSERT_NE(accel.rows, nullptr);
        unsigned char j0[16] = {}, counter[16] = {};
        std::memcpy(j0, nonce.data, 12);
        j0[15] = 1;
        std::memcpy(counter, j0, 16);
        counter[15] = 2;
        CByteArray mask;
        accel.aes.EncryptBlock(CByteArray(j0, 16), mask);
        unsigned char masked[16];
        for (int k = 0; k < 16; ++k)
            masked[k] = static_cast<unsigned char>(tag.data[k] ^ mask.data[k]);
        const std::string hash = ToHex(masked, 16);
        EXPECT_EQ(accel.Run(counter, aad, aadOffset, text, inOffset, outOffset, inPlace, false),
                  ToHex(sealed) + "/" + hash)
            << "round " << round << ": " << text.count << " bytes, " << aad.count << " of additional data";
        EXPECT_EQ(accel.Run(counter, aad, aadOffset, sealed, inOffset, outOffset, inPlace, true),
                  ToHex(text) + "/" + hash)
            << "round " << round;
    }
}

// The count in the last four bytes wraps to zero without carrying into the
// nonce, as counter blocks from a hashed nonce may: the reference is each
// counter block encrypted alone and GHASH over the ciphertext.
TEST(CipherAccelTest, GcmBodyWrapsTheCounterInItsLastFourBytes)
{
    if (!CipherAccelAvailable())
        GTEST_SKIP() << "no AES-NI or carry-less multiply on this processor";
    SAccelGuard guard;
    std::mt19937 rng(32);
    for (unsigned start : {0xFFFFFFFFu, 0xFFFFFFFAu, 0xFFFFFFF0u, 0x7FFFFFFCu})
    {
        const CByteArray key = hashkit::Bytes(hashkit::RandomBytes(rng, 16));
        const CByteArray aad = hashkit::Bytes(hashkit::RandomBytes(rng, 20));
        const CByteArray text = hashkit::Bytes(hashkit::RandomBytes(rng, 333));
        unsigned char counter[16];
        for (int k = 0; k < 12; ++k)
            counter[k] = static_cast<unsigned char>(0xF0 + k);
        for (int k = 0; k < 4; ++k)
            counter[12 + k] = static_cast<unsigned char>(start >> (24 - 8 * k));

        SetCipherAccel(false);
        CCipherAES aes;
        aes.ExpandKey(key, false);
        CByteArray h, expected(text.data, text.count);
        aes.EncryptBlock(CByteArray(std::string(16, '\0').data(), 16), h);
        unsigned char block[16];
        std::memcpy(block, counter, 16);
        for (unsigned at = 0; at < text.count; at += 16)
        {
            CByteArray pad;
            aes.EncryptBlock(CByteArray(block, 16), pad);
            for (unsigned k = 0; k < 16 && at + k < text.count; ++k)
                expected.data[at + k] ^= pad.data[k];
            for (int k = 15; k >= 12 && ++block[k] == 0; --k)
            {
            }
        }
        const std::string reference = ToHex(expected) + "/" + ToHex(GHash(h, aad, expected));

        SetCipherAccel(true);
        SAccelGcm accel(key);
        EXPECT_EQ(accel.Run(counter, aad, 0, text, 0, 0, false, false), reference) << std::hex << start;
    }
}

// The switch is process-wide: threads sealing with their own cipher objects
// while another flips it get the same bytes on whichever path each record took.
TEST(CipherAccelTest, ConcurrentSealsAgreeWhileThePathIsSwitched)
{
    SAccelGuard guard;
    std::mt19937 rng(7);
    const CByteArray key = hashkit::Bytes(hashkit::RandomBytes(rng, 32));
    const CByteArray nonce = hashkit::Bytes(hashkit::RandomBytes(rng, 12));
    const CByteArray aad = hashkit::Bytes(hashkit::RandomBytes(rng, 13));
    const CByteArray text = hashkit::Bytes(hashkit::RandomBytes(rng, 1500));
    auto seal = [&] {
        CAeadCipher cipher(new CCipherAES);
        cipher.SetKey(key);
        cipher.SetIV(nonce);
        cipher.SetAAD(aad);
        return ToHex(cipher.Encrypt(text)) + "/" + ToHex(cipher.GetTag());
    };
    const std::string expected = RunWith(false, seal);
    std::atomic<int> running(4), mismatches(0);
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            for (int k = 0; k < 100; ++k)
                if (seal() != expected)
                    ++mismatches;
            --running;
        });
    for (bool on = true; running.load() > 0; on = !on)
        SetCipherAccel(on);
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(mismatches.load(), 0);
}
