// Our server as the scanners see it on 127.0.0.1, with the test kit's root given to them:
// testssl.sh finds nothing rated MEDIUM or above but what follows from the client's suite order
// winning and from the test certificates themselves; with the legacy switch only the legacy
// protocols' own findings, and ROBOT not vulnerable; sslscan finds the versions, suites and
// groups we enable. The whole testssl.sh run takes minutes: CTest runs parts of it, and
// LW_TESTSSL_WHOLE=1 runs the whole (TlsServerScanTest.WholeTestsslRunByHand) and prints
// every finding.

#include "tests/tls/TlsServerKit.h"

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace
{
// Starts our server, runs a scanner against it as a child process and judges what the scanner
// reports. Testssl turns one testssl.sh run into SFinding rows; Serious lists those that count
// against the server, Find picks one by id for an exact check, and All prints the lot for failure
// messages. A scan that never ran also yields no serious finding, so the testssl tests assert that
// there are findings at all. The sslscan test searches the plain output instead.
struct SFinding
{
    std::string id, severity, text;
};

// The findings of a testssl.sh run with the options (its pretty JSON file, read by python).
std::vector<SFinding> Testssl(int port, const std::string& options, std::string* log = nullptr)
{
    char pattern[] = "/tmp/lw_testssl_XXXXXX";
    const std::string dir = mkdtemp(pattern) ? pattern : "/tmp";
    const std::string json = dir + "/scan.json";
    // The time limit keeps a hanging scan from blocking the test run, and --add-ca lets the
    // scanner build the chain to the test root.
    const std::string out =
        CommandOutput("timeout 900 testssl --quiet --color 0 --warnings off --add-ca " + certkit::Path("ca") +
                      " --jsonfile " + json + " " + options + " 127.0.0.1:" + std::to_string(port) + " 2>&1");
    // The console output is not parsed. It goes to the caller to explain a run that gave no
    // findings.
    if (log)
        *log = out;
    // Prints one line per finding with tabs between the fields; newlines inside a finding become
    // spaces so that it stays on its line. If the JSON is missing or broken, python's error text
    // lands here instead.
    const std::string rows = CommandOutput(
        "/usr/bin/python3 -c \"import json,sys\nfor f in json.load(open(sys.argv[1])):\n"
        " print(f['id'] + '\\t' + f['severity'] + '\\t' + f['finding'].replace(chr(10), ' '))\" " +
        json + " 2>&1");
    std::system(("rm -rf " + dir).c_str());
    std::vector<SFinding> findings;
    std::istringstream lines(rows);
    std::string line;
    while (std::getline(lines, line))
    {
        const size_t a = line.find('\t'), b = line.find('\t', a + 1);
        // Lines without two tabs, such as python's error messages, are dropped, so a failed scan
        // ends as an empty vector.
        if (a == std::string::npos || b == std::string::npos)
            continue;
        // For "TLS1", "INFO" and "not offered" the tabs are at 4 and 9, so the severity is the 4
        // characters from 5 and the text starts at 10. Further tabs would stay in the text.
        findings.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
    }
    return findings;
}

// Matches the exact words, so LOW, INFO, OK and WARN do not count.
bool Serious(const std::string& severity)
{
    return severity == "MEDIUM" || severity == "HIGH" || severity == "CRITICAL";
}

// What a finding of MEDIUM or above may be: the client's suite order wins (the server has none
// of its own), and the test kit's certificates (30 days, no CRL or OCSP address, a private CA).
const std::set<std::string> kExpected = {"cipher_order",       "cert_expirationStatus", "cert_notAfter",
                                         "cert_revocation",    "cert_chain_of_trust",   "cert_trust",
                                         "cert_validityPeriod"};

// Returns one line per finding that is neither allowed nor exempt, so comparing with "" makes the
// failure message show the culprits. An id starting with "cert_" is left out whether or not the
// set names it, and so is scanProblem. BEAST at MEDIUM, for example, is listed unless the caller
// allows it.
std::string Serious(const std::vector<SFinding>& findings, const std::set<std::string>& allowed)
{
    std::string list;
    for (const SFinding& f : findings)
        if (Serious(f.severity) && !allowed.count(f.id) && f.id.rfind("cert_", 0) != 0 &&
            f.id != "scanProblem")
            list += f.id + " " + f.severity + ": " + f.text + "\n";
    return list;
}

// Gives the first match or null, so tests assert the result before they use it. The pointer leads
// into the vector and is valid only while that lives unchanged.
const SFinding* Find(const std::vector<SFinding>& findings, const std::string& id)
{
    for (const SFinding& f : findings)
        if (f.id == id)
            return &f;
    return nullptr;
}

std::string All(const std::vector<SFinding>& findings)
{
    std::string all;
    for (const SFinding& f : findings)
        all += f.id + " " + f.severity + ": " + f.text + "\n";
    return all;
}

class TlsServerScanTest : public testing::Test
{
protected:
    void SetUp() override { TrustTestRoot(); }
};
} // namespace

TEST_F(TlsServerScanTest, TestsslFindsNoProtocolOrForwardSecrecyFault)
{
    std::unique_ptr<CSecureSocketCredentials> credentials = ServerCredentials("p256");
    CTestTlsServer server(credentials.get(), CTestTlsServer::Echo);
    ASSERT_TRUE(server.Start());
    std::string log;
    const std::vector<SFinding> findings = Testssl(server.Port(), "-p -f", &log);
    ASSERT_FALSE(findings.empty()) << log;
    EXPECT_EQ(Serious(findings, kExpected), "") << All(findings);
    // The exact checks below dereference Find's result, so a missing id must end the test here.
    for (const char* id : {"SSLv2", "SSLv3", "TLS1", "TLS1_1"})
        ASSERT_NE(Find(findings, id), nullptr) << id << "\n" << All(findings);
    EXPECT_EQ(Find(findings, "SSLv3")->text, "not offered");
    EXPECT_EQ(Find(findings, "TLS1")->text, "not offered");
    EXPECT_EQ(Find(findings, "TLS1_1")->text, "not offered");
    ASSERT_NE(Find(findings, "TLS1_3"), nullptr);
    // Searching backwards from position 0 tests for a prefix: "offered" with more words after it
    // passes, "not offered" fails.
    EXPECT_EQ(Find(findings, "TLS1_3")->text.rfind("offered", 0), 0u) << Find(findings, "TLS1_3")->text;
    ASSERT_NE(Find(findings, "TLS1_2"), nullptr);
    EXPECT_EQ(Find(findings, "TLS1_2")->text, "offered");
}

TEST_F(TlsServerScanTest, TestsslFindsNoneOfTheKnownAttacks)
{
    std::unique_ptr<CSecureSocketCredentials> credentials = ServerCredentials("rsa2048");
    CTestTlsServer server(credentials.get(), CTestTlsServer::Echo);
    ASSERT_TRUE(server.Start());
    std::string log;
    // Each option selects one check; -H yields the heartbleed finding, -R the renegotiation one
    // and -BB ROBOT, all looked up below.
    const std::vector<SFinding> findings = Testssl(server.Port(), "-H -I -R -C -BB -Z -O -W -F -D -4", &log);
    ASSERT_FALSE(findings.empty()) << log;
    EXPECT_EQ(Serious(findings, kExpected), "") << All(findings);
    ASSERT_NE(Find(findings, "ROBOT"), nullptr) << All(findings);
    EXPECT_NE(Find(findings, "ROBOT")->text.find("not vulnerable"), std::string::npos)
        << Find(findings, "ROBOT")->text;
    ASSERT_NE(Find(findings, "heartbleed"), nullptr) << All(findings);
    EXPECT_EQ(Find(findings, "heartbleed")->severity, "OK");
    // Only its presence is asked for, since a bad rating would already have shown up in Serious.
    ASSERT_NE(Find(findings, "secure_client_renego"), nullptr) << All(findings);
}

TEST_F(TlsServerScanTest, WithTheLegacySwitchTestsslFindsOnlyTheLegacyProtocolsOwnFaults)
{
    SLegacySwitch legacy(true);
    // ROBOT concerns RSA key transport, which needs an RSA key, so p256 credentials would leave
    // that check without meaning.
    std::unique_ptr<CSecureSocketCredentials> credentials = ServerCredentials("rsa2048");
    CTestTlsServer server(credentials.get(), CTestTlsServer::Echo);
    ASSERT_TRUE(server.Start());
    std::string log;
    const std::vector<SFinding> findings = Testssl(server.Port(), "-p -BB -Z -O", &log);
    ASSERT_FALSE(findings.empty()) << log;
    // What the old protocols and their suites are rated for, and nothing else.
    std::set<std::string> allowed = kExpected;
    // These are added to a copy, so the other tests keep the strict set. ROBOT is left out on
    // purpose and a serious rating of it still fails the test.
    for (const char* id : {"SSLv3", "TLS1", "TLS1_1", "POODLE_SSL", "SWEET32", "RC4", "BEAST", "LUCKY13"})
        allowed.insert(id);
    EXPECT_EQ(Serious(findings, allowed), "") << All(findings);
    ASSERT_NE(Find(findings, "ROBOT"), nullptr) << All(findings);
    EXPECT_NE(Find(findings, "ROBOT")->text.find("not vulnerable"), std::string::npos)
        << Find(findings, "ROBOT")->text;
    ASSERT_NE(Find(findings, "fallback_SCSV"), nullptr) << All(findings);
    // With several versions enabled a client can be pushed down to a lower one; OK means the
    // server refuses such a marked fallback.
    EXPECT_EQ(Find(findings, "fallback_SCSV")->severity, "OK") << All(findings);
}

TEST_F(TlsServerScanTest, SslscanSeesTheVersionsSuitesAndGroupsWeEnable)
{
    std::unique_ptr<CSecureSocketCredentials> credentials = ServerCredentials("p256");
    CTestTlsServer server(credentials.get(), CTestTlsServer::Echo);
    ASSERT_TRUE(server.Start());
    // Colour codes would split the texts searched for below, so they are switched off.
    const std::string out = CommandOutput("timeout 120 sslscan --no-colour --no-heartbleed 127.0.0.1:" +
                                          std::to_string(server.Port()) + " 2>&1");
    auto has = [&](const std::string& text) { return out.find(text) != std::string::npos; };
    // sslscan pads the version to 10 columns, so the number of spaces matters: five after SSLv3,
    // three after TLSv1.0.
    for (const char* line : {"SSLv3     disabled", "TLSv1.0   disabled", "TLSv1.1   disabled",
                             "TLSv1.2   enabled", "TLSv1.3   enabled"})
        EXPECT_TRUE(has(line)) << line << "\n" << out;
    for (const char* suite : {"TLS_AES_256_GCM_SHA384", "TLS_AES_128_GCM_SHA256",
                              "ECDHE-ECDSA-AES256-GCM-SHA384", "ECDHE-ECDSA-AES128-GCM-SHA256"})
        EXPECT_TRUE(has(suite)) << suite << "\n" << out;
    // The space after "CBC-SHA" keeps names that go on, such as CBC-SHA256, from matching.
    for (const char* weak : {"RC4", "DES-CBC3", "NULL", "EXP-", "CBC-SHA "})
        EXPECT_FALSE(has(weak)) << weak << "\n" << out;
    for (const char* group : {"x25519", "secp256r1", "secp384r1"})
        EXPECT_TRUE(has(group)) << group << "\n" << out;
}

TEST_F(TlsServerScanTest, WholeTestsslRunByHand)
{
    if (!std::getenv("LW_TESTSSL_WHOLE"))
        GTEST_SKIP() << "minutes long: LW_TESTSSL_WHOLE=1 runs it";
    // Only the value "legacy" turns the old protocols on and picks the RSA credentials; any other
    // value, 1 included, runs the default setup.
    const bool legacy = std::string(std::getenv("LW_TESTSSL_WHOLE")) == "legacy";
    SLegacySwitch legacySwitch(legacy);
    std::unique_ptr<CSecureSocketCredentials> credentials = ServerCredentials(legacy ? "rsa2048" : "p256");
    CTestTlsServer server(credentials.get(), CTestTlsServer::Echo);
    ASSERT_TRUE(server.Start());
    std::string log;
    const std::vector<SFinding> findings = Testssl(server.Port(), "", &log);
    std::printf("%s\n", log.c_str());
    // These are printed for a person to read, LOW ones too, and none of them fails the test.
    for (const SFinding& f : findings)
        if (f.severity != "INFO" && f.severity != "OK")
            std::printf("FINDING %s %s: %s\n", f.id.c_str(), f.severity.c_str(), f.text.c_str());
    ASSERT_FALSE(findings.empty()) << log;
}
