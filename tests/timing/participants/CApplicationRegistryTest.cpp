// What the main window's start gives the competitor registry: the settings store's registry
// address, account and password handed to the competitor record and the data connector, and
// the race script's findCompetitorFromServer filled with the registry lookup, against the
// registry fake over HTTPS of the feed tests (tests/feeds/data/registry_fake.py).

#include "common/feeds/CDataConnector.h"
#include "common/feeds/CRaceScript.h"
#include "common/feeds/RaceScriptData.h"
#include "common/race/CDriver.h"
#include "common/race/CRaceState.h"
#include "common/tls/CSecureSocket.h"
#include "common/widgets/Settings.h"
#include "tests/script/ScriptRun.h"
#include "tests/timing/SettingsWindowKit.h"
// The TLS tests' certificate kit, from this binary's data folder.
#define LW_CERTKIT_SCRIPT LW_TEST_DATA_DIR "/../../tls/data/certkit.sh"
#include "tests/tls/CertKit.h"
#include "tests/web/PeerProcess.h"
#include "tests/web/Peers.h"

#include <memory>
#include <string>

using namespace settingswindow;

namespace
{
class CApplicationRegistryTest : public CSettingsWindowTest
{
protected:
    void TearDown() override
    {
        CSettingsWindowTest::TearDown();
        SetCompetitorLookup(nullptr);
        CDriver::SetRegistrySettings(CString(), CString(), CString());
        CDataConnector::SetDefaultPassword(CString());
        CSecureSocket::SetTrustFolder(CString());
    }
};
} // namespace

TEST_F(CApplicationRegistryTest, StartHandsTheRegistrySettingsOverAndFillsTheCompetitorLookup)
{
    if (!peers::HasProgram("/usr/bin/python3") || !peers::HasProgram("/usr/bin/jq"))
        GTEST_SKIP() << "python3 and jq are needed (scripts/packages lists them)";
    ASSERT_FALSE(certkit::Folder().empty()) << "openssl could not make the test certificates";
    peers::CPeerProcess fake({"/usr/bin/python3",
                              std::string(LW_TEST_DATA_DIR) + "/../../feeds/data/registry_fake.py",
                              certkit::Path("p256", ".chain.pem"), certkit::Path("p256", ".key")});
    ASSERT_GT(fake.port, 0);
    CSecureSocket::SetTrustFolder(CString(certkit::TrustFolder().c_str()));
    setSetting(QStringLiteral("registryDefaultUrl"), QStringLiteral("https://localhost:%1").arg(fake.port));
    setSetting(QStringLiteral("registryDefaultAccount"), QStringLiteral("track 7"));
    ASSERT_TRUE(setSecretSetting(QStringLiteral("registryDefaultPassword"), QStringLiteral("s3cret pw")));

    window = std::make_unique<CApplication>();

    EXPECT_EQ("s3cret pw", Str(CDataConnector::GetDefaultPassword()));
    CRaceState state;
    CString mailServer;
    CString authentication;
    CRaceScript script(nullptr, &state, &mailServer, &authentication);
    const SScriptRun run = RunText(script, "findCompetitorFromServer('kim@example.org','','');");
    ASSERT_TRUE(run.ok);
    EXPECT_EQ("true", run.out);
    const std::string request = fake.ReadLine(10000);
    EXPECT_EQ(peers::Jq(request, ".values"),
              "{\"mode\":[\"user\"],\"username\":[\"track 7\"],\"password\":[\"s3cret pw\"],"
              "\"email\":[\"kim@example.org\"],\"user_id\":[\"\"]}")
        << request;
}
