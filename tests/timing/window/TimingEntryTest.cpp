// The program's entry before the main window: the language from the settings store or the
// system's, its translation from the working directory (catalogues made by Qt's lrelease), the
// store file written back (read by PyQt5), and Qt's messages in the log. The translator is set
// up once per process, so each start runs this binary again as a child in its own environment.

#include "timing/window/TimingEntry.h"
#include "common/base/CFile.h"
#include "tests/timing/SettingsWindowKit.h"

#include <QJsonArray>

#include <fstream>

using namespace settingswindow;

namespace
{

const char* const kChild = "LW_ENTRY_CHILD";
const char* const kTools = "/usr/lib/qt5/bin";

std::string Self()
{
    char self[4096] = {};
    return readlink("/proc/self/exe", self, sizeof self - 1) > 0 ? self : "";
}

class CEntryTest : public CSettingsWindowTest
{
protected:
    // One start of the entry as a child: the working directory start/, the system's language
    // from LANG alone. What the child printed.
    std::string Start(const std::string& lang)
    {
        const std::string command = "cd '" + root +
                                    "/start' && env -u LC_ALL -u LC_MESSAGES -u LC_NUMERIC -u LANGUAGE "
                                    "LANG='" +
                                    lang + "' " + kChild + "=1 ASAN_OPTIONS=detect_leaks=0 '" + Self() +
                                    "' --gtest_filter=CEntryChild.SetsUpTheLanguageAndBuildsTheForm 2>&1";
        int status = -1;
        const std::string output = RunCommand(command, &status);
        EXPECT_EQ(0, status) << output;
        EXPECT_NE(std::string::npos, output.find("[  PASSED  ] 1 test")) << output;
        return output;
    }

    std::string Printed(const std::string& output, const std::string& name)
    {
        const size_t at = output.find(name + "=[");
        if (at == std::string::npos)
            return "?";
        const size_t from = at + name.size() + 2;
        return output.substr(from, output.find(']', from) - from);
    }

    // A catalogue of the window's context, compiled by lrelease into the start folder.
    void Catalogue(const std::string& locale, const std::string& title)
    {
        const std::string ts = root + "/" + locale + ".ts";
        std::ofstream(ts)
            << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\">\n"
               "<context><name>CApplication</name><message><source>Timing Application</source>"
               "<translation>"
            << title << "</translation></message></context>\n</TS>\n";
        const std::string qm = root + "/start/lapwright-" + locale + ".qm";
        const std::string out =
            RunCommand(std::string(kTools) + "/lrelease '" + ts + "' -qm '" + qm + "' 2>&1");
        ASSERT_TRUE(FileExists(CString(qm.c_str()))) << out;
    }

    void StoreLocale(const char* locale)
    {
        settingsStore().clear();
        setSetting(QStringLiteral("locale"), QString::fromUtf8(locale));
        ASSERT_TRUE(saveSettingsFile(QStringLiteral("settings/translator.bin")));
        settingsStore().clear();
    }
};

} // namespace

// The child: only runs when a test above started it.
TEST(CEntryChild, SetsUpTheLanguageAndBuildsTheForm)
{
    if (!std::getenv(kChild))
        GTEST_SKIP() << "run by the entry tests";
    setupTranslator(TestApp(), "settings/translator.bin");
    CApplication window(CApplication::FormOnly);
    std::printf("locale=[%s]\ntitle=[%s]\nstart=[%s]\n",
                getSetting(QStringLiteral("locale")).toString().toUtf8().constData(),
                window.windowTitle().toUtf8().constData(), CAppFolders::startFolder().toUtf8().constData());
    std::fflush(stdout);
}

TEST_F(CEntryTest, SystemLanguageBecomesTheStoredLocaleAndTheFileIsWritten)
{
    const std::pair<const char*, const char*> cases[] = {
        {"fi_FI.UTF-8", "fi"},
        {"de_AT.UTF-8", "de"},
        // No "_": nothing to keep, so the next start asks again.
        {"C", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        unlink(UserFile("settings/translator.bin").c_str());
        const std::string output = Start(c.first);
        EXPECT_EQ(c.second, Printed(output, "locale"));
        EXPECT_EQ("Timing Application", Printed(output, "title"));
        EXPECT_EQ(root + "/start", Printed(output, "start"));
        const QJsonObject stored = Dump("file", UserFile("settings/translator.bin"));
        EXPECT_EQ(QJsonValue(QString::fromUtf8(c.second)), stored.value("locale").toArray().at(1));
        EXPECT_EQ(1, stored.size());
    }
}

TEST_F(CEntryTest, StoredLocaleIsKeptAndItsCatalogueIsLoadedUnlessItIsEnglish)
{
    if (access((std::string(kTools) + "/lrelease").c_str(), X_OK) != 0)
        GTEST_SKIP() << "lrelease (qttools5-dev-tools) is missing";
    Catalogue("de", "Zeitnahme");
    Catalogue("en", "Timing in English");
    const std::pair<const char*, const char*> cases[] = {
        {"de", "Zeitnahme"},
        {"en", "Timing Application"},
        // No catalogue: the texts stay English, without a message.
        {"sv", "Timing Application"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        StoreLocale(c.first);
        const std::string before = Sha256(UserFile("settings/translator.bin"));
        const std::string output = Start("fi_FI.UTF-8");
        EXPECT_EQ(c.first, Printed(output, "locale"));
        EXPECT_EQ(c.second, Printed(output, "title"));
        // A language already stored is not written again.
        EXPECT_EQ(before, Sha256(UserFile("settings/translator.bin")));
    }
}

TEST_F(CEntryTest, QtMessagesAreLogLinesWhileLoggingIsOn)
{
    const QtMessageHandler previous = qInstallMessageHandler(qtMessageHandler);
    qWarning("probe %d", 1);
    SetLoggingEnabled(false);
    qWarning("probe %d", 2);
    SetLoggingEnabled(true);
    SetGlobalLogger(nullptr);
    qWarning("probe %d", 3);
    SetGlobalLogger(logger.get());
    qInstallMessageHandler(previous);
    std::vector<std::string> probes;
    for (const std::string& line : LogLines())
        if (line.find("probe") != std::string::npos)
            probes.push_back(line.find("QT: ") == std::string::npos ? line : line.substr(line.find("QT: ")));
    EXPECT_EQ(std::vector<std::string>({"QT: probe 1"}), probes);
}

TEST_F(CEntryTest, TheProgramsLogGoesToTheUsersOwnFolder)
{
    useUserLogFolder();
    {
        CLogger program(CString("LAPWRIGHT"), nullptr, false, false);
        const std::string name = GetLogFileName().c_str();
        EXPECT_EQ(home + "/lapwright/logs/LAPWRIGHT_", name.substr(0, name.rfind('_') + 1)) << name;
        EXPECT_EQ(".log", name.substr(name.size() - 4)) << name;
    }
    SetLogFolder(CString());
}
