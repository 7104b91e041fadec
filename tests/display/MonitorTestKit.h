#pragma once
// The display tests' world for the main window: a fresh home, configuration and start folder per
// test (the working directory is the start folder, as the program's is), the store emptied, a
// data client that records what it was made with and never connects, and the modal display
// window answered with Escape. Python's reading of what was written (PyQt5, the timing tests'
// settings_dump.py).

#include "common/base/CLogger.h"
#include "common/crypto/SecretText.h"
#include "common/feeds/CMonitorClient.h"
#include "common/widgets/FolderPaths.h"
#include "common/widgets/Settings.h"
#include "common/widgets/SettingsStore.h"
#include "display/CMonitor.h"
#include "display/CMonitorWindowFactory.h"
#include "display/CWebConfig.h"
#include "tests/base/TestBytes.h"
#include "tests/database/SqliteTestKit.h"
#include "tests/widgets/QtApp.h"
#include "timing/window/TimingEntry.h"
#include "ui_CMonitor.h"

#include <QApplication>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

namespace monitortest
{

// A data client that only counts itself and keeps what it was given.
class CFakeClient : public CMonitorClient
{
public:
    CFakeClient(const CUrl& url, const SMonitorHost& host, const CString& key) : CMonitorClient(url, host), key(key)
    {
        ++Live();
        ++Made();
        LastUrl() = Utf8(url.toString(true));
        LastKey() = Utf8(key);
    }
    ~CFakeClient() override { --Live(); }
    bool isConnected() override { return Connected(); }

    static int& Live()
    {
        static int n = 0;
        return n;
    }
    static int& Made()
    {
        static int n = 0;
        return n;
    }
    static std::string& LastUrl()
    {
        static std::string url;
        return url;
    }
    static std::string& LastKey()
    {
        static std::string key;
        return key;
    }
    static bool& Connected()
    {
        static bool on = false;
        return on;
    }

    CString key;
};

// What a modal display window was like while it showed, seen just before Escape closed it.
struct SShown
{
    bool shown = false;
    QSize minimum, maximum;
    bool blankCursor = false;
    bool mainVisible = true;
};

// Answers the next display window with Escape (within 20 s), recording it first.
class CEscapeAnswer
{
public:
    explicit CEscapeAnswer(QWidget* const* mainWindow = nullptr) : mainWindow(mainWindow)
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this]() { look(); });
        timer.start();
        until = MonotonicMs() + 20000;
    }

    SShown seen;

private:
    void look()
    {
        // The window is shown before it is made modal, so it is found as the dialog on show.
        QWidget* modal = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(top) && top->isVisible())
                modal = top;
        if (!modal)
        {
            if (MonotonicMs() > until)
                timer.stop();
            return;
        }
        seen.shown = true;
        seen.minimum = modal->minimumSize();
        seen.maximum = modal->maximumSize();
        const QCursor* cursor = QApplication::overrideCursor();
        seen.blankCursor = cursor && cursor->shape() == Qt::BlankCursor;
        seen.mainVisible = mainWindow && *mainWindow ? (*mainWindow)->isVisible() : false;
        timer.stop();
        QTest::keyClick(modal, Qt::Key_Escape);
    }

    QWidget* const* mainWindow;
    QTimer timer;
    long long until;
};

class CMonitorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApp();
        registerResources();
        char pattern[] = "/tmp/lw_monitor_XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        root = pattern;
        home = root + "/home";
        for (const std::string& folder : {home, root + "/config", root + "/start"})
            ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        char here[4096] = {};
        ASSERT_TRUE(getcwd(here, sizeof here));
        oldDirectory = here;
        ASSERT_EQ(0, chdir((root + "/start").c_str()));
        SetAppFolders(CString((root + "/start").c_str()), CString("lapwright/"));
        ForgetSecretKey();
        settingsStore().clear();
        CFakeClient::Live() = 0;
        CFakeClient::Made() = 0;
        CFakeClient::LastUrl().clear();
        CFakeClient::LastKey().clear();
        CFakeClient::Connected() = false;
        // No test reaches a real address: every opening makes a fake client.
        CMonitor::setClientFactory([](const CUrl& url, const SMonitorHost& host, const CString& key) {
            return new CFakeClient(url, host, key);
        });
        setMonitorWindowFactory(nullptr);
        // Every main window's configuration server takes a free port, never the fixed one.
        CWebConfig::SetListenPort(0);
    }

    void TearDown() override
    {
        window.reset();
        CMonitor::setClientFactory(CMonitor::ClientFactory());
        setMonitorWindowFactory(nullptr);
        CWebConfig::SetListenPort(CWebConfig::kPort);
        settingsStore().clear();
        ForgetSecretKey();
        if (!oldDirectory.empty())
        {
            EXPECT_EQ(0, chdir(oldDirectory.c_str()));
        }
        RemoveTree(root);
    }

    CMonitor& Window()
    {
        window.reset(new CMonitor);
        return *window;
    }
    // The window ends, saving its options, as when the program ends.
    void EndWindow() { window.reset(); }

    std::string UserFile(const std::string& name) const { return home + "/lapwright/" + name; }

    // Python's reading of a store file: each key with [kind, value].
    QJsonObject Dump(const std::string& path)
    {
        const std::string out = RunCommand("/usr/bin/python3 '" + std::string(LW_SOURCE_DIR) +
                                           "/tests/timing/data/settings_dump.py' file '" + path + "' 2>&1");
        const QJsonObject all = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
        EXPECT_EQ(0, all.value("status").toInt(-1)) << out;
        EXPECT_TRUE(all.value("atEnd").toBool()) << out;
        return all.value("settings").toObject();
    }

    // A store file written by PyQt5 (QDataStream version 12): texts and whole numbers.
    void WriteWithPython(const std::string& path, const std::vector<std::pair<std::string, std::string>>& texts,
                         const std::vector<std::pair<std::string, int>>& numbers = {})
    {
        RunCommand("mkdir -p \"$(dirname '" + path + "')\"");
        std::string items;
        for (const auto& t : texts)
            items += "(\"" + t.first + "\", \"" + t.second + "\"), ";
        for (const auto& n : numbers)
            items += "(\"" + n.first + "\", " + std::to_string(n.second) + "), ";
        int status = -1;
        const std::string out = RunCommand("/usr/bin/python3 -c 'import sys\n"
                                           "from PyQt5.QtCore import QByteArray, QDataStream, QIODevice\n"
                                           "items = [" + items + "]\n"
                                           "data = QByteArray()\n"
                                           "out = QDataStream(data, QIODevice.WriteOnly)\n"
                                           "out.setVersion(QDataStream.Qt_4_6)\n"
                                           "out.writeUInt32(len(items))\n"
                                           "for key, value in items:\n"
                                           "    out.writeQString(key)\n"
                                           "    out.writeQVariant(value)\n"
                                           "open(sys.argv[1], \"wb\").write(bytes(data))' '" +
                                               path + "' 2>&1",
                                           &status);
        ASSERT_EQ(0, status) << out;
    }

    std::string root, home, oldDirectory;
    std::unique_ptr<CMonitor> window;
};

} // namespace monitortest
