/*
 * Checks the RSA public key's SubjectPublicKeyInfo form against two independent readers and
 * writers, a Python script and the openssl tool, and then its refusals and its Clear. Binary DER
 * crosses to the tools as hex text or as a file in a temporary folder, and their trimmed text
 * output is compared with the numbers held here. A 2048-bit key made once serves the tests that
 * need one of real size.
 */
#include "common/crypto/CKeyPairRSAX509.h"

#include "common/base/CByteArray.h"
#include "common/base/CString.h"
#include "common/crypto/CRSAKey.h"
#include "tests/crypto/NumberTestKit.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace numkit;

namespace
{
std::string Hex(const CByteArray& bytes)
{
    return std::string(CString(bytes.toHex(false, false, false, false, 0)).c_str());
}

CByteArray Bytes(const std::string& hex)
{
    CByteArray bytes;
    bytes.SetHex(CString(hex.c_str()));
    return bytes;
}

std::string Output(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    // Reads until the pipe ends, as output can exceed one buffer. A failed popen gives the same
    // empty string as a silent command, so callers must compare the result or test for emptiness.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

std::string Python(const std::string& arguments)
{
    return Output("/usr/bin/python3 " LW_TEST_DATA_DIR "/spki_reference.py " + arguments);
}

// Made on the first call and kept for the whole run, since generating a 2048-bit key is slow.
const CRSAKey& Key2048()
{
    static CRSAKey key = [] {
        CRSAKey k;
        k.Generate(2048);
        return k;
    }();
    return key;
}
} // namespace

TEST(CKeyPairRSAX509Test, WritesWhatPythonCryptographyWrites)
{
    struct SCase
    {
        // Each modulus has its top bit set, so DER needs a zero byte in front to keep it positive:
        // c5 becomes 02 02 00 c5.
        CLint n, e;
    } cases[] = {{Key2048().n, Key2048().e}, {FromHex("c5"), CLint(3)}, {FromHex("f123456789abcdef"), CLint(65537)}};
    for (const SCase& c : cases)
    {
        CKeyPairRSAX509 spki;
        spki.N = c.n;
        spki.e = c.e;
        CByteArray der;
        ASSERT_TRUE(spki.Encode(der));
        EXPECT_EQ(Hex(der), Python("write " + Hex(c.n) + " " + Hex(c.e))) << Hex(c.n);
        EXPECT_EQ(Python("read " + Hex(der)), Hex(c.n) + " " + Hex(c.e));

        CKeyPairRSAX509 back;
        ASSERT_TRUE(back.Decode(der));
        EXPECT_EQ(back.N, c.n);
        EXPECT_EQ(back.e, c.e);
    }
}

TEST(CKeyPairRSAX509Test, OpensslReadsOursAndWeReadOpenssls)
{
    char pattern[] = "/tmp/lw_spki_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;

    CKeyPairRSAX509 spki;
    spki.N = Key2048().n;
    spki.e = Key2048().e;
    const CByteArray der = spki.toDer();
    // The unnamed stream closes at the end of this statement, so the file is complete when openssl
    // opens it.
    std::ofstream(dir + "/ours.der", std::ios::binary).write(reinterpret_cast<const char*>(der.data), der.count);
    const std::string text = Output("openssl pkey -pubin -inform DER -in " + dir + "/ours.der -text -noout");
    EXPECT_NE(text.find("Public-Key: (2048 bit)"), std::string::npos) << text;
    EXPECT_NE(text.find("Exponent: 65537 (0x10001)"), std::string::npos) << text;
    const std::string modulus = Output("openssl rsa -pubin -inform DER -in " + dir + "/ours.der -modulus -noout");
    // openssl prints the modulus in capitals.
    std::string upper = Hex(Key2048().n);
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(modulus, "Modulus=" + upper);

    // od -v keeps repeated lines, which it would otherwise shorten to an asterisk and so lose
    // bytes.
    const std::string theirs = Output("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 2>/dev/null | "
                                      "openssl pkey -pubout -outform DER | od -An -tx1 -v | tr -d ' \\n'");
    ASSERT_FALSE(theirs.empty());
    CKeyPairRSAX509 read;
    ASSERT_TRUE(read.Decode(Bytes(theirs)));
    EXPECT_EQ(read.N.BitLength(), 1024u);
    EXPECT_EQ(read.e, CLint(65537));
    EXPECT_EQ(Python("read " + theirs), Hex(read.N) + " " + Hex(read.e));
    std::system(("rm -rf " + dir).c_str());
}

TEST(CKeyPairRSAX509Test, RefusesOtherKeysAndBrokenBytes)
{
    const std::string ec = Python("ec");
    ASSERT_FALSE(ec.empty());
    // Shows that the bytes are a readable key of another type, so the refusal below is about the
    // algorithm and not about broken DER.
    ASSERT_EQ(Python("read " + ec), "not rsa");
    CKeyPairRSAX509 spki;
    EXPECT_FALSE(spki.Decode(Bytes(ec)));

    CKeyPairRSAX509 good;
    good.N = FromHex("c5");
    good.e = CLint(3);
    const CByteArray der = good.toDer();
    ASSERT_GT(der.count, 20u);
    for (unsigned cut : {0u, 1u, 5u, der.count - 1})
        EXPECT_FALSE(spki.Decode(der.Left(cut))) << cut;
    EXPECT_FALSE(spki.Decode(Bytes("3003020101")));
}

TEST(CKeyPairRSAX509Test, ClearEmptiesBothNumbers)
{
    CKeyPairRSAX509 spki;
    spki.N = CLint(77);
    spki.e = CLint(3);
    spki.Clear();
    EXPECT_TRUE(spki.N.IsZero());
    EXPECT_TRUE(spki.e.IsZero());
}
