// The PKCS #1 encodings both ways with python3-cryptography (Debian's /usr/bin/python3) and
// openssl, and blocks built by hand on the Python side that the decryptions must refuse.
#include "common/crypto/CRSAKey.h"

#include "common/crypto/CHashSHA.h"
#include "tests/crypto/HashTestKit.h"
#include "tests/crypto/NumberTestKit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Start of every call to the peer script; the tests append make, check or crafted and its
// arguments.
const std::string kPeer = "/usr/bin/python3 " LW_TEST_DATA_DIR "/rsa_encoding_peer.py";

std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}

// An empty field travels as "-". Left blank, it would vanish when the line is split into words and
// shift the fields after it.
CByteArray Bytes(const std::string& hex)
{
    return hex == "-" ? CByteArray() : hashkit::Hex(hex);
}

std::string Hex(const CByteArray& bytes)
{
    return bytes.count ? hashkit::ToHex(bytes) : "-";
}

// A key the peer made, and the lines it printed with it.
struct SPeerKey
{
    CRSAKey key;
    std::vector<std::vector<std::string>> lines;
};

// Runs the script and sorts its output. The line of nine words starting with "key" fills the
// CRSAKey in the order n, e, d, p, q, dP, dQ, qInverse; other non-empty lines are kept as words,
// in order, for the test to interpret by their first word.
SPeerKey RunPeer(const std::string& arguments)
{
    SPeerKey peer;
    for (const std::string& line : numkit::Lines(kPeer + " " + arguments))
    {
        const std::vector<std::string> w = Words(line);
        if (w.size() == 9 && w[0] == "key")
        {
            CRSAKey& k = peer.key;
            k.n = numkit::FromHex(w[1]);
            k.e = numkit::FromHex(w[2]);
            k.d = numkit::FromHex(w[3]);
            k.p = numkit::FromHex(w[4]);
            k.q = numkit::FromHex(w[5]);
            k.dP = numkit::FromHex(w[6]);
            k.dQ = numkit::FromHex(w[7]);
            k.qInverse = numkit::FromHex(w[8]);
            // The peer does not send this value, so it is derived here, after p and q have been
            // set.
            k.pInverse = k.p.ModInverse(k.q);
        }
        else if (!w.empty())
            peer.lines.push_back(w);
    }
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. The caller goes on with a zero key and its own checks fail too.
    EXPECT_FALSE(peer.key.n.IsZero()) << "no key from " << arguments;
    return peer;
}

// The peer's verdict on each line, in order.
std::vector<std::string> Check(const hashkit::CTempDir& dir, const std::vector<std::string>& lines)
{
    const std::string file = dir.Path() + "/ours.txt";
    std::ofstream out(file);
    for (const std::string& line : lines)
        out << line << "\n";
    // The peer is another process; closing first makes sure the buffered lines are in the file
    // when it reads them.
    out.close();
    return numkit::Lines(kPeer + " check " + dir.Path() + " " + file);
}

// The caller owns the new object. An unknown name gives a null pointer, and the tests dereference
// the result at once, so a new name in their tables needs a branch here.
CHashBase* HashNamed(const std::string& name)
{
    if (name == "sha1")
        return new CHashSHA1;
    if (name == "sha256")
        return new CHashSHA256;
    if (name == "sha384")
        return new CHashSHA384;
    return name == "sha512" ? new CHashSHA512 : nullptr;
}

CByteArray RandomBytes(unsigned n)
{
    CByteArray bytes;
    bytes.Random(n, false);
    return bytes;
}

// The size check comes first because the loop indexes both vectors by the same number. A failed
// ASSERT leaves this helper but not the test that called it.
void ExpectAllOk(const std::vector<std::string>& verdicts, const std::vector<std::string>& lines)
{
    ASSERT_EQ(verdicts.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(verdicts[i], "ok") << lines[i].substr(0, 60);
}
} // namespace

TEST(CRSAKeyEncodingPeerTest, V15AndOaepCiphertextsDecryptOnBothSides)
{
    hashkit::CTempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const SPeerKey peer = RunPeer("make " + dir.Path() + " 2048 65537");
    const CRSAKey& key = peer.key;

    int theirs = 0;
    // A v15 line holds message and ciphertext. An oaep line holds hash name, label, message and
    // ciphertext, in that order.
    for (const std::vector<std::string>& w : peer.lines)
        if (w[0] == "v15")
        {
            EXPECT_EQ(key.PrivateDecrypt(numkit::FromHex(w[2])), numkit::FromHex(w[1])) << w[1];
            ++theirs;
        }
        else if (w[0] == "oaep")
        {
            std::unique_ptr<CHashBase> hash(HashNamed(w[1]));
            EXPECT_EQ(Hex(key.DecryptOaep(*hash, Bytes(w[2]), Bytes(w[4]))), w[3]) << w[1] << " " << w[3];
            ++theirs;
        }
    // Without this count the loop would pass on output that has no ciphertext at all.
    EXPECT_EQ(theirs, 12);

    std::vector<std::string> ours;
    // 245 is the longest message for a 256-byte modulus: padding takes at least 11 bytes, namely
    // 00, the block type, eight padding bytes and the 00 separator.
    for (unsigned length : {1u, 20u, 100u, 245u})
    {
        CByteArray message = RandomBytes(length);
        // The message travels as a number, which cannot hold leading zero bytes. An odd first byte
        // keeps the length as asked.
        message.data[0] |= 1;
        const CLint c = key.PublicEncrypt(CLint(message, false));
        // The width of 2048 bits restores leading zero bytes, so the peer gets 256 bytes even for
        // a small ciphertext.
        ours.push_back("v15 " + Hex(c.toByteArray(true, 2048)) + " " + Hex(message));
    }
    // Lengths 214 and 190 are the OAEP limits for a 256-byte modulus: 256 - 2 * 20 - 2 with SHA-1
    // and 256 - 2 * 32 - 2 with SHA-256. The empty message is the other end of the range.
    const struct
    {
        const char* hash;
        const char* label;
        unsigned length;
    } oaep[] = {{"sha1", "", 0}, {"sha1", "", 214}, {"sha1", "start list", 50},
                {"sha256", "", 0}, {"sha256", "", 190}, {"sha256", "start list", 50}};
    for (const auto& o : oaep)
    {
        std::unique_ptr<CHashBase> hash(HashNamed(o.hash));
        const CByteArray label = hashkit::Text(o.label);
        const CByteArray message = RandomBytes(o.length);
        const CByteArray c = key.EncryptOaep(*hash, label, message);
        ASSERT_EQ(c.count, 256u) << o.hash << " " << o.length;
        ours.push_back(std::string("oaep ") + o.hash + " " + Hex(label) + " " + Hex(c) + " " + Hex(message));
    }
    ExpectAllOk(Check(dir, ours), ours);
}

TEST(CRSAKeyEncodingPeerTest, PssSignaturesVerifyOnBothSidesAndInOpenssl)
{
    // openssl makes no keys of odd sizes: the 2049-bit key is ours, handed to the peer.
    CRSAKey odd;
    odd.Generate(2049);
    // The same eight values in the same order as the peer's key line. The leading space separates
    // them from the exponent they are appended to.
    const std::string oddKey = " " + numkit::Hex(odd.n) + " " + numkit::Hex(odd.e) + " " + numkit::Hex(odd.d) + " " +
                               numkit::Hex(odd.p) + " " + numkit::Hex(odd.q) + " " + numkit::Hex(odd.dP) + " " +
                               numkit::Hex(odd.dQ) + " " + numkit::Hex(odd.qInverse);
    // PSS encodes into one bit less than the modulus has. For 2048 bits that is 2047 bits, 256
    // bytes, as long as the modulus; for 2049 it is 2048 bits, again 256 bytes, while modulus and
    // signature take 257.
    for (unsigned bits : {2048u, 2049u})
    {
        hashkit::CTempDir dir;
        ASSERT_FALSE(dir.Path().empty());
        const SPeerKey peer =
            RunPeer("make " + dir.Path() + " " + std::to_string(bits) + " 65537" + (bits == 2049 ? oddKey : ""));
        const CRSAKey& key = peer.key;
        ASSERT_EQ(key.n.BitLength(), bits);

        int theirs = 0;
        for (const std::vector<std::string>& w : peer.lines)
            if (w[0] == "pss" || w[0] == "pss0")
            {
                // The words after the kind are hash name, salt length, digest and signature.
                // VerifyPss gets neither name nor salt length, so it must work from the digest's
                // size and the block itself.
                const CByteArray digest = Bytes(w[3]);
                const CLint s = numkit::FromHex(w[4]);
                EXPECT_TRUE(key.VerifyPss(digest, s)) << bits << " " << w[0] << " " << w[1] << " salt " << w[2];
                CByteArray other(digest);
                // One changed bit in the digest has to be enough for a refusal.
                other.data[0] ^= 1;
                EXPECT_FALSE(key.VerifyPss(other, s)) << bits << " " << w[1];
                ++theirs;
            }
        EXPECT_EQ(theirs, 9) << "eight signatures and one whose EM starts with a zero byte";

        std::vector<std::string> ours;
        std::vector<std::string> sigFiles;
        for (const char* name : {"sha1", "sha256", "sha384", "sha512"})
        {
            std::unique_ptr<CHashBase> hash(HashNamed(name));
            const CByteArray digest = hash->Compute(RandomBytes(50));
            // -1 asks for the default salt length. For SHA-256 that has to be the digest's 32
            // bytes, since the openssl command below insists on rsa_pss_saltlen:32.
            const CLint s = key.SignPss(digest, -1);
            ASSERT_FALSE(s.IsZero()) << name;
            // Rounds the width up to whole bytes: 2049 bits are 257 bytes, so 2056 bits are asked
            // for.
            const CByteArray sig = s.toByteArray(true, 8 * key.n.ByteLength());
            ours.push_back(std::string("pss ") + name + " " + Hex(digest) + " " + Hex(sig));
            ours.push_back(std::string("pssem ") + name + " " + Hex(sig));
            // Just this pair goes to files, because the openssl command below is fixed to SHA-256.
            if (std::string(name) == "sha256")
            {
                const std::vector<unsigned char> d(digest.data, digest.data + digest.count);
                const std::vector<unsigned char> v(sig.data, sig.data + sig.count);
                dir.Write("digest.bin", d);
                dir.Write("sig.bin", v);
            }
        }
        ExpectAllOk(Check(dir, ours), ours);

        // pkeyutl takes the digest, not the message. The echo appends the exit status to the text,
        // so both the message and the status can be checked in one string.
        const std::string openssl = "openssl pkeyutl -verify -pubin -inkey " + dir.Path() + "/pub.pem -in " +
                                    dir.Path() + "/digest.bin -sigfile " + dir.Path() +
                                    "/sig.bin -pkeyopt digest:sha256 -pkeyopt rsa_padding_mode:pss "
                                    "-pkeyopt rsa_pss_saltlen:32 2>&1; echo status $?";
        const std::string verdict = CommandOutput(openssl);
        EXPECT_NE(verdict.find("Signature Verified Successfully"), std::string::npos) << bits << ": " << verdict;
        EXPECT_NE(verdict.find("status 0"), std::string::npos) << bits << ": " << verdict;
    }
}

TEST(CRSAKeyEncodingPeerTest, CraftedBlocksForASmallExponentAreRefused)
{
    hashkit::CTempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const SPeerKey peer = RunPeer("crafted " + dir.Path());
    const CRSAKey& key = peer.key;
    // The crafted signatures rely on cubing, so another exponent would make the cases below
    // meaningless.
    ASSERT_EQ(key.e, CLint(3));
    ASSERT_EQ(key.n.BitLength(), 2048u);

    std::map<std::string, int> seen;
    for (const std::vector<std::string>& w : peer.lines)
    {
        ASSERT_EQ(w.size(), 4u);
        const std::string what = w[0] + " " + w[1];
        ++seen[what];
        // Every kind has one good block that must be accepted, which shows that the refusals of
        // the others come from the altered bytes and not from a broken setup.
        const bool good = w[1] == "good";
        if (w[0] == "sig")
        {
            const CLint t = numkit::FromHex(w[2]);
            const CLint s = numkit::FromHex(w[3]);
            EXPECT_EQ(key.PublicDecrypt(s), good ? t : CLint()) << what;
            // The cube of this s is smaller than n, so the public operation never wraps around the
            // modulus and s is a plain integer cube root.
            if (w[1] == "suffix")
            {
                // Made without the private key: the unchecked unpadding takes it for a signature of t.
                EXPECT_EQ(s * s * s % key.n, s * s * s);
                // UnpadPkcs1 alone yields t from the very block for which PublicDecrypt returned
                // zero, so the padding checks belong to PublicDecrypt. Code that calls the raw
                // steps itself does not get them.
                EXPECT_EQ(key.UnpadPkcs1(key.PublicOperation(s)), t);
            }
        }
        else if (w[0] == "ct")
        {
            EXPECT_EQ(key.PrivateDecrypt(numkit::FromHex(w[3])), good ? numkit::FromHex(w[2]) : CLint()) << what;
        }
        else if (w[0] == "pssdb")
        {
            EXPECT_EQ(key.VerifyPss(Bytes(w[2]), numkit::FromHex(w[3])), good) << what;
        }
    }
    // Each kind must have come exactly once. A kind the peer left out reads as 0 from the map and
    // fails.
    const char* expected[] = {"sig good",  "sig suffix", "sig nonff",   "sig fewff", "sig type02", "sig nosep",
                              "ct good",   "ct type01",  "ct short",    "ct nosep",  "pssdb good", "pssdb stray"};
    for (const char* what : expected)
        EXPECT_EQ(seen[what], 1) << what;
}
