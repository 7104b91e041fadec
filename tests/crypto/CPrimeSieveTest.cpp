/*
 * Checks the prime sieve against outside judges: sympy supplies reference primes and verdicts, and
 * the openssl program confirms generated primes. Big numbers pass between the sides as hex or
 * decimal text, which the helpers here and in numkit convert. Some tests also read or set the
 * sieve's residues, pending offset and test counters directly, so they depend on the order of
 * calls made on one sieve object. The tests need python3-sympy and openssl on the machine.
 */
#include "common/crypto/CPrimeSieve.h"

#include "common/base/CByteArray.h"
#include "common/base/CString.h"
#include "tests/crypto/NumberTestKit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

using namespace numkit;

namespace
{
// Divides by ten until nothing is left, putting each remainder in front of the digits so far: 507
// gives 7, then 0, then 5. Zero never enters the loop, hence the separate "0".
std::string Decimal(const CLint& value)
{
    std::string digits;
    CLint x(value);
    while (!x.IsZero())
    {
        CLint r;
        x.Divide(CLint(10), r);
        digits.insert(digits.begin(), char('0' + r.toUInt()));
    }
    return digits.empty() ? "0" : digits;
}

bool InTable(const CLint& x)
{
    for (unsigned p : kSmallPrimes)
        if (x == CLint(p))
            return true;
    return false;
}
} // namespace

TEST(CPrimeSieveTest, TableHoldsTheFirst500Primes)
{
    std::string table;
    for (unsigned p : kSmallPrimes)
        table += std::to_string(p) + " ";
    // primerange leaves out its end, so 3572 is needed to include 3571, the last table entry. The
    // end=' ' copies the space the loop above puts after every number, the last one included.
    const std::string want = CommandOutput("/usr/bin/python3 -c \"import sympy; print(' '.join(str(p) for p in "
                                    "sympy.primerange(2, 3572)), end=' ')\"");
    ASSERT_FALSE(want.empty()) << "python3-sympy did not run";
    EXPECT_EQ(table, want);
}

TEST(CPrimeSieveTest, MillerRabinAgreesWithSympy)
{
    const std::vector<std::string> cases =
        Lines("/usr/bin/python3 " LW_TEST_DATA_DIR "/prime_reference.py 7411 80");
    ASSERT_EQ(cases.size(), 80u + 48u) << "python3-sympy did not produce the cases";
    CPrimeSieve sieve;
    int composites = 0;
    for (const std::string& line : cases)
    {
        std::istringstream in(line);
        std::string hex, verdict;
        in >> hex >> verdict;
        const CLint x = FromHex(hex);
        composites += verdict == "0";
        EXPECT_EQ(sieve.MillerRabin(x, 10), verdict == "1") << hex;
    }
    // The pseudoprimes and Carmichael numbers at the end are composite by sympy's word too.
    EXPECT_GE(composites, 48);
    // The counter goes up once per call, not once per round: 128 calls of ten rounds leave 128.
    EXPECT_EQ(sieve.millerRabinTests, cases.size());
}

TEST(CPrimeSieveTest, MillerRabinRejectsEvenNumbersOneAndZero)
{
    CPrimeSieve sieve;
    // 2 is refused with the other even numbers although it is prime, so a caller has to settle it
    // before coming here.
    for (long long x : {0LL, 1LL, 2LL, 4LL, 6LL, 8LL, 1LL << 40, (1LL << 40) + 2, -7LL})
        EXPECT_FALSE(sieve.MillerRabin(CLint(x), 10)) << x;
    EXPECT_TRUE(sieve.MillerRabin(CLint(2147483647), 20));
    // With zero rounds no witness is tried, and an odd candidate passes.
    EXPECT_TRUE(sieve.MillerRabin(CLint(2147483647), 0));
}

TEST(CPrimeSieveTest, GeneratedPrimesHaveTheirSizeAndPassOpenssl)
{
    for (unsigned bits : {16u, 17u, 64u, 255u, 512u, 1024u})
    {
        CPrimeSieve sieve;
        const CLint p = sieve.GeneratePrime(bits, 10);
        ASSERT_EQ(p.BitLength(), bits);
        // With its two top bits set, a prime is at least 3/4 of 2^bits. The product of two is then
        // at least 9/16 of 2^(2*bits), so it has the full 2*bits bits.
        EXPECT_TRUE(p.TestBit(bits - 2)) << bits;
        EXPECT_TRUE(p.IsOdd()) << bits;
        // An RSA public exponent must share no factor with p - 1, so these two checks keep 3 and
        // 65537 usable.
        EXPECT_FALSE(((p - CLint(1)) % CLint(3)).IsZero()) << bits;
        EXPECT_FALSE(((p - CLint(1)) % CLint(65537)).IsZero()) << bits;
        EXPECT_NE(CommandOutput("openssl prime " + Decimal(p)).find("is prime"), std::string::npos) << Decimal(p);
    }
}

TEST(CPrimeSieveTest, SmallSizesEndOnTablePrimes)
{
    CPrimeSieve sieve;
    // Eleven bits reach at most 2047, below the last table prime 3571, so a prime of these sizes
    // must be in the table.
    for (unsigned bits = 2; bits <= 11; ++bits)
    {
        const CLint p = sieve.GeneratePrime(bits, 10);
        EXPECT_EQ(p.BitLength(), bits) << bits;
        EXPECT_TRUE(InTable(p)) << bits;
    }
    // No prime has one bit or none; zero reports that.
    EXPECT_TRUE(sieve.GeneratePrime(1, 10).IsZero());
    EXPECT_TRUE(sieve.GeneratePrime(0, 10).IsZero());
}

TEST(CPrimeSieveTest, SmallFactorsOfProducts)
{
    CPrimeSieve sieve;
    EXPECT_TRUE(sieve.HasSmallFactor(CLint(3571LL * 3559LL)));
    EXPECT_TRUE(sieve.HasSmallFactor(CLint(2) * FromHex("ffffffffffffffffffffffffffffff61")));
    const std::vector<std::string> primes =
        Lines("/usr/bin/python3 -c \"import sympy; print(format(sympy.prevprime(2**256), 'x')); "
              "print(format(sympy.nextprime(2**255 + 12345), 'x'))\"");
    ASSERT_EQ(primes.size(), 2u);
    EXPECT_FALSE(sieve.HasSmallFactor(FromHex(primes[0]) * FromHex(primes[1])));
    // 3581 and 3583 are the next primes after the table's end. A false result therefore does not
    // mean prime, just that no table prime divides the number.
    EXPECT_FALSE(sieve.HasSmallFactor(CLint(3581LL * 3583LL)));
}

TEST(CPrimeSieveTest, ResiduesFollowTheWalk)
{
    const CLint x = FromHex("c90fdaa22168c234c4c6628b80dc1cd129024e088a67cc74020bbea63b139b23");
    CPrimeSieve sieve;
    sieve.ComputeResidues(x);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(CLint(sieve.residues[i]), x % CLint(kSmallPrimes[i])) << kSmallPrimes[i];
    for (int step = 1; step <= 3; ++step)
    {
        sieve.StepResidues();
        // The walk goes down by two and so stays on odd numbers. Residues must wrap: 1 modulo 3
        // becomes 2 after one step.
        const CLint below = x - CLint(2 * step);
        for (int i = 0; i < 500; ++i)
            ASSERT_EQ(CLint(sieve.residues[i]), below % CLint(kSmallPrimes[i])) << step;
    }
    // A walk step that fails leaves the candidate behind and owes it the offset.
    CLint candidate = x;
    sieve.ComputeResidues(candidate);
    // A zero residue says that the table prime at that index, here 19, divides the candidate.
    sieve.residues[7] = 0;
    sieve.pendingOffset = 0;
    EXPECT_FALSE(sieve.NextCandidate(candidate));
    EXPECT_EQ(candidate, x);
    EXPECT_EQ(sieve.pendingOffset, 2u);
}

TEST(CPrimeSieveTest, SmallNumberHelpers)
{
    CLint x(3571);
    EXPECT_TRUE(CPrimeSieve::CheckSmallPrime(x));
    EXPECT_EQ(x, CLint(3571));
    // The argument is also an output: a composite is lowered by two, once. 3567 is composite as
    // well (3 * 1189), so the call makes one step and no search.
    x = CLint(3569); // 43 * 83
    EXPECT_FALSE(CPrimeSieve::CheckSmallPrime(x));
    EXPECT_EQ(x, CLint(3567));
    EXPECT_TRUE(CPrimeSieve::IsBelowTable(CLint(3570)));
    EXPECT_FALSE(CPrimeSieve::IsBelowTable(CLint(3571)));
    struct SGcd
    {
        long long a, b, gcd;
    } gcds[] = {{12, 18, 6}, {17, 5, 1}, {0, 9, 9}, {9, 0, 9}, {65536, 65537, 1}, {196611, 3, 3}};
    for (const SGcd& g : gcds)
        EXPECT_EQ(CPrimeSieve::Gcd(CLint(g.a), CLint(g.b)), CLint(g.gcd)) << g.a << " " << g.b;
    EXPECT_EQ(CPrimeSieve::ModExp(CLint(4), CLint(13), CLint(497)), CLint(445));
    // The base is larger than the modulus: 1000 is 6 modulo 497, and 6^3 gives 216.
    EXPECT_EQ(CPrimeSieve::ModExp(CLint(1000), CLint(3), CLint(497)), CLint(1000LL * 1000 * 1000 % 497));
    CPrimeSieve sieve;
    CLint small(97);
    EXPECT_TRUE(sieve.IsPrime(small));
    EXPECT_TRUE(sieve.CheckExponentGcd(CLint(5)));
    EXPECT_FALSE(sieve.CheckExponentGcd(CLint(7)));      // 6 = 2 * 3
    EXPECT_FALSE(sieve.CheckExponentGcd(CLint(131075))); // 131074 = 2 * 65537
    EXPECT_TRUE(sieve.FermatBase2(CLint(2147483647)));
    // 341 is 11 * 31, yet 2^10 = 1024 = 3 * 341 + 1, so 2^340 leaves 1. Passing this test alone
    // does not prove a number prime.
    EXPECT_TRUE(sieve.FermatBase2(CLint(341)));  // base-2 pseudoprime
    EXPECT_FALSE(sieve.FermatBase2(CLint(343)));
    // Just the three direct calls of each kind are counted, so IsPrime(97) above was settled
    // without a gcd or Fermat test.
    EXPECT_EQ(sieve.gcdTests, 3u);
    EXPECT_EQ(sieve.fermatTests, 3u);
}
