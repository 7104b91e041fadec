/*
 * Checks RSA key generation, the raw public and private operations, and the rebuilding of a key
 * from its two primes. Generated keys are compared with an outside Python script and the openssl
 * tool, while the other tests mostly work on copies of one shared key, each with a single value
 * changed or removed. The raw operations report refusal by returning zero, so the tests look for
 * zero where a number would otherwise come back. A failed private operation also writes a log
 * line, which a capturing logger counts.
 */
#include "common/crypto/CRSAKey.h"

#include "common/base/CByteArray.h"
#include "common/base/CLogger.h"
#include "common/base/CString.h"
#include "tests/crypto/NumberTestKit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using namespace numkit;

namespace
{
// Lives at namespace scope because the logger's callback is a plain function pointer and cannot
// carry an object. Each new CCapturedLog empties it, so two of them must not overlap.
std::vector<std::string> g_lines;

void Capture(const char* line)
{
    g_lines.push_back(line);
}

// Collects what reaches the main logger while it lives.
class CCapturedLog
{
public:
    CCapturedLog()
    {
        char pattern[] = "/tmp/lw_rsa_XXXXXX";
        m_dir = mkdtemp(pattern) ? pattern : "/tmp";
        g_lines.clear();
        m_logger = new CLogger(CString((m_dir + "/RSA").c_str()), &Capture, true, false);
        SetGlobalLogger(m_logger);
    }
    ~CCapturedLog()
    {
        // The global pointer is dropped before the delete, so nothing can log through a destroyed
        // logger.
        SetGlobalLogger(nullptr);
        delete m_logger;
        SetLoggingEnabled(false);
        SetLineCallback(nullptr);
        std::system(("rm -rf " + m_dir).c_str());
    }
    // Counts lines, not occurrences: a line holding the text twice adds one.
    int Count(const std::string& text) const
    {
        int count = 0;
        for (const std::string& line : g_lines)
            count += line.find(text) != std::string::npos;
        return count;
    }

private:
    std::string m_dir;
    CLogger* m_logger;
};

// A fixed 1024-bit key made once for the tests of the raw operations.
const CRSAKey& SharedKey()
{
    // The lambda runs once, on the first call, so only the first test to ask pays for generation.
    // Callers get a const reference and must copy the key before changing a value.
    static CRSAKey key = [] {
        CRSAKey k;
        k.Generate(1024);
        return k;
    }();
    return key;
}

const char* kCheckFailed = "RSA private operation check failed";
} // namespace

TEST(CRSAKeyTest, NewKeyIsEmptyWithExponent65537)
{
    const CRSAKey key;
    EXPECT_EQ(key.e, CLint(65537));
    EXPECT_TRUE(key.n.IsZero());
    EXPECT_TRUE(key.PublicOperation(CLint(5)).IsZero());
    EXPECT_TRUE(key.PrivateOperation(CLint(0)).IsZero());
    EXPECT_TRUE(key.PrivateOperation(CLint(5)).IsZero());
}

TEST(CRSAKeyTest, GeneratedKeysPassPythonCryptographyAndOpenssl)
{
    char pattern[] = "/tmp/lw_rsa_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string pem = std::string(pattern) + "/key.pem";
    // For an odd size p takes the extra bit: 1025 splits into 513 and 512. A product of two such
    // numbers may have only 1024 bits, which is why the length of n is asserted as well.
    struct SSize
    {
        unsigned bits, pBits, qBits;
    } sizes[] = {{1024, 512, 512}, {1025, 513, 512}, {2048, 1024, 1024}, {3072, 1536, 1536}};
    for (const SSize& size : sizes)
    {
        CRSAKey key;
        key.e = CLint(0); // 0 stands for 65537
        key.Generate(size.bits);
        ASSERT_EQ(key.n.BitLength(), size.bits);
        EXPECT_EQ(key.e, CLint(65537));
        EXPECT_EQ(key.p.BitLength(), size.pBits) << size.bits;
        EXPECT_EQ(key.q.BitLength(), size.qBits) << size.bits;
        EXPECT_GT(key.p, key.q);
        CLint m;
        // One bit fewer than n has keeps m below n, so the round trip below can return m itself.
        m.Random(size.bits - 1, false);
        // Must run before the openssl check: the directory is new, so the key file openssl reads
        // can only come from this script. It prints a verdict, then m raised to e and m raised to
        // d.
        const std::string line = CommandOutput("/usr/bin/python3 " LW_TEST_DATA_DIR "/rsa_reference.py " + pem + " " +
                                        Hex(key.n) + " " + Hex(key.e) + " " + Hex(key.p) + " " + Hex(key.q) +
                                        " " + Hex(key.d) + " " + Hex(key.dP) + " " + Hex(key.dQ) + " " +
                                        Hex(key.qInverse) + " " + Hex(key.pInverse) + " " + Hex(m));
        std::istringstream in(line);
        std::string verdict, c, s;
        in >> verdict >> c >> s;
        ASSERT_EQ(verdict, "ok") << line;
        EXPECT_EQ(CommandOutput("openssl rsa -check -noout -in " + pem + " 2>&1"), "RSA key ok\n") << size.bits;
        EXPECT_EQ(Hex(key.PublicOperation(m)), c) << size.bits;
        EXPECT_EQ(Hex(key.PrivateOperation(m)), s) << size.bits;
        EXPECT_EQ(key.PrivateOperation(key.PublicOperation(m)), m) << size.bits;
    }
    std::system((std::string("rm -rf ") + pattern).c_str());
}

TEST(CRSAKeyTest, PrivateOperationWithoutCrtValuesGivesTheSameResult)
{
    const CRSAKey& key = SharedKey();
    // Holds only n, e and d, so the result has to come from plain exponentiation with d.
    CRSAKey plain;
    plain.n = key.n;
    plain.e = key.e;
    plain.d = key.d;
    CRSAKey oneMissing(key);
    // One zero among the CRT values must be noticed; joining the two halves with a zero inverse
    // would drop one of them.
    oneMissing.qInverse = CLint();
    for (int i = 0; i < 4; ++i)
    {
        CLint c;
        c.Random(1023, false);
        const CLint m = key.PrivateOperation(c);
        ASSERT_FALSE(m.IsZero());
        EXPECT_EQ(plain.PrivateOperation(c), m);
        EXPECT_EQ(oneMissing.PrivateOperation(c), m);
        EXPECT_EQ(CRSAKey::ModExp(m, key.e, key.n), c);
    }
}

TEST(CRSAKeyTest, RangeChecksOfTheRawOperations)
{
    const CRSAKey& key = SharedKey();
    const CLint n = key.n;
    // n itself is let through and gives n mod n; n + 1 is refused.
    EXPECT_TRUE(key.PublicOperation(n).IsZero());
    EXPECT_TRUE(key.PrivateOperation(n).IsZero());
    EXPECT_TRUE(key.PublicOperation(n + CLint(1)).IsZero());
    EXPECT_TRUE(key.PrivateOperation(n + CLint(1)).IsZero());
    EXPECT_TRUE(key.PublicOperation(CLint(-5)).IsZero());
    EXPECT_TRUE(key.PrivateOperation(CLint(-5)).IsZero());
    EXPECT_EQ(key.PublicOperation(CLint(1)), CLint(1));
    EXPECT_EQ(key.PrivateOperation(CLint(1)), CLint(1));
    // n - 1 is -1 modulo n, and both exponents are odd, so each operation must give it back
    // unchanged.
    EXPECT_EQ(key.PublicOperation(n - CLint(1)), n - CLint(1));
    EXPECT_EQ(key.PrivateOperation(n - CLint(1)), n - CLint(1));

    CRSAKey noD(key);
    // Anything to the power zero is 1, so a zero result shows that the missing exponent was
    // refused and not used.
    noD.d = CLint();
    EXPECT_TRUE(noD.PrivateOperation(CLint(12345)).IsZero());
    CRSAKey noE(key);
    noE.e = CLint();
    EXPECT_TRUE(noE.PublicOperation(CLint(12345)).IsZero());
}

TEST(CRSAKeyTest, FaultyCrtHalfGivesZeroAndTheCheckLine)
{
    const CRSAKey& key = SharedKey();
    const CCapturedLog log;
    CRSAKey faulty(key);
    // Spoils only the half modulo p; the half modulo q stays right. Such a mixed result s would
    // give away a prime through gcd(s^e - c, n), so it has to be withheld.
    faulty.dP = faulty.dP + CLint(2);
    const CLint c = key.PublicOperation(CLint(123456789));
    EXPECT_TRUE(faulty.PrivateOperation(c).IsZero());
    EXPECT_EQ(log.Count(kCheckFailed), 1);
    CRSAKey wrongN(key);
    wrongN.n = key.n - CLint(2);
    EXPECT_TRUE(wrongN.PrivateOperation(c).IsZero());
    EXPECT_EQ(log.Count(kCheckFailed), 2);
    // The intact key still answers and adds no line, so the count stays at 2.
    EXPECT_EQ(key.PrivateOperation(c), CLint(123456789));
    EXPECT_EQ(log.Count(kCheckFailed), 2);
}

TEST(CRSAKeyTest, RefusedSizesAndExponentsLeaveNoModulus)
{
    struct SCase
    {
        // The first three rows are too short, as 24 bits is the smallest size accepted below. The
        // others have a usable size but an exponent that is even, 1 or negative.
        long long e;
        unsigned bits;
    } cases[] = {{65537, 0}, {65537, 16}, {65537, 23}, {4, 512}, {65536, 512}, {1, 512}, {-3, 512}};
    for (const SCase& c : cases)
    {
        CRSAKey key;
        key.p = CLint(7); // cleared by the refusal too
        key.e = CLint(c.e);
        key.Generate(c.bits);
        EXPECT_TRUE(key.n.IsZero()) << c.e << " " << c.bits;
        EXPECT_TRUE(key.p.IsZero()) << c.e << " " << c.bits;
    }
    CRSAKey smallest;
    smallest.e = CLint(3);
    smallest.Generate(24);
    EXPECT_EQ(smallest.n.BitLength(), 24u);
    // 1000 cubed is 1,000,000,000, far above any 24-bit n, so the value really is reduced and the
    // private operation has work to do.
    EXPECT_EQ(smallest.PrivateOperation(smallest.PublicOperation(CLint(1000))), CLint(1000));
}

TEST(CRSAKeyTest, CompleteFromPrimesDerivesTheRest)
{
    const CRSAKey& key = SharedKey();
    CRSAKey rebuilt;
    // e keeps its default of 65537, the shared key's exponent, so d must match too. qInverse and
    // dQ depend on which prime is q, so they match only if the primes are put in order before
    // these are derived.
    rebuilt.p = key.q; // swapped back into order
    rebuilt.q = key.p;
    EXPECT_TRUE(rebuilt.CompleteFromPrimes());
    EXPECT_EQ(rebuilt.n, key.n);
    EXPECT_EQ(rebuilt.p, key.p);
    EXPECT_EQ(rebuilt.d, key.d);
    EXPECT_EQ(rebuilt.qInverse, key.qInverse);
    EXPECT_EQ(rebuilt.dQ, key.dQ);
    CRSAKey empty;
    EXPECT_FALSE(empty.CompleteFromPrimes());
}
