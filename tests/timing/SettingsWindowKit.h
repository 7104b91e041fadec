/*
 * Points everything a main window reads or writes at a throwaway folder tree, then lets a test
 * load the window and look at the result from outside the program. SetUp() changes process-wide
 * state (environment, application folders, settings store, secret key, run types, logger), so
 * tests using it cannot run side by side in one process. A test calls Loaded() for the window and
 * perhaps OpenEvent(), then reads the files with Dump(), FilesHolding() and Sha256(). Messages
 * collect in answers.asked and log lines in LogLines().
 */
#pragma once
// The settings tests' world for the main window: a fresh home, configuration, start and lock
// folder per test, the store and the run-type list emptied, the log captured into a file under
// the user folder, dialogs answered; and the Python and sqlite3 readings of what was written.

#include "common/base/CLogger.h"
#include "common/crypto/SecretText.h"
#include "common/feeds/RaceScriptContext.h"
#include "common/script/CElementNode.h"
#include "common/widgets/CAppFolders.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/FolderPaths.h"
#include "common/widgets/LayoutHelpers.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"
#include "common/widgets/SettingsStore.h"
#include "tests/base/TestBytes.h"
#include "tests/database/SqliteTestKit.h"
#include "tests/timing/MainWindowTestKit.h"
#include "timing/dialogs/CProcessingEvents.h"
#include "timing/window/CApplication.h"
#include "ui_CApplication.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

namespace settingswindow
{

inline std::vector<std::string>& LogLines()
{
    static std::vector<std::string> lines;
    return lines;
}
// The logger is given a plain function pointer, which can carry no object, so the lines go to the
// shared vector. push_back makes a std::string, so nothing depends on how long the caller's buffer
// lives.
inline void KeepLine(const char* line)
{
    LogLines().push_back(line);
}

class CAnswers : public CDialogHandler
{
public:
    // The destructor registers no handler rather than an earlier one, so two of these must not
    // overlap in time.
    CAnswers() { setDialogHandler(this); }
    ~CAnswers() override { setDialogHandler(nullptr); }
    void warning(QWidget*, const QString& title, const QString& text) override
    {
        asked.push_back("warning " + title.toStdString() + ": " + text.toStdString());
    }
    QMessageBox::StandardButton question(QWidget*, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        asked.push_back("question " + title.toStdString() + ": " + text.toStdString());
        return answer;
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&, int) override { return {}; }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, int) override { return {}; }
    int exec(QDialog*) override { return 0; }

    QMessageBox::StandardButton answer = QMessageBox::Yes;
    std::vector<std::string> asked;
};

class CSettingsWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApp();
        char pattern[] = "/tmp/lw_appsettings_XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        root = pattern;
        home = root + "/home";
        for (const std::string& folder : {home, root + "/config", root + "/start", root + "/lock"})
            ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        setenv("LAPWRIGHT_LOCK_DIR", (root + "/lock").c_str(), 1);
        SetAppFolders(CString((root + "/start").c_str()), CString("lapwright/"));
        // The secret key belongs to the configuration folder; one kept from an earlier test would
        // not fit this folder.
        ForgetSecretKey();
        settingsStore().clear();
        RunTypeList().Set(CArray<CRunType>());
        LogLines().clear();
        // The path is worked out from the folders set above, so the logger comes after them.
        logger.reset(new CLogger(UserFolderPath(CString("logs/settings.log")), &KeepLine, true, false));
        SetGlobalLogger(logger.get());
    }

    void TearDown() override
    {
        // The window goes first, while the logger, the store and its folders still exist for
        // whatever its destructor does.
        window.reset();
        SetGlobalLogger(nullptr);
        logger.reset();
        SetLoggingEnabled(false);
        SetLineCallback(nullptr);
        settingsStore().clear();
        RunTypeList().Set(CArray<CRunType>());
        ForgetSecretKey();
        RemoveTree(root);
    }

    std::string UserFile(const std::string& name) const { return home + "/lapwright/" + name; }

    // A window whose first load has run (without progress window, as on an event change).
    CApplication& Loaded()
    {
        // On a second call the new window is built before the old one is destroyed, and the
        // reference from the first call is no longer valid.
        window = mainwindow::NewWindow();
        window->startingUp = false; // the display is final, as on an event change
        window->LoadSettings(nullptr);
        return *window;
    }

    // The event database "events/<name>" opened in the window.
    std::string OpenEvent(CApplication& app, const std::string& name = "event.db")
    {
        const std::string path = UserFile("events/" + name);
        UserFolderPath(CString(("events/" + name).c_str()));
        EXPECT_TRUE(CDatabases::OpenDatabase(CString("results"), CString(path.c_str()), app.eventDatabase));
        return path;
    }

    // Python's reading of a store file, or of a file with a store's Base64 text.
    QJsonObject Dump(const std::string& mode, const std::string& path)
    {
        const std::string out = RunCommand("/usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) +
                                           "/settings_dump.py' " + mode + " '" + path + "'");
        const QJsonObject all = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
        // A missing status, as after output that is no JSON, reads as -1 and fails here.
        EXPECT_EQ(0, all.value("status").toInt(-1)) << out;
        EXPECT_TRUE(all.value("atEnd").toBool()) << out;
        return all.value("settings").toObject();
    }

    // Every file below the home folder that holds the text (UTF-8 or UTF-16).
    std::vector<std::string> FilesHolding(const QString& text)
    {
        std::vector<std::string> found;
        QByteArray utf16;
        for (QChar c : text)
        {
            // High byte first, as QDataStream writes a QString by default: "A" becomes 00 41.
            utf16.append(static_cast<char>(c.unicode() >> 8));
            utf16.append(static_cast<char>(c.unicode() & 0xff));
        }
        // Without QDir::Hidden, dot files and dot folders would go unsearched.
        QDirIterator it(QString::fromStdString(home), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
        {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll();
            // An empty text is in every file, so callers pass a real one.
            if (bytes.contains(text.toUtf8()) || bytes.contains(utf16))
                found.push_back(file.fileName().toStdString());
        }
        return found;
    }

    std::string root, home;
    std::unique_ptr<CLogger> logger;
    std::unique_ptr<CApplication> window;
    CAnswers answers;
};

// The result also holds the path, so compare results for one path only; a missing file gives an
// empty string.
inline std::string Sha256(const std::string& path)
{
    return RunCommand("sha256sum '" + path + "' 2>/dev/null");
}

} // namespace settingswindow
