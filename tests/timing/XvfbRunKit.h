#pragma once
// The folders of a start of the program itself under a test folder, and the settings file that
// start reads, written by our own store: English, the web server on with a control key, and one
// simulator with short laps (a control key unless it is empty). The test's own HOME and store are
// as they were afterwards.

#include "common/crypto/SecretText.h"
#include "common/decoders/CDecoderFactory.h"
#include "common/decoders/CDecoderSettings.h"
#include "common/script/CParser.h"
#include "common/widgets/FolderPaths.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"
#include "common/widgets/SettingsStore.h"
#include "tests/widgets/QtApp.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <string>

namespace xvfbrun
{

// A fresh test folder with home, lock, config and start below it; empty when it fails.
inline std::string MakeRoot(const char* prefix)
{
    std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
    if (!mkdtemp(&pattern[0]))
        return std::string();
    for (const char* folder : {"/home", "/lock", "/config", "/start"})
        if (mkdir((pattern + folder).c_str(), 0700) != 0)
            return std::string();
    return pattern;
}

inline void WriteSimulatorSettings(const std::string& root, const std::string& key, int karts = 3,
                                   int minLaptime = 2, bool rmonitor = false)
{
    TestApp();
    // The secrets' key is the one the program finds under its configuration folder.
    const QByteArray oldHome = qgetenv("HOME");
    const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    ForgetSecretKey();
    SetAppFolders(CString((root + "/start").c_str()), CString("lapwright/"));
    settingsStore().clear();
    setSetting("locale", "en");
    setSetting("checkWebServer", "TRUE");
    if (rmonitor)
        setSetting("checkRMonitor", "TRUE");
    if (!key.empty())
    {
        EXPECT_TRUE(setSecretSetting("remoteControlKey", QString::fromStdString(key)));
    }
    CDecoderSettings simulator;
    simulator.type = DecoderSimulator;
    simulator.location = LocationTimingLine;
    simulator.timeline = 0;
    simulator.simuMinLaptime = minLaptime;
    simulator.simuTimelines = 1;
    simulator.simuTransponders = karts;
    CConfig decoders;
    simulator.Save(CDecoderSettings::SectionName(0), decoders);
    EXPECT_TRUE(setSecretSetting("decoders", toQString(decoders.toAsciiExact())));
    EXPECT_TRUE(saveSettingsFile("settings/translator.bin"));
    settingsStore().clear();
    ForgetSecretKey();
    qputenv("HOME", oldHome);
    if (hadConfig)
        qputenv("XDG_CONFIG_HOME", oldConfig);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

} // namespace xvfbrun
