// Writes the settings file that a first start of the timing program reads from its start folder
// while the user has no settings file of their own: the language and one simulator decoder at
// the start/finish line with the simulator's defaults from the decoder-type file. It writes the
// one file it is given and nothing else. With "web-server" the web server is on as well (a
// display program follows it).
//
// Usage: LapwrightStartSettings <decoders.conf> <settings file> [web-server]

#include "common/base/CFile.h"
#include "common/decoders/CDecoderFactory.h"
#include "common/decoders/CDecoderSettings.h"
#include "common/script/CElementNode.h"
#include "common/script/CParser.h"
#include "common/script/CTokens.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"
#include "common/widgets/SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <stdio.h>

namespace
{

// The number after "key =" in the block; 0 when the block has none.
int numberIn(const CElementNode* block, const char* key)
{
    for (const CElementNode* node = block ? block->content : nullptr; node; node = node->next)
    {
        if (node->element.GetType() == CTokens::LABEL && node->toString(false) == CString(key))
            return node->op && node->op->content ? node->op->content->toString(false).toInt() : 0;
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    const bool webServer = argc == 4 && QString::fromLatin1(argv[3]) == QLatin1String("web-server");
    if (argc != 3 && !webServer)
    {
        fprintf(stderr, "usage: %s <decoders.conf> <settings file> [web-server]\n", argv[0]);
        return 2;
    }
    const CByteArray typeText = LoadFile(CString(argv[1]));
    CConfig types;
    if (typeText.count == 0 || !types.LoadAscii(typeText.toString()))
    {
        fprintf(stderr, "%s: cannot read the decoder types of '%s'\n", argv[0], argv[1]);
        return 1;
    }
    // The type file's sections follow the type codes: "decoder" for none, then decoder_0 for 1.
    const CElementNode* simulatorType =
        CDecoderSettings::FindSection(CDecoderSettings::SectionName(DecoderSimulator - 1), types);
    if (!simulatorType)
    {
        fprintf(stderr, "%s: '%s' has no simulator section\n", argv[0], argv[1]);
        return 1;
    }

    CDecoderSettings simulator;
    simulator.type = DecoderSimulator;
    simulator.location = LocationTimingLine;
    simulator.timeline = 0;
    simulator.simuMinLaptime = numberIn(simulatorType, "decoderSimuLaptime");
    simulator.simuTimelines = numberIn(simulatorType, "decoderSimuTimelines");
    simulator.simuTransponders =
        static_cast<unsigned int>(numberIn(simulatorType, "decoderSimuTransponders"));
    CConfig decoders;
    simulator.Save(CDecoderSettings::SectionName(0), decoders);

    settingsStore().clear();
    setSetting(QStringLiteral("locale"), QStringLiteral("en"));
    if (webServer)
        setSetting(QStringLiteral("checkWebServer"), QStringLiteral("TRUE"));
    if (!setSecretSetting(QStringLiteral("decoders"), toQString(decoders.toAsciiExact())))
    {
        fprintf(stderr, "%s: the decoder list could not be stored\n", argv[0]);
        return 1;
    }
    const QString path = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !saveSettingsFile(path))
    {
        fprintf(stderr, "%s: cannot write '%s'\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
