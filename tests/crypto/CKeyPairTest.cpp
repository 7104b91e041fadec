/*
 * Exercises the key holder that puts RSA, Weierstrass and Montgomery keys behind one interface:
 * what it answers when empty, how imports change it, how copies behave, and how agreement, signing
 * and hashing work through it. Keys come from generation or from another holder's exports, and
 * results are checked by a second holder or by command-line hash tools. Keys, signatures and
 * hashes are named by integer ids, and part of what is pinned here is how an id of the wrong kind
 * is refused.
 */
#include "common/crypto/CKeyPair.h"

#include "common/crypto/CHashBase.h"
#include "common/crypto/CHashSHA.h"
#include "common/crypto/HashFactory.h"
#include "common/crypto/IKeyPairRSA.h"
#include "tests/crypto/KeyTestKit.h"

#include <gtest/gtest.h>

#include <functional>

using namespace keykit;

namespace
{
const CByteArray kData = hashkit::Text("testData");

// Generated once and shared by the tests, so they must not change it; the const reference holds
// them to that.
const CKeyPair& Rsa2048()
{
    static CKeyPair key = [] {
        CKeyPair k;
        k.GenerateRSA(2048, 0);
        return k;
    }();
    return key;
}

CKeyPair Generated(int curve)
{
    CKeyPair key;
    key.GenerateECC(curve);
    return key;
}
} // namespace

TEST(CKeyPairTest, EmptyHolderAnswersNothing)
{
    const CKeyPair empty;
    EXPECT_FALSE(empty.IsValid());
    EXPECT_EQ(empty.GetKeyType(), 0);
    EXPECT_EQ(empty.GetAlgorithmId(), 0);
    EXPECT_EQ(empty.GetKeySize(), 0);
    EXPECT_EQ(empty.GetSignatureAlgorithm(102), 0);
    EXPECT_EQ(empty.GetPublicKey().count, 0u);
    EXPECT_EQ(empty.GetKey(), nullptr);
    // Passed as the output of the failing calls below, so the later check for "kept" proves that a
    // refusal neither clears nor fills it.
    CByteArray out = hashkit::Text("kept");
    const CByteArray digest = CHashSHA256().Compute(kData);
    EXPECT_FALSE(empty.Sign(kData, 504, out));
    EXPECT_FALSE(empty.SignDigest(digest, 504, out));
    EXPECT_FALSE(empty.Verify(kData, 504, digest));
    EXPECT_FALSE(empty.VerifyDigest(digest, 504, digest));
    EXPECT_FALSE(empty.Encrypt(kData, out, 401));
    EXPECT_FALSE(empty.Decrypt(kData, out, 401));
    EXPECT_FALSE(empty.ComputeSharedSecret(kData, out));
    for (int format = 0; format <= 3; ++format)
        EXPECT_FALSE(empty.Export(out, format, true));
    EXPECT_EQ(empty.Export(KeyFormatPkcs8, false).count, 0u);
    EXPECT_EQ(TextOf(out), "kept");
    // The hash of no bytes, as sha256sum gives it.
    EXPECT_EQ(ToHex(empty.GetPublicKeyHash(102)), Words(Output("printf '' | sha256sum")).at(0));
    // An unknown hash id gives no bytes at all, unlike the 32-byte digest of an empty key above.
    EXPECT_EQ(empty.GetPublicKeyHash(999).count, 0u);
    const CKeyPair copy(empty);
    EXPECT_EQ(copy.GetKeyType(), 0);
}

TEST(CKeyPairTest, ImportsByBytesAndById)
{
    const CKeyPair ec = Generated(1205);
    // The result and the state left behind are separate. A P-256 point offered to curve 1206
    // fails, yet the holder then has type 2, id 1206 and calls itself valid, while bytes of no
    // known form leave it empty at 0, 0. A caller must therefore test the returned value, as
    // IsValid doesn't tell whether the import worked.
    struct SCase
    {
        const char* what;
        std::function<bool(CKeyPair&)> import;
        bool result;
        int type, algorithm;
        bool valid;
    } cases[] = {
        {"RSA SubjectPublicKeyInfo", [](CKeyPair& k) { return k.Import(Rsa2048().Export(KeyFormatX509, true)); }, true, 1, 1100, true},
        {"RSA PKCS #8", [](CKeyPair& k) { return k.Import(Rsa2048().Export(KeyFormatPkcs8, false)); }, true, 1, 1100, true},
        {"EC PKCS #8", [&](CKeyPair& k) { return k.Import(ec.Export(KeyFormatPkcs8, false)); }, true, 2, 1205, true},
        {"EC SubjectPublicKeyInfo", [&](CKeyPair& k) { return k.Import(ec.Export(KeyFormatX509, true)); }, true, 2, 1205, true},
        {"neither", [](CKeyPair& k) { return k.Import(hashkit::Text("race results")); }, false, 0, 0, false},
        {"nothing", [](CKeyPair& k) { return k.Import(CByteArray()); }, false, 0, 0, false},
        {"point by curve id", [&](CKeyPair& k) { return k.Import(1205, ec.GetPublicKey()); }, true, 2, 1205, true},
        {"point of another curve", [&](CKeyPair& k) { return k.Import(1206, ec.GetPublicKey()); }, false, 2, 1206, true},
        {"x25519 share", [](CKeyPair& k) { return k.Import(1215, Generated(1215).GetPublicKey()); }, true, 2, 1215, true},
        {"RSA by id", [](CKeyPair& k) { return k.Import(1100, Rsa2048().Export(KeyFormatX509, true)); }, true, 1, 1100, true},
        {"RSA by id, bad bytes", [](CKeyPair& k) { return k.Import(1100, hashkit::Text("x")); }, false, 1, 1100, false},
        {"unknown id", [&](CKeyPair& k) { return k.Import(1200, ec.GetPublicKey()); }, false, 0, 0, false},
        {"generated on no curve", [](CKeyPair& k) { return k.GenerateECC(1299); }, false, 2, 1299, false},
        {"RSA with an even exponent", [](CKeyPair& k) { return k.GenerateRSA(512, 4); }, false, 1, 1100, false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Every import first drops what the holder had.
        CKeyPair key = Generated(1215);
        // Proves that the holder wasn't empty to begin with; otherwise the rows that expect id 0
        // would pass without anything being dropped.
        ASSERT_EQ(key.GetAlgorithmId(), 1215);
        EXPECT_EQ(c.import(key), c.result);
        EXPECT_EQ(key.GetKeyType(), c.type);
        EXPECT_EQ(key.GetAlgorithmId(), c.algorithm);
        EXPECT_EQ(key.IsValid(), c.valid);
    }
}

TEST(CKeyPairTest, CopiesAreNewKeysThatSignForTheOriginal)
{
    const CKeyPair p256 = Generated(1205);
    const CKeyPair x25519 = Generated(1215);
    CKeyPair rsaPublic;
    ASSERT_TRUE(rsaPublic.Import(Rsa2048().Export(KeyFormatX509, true)));
    struct SCase
    {
        const char* what;
        const CKeyPair& source;
        int signature; // 0: no signing
    } cases[] = {{"RSA", Rsa2048(), 504}, {"RSA PSS", Rsa2048(), 515}, {"P-256", p256, 509},
                 {"x25519", x25519, 0},   {"RSA public", rsaPublic, 0}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        const CKeyPair copy(c.source);
        CKeyPair assigned;
        assigned = c.source;
        for (const CKeyPair* made : {&copy, static_cast<const CKeyPair*>(&assigned)})
        {
            // A shared key object would make the comparisons below true by themselves, so the test
            // stops here if the pointers match.
            ASSERT_NE(made->GetKey(), c.source.GetKey());
            EXPECT_EQ(made->GetAlgorithmId(), c.source.GetAlgorithmId());
            EXPECT_EQ(ToHex(made->Export(KeyFormatPkcs8, false)), ToHex(c.source.Export(KeyFormatPkcs8, false)));
            EXPECT_EQ(ToHex(made->GetPublicKey()), ToHex(c.source.GetPublicKey()));
            if (!c.signature)
                continue;
            CByteArray signature;
            ASSERT_TRUE(made->Sign(kData, c.signature, signature));
            // The source verifies what the copy signed, rather than comparing two signatures,
            // because PSS and ECDSA may sign the same data differently each time.
            EXPECT_TRUE(c.source.Verify(kData, c.signature, signature));
        }
    }
    // Assignment from an empty holder keeps the key; from itself too.
    CKeyPair kept = p256;
    const CByteArray before = kept.GetPublicKey();
    kept = CKeyPair();
    EXPECT_EQ(ToHex(kept.GetPublicKey()), ToHex(before));
    kept = kept;
    EXPECT_EQ(ToHex(kept.GetPublicKey()), ToHex(before));
    kept.Clear();
    EXPECT_EQ(kept.GetKeyType(), 0);
}

TEST(CKeyPairTest, AgreementAndSignaturesOnEveryCurve)
{
    for (int curve = 1202; curve <= 1216; ++curve)
    {
        SCOPED_TRACE(curve);
        const CKeyPair a = Generated(curve), c = Generated(curve);
        // b gets a's public half alone; c agrees with it and a agrees with c, so both secrets must
        // match.
        CKeyPair b;
        ASSERT_TRUE(b.Import(curve, a.GetPublicKey()));
        CByteArray ac, ca;
        ASSERT_TRUE(c.ComputeSharedSecret(b.GetPublicKey(), ca));
        ASSERT_TRUE(a.ComputeSharedSecret(c.GetPublicKey(), ac));
        EXPECT_EQ(ToHex(ac), ToHex(ca));
        // Secrets are whole bytes: a 521-bit size gives (521 + 7) / 8 = 66.
        EXPECT_EQ(ac.count, (static_cast<unsigned>(a.GetKeySize()) + 7) / 8);
        CByteArray signature;
        const bool montgomery = curve >= 1215;
        // 100 is the id that gives SHA-1 in the next test; signing takes such a plain hash id too.
        // Curves 1215 and up are for agreement alone and must refuse.
        EXPECT_EQ(a.Sign(kData, 100, signature), !montgomery);
        if (!montgomery)
        {
            EXPECT_TRUE(a.Verify(kData, 100, signature));
            EXPECT_TRUE(b.Verify(kData, 100, signature));
            // Without an unrelated key that must fail, a Verify that accepts everything would
            // pass.
            EXPECT_FALSE(c.Verify(kData, 100, signature));
        }
    }
}

TEST(CKeyPairTest, HashForms)
{
    const CKeyPair& key = Rsa2048();
    // The public key hash: sha1sum and sha256sum of the modulus bytes.
    hashkit::CTempDir dir;
    const CByteArray n = key.GetPublicKey();
    const std::string file = dir.Write("n.bin", std::vector<unsigned char>(n.data, n.data + n.count));
    EXPECT_EQ(ToHex(key.GetPublicKeyHash(100)), Words(Output("sha1sum " + file)).at(0));
    EXPECT_EQ(ToHex(key.GetPublicKeyHash(102)), Words(Output("sha256sum " + file)).at(0));

    // A fed and finished hash object signs and verifies like the data it saw.
    CHashSHA384 hash;
    hash.Init();
    hash.Update(kData);
    hash.Final();
    CByteArray fromHash, fromData;
    ASSERT_TRUE(key.Sign(hash, 505, fromHash));
    ASSERT_TRUE(key.Sign(kData, 505, fromData));
    // Comparing bytes works because scheme 505 signs a given digest the same way each time; a
    // salted scheme would need Verify.
    EXPECT_EQ(ToHex(fromHash), ToHex(fromData));
    EXPECT_TRUE(key.Verify(hash, 505, fromData));
    // An id without a hash: refused before the key is asked.
    CByteArray none;
    EXPECT_FALSE(key.Sign(kData, 400, none));
    // 1100 is the RSA key's own id, not a signature id. The signature is a good one, so the id
    // alone causes the refusal.
    EXPECT_FALSE(key.Verify(kData, 1100, fromData));
}
