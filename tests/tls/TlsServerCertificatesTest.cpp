/*
 * Runs the client's check of server certificates on sockets that never connect and compares the
 * alert with a table and with the verdict of the openssl command line tool on the same anchors.
 * The test kit supplies the chains and folders, Validate returns our alert, and OpensslAlert turns
 * the tool's answer into the same numbers. Further tests look at the trust store itself: which
 * files it reads, how it treats damaged PEM text, what it logs and how it stands up to a folder
 * that changes under running threads. The trust folder is a static setting, so a test sets it
 * before it validates and clears it at the end.
 */
#include "common/base/CLogger.h"
#include "common/tls/CMessage.h"
#include "common/tls/CSecureSocket.h"
#include "common/tls/TrustStore.h"
#include "tests/base/LogCapture.h"
#include "tests/tls/CertKit.h"
#include "tests/tls/TlsTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

typedef CSecureSocketMessages M;

namespace
{
// A client socket as its handshake stands when the server's certificates come: connected to
// host, at the version with the suite the ServerHello chose.
class CClientAt : public CSecureSocket
{
public:
    // Sets by hand what a handshake would have left behind, so that ValidateServerCertificates can
    // run without a peer. Version 5 is TLS 1.3 and 4 is TLS 1.2.
    CClientAt(const std::string& host, int version, int suite) : CSecureSocket(nullptr, true)
    {
        m_host = CString(host.c_str());
        cipherSpec.version = version;
        cipherSpec.cipherSuite = suite;
    }
};

// The suite matters because it decides which key usage the certificate needs: the first two have
// the server sign, the third has it decrypt.
const int kTls13Suite = 0x1301;    // TLS_AES_128_GCM_SHA256
const int kEcdheRsaSuite = 0xC02F; // TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256
const int kRsaSuite = 0x009C;      // TLS_RSA_WITH_AES_128_GCM_SHA256: RSA key transport

// One row of the comparison. A row whose two alerts differ must give the reason in why, and a row
// with an empty why must have equal alerts; the test checks the latter.
struct SCase
{
    const char* certificate;
    const char* host;
    int version;
    int suite;
    // Applies to our validation only; the openssl process does not see the switch.
    bool legacy;
    int alert;        // ours; 0 trusted
    int opensslAlert; // what openssl verify's verdict maps to
    const char* why;  // when the two differ
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of SCase.
// Without it a failing row would be shown as raw bytes.
void PrintTo(const SCase& c, std::ostream* os)
{
    *os << c.certificate << " " << c.host << " v" << c.version << " " << std::hex << c.suite;
}

// The alerts are 42 bad_certificate, 45 certificate_expired and 48 unknown_ca. Rows with the same
// certificate pin down one rule by changing one thing: the wildcard is accepted for
// timing.track.test but not for track.test or a.timing.track.test, so it stands for exactly one
// label. The p521 row spells the host LocalHost to show that case does not count.
const SCase cases[] = {
    {"rsa2048", "localhost", 5, kTls13Suite, false, 0, 0, ""},
    {"rsa3072", "localhost", 4, kEcdheRsaSuite, false, 0, 0, ""},
    {"rsa4096", "localhost", 5, kTls13Suite, false, 0, 0, ""},
    {"rsa2048", "localhost", 4, kRsaSuite, false, 0, 0, ""},
    {"p256", "localhost", 5, kTls13Suite, false, 0, 0, ""},
    {"p384", "localhost", 5, kTls13Suite, false, 0, 0, ""},
    {"p521", "LocalHost", 5, kTls13Suite, false, 0, 0, ""},
    {"p256", "127.0.0.1", 5, kTls13Suite, false, 0, 0, ""},
    {"direct", "localhost", 5, kTls13Suite, false, 0, 0, ""},
    {"expired", "localhost", 5, kTls13Suite, false, 45, 45, ""},
    {"notyet", "localhost", 5, kTls13Suite, false, 45, 45, ""},
    {"wronghost", "localhost", 5, kTls13Suite, false, 42, 42, ""},
    {"wronghost", "other.test", 5, kTls13Suite, false, 0, 0, ""},
    {"wildcard", "timing.track.test", 5, kTls13Suite, false, 0, 0, ""},
    {"wildcard", "track.test", 5, kTls13Suite, false, 42, 42, ""},
    {"wildcard", "a.timing.track.test", 5, kTls13Suite, false, 42, 42, ""},
    {"wildcard", "localhost", 5, kTls13Suite, false, 42, 42, ""},
    {"dnsonly", "localhost", 5, kTls13Suite, false, 0, 0, ""},
    {"dnsonly", "127.0.0.1", 5, kTls13Suite, false, 42, 42, ""},
    {"iponly", "127.0.0.1", 5, kTls13Suite, false, 0, 0, ""},
    {"iponly", "localhost", 5, kTls13Suite, false, 42, 42, ""},
    {"iponly", "127.0.0.2", 5, kTls13Suite, false, 42, 42, ""},
    {"unknownca", "localhost", 5, kTls13Suite, false, 48, 48, ""},
    {"track", "localhost", 5, kTls13Suite, false, 48, 48, ""},
    {"nocamid", "localhost", 5, kTls13Suite, false, 42, 42, ""},
    {"sha1", "localhost", 4, kEcdheRsaSuite, true, 0, 0, ""},
    {"sha1", "localhost", 5, kTls13Suite, false, 42, 0,
     "SHA-1 signatures only with the legacy switch; openssl still takes them in certificates"},
    {"signonly", "localhost", 4, kEcdheRsaSuite, false, 0, 0, ""},
    {"signonly", "localhost", 4, kRsaSuite, false, 42, 0,
     "RSA key transport decrypts with the key, so it needs keyEncipherment; openssl takes either bit"},
    {"encipheronly", "localhost", 4, kRsaSuite, false, 0, 0, ""},
    {"encipheronly", "localhost", 5, kTls13Suite, false, 42, 0,
     "a signing suite needs digitalSignature; openssl takes either bit"},
};

// openssl verify's error number mapped to the alert a refusal sends.
int AlertOfOpensslError(int error)
{
    switch (error)
    {
    case 0:
        return 0;
    case 9:  // not yet valid
    case 10: // expired
        return M::CMessage::AlertCertificateExpired;
    // These five all say that the path ends at no anchor, which is one alert on the wire however
    // openssl tells them apart.
    case 2:  // unable to get issuer certificate
    case 18: // depth zero self-signed
    case 19: // self-signed certificate in chain
    case 20: // unable to get local issuer
    case 21: // unable to verify the first certificate
        return M::CMessage::AlertUnknownCa;
    // Takes in host name and address mismatches and unfit issuers, for which there is no alert of
    // their own here.
    default:
        return M::CMessage::AlertBadCertificate;
    }
}

// The bundle and the PEM files of the folder in one file, as openssl's -CAfile.
std::string AnchorFile(const std::string& folder)
{
    // The result lies beside the folder, not in it: /x/trust gives /x/trust.anchors.pem. Inside,
    // the next call's *.pem pattern would pick up the old result as well. The file is written anew
    // at each call, so it follows the folder's present content.
    const std::string path = folder + ".anchors.pem";
    std::system(
        ("cat " + std::string(CTrustStore::kSystemBundle) + " " + folder + "/*.pem > " + path).c_str());
    return path;
}

// The alert openssl's verdict on the certificate for the host means, with the same anchors.
int OpensslAlert(const std::string& certificate, const std::string& host, const std::string& anchors)
{
    const bool address = host.find_first_not_of("0123456789.") == std::string::npos;
    // The two -no options keep openssl's default anchors out. With them in, it could trust a chain
    // for a reason our side does not have, and the two verdicts could not be compared.
    std::string command = "openssl verify -no-CApath -no-CAstore -CAfile " + anchors +
                          " -purpose sslserver " + (address ? "-verify_ip " : "-verify_hostname ") + host;
    std::ifstream issuers(certkit::Path(certificate, ".issuers.pem"));
    // peek gives end of file for an empty file and for one that could not be opened. The option is
    // then left out, since openssl fails on an -untrusted file that holds no certificate.
    if (issuers.peek() != std::ifstream::traits_type::eof())
        command += " -untrusted " + certkit::Path(certificate, ".issuers.pem");
    // The error text comes on stderr, so it is joined to the output that is searched below.
    const std::string out = CommandOutput(command + " " + certkit::Path(certificate) + " 2>&1");
    if (out.find(": OK") != std::string::npos)
        return 0;
    int error = -1;
    // Takes the first error reported. From "error 10 at 0 depth lookup" sscanf reads 10, which
    // becomes alert 45. Output with neither OK nor a number, as when the tool could not run, gives
    // -1, which no row expects.
    const size_t at = out.find("error ");
    if (at == std::string::npos || std::sscanf(out.c_str() + at, "error %d", &error) != 1)
        return -1;
    return AlertOfOpensslError(error);
}

// Our alert for a kit chain, 0 when it is trusted. The defaults are TLS 1.3 with a signing suite,
// so a caller names only what it varies.
int Validate(const std::string& certificate, const std::string& host, int version = 5,
             int suite = kTls13Suite)
{
    CClientAt socket(host, version, suite);
    // Starts at a value that is neither trusted nor an alert, so a validation that forgets to set
    // it shows up in the caller's comparison.
    int alert = -1;
    const bool trusted = socket.ValidateServerCertificates(certkit::Chain(certificate), alert);
    // The return value and the alert must tell the same story; callers can then look at the alert
    // alone.
    EXPECT_EQ(trusted, alert == 0);
    return alert;
}

class TlsServerCertificatesTest : public testing::TestWithParam<SCase>
{
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, so no row runs on missing files. TearDown
        // still runs.
        ASSERT_FALSE(certkit::Folder().empty()) << "openssl could not make the test certificates";
        CSecureSocket::SetTrustFolder(CString(certkit::TrustFolder().c_str()));
    }
    // The setting outlives the fixture object. Left in place, it would let the kit's authority
    // count in tests that expect only the system bundle.
    void TearDown() override { CSecureSocket::SetTrustFolder(CString()); }
};
} // namespace

TEST_P(TlsServerCertificatesTest, AlertMatchesOpensslVerify)
{
    const SCase& c = GetParam();
    // The switch is static as well, so it is saved, set for this one validation and put back.
    const bool was = M::IsLegacy();
    M::SetLegacy(c.legacy);
    const int alert = Validate(c.certificate, c.host, c.version, c.suite);
    M::SetLegacy(was);
    EXPECT_EQ(alert, c.alert);
    EXPECT_EQ(OpensslAlert(c.certificate, c.host, AnchorFile(certkit::TrustFolder())), c.opensslAlert)
        << c.why;
    // Guards the table itself: a new row with differing alerts and no reason fails here even when
    // both verdicts are as written.
    if (!*c.why)
    {
        EXPECT_EQ(c.alert, c.opensslAlert);
    }
}

INSTANTIATE_TEST_SUITE_P(Chains, TlsServerCertificatesTest, testing::ValuesIn(cases));

TEST(TlsTrustStoreTest, ReadsEveryCertificateOfTheSystemBundle)
{
    CSecureSocket::SetTrustFolder(CString());
    // Kept until the end on purpose. The last check compares addresses, and while this pointer
    // holds the snapshot no new one can take the same address and pass for it.
    const std::shared_ptr<const CArray<CByteArray>> anchors = CTrustStore::GetAnchors();
    const std::string bundle = CTrustStore::kSystemBundle;
    // Counts the blocks without our parser. stoi throws if the command gives no number, which
    // fails the test.
    const int blocks = std::stoi(CommandOutput("grep -c 'BEGIN CERTIFICATE' " + bundle));
    // Rules out an empty or tiny bundle, where equal counts would prove little and data[0] below
    // might not exist.
    ASSERT_GT(blocks, 50);
    ASSERT_EQ(int(anchors->count), blocks);
    // The first and the last as openssl decodes them.
    const CByteArray first = Hex(CommandOutput("openssl x509 -in " + bundle + " -outform DER | xxd -p"));
    EXPECT_EQ(ToHex(anchors->data[0]), ToHex(first));
    // awk empties b at each BEGIN line, so at the end it holds just the last block; openssl x509
    // reads only the first certificate it meets and could not get there by itself.
    const CByteArray last =
        Hex(CommandOutput("awk '/BEGIN CERT/{b=\"\"} {b=b $0 \"\\n\"} END{printf \"%s\", b}' " + bundle +
                          " | openssl x509 -outform DER | xxd -p"));
    EXPECT_EQ(ToHex(anchors->data[anchors->count - 1]), ToHex(last));
    // Read once: the same snapshot while nothing changes.
    EXPECT_EQ(CTrustStore::GetAnchors().get(), anchors.get());
}

TEST(TlsTrustStoreTest, ASelfSignedTrackCertificateInTheFolderIsTrusted)
{
    ASSERT_FALSE(certkit::Folder().empty());
    CSecureSocket::SetTrustFolder(CString(certkit::TrackFolder().c_str()));
    // The table expects 48 for this same certificate under the other folder, so being in the
    // folder is what makes it trusted.
    EXPECT_EQ(Validate("track", "localhost"), 0);
    EXPECT_EQ(Validate("track", "127.0.0.1"), 0);
    EXPECT_EQ(OpensslAlert("track", "localhost", AnchorFile(certkit::TrackFolder())), 0);
    // The kit's authority is not in that folder.
    EXPECT_EQ(Validate("p256", "localhost"), M::CMessage::AlertUnknownCa);
    // Asks openssl with the same reduced anchors, to show that the refusal follows from the folder
    // and not from our way of building paths.
    EXPECT_EQ(OpensslAlert("p256", "localhost", AnchorFile(certkit::TrackFolder())),
              M::CMessage::AlertUnknownCa);
    // Nor anything once the folder is gone from the settings.
    CSecureSocket::SetTrustFolder(CString());
    EXPECT_EQ(Validate("track", "localhost"), M::CMessage::AlertUnknownCa);
}

TEST(TlsTrustStoreTest, BadFilesInTheFolderAreLoggedAndTheRestStillCounts)
{
    ASSERT_FALSE(certkit::Folder().empty());
    // Must exist before the folder is read, or the messages about the bad files would be missed.
    CLogCapture log;
    const std::string folder = certkit::Folder() + "/mixed";
    const std::string ca = CommandOutput("cat " + certkit::Path("ca"));
    std::string broken = ca;
    // The first line break sits at 27 after a plain BEGIN line, so characters 37 to 44 are
    // overwritten, well inside the first Base64 line. An exclamation mark is no Base64 character,
    // and the length stays the same.
    broken.replace(broken.find('\n') + 10, 8, "!!!!!!!!");
    std::system(("mkdir -p " + folder).c_str());
    // Two faults in one file: a block with bad characters and one that has no END line. The
    // temporary stream closes at the end of the statement, so the text is on disk before the store
    // reads it.
    std::ofstream(folder + "/a-broken.pem") << broken << "-----BEGIN CERTIFICATE-----\nMIIB\n";
    std::ofstream(folder + "/b-notes.txt") << "no certificates here\n";
    // Text ahead of the block and the .crt ending must not keep this certificate out.
    std::ofstream(folder + "/c-good.crt") << "some text before\n" << ca;
    // The track certificate is self-signed and would be trusted if subfolders were read, which
    // would also raise the count below by one.
    std::system(
        ("mkdir -p " + folder + "/sub && cp " + certkit::Path("track") + " " + folder + "/sub/").c_str());

    CSecureSocket::SetTrustFolder(CString(folder.c_str()));
    // The baseline comes from parsing the bundle directly, so it does not depend on the folder set
    // above. The count of bad blocks is not needed here.
    const unsigned system = []
    {
        unsigned bad = 0;
        return CTrustStore::ReadPem(LoadFile(CString(CTrustStore::kSystemBundle)), bad).count;
    }();
    // The one extra anchor is that of c-good.crt.
    EXPECT_EQ(CTrustStore::GetAnchors()->count, system + 1);
    EXPECT_TRUE(CLogCapture::ContainsAll({"a-broken.pem", "no certificate"}));
    EXPECT_EQ(Validate("p256", "localhost"), 0);
    EXPECT_EQ(Validate("track", "localhost"), M::CMessage::AlertUnknownCa) << "folders below are not read";

    // A folder that does not exist costs only its own anchors; those of the system bundle remain.
    CSecureSocket::SetTrustFolder(CString((folder + "/missing").c_str()));
    EXPECT_EQ(CTrustStore::GetAnchors()->count, system);
    EXPECT_TRUE(CLogCapture::ContainsAll({"no files in", "missing"}));
    CSecureSocket::SetTrustFolder(CString());
}

// Whitespace inside a PEM block is no part of the Base64 text (RFC 7468 section 2): a
// file whose lines end in blanks, TABs or CR LF gives the certificates openssl reads from it.
TEST(TlsTrustStoreTest, ReadPemIgnoresWhitespaceInsideTheBlock)
{
    ASSERT_FALSE(certkit::Folder().empty());
    struct SLayout
    {
        const char* name;
        const char* lineEnd;   // put at the end of every line of the file
        const char* lineStart; // before every Base64 line
    };
    // The tab indented layout, for example, turns a Base64 line "MIIB" into TAB, "MIIB", CR, LF.
    const SLayout layouts[] = {
        {"blank", " \n", ""},
        {"tab", "\t\n", ""},
        {"crlf", "\r\n", ""},
        {"blank crlf", " \r\n", ""},
        {"tabs and blanks", " \t \n", ""},
        {"indented", "\n", "  "},
        {"tab indented", "\r\n", "\t"},
    };
    for (const char* name : {"rsa2048", "p256", "p384", "p521"})
    {
        const std::string chain = certkit::Path(name, ".chain.pem");
        const std::string pem = CommandOutput("cat " + chain);
        for (const SLayout& layout : layouts)
        {
            SCOPED_TRACE(std::string(name) + ", " + layout.name);
            std::string text;
            size_t at = 0;
            // Cuts the file at each line feed and puts it together again in the layout. For
            // "A\nB\n" it takes A at 0 and B at 2 and stops at 4, the size; a last line without a
            // line feed is taken too and gets the layout's ending.
            while (at < pem.size())
            {
                const size_t end = pem.find('\n', at);
                const std::string line =
                    pem.substr(at, end == std::string::npos ? std::string::npos : end - at);
                // The encapsulation boundaries start their lines.
                text += (line.rfind("-----", 0) == 0 ? "" : layout.lineStart) + line + layout.lineEnd;
                at = end == std::string::npos ? pem.size() : end + 1;
            }
            // Written over for each layout. The openssl command splits it into spaced.pem.1,
            // spaced.pem.2 and so on and reads them back in the shell's text order, which is the
            // chain's order for up to nine certificates.
            const std::string file = certkit::Folder() + "/spaced.pem";
            std::ofstream(file, std::ios::binary) << text;
            // openssl as the reference: every certificate of the changed file, in DER.
            const std::string reference =
                CommandOutput("openssl crl2pkcs7 -nocrl -certfile " + file +
                              " | openssl pkcs7 -print_certs | awk '/BEGIN/{n++} n{print > (\"" + file +
                              ".\" n)}' && for f in " + file +
                              ".[0-9]*; do openssl x509 -in $f -outform DER | xxd -p | "
                              "tr -d '\\n'; echo; done; rm -f " +
                              file + ".[0-9]*");
            // Taken from the untouched chain, so the result is held against two references: the
            // original certificates and openssl's reading of the changed file.
            const CArray<CByteArray> expected = certkit::Certificates(chain);
            ASSERT_GE(expected.count, 2u);
            // A value ReadPem has to overwrite: if it left the count alone, the check for 0 would
            // fail.
            unsigned bad = 99;
            const CArray<CByteArray> read = CTrustStore::ReadPem(LoadFile(CString(file.c_str())), bad);
            EXPECT_EQ(bad, 0u);
            EXPECT_EQ(read.count, expected.count);
            // The mismatch is already recorded; going on would index past the shorter array. The
            // other layouts still run.
            if (read.count != expected.count)
                continue;
            std::string ours;
            for (unsigned i = 0; i < read.count; ++i)
            {
                EXPECT_EQ(ToHex(read.data[i]), ToHex(expected.data[i])) << i;
                // One line of hex for each certificate, the form the shell loop prints, with
                // lower-case digits as xxd writes them.
                ours += ToHex(read.data[i]) + "\n";
            }
            EXPECT_EQ(ours, reference);
        }
    }
}

TEST(TlsTrustStoreTest, RefusalLogsReasonAndSubject)
{
    ASSERT_FALSE(certkit::Folder().empty());
    CSecureSocket::SetTrustFolder(CString(certkit::TrustFolder().c_str()));
    CLogCapture log;
    EXPECT_EQ(Validate("expired", "localhost"), M::CMessage::AlertCertificateExpired);
    EXPECT_TRUE(CLogCapture::ContainsAll(
        {"ERROR", "not trusted", "certificate expired", "localhost", "Lapwright Tests"}));
    EXPECT_EQ(Validate("nocamid", "localhost"), M::CMessage::AlertBadCertificate);
    // "not trusted" comes with each of these refusals, so the subject is what ties a log check to
    // its own chain.
    EXPECT_TRUE(CLogCapture::ContainsAll({"not trusted", "issuer is not a CA", "Not A CA"}));
    EXPECT_EQ(Validate("unknownca", "localhost"), M::CMessage::AlertUnknownCa);
    EXPECT_TRUE(CLogCapture::ContainsAll({"not trusted", "unknown issuer", "Unknown Test CA"}));
    // A socket without a host name has nothing to check the certificate against.
    EXPECT_EQ(Validate("p256", ""), M::CMessage::AlertBadCertificate);
    // The same chain passes for localhost under these anchors, so the refusal comes from the
    // missing host alone.
    EXPECT_TRUE(CLogCapture::ContainsAll({"ERROR", "no host name"}));
    CSecureSocket::SetTrustFolder(CString());
}

TEST(TlsTrustStoreTest, ServersThatSendTheRootOrExtraCertificatesAreJudgedByThePath)
{
    ASSERT_FALSE(certkit::Folder().empty());
    CSecureSocket::SetTrustFolder(CString(certkit::TrustFolder().c_str()));
    CClientAt socket("localhost", 5, kTls13Suite);
    CArray<CByteArray> withRoot = certkit::Chain("p384");
    // A root sent along is redundant, since the anchor is already in the folder, but it must not
    // count against the server.
    withRoot.Append(certkit::Certificates(certkit::Path("ca")).data[0], 1);
    int alert = -1;
    EXPECT_TRUE(socket.ValidateServerCertificates(withRoot, alert));
    // Certificates that lead nowhere do not spoil a path that is there.
    CArray<CByteArray> withOthers = certkit::Chain("p384");
    // Both strangers follow a complete chain, so a check that insisted on each certificate signing
    // the one before it would fail here.
    withOthers.Append(certkit::Certificates(certkit::Path("other")).data[0], 1);
    withOthers.Append(certkit::Certificates(certkit::Path("notca")).data[0], 1);
    EXPECT_TRUE(socket.ValidateServerCertificates(withOthers, alert));
    // The end entity alone, without its intermediate, reaches no anchor.
    CArray<CByteArray> alone;
    // The first element is the server's own certificate; the issuers follow it.
    alone.Append(certkit::Chain("p384").data[0], 1);
    EXPECT_FALSE(socket.ValidateServerCertificates(alone, alert));
    EXPECT_EQ(alert, M::CMessage::AlertUnknownCa);
    CSecureSocket::SetTrustFolder(CString());
}

TEST(TlsTrustStoreTest, NoChainIsRefused)
{
    CClientAt socket("localhost", 5, kTls13Suite);
    // Starts at the value for trusted, so both refusals depend on the method writing its alert.
    int alert = 0;
    EXPECT_FALSE(socket.ValidateServerCertificates(CArray<CByteArray>(), alert));
    EXPECT_EQ(alert, M::CMessage::AlertBadCertificate);
    CArray<CByteArray> garbage;
    garbage.Append(Bytes(300, 7), 1);
    EXPECT_FALSE(socket.ValidateServerCertificates(garbage, alert));
    // Bytes that do not decode are a bad certificate, not an unknown authority.
    EXPECT_EQ(alert, M::CMessage::AlertBadCertificate);
}

TEST(TlsTrustStoreTest, ConcurrentValidationWhileTheFolderChanges)
{
    ASSERT_FALSE(certkit::Folder().empty());
    // Loaded before any thread starts; the threads only read these two arrays.
    const CArray<CByteArray> chain = certkit::Chain("p256");
    const CArray<CByteArray> track = certkit::Chain("track");
    std::atomic<bool> stop(false);
    std::atomic<int> wrong(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                // Each thread has its own socket, so what they share is the static trust setting
                // and the anchors behind it.
                CClientAt socket("localhost", 5, kTls13Suite);
                for (int k = 0; k < 15; ++k)
                {
                    int alert = -1;
                    // Thread 0 begins with track and thread 1 with chain, and each then
                    // alternates, so both are judged at the same time under whichever folder is
                    // set. The return value is not needed: an alert left at -1 is counted as
                    // wrong.
                    socket.ValidateServerCertificates((t + k) % 2 ? chain : track, alert);
                    // Either folder may be in force; a third outcome is a fault.
                    if (alert != 0 && alert != M::CMessage::AlertUnknownCa)
                        ++wrong;
                }
            });
    std::thread changer(
        [&]
        {
            // Even rounds set the trust folder and odd ones the track folder.
            for (int k = 0; !stop; ++k)
            {
                CSecureSocket::SetTrustFolder(
                    CString((k % 2 ? certkit::TrackFolder() : certkit::TrustFolder()).c_str()));
                // Loads the new anchors in this thread too, so reads can coincide with those the
                // validating threads start.
                CTrustStore::GetAnchors();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // Set only after the validating threads have ended, so the folder keeps changing for as long
    // as they run, and before the join below, which would otherwise wait for ever.
    stop = true;
    changer.join();
    EXPECT_EQ(wrong.load(), 0);
    // The changer may have stopped at either folder. Setting one afresh gives the last check a
    // single right answer.
    CSecureSocket::SetTrustFolder(CString(certkit::TrustFolder().c_str()));
    int alert = -1;
    CClientAt socket("localhost", 5, kTls13Suite);
    EXPECT_TRUE(socket.ValidateServerCertificates(chain, alert));
    CSecureSocket::SetTrustFolder(CString());
}
