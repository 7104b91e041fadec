// The competitor registry client against a registry fake over HTTPS (data/registry_fake.py on
// Debian's python3 with a certificate of the TLS tests' kit), which records every request and
// reads each query back with urllib.parse.parse_qs; jq reads the records.

#include "common/base/CSocketClient.h"
#include "common/race/CDriver.h"
#include "common/tls/CSecureSocket.h"
#include "common/tls/TlsSockets.h"
#include "tests/base/LogCapture.h"
#include "tests/base/SocketPeers.h"
#include "tests/tls/CertKit.h"
#include "tests/web/PeerProcess.h"
#include "tests/web/Peers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
const std::string kData = LW_TEST_DATA_DIR;
const char* const kAccount = "track 7&co";
const char* const kPassword = "pw &?=/\xc3\xa4";

std::string Utf8(const CString& text)
{
    const CByteArray bytes = text.toByteArray(0);
    return std::string(reinterpret_cast<const char*>(bytes.data), bytes.count);
}

// The log so far, a line each, for a failure's message.
std::string Logged()
{
    std::string all;
    for (const std::string& line : CLogCapture::Texts())
        all += line + "\n";
    return all;
}

class CDriverRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!peers::HasProgram("/usr/bin/python3") || !peers::HasProgram("/usr/bin/jq"))
            GTEST_SKIP() << "python3 and jq are needed (scripts/packages lists them)";
        ASSERT_FALSE(certkit::Folder().empty()) << "openssl could not make the test certificates";
        RegisterTlsSockets();
        CSecureSocket::SetTrustFolder(CString(certkit::TrustFolder().c_str()));
    }

    void TearDown() override
    {
        CDriver::SetRegistrySettings(CString(), CString(), CString());
        CSecureSocket::SetTrustFolder(CString());
        CSocketClient::SetHexDumps(false);
        fake.reset();
    }

    // The fake with the kit's certificate, and the settings naming it by host.
    void Serve(const std::string& certificate, const std::string& host = "localhost")
    {
        fake.reset(new peers::CPeerProcess({"/usr/bin/python3", kData + "/registry_fake.py",
                                            certkit::Path(certificate, ".chain.pem"),
                                            certkit::Path(certificate, ".key")}));
        ASSERT_GT(fake->port, 0);
        CDriver::SetRegistrySettings(CString(("https://" + host + ":" + std::to_string(fake->port)).c_str()),
                                     CString(kAccount), CString(kPassword));
    }

    // The next request the fake recorded, as its JSON line, past the ends of connections;
    // empty when nothing came within the wait.
    std::string NextRequest(int ms = 10000)
    {
        for (;;)
        {
            const std::string line = fake->ReadLine(ms);
            if (line.empty() || line.find("\"end\"") == std::string::npos)
                return line;
        }
    }

    // Waits for the end of the connection the client used; its line names its requests.
    std::string NextEnd(int ms = 10000)
    {
        for (;;)
        {
            const std::string line = fake->ReadLine(ms);
            if (line.empty() || line.find("\"end\"") != std::string::npos)
                return line;
        }
    }

    std::unique_ptr<peers::CPeerProcess> fake;
    CLogCapture log;
};

CDriver ByEmail(const char* email, const char* regid = "")
{
    CDriver driver;
    driver.email = CString(email);
    driver.regid = CString(regid);
    return driver;
}
} // namespace

TEST_F(CDriverRegistryTest, LooksUpByEmailAndIdentifierWithEveryValueEncoded)
{
    Serve("p256");
    CDriver driver = ByEmail("kim&co+1@example.org", "R-7");
    driver.uid = CString("U-1");
    driver.comp_license = CString("L-1");
    driver.team = CString("Old team");
    driver.firstname = CString("Old");
    ASSERT_TRUE(driver.LoadFromServer()) << Logged();
    const std::string request = NextRequest();
    ASSERT_FALSE(request.empty()) << "no request";
    EXPECT_EQ(peers::Jq(request, "[.method, .path]"), "[\"GET\",\"/query.php\"]");
    EXPECT_EQ(peers::Jq(request, ".values"),
              "{\"mode\":[\"user\"],\"username\":[\"track 7&co\"],\"password\":[\"pw &?=/\xc3\xa4\"],"
              "\"email\":[\"kim&co+1@example.org\"],\"user_id\":[\"R-7\"]}")
        << request;
    EXPECT_EQ(peers::Jq(request, ".values | keys_unsorted"),
              "[\"mode\",\"username\",\"password\",\"email\",\"user_id\"]");
    // Nothing of a value goes raw: every "&" of the query separates two of the five.
    EXPECT_EQ(peers::Jq(request, ".query | split(\"&\") | length"), "5") << request;
    EXPECT_EQ(Utf8(driver.regid), "R-7");
    EXPECT_EQ(Utf8(driver.email), "kim&co+1@example.org");
    EXPECT_EQ(Utf8(driver.firstname), "Ann");
    EXPECT_EQ(Utf8(driver.surname), "Driver");
    EXPECT_EQ(Utf8(driver.nationality), "FI");
    EXPECT_EQ(Utf8(driver.classname), "Senior");
    EXPECT_EQ(Utf8(driver.number), "12");
    EXPECT_EQ(Utf8(driver.transponder_1), "T-55");
    // Cleared before the lookup but for the identity.
    EXPECT_EQ(Utf8(driver.uid), "U-1");
    EXPECT_EQ(Utf8(driver.comp_license), "L-1");
    EXPECT_EQ(Utf8(driver.team), "");
}

TEST_F(CDriverRegistryTest, LooksUpByTransponderWhenNeitherEmailNorIdentifierIsSet)
{
    Serve("p256");
    CDriver driver;
    driver.transponder_1 = CString("40 41/7");
    ASSERT_TRUE(driver.LoadFromServer()) << Logged();
    const std::string request = NextRequest();
    EXPECT_EQ(peers::Jq(request, ".values"),
              "{\"mode\":[\"user\"],\"username\":[\"track 7&co\"],\"password\":[\"pw &?=/\xc3\xa4\"],"
              "\"transponder\":[\"40 41/7\"]}")
        << request;
    EXPECT_EQ(peers::Jq(request, ".query | endswith(\"&transponder=40%2041%2F7\")"), "true") << request;
    EXPECT_EQ(Utf8(driver.transponder_1), "40 41/7");
}

TEST_F(CDriverRegistryTest, AnEmptyQueryIsNotSent)
{
    Serve("p256");
    CDriver driver;
    driver.firstname = CString("Kept");
    EXPECT_FALSE(driver.LoadFromServer());
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Query is empty"));
    EXPECT_EQ(Utf8(driver.firstname), "Kept");
    // The lookup after it is the first request the fake sees.
    CDriver next = ByEmail("next@example.org");
    ASSERT_TRUE(next.LoadFromServer());
    EXPECT_EQ(peers::Jq(NextRequest(), ".values.email"), "[\"next@example.org\"]");
}

TEST_F(CDriverRegistryTest, AnAnswerWithoutIdentifierFillsTheRestAndFindsNobody)
{
    Serve("p256");
    CDriver driver = ByEmail("unknown@example.org");
    driver.firstname = CString("Old");
    EXPECT_FALSE(driver.LoadFromServer());
    EXPECT_EQ(Utf8(driver.regid), "");
    EXPECT_EQ(Utf8(driver.firstname), "") << "a null first name is none";
    EXPECT_EQ(Utf8(driver.surname), "Driver");
    EXPECT_TRUE(CLogCapture::Contains("The registry knows no such competitor"));
}

TEST_F(CDriverRegistryTest, AnUpdateAnsweredOkIsConfirmed)
{
    Serve("p256");
    CDriver driver = ByEmail("kim&co@example.org", "R-7");
    driver.firstname = CString("Kim \"K\"");
    driver.surname = CString("M\xc3\xa4kinen");
    driver.nationality = CString("FI");
    driver.classname = CString("Senior");
    driver.number = CString("12");
    driver.transponder_1 = CString("T-55");
    CString message("untouched");
    ASSERT_TRUE(driver.SaveToServer(message)) << Logged();
    const std::string request = NextRequest();
    EXPECT_EQ(
        peers::Jq(request, "[.method, .type, .values.mode, .values.email, .values.password]"),
        "[\"POST\",\"application/json\",[\"userupdate\"],[\"kim&co@example.org\"],[\"pw &?=/\xc3\xa4\"]]")
        << request;
    EXPECT_EQ(peers::Jq(request, ".values | keys_unsorted"),
              "[\"mode\",\"username\",\"password\",\"email\"]");
    EXPECT_EQ(
        peers::Jq(request, ".body | fromjson"),
        "{\"user_id\":\"R-7\",\"email\":\"kim&co@example.org\",\"first\":\"Kim \\\"K\\\"\",\"last\":"
        "\"M\xc3\xa4kinen\",\"nationality\":\"FI\",\"class\":\"Senior\",\"number\":\"12\",\"transponder\":"
        "\"T-55\"}")
        << request;
    EXPECT_EQ(Utf8(message), "untouched");
}

TEST_F(CDriverRegistryTest, ARefusedUpdateHandsBackTheAnswer)
{
    Serve("p256");
    CDriver driver = ByEmail("refuse@example.org");
    CString message;
    EXPECT_FALSE(driver.SaveToServer(message));
    EXPECT_EQ(Utf8(message), "Email not registered");
    EXPECT_TRUE(CLogCapture::Contains("Email not registered"));
    CDriver nobody;
    EXPECT_FALSE(nobody.SaveToServer(message));
    EXPECT_TRUE(CLogCapture::Contains("ERROR: eMail address missing"));
    ASSERT_FALSE(NextRequest().empty());
    EXPECT_EQ(NextEnd(), "{\"end\": 1}") << "the update without an e-mail sent nothing";
}

// A server whose certificate the TLS layer trusts for the host but whose names the registry
// client refuses, and one the TLS layer refuses: nothing reaches either.
TEST_F(CDriverRegistryTest, OnlyACertificateNamingTheHostGetsTheRequest)
{
    struct SCase
    {
        const char* certificate;
        const char* host;
        bool accepted;
        const char* logged;
    };
    const SCase cases[] = {
        {"p256", "localhost", true, ""},
        {"othercn", "localhost", false, "ERROR: Invalid peer"},
        {"p256", "127.0.0.1", false, "ERROR: Invalid peer"},
        {"nocn", "localhost", true, ""},
        {"nocnwrong", "127.0.0.1", false, "ERROR: Invalid peer"},
        {"unknownca", "localhost", false, "not trusted"},
        {"expired", "localhost", false, "not trusted"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.certificate) + " at " + c.host);
        CLogCapture::ClearTexts();
        Serve(c.certificate, c.host);
        CDriver lookup = ByEmail("kim@example.org");
        EXPECT_EQ(lookup.LoadFromServer(), c.accepted) << Logged();
        CDriver update = ByEmail("kim@example.org");
        CString message;
        EXPECT_EQ(update.SaveToServer(message), c.accepted) << Logged();
        if (c.accepted)
        {
            EXPECT_FALSE(NextRequest().empty());
            EXPECT_FALSE(NextRequest().empty());
            continue;
        }
        EXPECT_TRUE(CLogCapture::Contains(c.logged)) << Logged();
        EXPECT_TRUE(CLogCapture::Contains("ERROR: OpenConnection failed"));
        EXPECT_TRUE(CLogCapture::Contains("ERROR: Server response is empty"));
        // Both connections end without a request.
        EXPECT_EQ(NextEnd(), "{\"end\": 0}");
        EXPECT_EQ(NextEnd(), "{\"end\": 0}");
    }
}

TEST_F(CDriverRegistryTest, APlainAddressGetsNoConnection)
{
    const int listener = peers::ListenLoopback(0);
    ASSERT_GE(listener, 0);
    CDriver::SetRegistrySettings(
        CString(("http://127.0.0.1:" + std::to_string(peers::PortOf(listener))).c_str()), CString(kAccount),
        CString(kPassword));
    CDriver lookup = ByEmail("kim@example.org");
    EXPECT_FALSE(lookup.LoadFromServer());
    CString message;
    EXPECT_FALSE(lookup.SaveToServer(message));
    EXPECT_EQ(CLogCapture::Count("ERROR: No peer certificate?"), 2);
    fcntl(listener, F_SETFL, O_NONBLOCK);
    EXPECT_LT(accept(listener, nullptr, nullptr), 0) << "a connection came";
    close(listener);
}

TEST_F(CDriverRegistryTest, BadAnswersGiveAClearLineAndNoCompetitor)
{
    Serve("p256");
    CDriver notJson = ByEmail("notjson@example.org");
    EXPECT_FALSE(notJson.LoadFromServer());
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Server response is not JSON")) << Logged();
    EXPECT_EQ(Utf8(notJson.email), "notjson@example.org");
    EXPECT_EQ(Utf8(notJson.firstname), "");

    // 10 MB: read whole and refused with its size; or, when the fake's close (a second after
    // its answer) overtakes the decoding of what is still in the TLS layer, a cut-off answer.
    // A clear line either way, and nothing of it taken.
    CDriver huge = ByEmail("huge@example.org");
    EXPECT_FALSE(huge.LoadFromServer());
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Server response too large (10485788 bytes)") ||
                CLogCapture::Contains("ERROR: OpenConnection failed"))
        << Logged();
    EXPECT_EQ(Utf8(huge.regid), "");
    CString message;
    EXPECT_FALSE(huge.SaveToServer(message));
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Server response too large (10485762 bytes)") ||
                CLogCapture::Contains("ERROR: Failed to connect?"))
        << Logged();
    EXPECT_EQ(Utf8(message), "");

    // Keys it does not know are passed over.
    CDriver extra = ByEmail("extra@example.org");
    EXPECT_TRUE(extra.LoadFromServer()) << Logged();
    EXPECT_EQ(Utf8(extra.regid), "R-7");
    EXPECT_EQ(Utf8(extra.club), "");
    EXPECT_EQ(Utf8(extra.firstname), "Ann");
}

TEST_F(CDriverRegistryTest, AConnectionTheRegistryClosedIsOpenedAndCheckedAgain)
{
    Serve("p256");
    CDriver first = ByEmail("kim@example.org");
    ASSERT_TRUE(first.LoadFromServer());
    // The fake closes a connection after a second without a request.
    ASSERT_EQ(NextEnd(), "{\"end\": 1}");
    CDriver second = ByEmail("ann@example.org");
    ASSERT_TRUE(second.LoadFromServer()) << Logged();
    EXPECT_EQ(peers::Jq(NextRequest(), ".values.email"), "[\"ann@example.org\"]");
}

// The registry ends each connection right after its answer, so every next lookup finds the kept
// connection closing: already closed, dying while it is opened, or dying under the request.
// Every lookup still gets its answer, on a fresh connection where the kept one went.
TEST_F(CDriverRegistryTest, EveryLookupIsAnsweredWhileTheRegistryEndsEachConnection)
{
    Serve("p256");
    const int lookups = 40;
    for (int i = 0; i < lookups; ++i)
    {
        const std::string email = "closing" + std::to_string(i) + "@example.org";
        CDriver driver = ByEmail(email.c_str());
        ASSERT_TRUE(driver.LoadFromServer()) << "lookup " << i << "\n" << Logged();
        EXPECT_EQ(Utf8(driver.email), email);
    }
    int asked = 0;
    for (std::string line = NextRequest(2000); !line.empty(); line = NextRequest(2000))
        ++asked;
    // Each lookup reached the registry once: a request that met a closed connection went nowhere.
    EXPECT_EQ(asked, lookups);
}

TEST_F(CDriverRegistryTest, ThePasswordIsNeverInTheLogNotEvenWithHexDumps)
{
    Serve("p256");
    CSocketClient::SetHexDumps(true);
    CDriver driver = ByEmail("kim@example.org");
    ASSERT_TRUE(driver.LoadFromServer());
    CString message;
    ASSERT_TRUE(driver.SaveToServer(message));
    for (const std::string& line : CLogCapture::Texts())
    {
        EXPECT_EQ(line.find("password"), std::string::npos) << line;
        EXPECT_EQ(line.find("pw "), std::string::npos) << line;
        EXPECT_EQ(line.find("pw%20"), std::string::npos) << line;
        // No dump of either request: "GET /" and "POST /" in hexadecimal.
        EXPECT_EQ(line.find("47 45 54 20 2f"), std::string::npos) << line;
        EXPECT_EQ(line.find("50 4f 53 54 20 2f"), std::string::npos) << line;
    }
}

TEST_F(CDriverRegistryTest, TheSharedClientGoesCleanlyAtExit)
{
    Serve("p256");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CDriver driver = ByEmail("kim@example.org");
            const bool found = driver.LoadFromServer();
            std::exit(found ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

// The GUI thread and web-server threads look competitors up at the same time: one lookup at a
// time on the shared client, every one answered with its own competitor.
TEST_F(CDriverRegistryTest, ConcurrentLookupsShareTheClientOneAtATime)
{
    Serve("p256");
    const int threads = 4;
    const int each = 3;
    std::atomic<int> found{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(
            [t, &found]
            {
                for (int k = 0; k < each; ++k)
                {
                    const std::string email =
                        "kart" + std::to_string(t) + "-" + std::to_string(k) + "@example.org";
                    CDriver driver = ByEmail(email.c_str());
                    if (driver.LoadFromServer() && Utf8(driver.email) == email)
                        ++found;
                }
            });
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(found.load(), threads * each) << Logged();
    std::set<std::string> asked;
    for (int i = 0; i < threads * each; ++i)
        asked.insert(peers::Jq(NextRequest(), ".values.email[0]"));
    EXPECT_EQ(asked.size(), size_t(threads * each));
    EXPECT_EQ(asked.count("\"kart3-2@example.org\""), 1u);
}
