// The main window's texts and Qt's own translation tools: lupdate over the form finds every
// text of the expectations tables in the one context "CApplication", and a catalogue made with
// lrelease and installed before the build shows its translations in the window.

#include "tests/base/TestBytes.h"
#include "tests/timing/MainWindowTestKit.h"
#include "tests/timing/SettingsWindowKit.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QTranslator>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>

using namespace mainwindow;

namespace
{

const char* const kTools = "/usr/lib/qt5/bin";
const std::string kForm = std::string(LW_TEST_DATA_DIR) + "/../../../timing/window/CApplication.ui";

struct SMessage
{
    std::string context;
    std::string source;
    std::string translation;
};

std::vector<SMessage> ReadCatalogue(const std::string& path)
{
    std::vector<SMessage> messages;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return messages;
    QXmlStreamReader xml(&file);
    std::string context;
    SMessage message;
    while (!xml.atEnd())
    {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name"))
            context = xml.readElementText().toStdString();
        else if (xml.name() == QLatin1String("message"))
            message = SMessage{context, std::string(), std::string()};
        else if (xml.name() == QLatin1String("source"))
            message.source = xml.readElementText().toStdString();
        else if (xml.name() == QLatin1String("translation"))
        {
            message.translation = xml.readElementText().toStdString();
            messages.push_back(message);
        }
    }
    EXPECT_FALSE(xml.hasError()) << path << ": " << xml.errorString().toStdString();
    return messages;
}

class CTempFolder
{
public:
    CTempFolder()
    {
        char pattern[] = "/tmp/lw_form_ts_XXXXXX";
        if (mkdtemp(pattern))
            path = pattern;
    }
    ~CTempFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

bool ToolsThere()
{
    return access((std::string(kTools) + "/lupdate").c_str(), X_OK) == 0 &&
           access((std::string(kTools) + "/lrelease").c_str(), X_OK) == 0;
}

// The texts of the tables that go through the translator: captions, tool tips, combo items.
std::set<std::string> TableTexts()
{
    std::set<std::string> texts;
    for (const SRow& row : ReadTables(QString::fromUtf8(LW_TEST_DATA_DIR)))
    {
        for (const char* column : {"caption", "toolTip"})
        {
            const std::string cell = row.Get(column);
            if (cell != "-" && !Unquote(cell).empty())
                texts.insert(Unquote(cell));
        }
        const std::string items = Unquote(row.Get("items"));
        if (items != "-" && !items.empty())
            for (const QString& item : QString::fromStdString(items).split('|'))
                texts.insert(item.toStdString());
    }
    return texts;
}

// A home, configuration and lock folder of the test's own, dialogs answered: the catalogue test
// starts the whole window, which in the user's home would take the machine-wide instance lock, so
// that a window of another test run at the same moment would leave it on the modal "already
// running" warning for good.
class CApplicationFormTranslationTest : public settingswindow::CSettingsWindowTest
{
};

TEST_F(CApplicationFormTranslationTest, LupdatePutsEveryTextOfTheFormInTheWindowsContext)
{
    ASSERT_TRUE(ToolsThere()) << "lupdate and lrelease (qttools5-dev-tools) are missing";
    CTempFolder temp;
    const std::string ts = temp.path + "/form.ts";
    const std::string output =
        CommandOutput(std::string(kTools) + "/lupdate -silent '" + kForm + "' -ts '" + ts + "' 2>&1");
    const std::vector<SMessage> messages = ReadCatalogue(ts);
    ASSERT_FALSE(messages.empty()) << output;

    std::set<std::string> contexts;
    std::set<std::string> sources;
    for (const SMessage& message : messages)
    {
        contexts.insert(message.context);
        sources.insert(message.source);
    }
    EXPECT_EQ((std::set<std::string>{"CApplication"}), contexts);
    for (const std::string& text : TableTexts())
        EXPECT_EQ(1u, sources.count(text)) << "not offered for translation: \"" << text << "\"";
    // And nothing the tables do not name: no stray texts in the form.
    const std::set<std::string> named = TableTexts();
    for (const std::string& source : sources)
        EXPECT_EQ(1u, named.count(source)) << "in the form but in no table: \"" << source << "\"";
}

// Every text the window shows through the translator: titles, captions, tool tips, tab titles,
// combo items.
std::multiset<std::string> ShownTexts(CApplication& window)
{
    std::multiset<std::string> texts;
    texts.insert(window.windowTitle().toStdString());
    for (QWidget* widget : window.findChildren<QWidget*>())
    {
        if (InsideOwnWidget(window, widget))
            continue;
        if (!widget->toolTip().isEmpty())
            texts.insert(widget->toolTip().toStdString());
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            texts.insert(button->text().toStdString());
        else if (auto* label = qobject_cast<QLabel*>(widget))
            texts.insert(label->text().toStdString());
        else if (auto* box = qobject_cast<QGroupBox*>(widget))
            texts.insert(box->title().toStdString());
        else if (auto* combo = qobject_cast<QComboBox*>(widget))
            for (int i = 0; i < combo->count(); ++i)
                texts.insert(combo->itemText(i).toStdString());
        else if (auto* tabs = qobject_cast<QTabWidget*>(widget))
            for (int i = 0; i < tabs->count(); ++i)
                texts.insert(tabs->tabText(i).toStdString());
    }
    return texts;
}

TEST_F(CApplicationFormTranslationTest, InstalledCatalogueTranslatesTheWindowsTexts)
{
    ASSERT_TRUE(ToolsThere()) << "lupdate and lrelease (qttools5-dev-tools) are missing";
    TestApp();
    CTempFolder temp;
    const std::string ts = std::string(LW_TEST_DATA_DIR) + "/mainwindow-translation.ts";
    const std::string qm = temp.path + "/mainwindow.qm";
    const std::string output = CommandOutput(std::string(kTools) + "/lrelease -silent '" + ts + "' -qm '" + qm + "' 2>&1");
    const std::vector<SMessage> messages = ReadCatalogue(ts);
    ASSERT_GE(messages.size(), 3u);

    QTranslator translator;
    ASSERT_TRUE(translator.load(QString::fromStdString(qm))) << output;
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    std::multiset<std::string> shown;
    {
        CApplication window(CApplication::FormOnly);
        shown = ShownTexts(window);
    }
    QCoreApplication::removeTranslator(&translator);

    for (const SMessage& message : messages)
    {
        EXPECT_EQ("CApplication", message.context);
        EXPECT_GT(shown.count(message.translation), 0u) << "not shown: \"" << message.translation << "\"";
        EXPECT_EQ(0u, shown.count(message.source)) << "still shown untranslated: \"" << message.source << "\"";
    }

    // Without the catalogue the window speaks English again.
    CApplication english;
    EXPECT_EQ("Timing Application", english.windowTitle().toStdString());
    EXPECT_TRUE(answers.asked.empty()) << answers.asked.front();
}

} // namespace
