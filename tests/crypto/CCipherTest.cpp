// The cipher framework: CBC over a block primitive, the padding modes on
// both sides, the array-returning operations and the kinds. Ciphertexts are
// checked against openssl enc over the explicitly padded text.
#include "common/crypto/CAeadCipher.h"
#include "common/crypto/CCipher.h"
#include "common/crypto/CCipherAES.h"
#include "common/crypto/CCipherDES.h"
#include "common/crypto/CCipherRC4.h"
#include "tests/crypto/CipherTestKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

using namespace cipherkit;

namespace
{
// Tests the shared cipher layer, mostly through AES-128 in CBC mode with one fixed key and IV.
// SAes sets up a cipher for a padding mode, and PaddingOf states independently what that mode must
// append, so openssl can encrypt the already padded text for comparison. Further tests cover
// removal of padding, handling of the stored IV, ciphertexts of odd length, refused keys and
// output into the input array. The final test looks at the class hierarchy through base pointers.
const char* kKey = "2b7e151628aed2a6abf7158809cf4f3c";
const char* kIv = "000102030405060708090a0b0c0d0e0f";

CByteArray Repeat(unsigned char value, unsigned n)
{
    CByteArray bytes;
    bytes.Append(value, n);
    return bytes;
}

std::vector<unsigned char> Vec(const CByteArray& bytes)
{
    return std::vector<unsigned char>(bytes.data, bytes.data + bytes.count);
}

// The padding each mode appends to a final piece of n bytes, block 16,
// written out from the definitions of the modes.
CByteArray PaddingOf(int mode, unsigned n)
{
    // q is the number of bytes missing to the next block boundary and runs from 1 to 16, never 0:
    // n = 20 gives 12, and n = 16 gives a whole block of 16.
    const unsigned q = 16 - n % 16;
    CByteArray pad;
    switch (mode)
    {
    case 1:
        return Repeat(0x20, q);
    case 2:
        return Repeat(0, q);
    case 3:
        // Zeros with the count in the last byte: n = 10 gives q = 6 and the padding 00 00 00 00 00
        // 06.
        pad = Repeat(0, q - 1);
        pad.Append(static_cast<unsigned char>(q), 1);
        return pad;
    case 4:
        return Repeat(static_cast<unsigned char>(q), q);
    case 5:
        // A marker byte 0x80 and then zeros. With n = 15 there is room for the marker alone, and q
        // - 1 = 0 zeros follow.
        pad = Repeat(0x80, 1);
        pad.Append(static_cast<unsigned char>(0), q - 1);
        return pad;
    case 6:
        // Each byte holds the count less one: n = 10 gives six bytes of 05, and n = 15 a single
        // 00.
        return Repeat(static_cast<unsigned char>(q - 1), q);
    default:
        // Mode 0 fills a partial block with zeros and leaves whole blocks, and the empty text,
        // alone. Numbers outside 0 to 6 also use zeros but add a full block when n is a multiple
        // of 16.
        return n % 16 == 0 && mode == 0 ? CByteArray() : Repeat(0, q);
    }
}

// Owns a CCipherAES that is ready for use once constructed. Tests may still change its key, IV or
// mode through the public member.
struct SAes
{
    CCipherAES cipher;
    SAes(int mode, const char* iv = kIv)
    {
        cipher.SetKey(Hex(kKey));
        cipher.SetIV(Hex(iv));
        cipher.SetPadding(mode);
    }
};
} // namespace

TEST(CCipherTest, EveryModeEncryptsTheTextPaddedAsOpensslSeesIt)
{
    std::mt19937 rng(7);
    // Modes 7 and 42 stand for numbers with no padding rule of their own.
    for (int mode : {0, 1, 2, 3, 4, 5, 6, 7, 42})
        for (unsigned n : {0u, 1u, 10u, 15u, 16u, 17u, 20u, 31u, 32u, 33u, 100u})
        {
            const CByteArray text = hashkit::Bytes(hashkit::RandomBytes(rng, n));
            CByteArray padded = text;
            padded.Append(PaddingOf(mode, n).data, PaddingOf(mode, n).count);
            SAes aes(mode);
            CByteArray out;
            ASSERT_TRUE(aes.cipher.Encrypt(text, out)) << mode << " " << n;
            // The last argument true keeps openssl from padding again; it must see exactly the
            // padded text built above.
            EXPECT_EQ(Raw(out), OpensslEnc("aes-128-cbc", kKey, kIv, Vec(padded), true))
                << "mode " << mode << ", " << n << " bytes";
        }
}

TEST(CCipherTest, ModeFourIsOpensslsDefaultPaddingBothWays)
{
    std::mt19937 rng(8);
    // The lengths sit on and beside block boundaries, where the amount of padding jumps from 1 to
    // 16.
    for (unsigned n : {0u, 1u, 15u, 16u, 17u, 47u, 48u, 1000u})
    {
        const std::vector<unsigned char> text = hashkit::RandomBytes(rng, n);
        const std::string reference = OpensslEnc("aes-128-cbc", kKey, kIv, text, false);
        SAes aes(4);
        EXPECT_EQ(Raw(aes.cipher.Encrypt(hashkit::Bytes(text))), reference) << n;
        const CByteArray back = aes.cipher.Decrypt(CByteArray(reference.data(), unsigned(reference.size())));
        EXPECT_EQ(ToHex(back), ToHex(hashkit::Bytes(text))) << n;
    }
}

TEST(CCipherTest, PaddingEdgeCases)
{
    SAes zero(0);
    CByteArray out;
    EXPECT_TRUE(zero.cipher.Encrypt(CByteArray(), out));
    EXPECT_EQ(out.count, 0u);
    const CByteArray twenty = Repeat(0x41, 20);
    const CByteArray sealed = zero.cipher.Encrypt(twenty);
    EXPECT_EQ(sealed.count, 32u);
    CByteArray expected = twenty;
    expected.Append(static_cast<unsigned char>(0), 12);
    // Mode 0 removes nothing on decryption: 20 bytes come back as 32, the last 12 being zeros. A
    // caller has to know the real length from elsewhere.
    EXPECT_EQ(ToHex(zero.cipher.Decrypt(sealed)), ToHex(expected));

    for (int mode = 1; mode <= 6; ++mode)
    {
        SAes aes(mode);
        // Modes 1 to 6 add a full block even to a text of whole blocks, so 32 bytes become 48 and
        // removal always finds padding to take off.
        EXPECT_EQ(aes.cipher.Encrypt(Repeat(0x41, 32)).count, 48u) << mode;
        EXPECT_EQ(ToHex(aes.cipher.Decrypt(aes.cipher.Encrypt(Repeat(0x41, 32)))), ToHex(Repeat(0x41, 32))) << mode;
    }
    SAes pkcs(4);
    // The empty text was sealed as one full block of padding, which mode 4 strips completely.
    EXPECT_EQ(ToHex(pkcs.cipher.Decrypt(pkcs.cipher.Encrypt(CByteArray()))), "");

    // The reference names the same object as pkcs, so each SetPadding below replaces its mode 4.
    // AddPadding works on the array in place.
    CBlockCipher& block = pkcs.cipher;
    CByteArray piece = Repeat(0x41, 15);
    block.SetPadding(6);
    EXPECT_TRUE(block.AddPadding(piece));
    // One byte is missing and mode 6 stores the count less one, hence 00.
    EXPECT_EQ(ToHex(piece.Right(1)), "00");
    piece = Repeat(0x41, 10);
    block.SetPadding(3);
    EXPECT_TRUE(block.AddPadding(piece));
    EXPECT_EQ(ToHex(piece.Right(6)), "000000000006");
    piece = CByteArray();
    block.SetPadding(0);
    // False here reports that nothing was added; encrypting the empty text in the same mode
    // succeeds, as checked above.
    EXPECT_FALSE(block.AddPadding(piece));
    EXPECT_EQ(piece.count, 0u);
}

TEST(CCipherTest, RemovePaddingPerMode)
{
    struct SCase
    {
        int mode;
        const char* block; // hex of one 16-byte block
        bool ok;
        unsigned left;
    };
    // A refused block keeps all 16 bytes. Mode 4 goes by the last byte alone: 0x10 removes all 16
    // even though the others are 0x41, 0x11 exceeds the block and fails, and 0x00 is accepted with
    // nothing removed. Mode 6 compares each padding byte and removes the count plus one, so 0x0f
    // clears the block and 0x10 would need 17 bytes. Mode 5 needs the 0x80 marker before the
    // zeros.
    const SCase cases[] = {
        {5, "41414141414141414141414141800000", true, 13},
        {5, "41414141414141414141414141414100", false, 16},
        {5, "00000000000000000000000000000000", false, 16},
        {6, "0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f", true, 0},
        {6, "10101010101010101010101010101010", false, 16},
        {6, "41414141414141414141414103030303", true, 12},
        {6, "41414141414141414141414103020303", false, 16}, // a pad byte differs
        {6, "41414141414141414141414141410300", true, 15},
        {1, "20202020202020202020202020202020", true, 0},
        {2, "41000000000000000000000000000000", true, 1},
        {3, "41414141414141414141414141000003", true, 13},
        {3, "41414141414141414141414141414111", false, 16},
        {4, "41414141414141414141414141414100", true, 16},
        {4, "41414141414141414141414141414111", false, 16},
        {4, "41414141414141414141414141414110", true, 0},
        {0, "41414141414141414141414141414100", true, 16},
        {9, "41414141414141414141414141414100", true, 16},
    };
    for (const SCase& c : cases)
    {
        SAes aes(c.mode);
        CByteArray block = Hex(c.block);
        EXPECT_EQ(aes.cipher.RemovePadding(block), c.ok) << c.mode << " " << c.block;
        EXPECT_EQ(block.count, c.left) << c.mode << " " << c.block;
        // Decrypt does not act on the check: a failed block stays whole.
        SAes raw(0);
        // Mode 0 leaves a whole block unpadded, so the ciphertext decrypts to exactly the bytes of
        // the case, malformed padding included.
        const CByteArray sealed = raw.cipher.Encrypt(Hex(c.block));
        EXPECT_EQ(aes.cipher.Decrypt(sealed).count, c.left) << c.mode << " " << c.block;
    }
    CByteArray empty;
    SAes five(5);
    EXPECT_TRUE(five.cipher.RemovePadding(empty));
}

TEST(CCipherTest, CbcStartsFromTheStoredIvEveryCall)
{
    SAes aes(0);
    const CByteArray text = Repeat(0x5A, 48);
    const CByteArray first = aes.cipher.Encrypt(text);
    // Chaining must work on a copy of the IV. If the last ciphertext block replaced the stored
    // one, this second call would differ from the first.
    EXPECT_EQ(ToHex(aes.cipher.Encrypt(text)), ToHex(first));
    EXPECT_EQ(ToHex(aes.cipher.Decrypt(first)), ToHex(text));
    // Equal blocks chain into different ones.
    EXPECT_NE(ToHex(first.Left(16)), ToHex(first.Right(16)));

    SAes none(0, "");
    SAes zeros(0, "00000000000000000000000000000000");
    SAes shortIv(0, "0102");
    SAes shortPadded(0, "01020000000000000000000000000000");
    SAes longIv(0, "000102030405060708090a0b0c0d0e0fffff");
    // A missing IV counts as zeros, a short one is filled with zeros at its end, and of the
    // 18-byte one just the first 16 bytes are used, which are those of kIv.
    EXPECT_EQ(ToHex(none.cipher.Encrypt(text)), ToHex(zeros.cipher.Encrypt(text)));
    EXPECT_EQ(ToHex(shortIv.cipher.Encrypt(text)), ToHex(shortPadded.cipher.Encrypt(text)));
    EXPECT_EQ(ToHex(longIv.cipher.Encrypt(text)), ToHex(first));
    EXPECT_EQ(ToHex(longIv.cipher.Decrypt(first)), ToHex(text));

    // A new key or IV between calls is used at once.
    aes.cipher.SetIV(Hex("ffffffffffffffffffffffffffffffff"));
    EXPECT_NE(ToHex(aes.cipher.Encrypt(text)), ToHex(first));
}

TEST(CCipherTest, ShortOrStrayCiphertextFails)
{
    SAes aes(4);
    const CByteArray sealed = aes.cipher.Encrypt(Repeat(1, 40)); // 48 bytes
    for (unsigned stray = 1; stray < 16; ++stray)
    {
        // The cut leaves 33 to 47 bytes, two whole blocks and a remainder.
        CByteArray cut = sealed.Left(32 + stray);
        CByteArray out;
        // A failed call has still written the blocks it could decrypt, so the return value must be
        // checked before out is used. The form that returns an array gives an empty one instead.
        EXPECT_FALSE(aes.cipher.Decrypt(cut, out)) << stray;
        EXPECT_EQ(out.count, 32u) << stray; // the whole blocks before the remainder
        EXPECT_EQ(aes.cipher.Decrypt(cut).count, 0u);
    }
    CByteArray out;
    EXPECT_FALSE(aes.cipher.Decrypt(Repeat(0, 20), out));
    EXPECT_EQ(out.count, 16u);
    // An empty ciphertext is accepted even under mode 4, although encryption in that mode never
    // produces one.
    EXPECT_TRUE(aes.cipher.Decrypt(CByteArray(), out));
}

TEST(CCipherTest, RefusedKeysFailWithoutOutput)
{
    // The list leaves out 16, 24 and 32, the AES key lengths. A bad key shows up at Encrypt or
    // Decrypt.
    for (unsigned length : {0u, 1u, 8u, 15u, 17u, 20u, 23u, 25u, 31u, 33u, 64u})
    {
        CCipherAES aes;
        aes.SetKey(Repeat(1, length));
        CByteArray out;
        EXPECT_FALSE(aes.Encrypt(Repeat(2, 16), out)) << length;
        EXPECT_FALSE(aes.Decrypt(Repeat(2, 16), out)) << length;
        EXPECT_EQ(out.count, 0u);
        // The array-returning form has no status, so an empty result is its sign of failure.
        EXPECT_EQ(aes.Encrypt(Repeat(2, 16)).count, 0u);
    }
    for (unsigned length : {0u, 7u, 9u, 16u})
    {
        CCipherDES des;
        des.SetKey(Repeat(1, length));
        EXPECT_EQ(des.Encrypt(Repeat(2, 8)).count, 0u) << length;
    }
    // The single DES length 8 is refused here, just as the two-key length 16 is refused by single
    // DES above.
    for (unsigned length : {0u, 8u, 15u, 17u, 20u, 23u, 25u, 32u})
    {
        CCipherDES3 des3;
        des3.SetKey(Repeat(1, length));
        EXPECT_EQ(des3.Encrypt(Repeat(2, 8)).count, 0u) << length;
    }
}

TEST(CCipherTest, EncryptingAnArrayIntoItselfWorks)
{
    SAes aes(4);
    CByteArray text = Repeat(0x33, 21);
    const CByteArray expected = aes.cipher.Encrypt(text);
    CByteArray inPlace = text;
    ASSERT_TRUE(aes.cipher.Encrypt(inPlace, inPlace));
    // The ciphertext lands behind the text instead of replacing it: 21 bytes of text plus 32 of
    // ciphertext make 53. The input must therefore be read correctly while its own array grows.
    EXPECT_EQ(ToHex(inPlace), ToHex(text) + ToHex(expected));
}

TEST(CCipherTest, MegabyteTextsRoundTrip)
{
    std::mt19937 rng(9);
    const CByteArray text = hashkit::Bytes(hashkit::RandomBytes(rng, 1 << 20));
    SAes aes(4);
    const CByteArray sealed = aes.cipher.Encrypt(text);
    // 1 << 20 is a multiple of 16, so mode 4 adds a full block.
    EXPECT_EQ(sealed.count, (1u << 20) + 16);
    EXPECT_TRUE(aes.cipher.Decrypt(sealed) == text);
}

TEST(CCipherTest, KindsAreToldApartAtRunTime)
{
    // The array holds base pointers, so the checks below depend on the dynamic type alone.
    std::unique_ptr<CCipher> kinds[] = {std::unique_ptr<CCipher>(new CCipherAES),
                                        std::unique_ptr<CCipher>(new CCipherDES3),
                                        std::unique_ptr<CCipher>(new CCipherRC4(true)),
                                        std::unique_ptr<CCipher>(new CAeadCipher(new CCipherAES))};
    EXPECT_NE(dynamic_cast<CBlockCipher*>(kinds[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<CBlockCipher*>(kinds[1].get()), nullptr);
    EXPECT_NE(dynamic_cast<CStreamCipher*>(kinds[2].get()), nullptr);
    EXPECT_EQ(dynamic_cast<CBlockCipher*>(kinds[2].get()), nullptr);
    EXPECT_NE(dynamic_cast<CAeadCipher*>(kinds[3].get()), nullptr);
    EXPECT_EQ(dynamic_cast<CBlockCipher*>(kinds[3].get()), nullptr);
    EXPECT_EQ(kinds[0]->GetBlockSize(), 16);
    EXPECT_EQ(kinds[1]->GetBlockSize(), 8);
    EXPECT_EQ(kinds[2]->GetBlockSize(), 0);
    // The AEAD cipher reports the block size of the AES cipher it was given, yet it is no
    // CBlockCipher. The block size therefore cannot tell the kinds apart; the casts can.
    EXPECT_EQ(kinds[3]->GetBlockSize(), 16);
}
