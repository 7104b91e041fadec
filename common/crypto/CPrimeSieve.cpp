#include "common/crypto/CPrimeSieve.h"

#include "common/crypto/CMontgomery.h"

const unsigned int kSmallPrimes[500] = {
    2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43,
    47, 53, 59, 61, 67, 71, 73, 79, 83, 89, 97, 101, 103, 107,
    109, 113, 127, 131, 137, 139, 149, 151, 157, 163, 167, 173, 179, 181,
    191, 193, 197, 199, 211, 223, 227, 229, 233, 239, 241, 251, 257, 263,
    269, 271, 277, 281, 283, 293, 307, 311, 313, 317, 331, 337, 347, 349,
    353, 359, 367, 373, 379, 383, 389, 397, 401, 409, 419, 421, 431, 433,
    439, 443, 449, 457, 461, 463, 467, 479, 487, 491, 499, 503, 509, 521,
    523, 541, 547, 557, 563, 569, 571, 577, 587, 593, 599, 601, 607, 613,
    617, 619, 631, 641, 643, 647, 653, 659, 661, 673, 677, 683, 691, 701,
    709, 719, 727, 733, 739, 743, 751, 757, 761, 769, 773, 787, 797, 809,
    811, 821, 823, 827, 829, 839, 853, 857, 859, 863, 877, 881, 883, 887,
    907, 911, 919, 929, 937, 941, 947, 953, 967, 971, 977, 983, 991, 997,
    1009, 1013, 1019, 1021, 1031, 1033, 1039, 1049, 1051, 1061, 1063, 1069, 1087, 1091,
    1093, 1097, 1103, 1109, 1117, 1123, 1129, 1151, 1153, 1163, 1171, 1181, 1187, 1193,
    1201, 1213, 1217, 1223, 1229, 1231, 1237, 1249, 1259, 1277, 1279, 1283, 1289, 1291,
    1297, 1301, 1303, 1307, 1319, 1321, 1327, 1361, 1367, 1373, 1381, 1399, 1409, 1423,
    1427, 1429, 1433, 1439, 1447, 1451, 1453, 1459, 1471, 1481, 1483, 1487, 1489, 1493,
    1499, 1511, 1523, 1531, 1543, 1549, 1553, 1559, 1567, 1571, 1579, 1583, 1597, 1601,
    1607, 1609, 1613, 1619, 1621, 1627, 1637, 1657, 1663, 1667, 1669, 1693, 1697, 1699,
    1709, 1721, 1723, 1733, 1741, 1747, 1753, 1759, 1777, 1783, 1787, 1789, 1801, 1811,
    1823, 1831, 1847, 1861, 1867, 1871, 1873, 1877, 1879, 1889, 1901, 1907, 1913, 1931,
    1933, 1949, 1951, 1973, 1979, 1987, 1993, 1997, 1999, 2003, 2011, 2017, 2027, 2029,
    2039, 2053, 2063, 2069, 2081, 2083, 2087, 2089, 2099, 2111, 2113, 2129, 2131, 2137,
    2141, 2143, 2153, 2161, 2179, 2203, 2207, 2213, 2221, 2237, 2239, 2243, 2251, 2267,
    2269, 2273, 2281, 2287, 2293, 2297, 2309, 2311, 2333, 2339, 2341, 2347, 2351, 2357,
    2371, 2377, 2381, 2383, 2389, 2393, 2399, 2411, 2417, 2423, 2437, 2441, 2447, 2459,
    2467, 2473, 2477, 2503, 2521, 2531, 2539, 2543, 2549, 2551, 2557, 2579, 2591, 2593,
    2609, 2617, 2621, 2633, 2647, 2657, 2659, 2663, 2671, 2677, 2683, 2687, 2689, 2693,
    2699, 2707, 2711, 2713, 2719, 2729, 2731, 2741, 2749, 2753, 2767, 2777, 2789, 2791,
    2797, 2801, 2803, 2819, 2833, 2837, 2843, 2851, 2857, 2861, 2879, 2887, 2897, 2903,
    2909, 2917, 2927, 2939, 2953, 2957, 2963, 2969, 2971, 2999, 3001, 3011, 3019, 3023,
    3037, 3041, 3049, 3061, 3067, 3079, 3083, 3089, 3109, 3119, 3121, 3137, 3163, 3167,
    3169, 3181, 3187, 3191, 3203, 3209, 3217, 3221, 3229, 3251, 3253, 3257, 3259, 3271,
    3299, 3301, 3307, 3313, 3319, 3323, 3329, 3331, 3343, 3347, 3359, 3361, 3371, 3373,
    3389, 3391, 3407, 3413, 3433, 3449, 3457, 3461, 3463, 3467, 3469, 3491, 3499, 3511,
    3517, 3527, 3529, 3533, 3539, 3541, 3547, 3557, 3559, 3571,
};

CPrimeSieve::CPrimeSieve()
    : sieveChecks(0), fermatTests(0), gcdTests(0), millerRabinTests(0), pendingOffset(0), residues()
{
}

CLint CPrimeSieve::GeneratePrime(unsigned int bits, unsigned int rounds)
{
    if (bits < 2)
        return CLint();
    // 69/100 stands for ln 2: four times the expected gap between primes of this size.
    const unsigned int limit = 4 * (69 * bits / 100);
    for (;;)
    {
        CLint x;
        x.Random(bits, false);
        x.SetBit(bits - 1, true);
        x.SetBit(bits - 2, true);
        x.SetBit(0, true);
        pendingOffset = 0;
        ClearResidues();
        ComputeResidues(x);
        bool found = false;
        const bool small = IsBelowTable(x);
        for (unsigned int step = 0; step <= limit && !found; ++step)
            found = small ? CheckSmallPrime(x) : NextCandidate(x);
        if (found && MillerRabin(x, rounds))
            return x;
    }
}

bool CPrimeSieve::HasSmallFactor(const CLint& x)
{
    ClearResidues();
    ComputeResidues(x);
    return !PassesSieve();
}

bool CPrimeSieve::MillerRabin(const CLint& x, unsigned int rounds)
{
    ++millerRabinTests;
    // An even modulus has no Montgomery form to test in, and no even number but 2 is prime.
    if (x.IsNegative() || x.IsEven())
        return false;
    CLint d = x - CLint(1);
    d >>= 1;
    unsigned int s = 1;
    while (d.IsEven())
    {
        if (d.IsZero())
            return false;
        d >>= 1;
        ++s;
    }
    const CMontgomery context(x);
    if (rounds == 0)
        return true;
    const CModInt one(context, CLint(1));
    const CModInt minusOne(context, x - CLint(1));
    for (unsigned int round = 0; round < rounds; ++round)
    {
        CModInt a(context);
        a.Random();
        CModInt y = a.Power(d);
        bool passed = y == one || y == minusOne;
        for (unsigned int j = 1; j < s && !passed; ++j)
        {
            y = y * y;
            if (y == one)
                return false;
            passed = y == minusOne;
        }
        if (!passed)
            return false;
    }
    return true;
}

bool CPrimeSieve::NextCandidate(CLint& x)
{
    if (PassesSieve())
    {
        x -= CLint(static_cast<long long>(pendingOffset));
        pendingOffset = 0;
        if (CheckExponentGcd(x) && FermatBase2(x) && MillerRabin(x, 5))
            return true;
    }
    pendingOffset += 2;
    StepResidues();
    return false;
}

bool CPrimeSieve::IsPrime(CLint& x)
{
    if (IsBelowTable(x))
        return CheckSmallPrime(x);
    pendingOffset = 0;
    ComputeResidues(x);
    return NextCandidate(x);
}

void CPrimeSieve::ComputeResidues(const CLint& x)
{
    // Word by word from the top: the same remainder as the big-number one, without a division
    // of big numbers per prime.
    const unsigned int words = x.WordCount();
    for (int i = 0; i < 500; ++i)
    {
        const unsigned long long prime = kSmallPrimes[i];
        unsigned long long r = 0;
        for (unsigned int w = words; w-- > 0;)
            r = ((r << 32) | x.Word(w)) % prime;
        residues[i] = x.IsNegative() ? -static_cast<int>(r) : static_cast<int>(r);
    }
}

void CPrimeSieve::ClearResidues()
{
    for (int& r : residues)
        r = 0;
}

void CPrimeSieve::StepResidues()
{
    for (int i = 0; i < 500; ++i)
    {
        residues[i] -= 2;
        if (residues[i] < 0)
            residues[i] += static_cast<int>(kSmallPrimes[i]);
    }
}

bool CPrimeSieve::PassesSieve()
{
    ++sieveChecks;
    for (int r : residues)
        if (r == 0)
            return false;
    return true;
}

bool CPrimeSieve::CheckExponentGcd(const CLint& x)
{
    ++gcdTests;
    const CLint m = x - CLint(1);
    return Gcd(m, CLint(3)) == CLint(1) && Gcd(m, CLint(65537)) == CLint(1);
}

bool CPrimeSieve::FermatBase2(const CLint& x)
{
    ++fermatTests;
    return ModExp(CLint(2), x - CLint(1), x) == CLint(1);
}

CLint CPrimeSieve::Gcd(const CLint& a, const CLint& b)
{
    CLint x(a), y(b);
    while (!y.IsZero())
    {
        x %= y;
        if (x.IsZero())
            return y;
        y %= x;
    }
    return x;
}

CLint CPrimeSieve::ModExp(const CLint& base, const CLint& exponent, const CLint& modulus)
{
    const CMontgomery context(modulus);
    return CModInt(context, base).Power(exponent).toLint();
}

bool CPrimeSieve::IsBelowTable(const CLint& x)
{
    return x < CLint(3571);
}

bool CPrimeSieve::CheckSmallPrime(CLint& x)
{
    if (!x.IsNegative() && x.BitLength() <= 12)
    {
        const unsigned int value = x.toUInt();
        int lo = 0, hi = 499;
        while (lo <= hi)
        {
            const int mid = (lo + hi) / 2;
            if (kSmallPrimes[mid] == value)
                return true;
            if (kSmallPrimes[mid] < value)
                lo = mid + 1;
            else
                hi = mid - 1;
        }
    }
    x -= CLint(2);
    return false;
}
