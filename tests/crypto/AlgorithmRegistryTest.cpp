/*
 * Checks the lookup between algorithm ids, short names and dotted OIDs in both directions. The
 * first three tests feed fixed rows of text to the name lookup and compare the id that comes back,
 * with 0 standing for no match. The last test walks kKnown: each id is turned into its OID, the
 * openssl command line tool names that OID, and the same OID is looked up again to reach the id it
 * started from. It therefore needs a shell with openssl and sed.
 */
#include "common/crypto/AlgorithmRegistry.h"

#include "common/base/CString.h"

#include "tests/crypto/HashTestKit.h"

using namespace hashkit;

namespace
{
// Copies the text into a std::string, so the expectations compare content rather than pointers and
// a failure prints the OID. An id without an OID comes out as "".
std::string Oid(int id)
{
    return GetAlgorithmOid(id).c_str();
}

TEST(AlgorithmRegistry, EdgeCases)
{
    struct SName
    {
        const char* text;
        int id;
    };
    const SName names[] = {
        {"1.2.840.10045.3.1.7", 1205}, {"sha256", 102}, {"rc4", 201}, {"aes", 205},
        {"SHA-256", 0},                {"", 0},         {"1.2.3", 0},
    };
    for (const SName& row : names)
    {
        EXPECT_EQ(GetAlgorithmIdByName(CString(row.text)), row.id) << '"' << row.text << '"';
        // Both lookup functions have to agree on every row, misses included.
        EXPECT_EQ(AlgorithmIdFromName(CString(row.text)), row.id) << '"' << row.text << '"';
    }
    // 106 is a valid id with the short name md5sha1, yet it has no OID: a name that resolves does
    // not imply an OID.
    for (int id : {106, 900, 1000, 505, 508, 0, -1, 513, 99999})
        EXPECT_EQ(Oid(id), "") << id;
}

TEST(AlgorithmRegistry, ShortNamesAreExactAndTheFirstRowWins)
{
    struct SName
    {
        const char* text;
        int id;
    };
    // Case counts per name: SHAKE128 is found only in capitals and sha256 only in small letters.
    // The misses also cover a space on either side, one character too few and one too many.
    const SName names[] = {
        {"sha", 100},      {"md5", 101},      {"md5sha1", 106},  {"sha224", 105},   {"sha256", 102},
        {"sha384", 103},   {"sha512", 104},   {"sha3_256", 107}, {"sha3_512", 108}, {"SHAKE128", 109},
        {"SHAKE256", 110}, {"rc2", 200},      {"rc4", 201},      {"des", 202},      {"aes", 205},
        {"SHA256", 0},     {"Sha", 0},        {"MD5", 0},        {"shake128", 0},   {"AES", 0},
        {"sha1", 0},       {"sha256 ", 0},    {" sha256", 0},    {"sha25", 0},      {"sha2566", 0},
    };
    for (const SName& row : names)
        EXPECT_EQ(GetAlgorithmIdByName(CString(row.text)), row.id) << '"' << row.text << '"';
}

TEST(AlgorithmRegistry, TextWithADotIsMatchedAsAWholeOid)
{
    struct SName
    {
        const char* text;
        int id;
    };
    // One digit less or more than 1.3.14.3.2.26 must give 0. The OID of 205 is itself the
    // beginning of the OID of 314, so a prefix match would mix the two up.
    const SName names[] = {
        {"1.3.14.3.2.26", 100},    {"1.3.14.3.2.2", 0},   {"1.3.14.3.2.266", 0},   {"1.3.14.3.2.26 ", 0},
        {".1.3.14.3.2.26", 0},     {"sha.256", 0},        {"1.2.840.113549", 400}, {"1.2.840.113549.1", 0},
        {"2.16.840.1.101.3.4.1", 205}, {"2.16.840.1.101.3.4.1.46", 314}, {"1.3.101.111", 1216},
    };
    for (const SName& row : names)
        EXPECT_EQ(GetAlgorithmIdByName(CString(row.text)), row.id) << '"' << row.text << '"';
}

// The ids that have an OID, each with the name OpenSSL's object table gives
// that OID (an outside check of every digit); OpenSSL knows no name for the
// RC5 and AES arc OIDs and echoes them.
struct SKnownOid
{
    int id;
    const char* openssl;
};

// Row order matters only in that the names openssl prints are matched to rows by position. An id
// up to 1300 that gains an OID needs a row here, or the closing loop of the last test fails.
const SKnownOid kKnown[] = {
    {1, "pbeWithSHA1And128BitRC4"},
    {2, "pbeWithSHA1And40BitRC4"},
    {3, "pbeWithSHA1And3-KeyTripleDES-CBC"},
    {4, "pbeWithSHA1And2-KeyTripleDES-CBC"},
    {5, "pbeWithSHA1And128BitRC2-CBC"},
    {6, "pbeWithSHA1And40BitRC2-CBC"},
    {100, "sha1"},
    {101, "md5"},
    {102, "sha256"},
    {103, "sha384"},
    {104, "sha512"},
    {105, "sha224"},
    {107, "sha3-256"},
    {108, "sha3-512"},
    {109, "shake128"},
    {110, "shake256"},
    {200, "rc2-cbc"},
    {201, "rc4"},
    {202, "des-ede3-cbc"},
    {203, "1.2.840.113549.3.9"},
    {204, "des-cdmf"},
    {205, "2.16.840.1.101.3.4.1"},
    {300, "aes-128-ecb"},
    {301, "aes-128-cbc"},
    {302, "aes-128-ofb"},
    {303, "aes-128-cfb"},
    {304, "aes-192-ecb"},
    {305, "aes-192-cbc"},
    {306, "aes-192-ofb"},
    {307, "aes-192-cfb"},
    {308, "aes-256-ecb"},
    {309, "aes-256-cbc"},
    {310, "aes-256-ofb"},
    {311, "aes-256-cfb"},
    {312, "aes-128-gcm"},
    {313, "aes-192-gcm"},
    {314, "aes-256-gcm"},
    {400, "RSA Data Security, Inc."},
    {401, "pkcs1"},
    {501, "md5WithRSAEncryption"},
    {502, "sha1WithRSAEncryption"},
    {503, "sha224WithRSAEncryption"},
    {504, "sha256WithRSAEncryption"},
    {506, "sha512WithRSAEncryption"},
    {507, "ecdsa-with-SHA1"},
    {509, "ecdsa-with-SHA256"},
    {510, "ecdsa-with-SHA384"},
    {511, "ecdsa-with-SHA512"},
    {600, "hmac-sha1"},
    {601, "hmacWithSHA224"},
    {602, "hmacWithSHA256"},
    {603, "hmacWithSHA384"},
    {604, "hmacWithSHA512"},
    {700, "PBKDF2"},
    {701, "PBES2"},
    {800, "password based MAC"},
    {1100, "rsaEncryption"},
    {1200, "id-ecPublicKey"},
    {1202, "secp112r1"},
    {1203, "secp160r1"},
    {1204, "prime192v1"},
    {1205, "prime256v1"},
    {1206, "secp384r1"},
    {1207, "secp521r1"},
    {1208, "brainpoolP160r1"},
    {1209, "brainpoolP192r1"},
    {1210, "brainpoolP224r1"},
    {1211, "brainpoolP256r1"},
    {1212, "brainpoolP320r1"},
    {1213, "brainpoolP384r1"},
    {1214, "brainpoolP512r1"},
    {1215, "X25519"},
    {1216, "X448"},
};

TEST(AlgorithmRegistry, EveryOidIsTheStandardOneAndLeadsBackToItsId)
{
    std::string command = "for o in";
    for (const SKnownOid& row : kKnown)
    {
        // An empty OID would vanish from the shell's word list and shift every later name by one
        // row, so the test stops here.
        ASSERT_NE(Oid(row.id), "") << row.id;
        command += " " + Oid(row.id);
    }
    // The sed expression drops everything through the colon after OBJECT, so a line ending in
    // "OBJECT            :sha1" leaves "sha1".
    command += "; do openssl asn1parse -genstr OID:$o | sed 's/.*OBJECT *://'; done";
    std::vector<std::string> names;
    std::istringstream lines(RunCommand(command));
    for (std::string line; std::getline(lines, line);)
        names.push_back(line);
    // Has to be fatal, because the loop below indexes kKnown by the position of the printed line.
    ASSERT_EQ(names.size(), sizeof kKnown / sizeof kKnown[0]) << "openssl did not name every OID";
    for (size_t k = 0; k < names.size(); ++k)
    {
        EXPECT_EQ(names[k], kKnown[k].openssl) << kKnown[k].id << " has " << Oid(kKnown[k].id);
        // Two rows sharing one OID would fail here, since the lookup can return only one of their
        // ids.
        EXPECT_EQ(GetAlgorithmIdByName(GetAlgorithmOid(kKnown[k].id)), kKnown[k].id);
    }

    // Every other id has no OID.
    for (int id = -5; id <= 1300; ++id)
    {
        // The range runs past both ends of the table and also covers the gaps inside it, such as
        // 505, 508 and 1201.
        bool known = false;
        for (const SKnownOid& row : kKnown)
            known = known || row.id == id;
        if (!known)
        {
            EXPECT_EQ(Oid(id), "") << id;
        }
    }
}
} // namespace
