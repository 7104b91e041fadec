// Writes the settings file of the timing program's first start for the screens benchmark: English,
// the web server and the RMonitor server on, a control key, a minimum lap of 2 s, and one simulator
// at the start/finish line with the given karts, minimum lap and timelines. The control key is kept
// as the program keeps its secrets, under the configuration folder of the caller's environment
// (XDG_CONFIG_HOME): run it with the environment the program will have.
//
// Usage: bench_screens_settings <settings file> <control key> <karts> <minimum lap s> <timelines>

#include "common/decoders/CDecoderFactory.h"
#include "common/decoders/CDecoderSettings.h"
#include "common/script/CParser.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"
#include "common/widgets/SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv)
{
    if (argc != 6)
    {
        fprintf(stderr, "usage: %s <settings file> <control key> <karts> <minimum lap s> <timelines>\n", argv[0]);
        return 2;
    }
    settingsStore().clear();
    setSetting(QStringLiteral("locale"), QStringLiteral("en"));
    setSetting(QStringLiteral("checkWebServer"), QStringLiteral("TRUE"));
    setSetting(QStringLiteral("checkRMonitor"), QStringLiteral("TRUE"));
    // A minimum lap below the simulator's shortest (a first start would take 10 s); with the
    // printer's lines set the first start's defaults keep away from it.
    setSetting(QStringLiteral("printerLines"), 50);
    setSetting(QStringLiteral("minLapTime"), 2);
    setSetting(QStringLiteral("movePitAfter"), 120);
    if (!setSecretSetting(QStringLiteral("remoteControlKey"), QString::fromLocal8Bit(argv[2])))
    {
        fprintf(stderr, "%s: the control key could not be stored\n", argv[0]);
        return 1;
    }
    CDecoderSettings simulator;
    simulator.type = DecoderSimulator;
    simulator.location = LocationTimingLine;
    simulator.timeline = 0;
    simulator.simuTransponders = static_cast<unsigned int>(atoi(argv[3]));
    simulator.simuMinLaptime = atoi(argv[4]);
    simulator.simuTimelines = atoi(argv[5]);
    CConfig decoders;
    simulator.Save(CDecoderSettings::SectionName(0), decoders);
    if (!setSecretSetting(QStringLiteral("decoders"), toQString(decoders.toAsciiExact())))
    {
        fprintf(stderr, "%s: the decoder list could not be stored\n", argv[0]);
        return 1;
    }
    const QString path = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !saveSettingsFile(path))
    {
        fprintf(stderr, "%s: cannot write '%s'\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
