/*
 * Checks X509::ValidateChain by the verdict it returns and the reason and subject it leaves in
 * SChainResult. PEM text goes from FileText through PemBlocks to Array, which builds the lists the
 * validator takes; the PKITS files are read as DER instead. The parameterised test also puts each
 * generated chain to openssl and certtool and compares their verdicts with the recorded ones. The
 * other tests vary the caller's arguments, swap anchors between calls, walk PKITS and the Debian
 * bundle, and feed damaged or oversized input under a time limit. Tests on generated chains share
 * one temporary folder, which ChainFolder fills on first use.
 */
#include "common/crypto/X509Validate.h"

#include "common/crypto/X509Certificate.h"
#include "tests/crypto/X509TestKit.h"
#include "tests/tls/GnutlsPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

using namespace x509kit;

namespace
{
// The enumerator is a bit position, so it is shifted to make the mask that ValidateChain takes for
// required key usage.
const unsigned digitalSignatureBit = 1u << X509::CCertificate::digitalSignature;

// Every PEM block of the text, in order.
std::vector<CByteArray> PemBlocks(const std::string& text)
{
    // Text between blocks is skipped and the label after BEGIN is not looked at. A block goes into
    // the result whatever SetPem made of it, so the count follows the BEGIN markers and not the
    // successful decodings.
    std::vector<CByteArray> out;
    size_t at = 0;
    while ((at = text.find("-----BEGIN", at)) != std::string::npos)
    {
        const size_t end = text.find("-----END", at);
        // The block runs to the end of its END line. With no END marker it takes the rest of the
        // text; with an END line that lacks a newline, stop is npos, which the next line turns
        // into "up to the end".
        const size_t stop = end == std::string::npos ? text.size() : text.find('\n', end);
        const std::string block = text.substr(at, stop == std::string::npos ? std::string::npos : stop - at + 1);
        CByteArray der;
        der.SetPem(CByteArray(block.data(), unsigned(block.size())));
        out.push_back(der);
        // Moving past the END line is what lets the loop advance. At text.size() the next find
        // returns npos and the loop ends.
        at = stop == std::string::npos ? text.size() : stop;
    }
    return out;
}

std::string FileText(const std::string& path)
{
    // A file that cannot be opened gives an empty string, and PemBlocks then gives an empty list,
    // so callers that index the result need to check it first. Binary mode keeps the bytes as they
    // are on disk.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Keeps the order of the items, which matters because the end entity's certificate comes first in
// a received chain.
CArray<CByteArray> Array(const std::vector<CByteArray>& items)
{
    CArray<CByteArray> out;
    for (const CByteArray& item : items)
        out.Append(item, 1);
    return out;
}

// The chains data/chain_reference.py makes, one folder per case, made once.
const std::string& ChainFolder()
{
    // Declared before made, whose initialiser runs the script on this folder. Being static, the
    // folder lasts until the program ends, so later tests can read the same files.
    static hashkit::CTempDir dir;
    static const bool made = [] {
        // Success is judged by the script having printed at least one line.
        return !numkit::Lines("/usr/bin/python3 " LW_TEST_DATA_DIR "/chain_reference.py " + dir.Path()).empty();
    }();
    // Runs on each call, not just the first, so every test that asks for the folder reports a
    // script that printed nothing.
    EXPECT_TRUE(made);
    return dir.Path();
}

// One chain and host with the verdict expected from each of the three validators. The same folder
// may appear in several rows with different hosts.
struct SPeerCase
{
    // Folder below ChainFolder() that holds chain.pem and ca.pem.
    const char* folder;
    const char* host;
    int reason;        // ours
    bool opensslValid; // openssl verify -x509_strict -purpose sslserver
    bool certtoolValid;
    // Not just a message: an empty text makes the test also demand that our verdict equals
    // openssl's.
    const char* why; // when a peer differs from us
};

// GoogleTest finds this by argument-dependent lookup and uses it to name the row in its output;
// without it the struct would be printed as raw bytes.
void PrintTo(const SPeerCase& c, std::ostream* os) { *os << c.folder << " " << c.host; }

const SPeerCase peerCases[] = {
    {"good", "host.test", X509::ChainValid, true, true, ""},
    {"good", "HOST.Test", X509::ChainValid, true, true, ""},
    {"rsa_leaf", "host.test", X509::ChainValid, true, true, ""},
    {"good", "other.test", X509::ChainBadHost, false, false, ""},
    {"leaf_expired", "host.test", X509::ChainExpired, false, false, ""},
    {"leaf_future", "host.test", X509::ChainNotYetValid, false, false, ""},
    {"mid_expired", "host.test", X509::ChainExpired, false, false, ""},
    {"mid_future", "host.test", X509::ChainNotYetValid, false, false, ""},
    {"wildcard", "a.w.test", X509::ChainValid, true, true, ""},
    {"wildcard", "a.b.w.test", X509::ChainBadHost, false, false, ""},
    {"wildcard", "w.test", X509::ChainBadHost, false, false, ""},
    {"partial_wildcard", "foo.w.test", X509::ChainBadHost, true, false,
     "a partial label is a MAY of RFC 6125 6.4.3 that openssl takes; \"*\" stands only for a whole label here"},
    {"ip", "127.0.0.1", X509::ChainValid, true, true, ""},
    {"ip", "127.0.0.2", X509::ChainBadHost, false, false, ""},
    {"cn_only", "host.test", X509::ChainValid, true, true, ""},
    {"mid_no_bc", "host.test", X509::ChainNotCA, false, false, ""},
    {"mid_ca_false", "host.test", X509::ChainNotCA, false, false, ""},
    {"mid_no_certsign", "host.test", X509::ChainIssuerKeyUsage, false, false, ""},
    {"beyond_pathlen", "host.test", X509::ChainPathLength, false, false, ""},
    {"out_of_order", "host.test", X509::ChainValid, true, true, ""},
    {"unknown_critical", "host.test", X509::ChainCriticalExtension, false, false, ""},
    {"client_only", "host.test", X509::ChainPurpose, false, false, ""},
    {"nc_excluded", "host.test", X509::ChainNameConstraints, false, false, ""},
    {"nc_permitted", "host.test", X509::ChainValid, true, true, ""},
    {"sha1_mid", "host.test", X509::ChainRefusedAlgorithm, true, false,
     "openssl still takes SHA-1 below its anchor; GnuTLS and we refuse it, SHA-1 collisions make it forgeable"},
    {"stops_below", "host.test", X509::ChainUnknownIssuer, false, false, ""},
    {"wrong_key", "host.test", X509::ChainBadSignature, false, false, ""},
    {"no_digital_signature", "host.test", X509::ChainKeyUsage, true, true,
     "the caller asks for digitalSignature (an ECDHE signature); the peers take keyEncipherment for a TLS server"},
    {"loop", "host.test", X509::ChainUnknownIssuer, false, false, ""},
};

// Writes the DER under the given name and returns what Write gives, which the openssl commands use
// as the input path.
std::string Written(hashkit::CTempDir& dir, const std::string& name, const CByteArray& der)
{
    return dir.Write(name, std::vector<unsigned char>(der.data, der.data + der.count));
}

// Rebuilds the chain as PEM files from the decoded blocks: chain[0] becomes the leaf and the rest
// go to one untrusted pool. The chain must not be empty, which the calling test asserts first.
bool OpensslValid(const std::string& folder, const std::vector<CByteArray>& chain, const std::string& host)
{
    hashkit::CTempDir dir;
    const std::string leaf = dir.Path() + "/leaf.pem", pool = dir.Path() + "/pool.pem";
    std::string command = "openssl x509 -inform DER -in " + Written(dir, "leaf.der", chain[0]) + " -out " + leaf;
    // The >> appends each certificate to the same pool file, and && stops the command at the first
    // conversion that fails, so that verify does not run on an incomplete pool.
    for (size_t i = 1; i < chain.size(); ++i)
        command += " && openssl x509 -inform DER -in " + Written(dir, "c" + std::to_string(i) + ".der", chain[i]) +
                   " >> " + pool;
    const bool ipHost = host.find_first_not_of("0123456789.") == std::string::npos;
    // The -untrusted option is left out for a single certificate, because pool.pem is then not
    // created.
    command += " && openssl verify -x509_strict -purpose sslserver " +
               std::string(ipHost ? "-verify_ip " : "-verify_hostname ") + host + " -CAfile " + folder + "/ca.pem" +
               (chain.size() > 1 ? " -untrusted " + pool : "") + " " + leaf + " 2>&1";
    const std::string out = keykit::Output(command);
    // openssl ends a successful verification with the file name and ": OK". The size test comes
    // first because size() - 4 would wrap around on shorter output.
    return out.size() >= 4 && out.compare(out.size() - 4, 4, ": OK") == 0;
}

// Reads chain.pem directly, so this verdict does not depend on PemBlocks. The purpose OID is
// serverAuth, matching the sslserver purpose given to openssl.
bool CerttoolValid(const std::string& folder, const std::string& host)
{
    const std::string out = keykit::Output(gnutlspeer::Environment() + "certtool --verify --load-ca-certificate " + folder + "/ca.pem --infile " +
                                           folder + "/chain.pem --verify-hostname " + host +
                                           " --verify-purpose 1.3.6.1.5.5.7.3.1 2>&1");
    return out.find("Chain verification output: Verified") != std::string::npos;
}

// Holds no state of its own; it exists to give TEST_P its parameter type.
class X509ValidatePeerTest : public testing::TestWithParam<SPeerCase>
{
};

TEST_P(X509ValidatePeerTest, VerdictMatchesOpensslAndGnutls)
{
    const SPeerCase& c = GetParam();
    const std::string folder = ChainFolder() + "/" + c.folder;
    const std::vector<CByteArray> chain = PemBlocks(FileText(folder + "/chain.pem"));
    const std::vector<CByteArray> anchors = PemBlocks(FileText(folder + "/ca.pem"));
    // Stops here because OpensslValid reads chain[0].
    ASSERT_FALSE(chain.empty());
    ASSERT_EQ(anchors.size(), 1u);

    X509::SChainResult result;
    // The 1 asks for the server purpose; the client check further down passes 2. The false refuses
    // SHA-1 signatures.
    const bool valid = X509::ValidateChain(Array(chain), Array(anchors), CurrentDateTimeUtc(), 1, CString(c.host),
                                           digitalSignatureBit, false, result);
    EXPECT_EQ(result.reason, c.reason) << X509::ChainReasonText(result.reason) << " at "
                                       << TextOf(result.subject);
    // The return value and the reason must tell the same story, so a failure that leaves
    // ChainValid behind is caught.
    EXPECT_EQ(valid, c.reason == X509::ChainValid);
    // A refusal must also name the certificate it concerns.
    if (!valid)
    {
        EXPECT_NE(result.subject.toByteArray(0).count, 0u);
    }

    // The peers are held to recorded verdicts, so a change in an installed tool's behaviour shows
    // up apart from a change in ours.
    EXPECT_EQ(OpensslValid(folder, chain, c.host), c.opensslValid) << c.why;
    EXPECT_EQ(CerttoolValid(folder, c.host), c.certtoolValid) << c.why;
    if (!*c.why)
    {
        EXPECT_EQ(valid, c.opensslValid);
    }
}

// Each row becomes a test of its own, so one failing chain does not keep the others from running.
INSTANTIATE_TEST_SUITE_P(Chains, X509ValidatePeerTest, testing::ValuesIn(peerCases));

TEST(X509ValidateTest, KeyUsageMaskAndPurposeAreTheCallers)
{
    const std::string folder = ChainFolder();
    const auto chain = PemBlocks(FileText(folder + "/no_digital_signature/chain.pem"));
    // These anchors serve every chain in this test, including those from other folders, so the
    // script has to issue all of them under the same authority.
    const auto anchors = PemBlocks(FileText(folder + "/no_digital_signature/ca.pem"));
    X509::SChainResult result;
    // The same chain gives ChainKeyUsage in the table above, where the mask is digitalSignature;
    // asking for keyEncipherment is what changes the verdict.
    EXPECT_TRUE(X509::ValidateChain(Array(chain), Array(anchors), CurrentDateTimeUtc(), 1, "host.test",
                                    1u << X509::CCertificate::keyEncipherment, false, result));
    // A client certificate is checked without a host, against clientAuth.
    const auto client = PemBlocks(FileText(folder + "/client_only/chain.pem"));
    EXPECT_TRUE(X509::ValidateChain(Array(client), Array(anchors), CurrentDateTimeUtc(), 2, "", digitalSignatureBit,
                                    false, result));
    const auto server = PemBlocks(FileText(folder + "/good/chain.pem"));
    // With an empty host and a zero mask neither name nor key usage is asked for, which leaves the
    // purpose as the cause of the refusal.
    EXPECT_FALSE(X509::ValidateChain(Array(server), Array(anchors), CurrentDateTimeUtc(), 2, "", 0, false, result));
    EXPECT_EQ(result.reason, X509::ChainPurpose);
    // SHA-1 only when the caller allows it.
    const auto sha1 = PemBlocks(FileText(folder + "/sha1_mid/chain.pem"));
    // The true is the one argument that differs from the table's sha1_mid row, which ends in
    // ChainRefusedAlgorithm.
    EXPECT_TRUE(X509::ValidateChain(Array(sha1), Array(anchors), CurrentDateTimeUtc(), 1, "host.test",
                                    digitalSignatureBit, true, result));
    // 3 is not an accepted purpose and must be reported as a bad argument, not as a fault of the
    // chain.
    EXPECT_FALSE(X509::ValidateChain(Array(server), Array(anchors), CurrentDateTimeUtc(), 3, "", 0, false, result));
    EXPECT_EQ(result.reason, X509::ChainBadArgument);
}

TEST(X509ValidateTest, VerdictsFollowTheAnchorsOfEachCall)
{
    // The anchors' decoded forms are kept between calls: other anchors, or the same ones at
    // other places, must still give their own verdicts.
    const std::string folder = ChainFolder();
    const auto chain = PemBlocks(FileText(folder + "/good/chain.pem"));
    const auto ca = PemBlocks(FileText(folder + "/good/ca.pem"));
    auto other = PemBlocks(FileText("/etc/ssl/certs/ca-certificates.crt"));
    ASSERT_FALSE(ca.empty());
    // More than two are required so that resize(2) shrinks the list and cannot add empty
    // certificates.
    ASSERT_GT(other.size(), 2u);
    other.resize(2);
    // Puts the right anchor at index 2, where the list with that anchor alone has it at index 0.
    auto both = other;
    both.insert(both.end(), ca.begin(), ca.end());
    struct SCase
    {
        const std::vector<CByteArray>* anchors;
        bool valid;
    };
    // The order is the test: each call follows one with a different list. A decoded anchor wrongly
    // kept from the first call would make the second valid, and one looked up by its old place
    // would fail in the fourth.
    const SCase cases[] = {{&ca, true}, {&other, false}, {&ca, true}, {&both, true}, {&other, false}, {&ca, true}};
    for (const SCase& c : cases)
    {
        X509::SChainResult result;
        EXPECT_EQ(X509::ValidateChain(Array(chain), Array(*c.anchors), CurrentDateTimeUtc(), 1, "host.test",
                                      digitalSignatureBit, false, result),
                  c.valid);
        if (!c.valid)
            EXPECT_EQ(result.reason, X509::ChainUnknownIssuer);
    }
}

// PKITS: the CA certificates whose names lead from the end entity towards the
// anchor (every candidate of each name, the wrong ones too).
std::vector<CByteArray> PkitsPool(const CByteArray& ee)
{
    // Each entry holds the DER, then the issuer's and the subject's name as text. It is built
    // once, since every PKITS case searches the same set.
    static const std::vector<std::pair<CByteArray, std::pair<std::string, std::string>>> cas = [] {
        std::vector<std::pair<CByteArray, std::pair<std::string, std::string>>> out;
        for (const std::string& path : derkit::FilesOf(VectorPath("PKITS_data/certs"), {".crt"}))
        {
            // Leaves out end entities and the trust anchor, which the validator should get through
            // its anchors argument and not from the pool.
            if (path.find("EE.crt") != std::string::npos || path.find("TrustAnchorRoot") != std::string::npos)
                continue;
            const CByteArray der = FileDer(path);
            X509::CCertificate cert(der);
            out.push_back({der, {TextOf(cert.issuer.toString()), TextOf(cert.subject.toString())}});
        }
        return out;
    }();
    // A breadth-first walk over names. It starts with the end entity's issuer; every certificate
    // with that subject joins the pool and adds its own issuer to the names wanted.
    std::vector<CByteArray> pool = {ee};
    std::vector<std::string> wanted = {TextOf(X509::CCertificate(ee).issuer.toString())};
    // Keeps a certificate from being added twice. Without it, a self-issued one would queue its
    // own name and be found again until the pool was full.
    std::vector<bool> taken(cas.size());
    // Both loops test the bound, so the pool stops at 32 certificates with the end entity
    // included. wanted grows during the walk and is read by index, which stays valid when the
    // vector reallocates.
    for (size_t w = 0; w < wanted.size() && pool.size() < 32; ++w)
        for (size_t i = 0; i < cas.size() && pool.size() < 32; ++i)
            if (!taken[i] && cas[i].second.second == wanted[w])
            {
                taken[i] = true;
                pool.push_back(cas[i].first);
                wanted.push_back(cas[i].second.first);
            }
    return pool;
}

TEST(X509ValidateTest, PkitsVerdictsFollowTheFileNames)
{
    // 4.1 without DSA, 4.2, 4.3 without name normalisation, 4.6, 4.7 without
    // the cRLSign tests (their failure is the CRL's, and revocation is not
    // checked), the dNSName tests of 4.13.
    const char* const tests[] = {
        "ValidCertificatePathTest1", "InvalidCASignatureTest2", "InvalidEESignatureTest3",
        "InvalidCAnotBeforeDateTest1", "InvalidEEnotBeforeDateTest2", "Validpre2000UTCnotBeforeDateTest3",
        "ValidGeneralizedTimenotBeforeDateTest4", "InvalidCAnotAfterDateTest5", "InvalidEEnotAfterDateTest6",
        "Invalidpre2000UTCEEnotAfterDateTest7", "ValidGeneralizedTimenotAfterDateTest8",
        "InvalidNameChainingTest1", "InvalidNameChainingOrderTest2", "ValidNameUIDsTest6",
        "ValidRFC3280MandatoryAttributeTypesTest7", "ValidRFC3280OptionalAttributeTypesTest8",
        "ValidUTF8StringEncodedNamesTest9",
        "InvalidMissingbasicConstraintsTest1", "InvalidcAFalseTest2", "InvalidcAFalseTest3",
        "ValidbasicConstraintsNotCriticalTest4", "InvalidpathLenConstraintTest5", "InvalidpathLenConstraintTest6",
        "ValidpathLenConstraintTest7", "ValidpathLenConstraintTest8", "InvalidpathLenConstraintTest9",
        "InvalidpathLenConstraintTest10", "InvalidpathLenConstraintTest11", "InvalidpathLenConstraintTest12",
        "ValidpathLenConstraintTest13", "ValidpathLenConstraintTest14", "ValidSelfIssuedpathLenConstraintTest15",
        "InvalidSelfIssuedpathLenConstraintTest16", "ValidSelfIssuedpathLenConstraintTest17",
        "InvalidkeyUsageCriticalkeyCertSignFalseTest1", "InvalidkeyUsageNotCriticalkeyCertSignFalseTest2",
        "ValidkeyUsageNotCriticalTest3",
        "ValidDNSnameConstraintsTest30", "InvalidDNSnameConstraintsTest31", "ValidDNSnameConstraintsTest32",
        "InvalidDNSnameConstraintsTest33", "InvalidDNSnameConstraintsTest38"};
    CArray<CByteArray> anchors;
    anchors.Append(FileDer(VectorPath("PKITS_data/certs/TrustAnchorRootCertificate.crt")), 1);
    // A fixed date keeps the validity tests' verdicts the same whenever the suite is run.
    const CDateTime at(2020, 6, 1, 12, 0, 0, false);
    for (const char* test : tests)
    {
        const CByteArray ee = FileDer(VectorPath(std::string("PKITS_data/certs/") + test + "EE.crt"));
        // A wrong name in the list stops the test here instead of passing as an Invalid case that
        // was refused for lack of input.
        ASSERT_GT(ee.count, 0u) << test;
        X509::SChainResult result;
        const bool valid = X509::ValidateChain(Array(PkitsPool(ee)), anchors, at, 1, "", 0, false, result);
        // rfind with position 0 matches just at the start, so "ValidNameUIDsTest6" expects success
        // and "InvalidcAFalseTest2" expects refusal. The reason is printed but not compared.
        EXPECT_EQ(valid, std::string(test).rfind("Valid", 0) == 0)
            << test << ": " << X509::ChainReasonText(result.reason) << " at " << TextOf(result.subject);
    }
}

TEST(X509ValidateTest, EveryDebianAnchorIsItsOwnPath)
{
    const std::vector<CByteArray> bundle = PemBlocks(FileText("/etc/ssl/certs/ca-certificates.crt"));
    // Catches a missing or cut-off bundle, for which the loop below would otherwise check little
    // or nothing.
    ASSERT_GT(bundle.size(), 50u);
    unsigned within = 0;
    for (const CByteArray& der : bundle)
    {
        X509::CCertificate cert(der);
        EXPECT_TRUE(cert.keyPair.IsValid()) << TextOf(cert.subject.toString());
        // At the middle of its validity.
        CDateTime at;
        // Using the midpoint instead of today lets roots that have since expired still be checked:
        // a validity from second 100 to 300 is tested at 200.
        at.SetEpochSeconds((cert.validFrom.ToEpochSeconds() + cert.validTo.ToEpochSeconds()) / 2, false);
        CArray<CByteArray> received;
        received.Append(der, 1);
        X509::SChainResult result;
        // The same list is both the received chain and the anchors, so the certificate has to be
        // accepted as a path of one.
        EXPECT_TRUE(X509::ValidateChain(received, received, at, 1, "", 0, false, result))
            << TextOf(cert.subject.toString()) << ": " << X509::ChainReasonText(result.reason);
        ++within;
    }
    EXPECT_EQ(within, bundle.size());
}

TEST(X509ValidateTest, BadInputFailsCleanlyAndQuickly)
{
    const std::string folder = ChainFolder();
    const auto good = PemBlocks(FileText(folder + "/good/chain.pem"));
    const auto anchors = Array(PemBlocks(FileText(folder + "/good/ca.pem")));
    // The fixed seed gives the same garbage on every run, so a failure can be repeated.
    std::mt19937 rng(79);
    CByteArray garbage = hashkit::Bytes(hashkit::RandomBytes(rng, 100 * 1024));
    // Drops the last 20 bytes, so the outer SEQUENCE states a greater length than the data has
    // left.
    CByteArray truncated(good[0].data, good[0].count - 20);
    CByteArray hugeHeader = garbage;
    hugeHeader.data[0] = 0x30; // a SEQUENCE that claims more than it holds
    // 0x84 means that the next four bytes hold the length; these keep their random values.
    hugeHeader.data[1] = 0x84;
    // Damage to the first certificate makes the chain malformed, but damaged extras in the pool
    // must be passed over as long as the real issuer is also there.
    const struct
    {
        const char* name;
        std::vector<CByteArray> chain;
        int reason;
    } cases[] = {
        {"thousand copies", std::vector<CByteArray>(1000, good[1]), X509::ChainTooLarge},
        {"garbage", {garbage}, X509::ChainMalformed},
        {"truncated", {truncated}, X509::ChainMalformed},
        {"long header", {hugeHeader}, X509::ChainMalformed},
        {"garbage in the pool", {good[0], garbage, truncated, good[1]}, X509::ChainValid},
        {"nothing", {}, X509::ChainBadArgument},
    };
    for (const auto& c : cases)
    {
        // Started before the arrays are built, so the five-second limit covers the copying too.
        const auto start = std::chrono::steady_clock::now();
        X509::SChainResult result;
        const bool valid = X509::ValidateChain(Array(c.chain), anchors, CurrentDateTimeUtc(), 1, "host.test", 0,
                                               false, result);
        EXPECT_EQ(valid, c.reason == X509::ChainValid) << c.name;
        EXPECT_EQ(result.reason, c.reason) << c.name << ": " << X509::ChainReasonText(result.reason);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.name;
    }
}

TEST(X509ValidateTest, CopiesInALoopEndWithTheMissingIssuer)
{
    // Two authorities that issued each other, sent fifteen times each.
    const std::string folder = ChainFolder();
    const auto loop = PemBlocks(FileText(folder + "/loop/chain.pem"));
    // One leaf and fifteen copies of each authority make 1 + 15 * 2 = 31 certificates.
    std::vector<CByteArray> chain = {loop[0]};
    for (int i = 0; i < 15; ++i)
    {
        chain.push_back(loop[1]);
        chain.push_back(loop[2]);
    }
    X509::SChainResult result;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(X509::ValidateChain(Array(chain), Array(PemBlocks(FileText(folder + "/loop/ca.pem"))),
                                     CurrentDateTimeUtc(), 1, "host.test", 0, false, result));
    // The reason must be the missing issuer and not ChainTooLarge: repeats of the same two
    // authorities must not use up the bounds on the search.
    EXPECT_EQ(result.reason, X509::ChainUnknownIssuer) << X509::ChainReasonText(result.reason);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}
// Self-issued authorities of one name and key, none under the anchor: each
// extends every path. 31 of them reach the bound on signature checks; nine
// stay under it (81 checks) and reach the bound on paths tried.
TEST(X509ValidateTest, SearchesAreBounded)
{
    const std::string folder = ChainFolder();
    for (const char* name : {"many_self_issued", "nine_self_issued"})
    {
        const auto chain = PemBlocks(FileText(folder + "/" + name + "/chain.pem"));
        // The leaf and at least nine authorities; with fewer, the search might end before it
        // reaches a bound.
        ASSERT_GE(chain.size(), 10u) << name;
        X509::SChainResult result;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(X509::ValidateChain(Array(chain), Array(PemBlocks(FileText(folder + "/" + name + "/ca.pem"))),
                                         CurrentDateTimeUtc(), 1, "host.test", 0, false, result));
        // Both bounds report the same reason. Nine authorities that can each follow any other have
        // 9! = 362,880 orders, yet just 9 * 9 = 81 issuer and subject pairs, so a bound on
        // signature checks alone would not stop the second case.
        EXPECT_EQ(result.reason, X509::ChainTooLarge) << name << ": " << X509::ChainReasonText(result.reason);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << name;
    }
}
} // namespace
